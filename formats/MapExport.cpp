// SPDX-License-Identifier: GPL-3.0-or-later
// Taliver's own export read back by the mapping: an article as export-stardict and export-dictd
// write one («Значение 1:   Глагол», «1. …», «По значению: X», «Статья: URL») gives the
// entries it was written from, its codes told by the words of its labels.
#include "MapSteps.h"
#include "Mapping.h"

#include "StrTool/TaliverConfig.h"

#include <algorithm>
#include <array>
#include <map>

namespace Formats::Map {

namespace {

constexpr std::string_view kMeaning = "Значение";
constexpr std::string_view kByMeaning = "По значению: ";
constexpr std::string_view kArticleLink = "Статья: ";

const std::map<std::string, Codes>& CodesByLabel()
{
    static const std::map<std::string, Codes> table = [] {
        std::map<std::string, Codes> t;
        for (int pos = 0; pos <= 12; ++pos) {
            for (int gender = 0; gender <= (pos == 1 ? 4 : 0); ++gender) {
                for (int animacy = 0; animacy <= (pos == 1 ? 2 : 0); ++animacy) {
                    const Codes codes{pos, gender, animacy};
                    t.try_emplace(LabelText(codes), codes);
                }
            }
        }
        return t;
    }();
    return table;
}

// The number N of a line that begins with "N. " (or is "N."), and the text after it.
std::optional<std::string> NumberedText(std::string_view line, std::size_t number)
{
    const std::string prefix = std::to_string(number) + ".";
    if (!line.starts_with(prefix)) {
        return std::nullopt;
    }
    if (line.size() == prefix.size()) {
        return std::string();
    }
    if (line[prefix.size()] != ' ') {
        return std::nullopt;
    }
    return std::string(line.substr(prefix.size() + 1));
}

// Whether a line's text (its first 64 bytes or so, as a look at its head takes them) is blank,
// begins with «Значение» or is something else.
enum class HeadIs { Blank, Meaning, Other };

HeadIs LineHead(const Line& line)
{
    constexpr std::size_t kLook = 64;
    std::array<char, 2 * kLook> head{};
    std::size_t size = 0;
    for (const Span& span : line.spans) {
        const std::size_t n = std::min(span.text.size(), kLook);
        std::copy_n(span.text.begin(), n, head.begin() + static_cast<std::ptrdiff_t>(size));
        size += n;
        if (size >= kLook) {
            break;
        }
    }
    const std::string_view text(head.data(), size);
    const std::size_t first = SkipBlanks(text, 0);
    if (first == text.size()) {
        return HeadIs::Blank;
    }
    // «Значение» holds no blank: the squeezed head begins with it where the text does.
    return text.substr(first).starts_with(kMeaning) ? HeadIs::Meaning : HeadIs::Other;
}

} // namespace

std::optional<ExportArticle> ReadExport(const Article& article, bool phrase)
{
    // Most articles are no export: their first two lines of text say so at once.
    int looked = 0;
    bool meaning = false;
    for (const Line& line : article.body) {
        const HeadIs head = LineHead(line);
        if (head == HeadIs::Blank) {
            continue;
        }
        meaning = head == HeadIs::Meaning;
        if (meaning || ++looked == 2) {
            break;
        }
    }
    if (!meaning) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    for (const Line& line : article.body) {
        std::string text;
        for (const Span& span : line.spans) {
            text += span.text;
        }
        const std::string squeezed = Squeezed(text);
        if (!squeezed.empty()) {
            lines.push_back(squeezed);
        }
    }
    // A dictd article may begin with its headword.
    std::size_t i = 0;
    while (i < lines.size() && !lines[i].starts_with(kMeaning) && !article.headwords.empty() &&
           LowerUtf8(lines[i]) == LowerUtf8(Squeezed(article.headwords.front().shown))) {
        ++i;
    }
    if (i == lines.size() || !lines[i].starts_with(kMeaning)) {
        return std::nullopt;
    }
    ExportArticle out;
    for (; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::string numbered =
            std::string(kMeaning) + " " + std::to_string(out.entries.size() + 1) + ":";
        if (!phrase && line.starts_with(numbered)) {
            const auto found = CodesByLabel().find(TrimLabel(line.substr(numbered.size())));
            if (found == CodesByLabel().end()) {
                return std::nullopt;
            }
            out.entries.push_back({found->second, {}, std::nullopt});
            continue;
        }
        if (phrase && out.entries.empty() && line == std::string(kMeaning) + ":") {
            out.entries.emplace_back();
            continue;
        }
        if (out.entries.empty()) {
            return std::nullopt;
        }
        ExportEntry& entry = out.entries.back();
        if (!entry.target) {
            if (const auto sense = NumberedText(line, entry.senses.size() + 1)) {
                entry.senses.push_back(*sense);
                continue;
            }
        }
        if (!phrase && !entry.target && entry.senses.empty() && line.starts_with(kByMeaning)) {
            entry.target = line.substr(kByMeaning.size());
            continue;
        }
        if (i + 1 == lines.size() && line.starts_with(kArticleLink)) {
            out.url = line.substr(kArticleLink.size());
            continue;
        }
        return std::nullopt;
    }
    return out;
}

std::string PageOf(std::string_view url)
{
    const std::string_view base = StrTool::kSiteBaseUrl;
    constexpr std::string_view kHtml = ".html";
    if (!url.starts_with(base) || url.size() <= base.size() + kHtml.size() ||
        !url.ends_with(kHtml)) {
        return {};
    }
    return std::string(url.substr(base.size(), url.size() - base.size() - kHtml.size()));
}

} // namespace Formats::Map
