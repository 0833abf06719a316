// SPDX-License-Identifier: GPL-3.0-or-later
// The entry decoders, NormalizeQuery and CountWords on arbitrary lines and queries.
//
// Input: a query, a LF, then one entry line (without a LF the whole input is the line and the
// query is empty). Every routine is also given the query as a line and the line as a query.

#include "Check.h"

#include "StrTool/Entry.h"
#include "StrTool/Query.h"
#include "StrTool/Text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::size_t CountOf(std::string_view text, char c)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

std::string Without(std::string_view text, char c)
{
    std::string out;
    for (char b : text)
        if (b != c)
            out += b;
    return out;
}

// The runs of non-space bytes of text, in order.
std::vector<std::string> Words(std::string_view text)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

void CheckNormalize(std::string_view text)
{
    const std::string normal = StrTool::NormalizeQuery(text);
    FUZZ_CHECK(normal.empty() || (normal.front() != ' ' && normal.back() != ' '));
    FUZZ_CHECK(normal.find("  ") == std::string::npos);
    FUZZ_CHECK_EQ_STR(StrTool::NormalizeQuery(normal), normal);
    // Only spaces go: every other byte stays, in order, and the words stay the same words.
    FUZZ_CHECK(Words(normal) == Words(text));
    FUZZ_CHECK(normal.size() <= text.size());

    FUZZ_CHECK(StrTool::CountWords(text) == static_cast<int>(CountOf(text, ' ')) + 1);
    if (!normal.empty())
        FUZZ_CHECK(StrTool::CountWords(normal) == static_cast<int>(Words(text).size()));
}

// The positions (1-based) of the "|" at which query equals the lowercased line before it, less
// its "|"; MatchHeadword gives the first of them, or 0.
std::int32_t FirstMatch(std::string_view query, std::string_view line)
{
    const std::string lower = StrTool::AnsiLowerCase(line);
    for (std::size_t i = 0; i < lower.size(); ++i)
        if (lower[i] == '|' && Without(lower.substr(0, i), '|') == query)
            return static_cast<std::int32_t>(i + 1);
    return 0;
}

void CheckMatch(std::string_view query, std::string_view line)
{
    const std::int32_t at = StrTool::MatchHeadword(query, line);
    FUZZ_CHECK(at >= 0 && static_cast<std::size_t>(at) <= line.size());
    FUZZ_CHECK(at == 0 || line[static_cast<std::size_t>(at) - 1] == '|');
    FUZZ_CHECK(at == FirstMatch(query, line));
    if (query != StrTool::AnsiLowerCase(query))
        FUZZ_CHECK(at == 0);
}

const std::set<std::string>& Labels()
{
    static const std::set<std::string> labels = [] {
        const char* const parts[] = {
            " Прилагательное", " Глагол",      " Наречие",        " Причастие (Деепричастие)",
            " Междометие",     " Местоимение", " Числительное",   " Предлог",
            " Частица",        " Союз",        " Имя собственное"};
        const char* const genders[] = {"", " мужской род,", " женский род,", " средний род,",
                                       " общий род,"};
        const char* const animacy[] = {"", " одушевлённое", " неодушевлённое"};
        std::set<std::string> all{""};
        for (const char* part : parts)
            all.insert(StrTool::FromUtf8(part));
        for (const char* gender : genders)
            for (const char* animate : animacy)
                all.insert(StrTool::FromUtf8(std::string(" Существительное,") + gender + animate));
        return all;
    }();
    return labels;
}

// The senses of a line that holds "&" and no "@": "1. " and the text after the first "&",
// each further "&" starting the next number on a new line.
std::string Numbered(std::string_view text, int first)
{
    std::string out = std::to_string(first) + ". ";
    int number = first;
    for (char c : text) {
        if (c == '&')
            out += "\r\n" + std::to_string(++number) + ". ";
        else
            out += c;
    }
    return out;
}

void CheckLine(std::string_view line)
{
    const std::string label = StrTool::GrammarLabel(line);
    FUZZ_CHECK(Labels().count(label) == 1);
    if (CountOf(line, '|') < 2)
        FUZZ_CHECK(label.empty());

    const std::string senses = StrTool::SenseText(line);
    const std::size_t at = line.find('@');
    const std::size_t amp = line.find('&');
    FUZZ_CHECK((senses == " ") == (at != std::string_view::npos));
    if (at == std::string_view::npos) {
        if (amp == std::string_view::npos)
            FUZZ_CHECK(senses.empty());
        else
            FUZZ_CHECK_EQ_STR(senses, Numbered(line.substr(amp + 1), 1));
    }

    const std::string target = StrTool::ReferenceTarget(line);
    if (at == std::string_view::npos)
        FUZZ_CHECK(target.empty());
    else
        FUZZ_CHECK_EQ_STR(target, Without(line.substr(at + 1), '@'));

    const std::string phrase = StrTool::PhraseSenseText(line);
    const std::size_t bar = line.find('|');
    if (bar == std::string_view::npos)
        FUZZ_CHECK_EQ_STR(phrase, "1. ");
    else
        FUZZ_CHECK_EQ_STR(phrase, Numbered(line.substr(bar + 1), 1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t lf = input.find('\n');
    const std::string_view query = lf == std::string_view::npos ? "" : input.substr(0, lf);
    const std::string_view line = lf == std::string_view::npos ? input : input.substr(lf + 1);

    CheckNormalize(query);
    CheckNormalize(line);
    CheckLine(line);
    CheckLine(query);

    CheckMatch(query, line);
    CheckMatch(StrTool::AnsiLowerCase(query), line);
    // Queries the line does carry: its lowercased fields joined up to each "|".
    const std::string lower = StrTool::AnsiLowerCase(line);
    std::size_t bars = 0;
    for (std::size_t i = 0; i < lower.size() && bars < 6; ++i) {
        if (lower[i] == '|') {
            ++bars;
            const std::string carried = Without(lower.substr(0, i), '|');
            const std::int32_t at = StrTool::MatchHeadword(carried, line);
            FUZZ_CHECK(at >= 1 && static_cast<std::size_t>(at) <= i + 1);
        }
    }
    return 0;
}
