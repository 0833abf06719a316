// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the mapping: an article made from arbitrary bytes (its headwords, and body
// lines whose first byte picks their kind) must give only lines the data files can hold.
#include "Check.h"

#include "StrTool/Catalogue.h"
#include "StrTool/Entry.h"
#include "StrTool/Text.h"
#include "formats/Mapping.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Cuts the bytes at each LF: the first line gives the headwords, parted by tabs, and each later
// line one body line. Empty pieces are kept, so empty input still yields one empty headword and no
// body, and a final LF adds a body line with an empty span.
Formats::Article ArticleOf(std::string_view bytes)
{
    Formats::Article article;
    std::size_t start = 0;
    bool first = true;
    while (start <= bytes.size()) {
        // The clamp turns npos into the end of the bytes; start then becomes size + 1, which ends
        // the loop after the last line.
        const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
        std::string_view line = bytes.substr(start, end - start);
        start = end + 1;
        if (first) {
            first = false;
            for (std::size_t from = 0; from <= line.size();) {
                const std::size_t tab = std::min(line.find('\t', from), line.size());
                article.headwords.push_back({std::string(line.substr(from, tab - from)), {}});
                from = tab + 1;
            }
            continue;
        }
        Formats::Line body;
        // Only one digit is taken as the level: "12x" gives level 1 and the text "2x".
        if (!line.empty() && line[0] >= '0' && line[0] <= '9') {
            body.level = line[0] - '0';
            line.remove_prefix(1);
        }
        Formats::SpanKind kind = Formats::SpanKind::Text;
        if (!line.empty()) {
            // The byte that picks the kind is not removed, so "2*ab~cd" becomes level 2, a sense,
            // with the spans "*ab" and "cd".
            switch (line[0]) {
            case 'p':
                kind = Formats::SpanKind::Label;
                break;
            case 'g':
                kind = Formats::SpanKind::Grammar;
                break;
            case 'e':
                kind = Formats::SpanKind::Example;
                break;
            case 'r':
                kind = Formats::SpanKind::Reference;
                break;
            case '*':
                body.sense = true;
                break;
            default:
                break;
            }
        }
        // A line holds a span of its kind and, after a '~', a text span.
        const std::size_t tilde = line.find('~');
        body.spans.push_back({kind, std::string(line.substr(0, tilde)), {}});
        if (tilde != std::string_view::npos) {
            body.spans.push_back(
                {Formats::SpanKind::Text, std::string(line.substr(tilde + 1)), {}});
        }
        article.body.push_back(std::move(body));
    }
    return article;
}

bool HoldsAny(std::string_view text, std::string_view bytes)
{
    return text.find_first_of(bytes) != std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Formats::MapOptions options;
    // The '[' also stays in the first headword. The tag holds four of the bytes in kNever, so an
    // entry that took it over unchanged would fail the checks below.
    if (!bytes.empty() && bytes[0] == '[') {
        options.sourceTag = "tag|&@#";
    }
    Formats::Tally changes;
    const Formats::MappedArticle mapped = Formats::MapArticle(ArticleOf(bytes), options, changes);
    // The length is given because the set itself contains a NUL, at which a plain literal would
    // end.
    static const std::string_view kNever("|&@#\r\n\0", 7);
    for (const Formats::Entry& entry : mapped.entries) {
        const std::string line = Formats::EntryLine(entry);
        // This comes before the checks that call front() and back(), which need at least one byte.
        FUZZ_CHECK(!entry.head.empty());
        FUZZ_CHECK(!HoldsAny(entry.head, kNever));
        FUZZ_CHECK(entry.head.front() != ' ' && entry.head.back() != ' ');
        const int number = StrTool::FileNumber(StrTool::LowerChar(entry.head.front()));
        FUZZ_CHECK(number != 0);
        const bool phrase = entry.kind == Formats::EntryKind::Phrase;
        // A phrase goes to the file numbered 100 above that of its first letter: 112 where a
        // single word has 12.
        FUZZ_CHECK(entry.file == (phrase ? number + 100 : number));
        FUZZ_CHECK(phrase == (entry.head.find(' ') != std::string::npos));
        for (const std::string& sense : entry.senses) {
            FUZZ_CHECK(!sense.empty());
            FUZZ_CHECK(!HoldsAny(sense, kNever));
        }
        FUZZ_CHECK(entry.senses.empty() == (entry.kind == Formats::EntryKind::Reference));
        if (phrase) {
            continue;
        }
        // The window finds the word at its first "|", with the label its codes name.
        FUZZ_CHECK(!HoldsAny(entry.head, "0123456789"));
        // MatchHeadword drops the bars before it compares, so "ab|1|" answers "ab" at 3 and "ab1"
        // at 5; a digit in the head could be taken for a code. The query is lowercased because one
        // with capitals never matches.
        FUZZ_CHECK(StrTool::MatchHeadword(StrTool::AnsiLowerCase(entry.head), line) ==
                   static_cast<std::int32_t>(entry.head.size() + 1));
        const StrTool::Grammar read = StrTool::GrammarCodes(line);
        FUZZ_CHECK(read.partOfSpeech == entry.codes.partOfSpeech);
        FUZZ_CHECK(read.gender == entry.codes.gender);
        FUZZ_CHECK(read.animacy == entry.codes.animacy);
        if (entry.kind == Formats::EntryKind::Reference) {
            FUZZ_CHECK(!entry.target.empty() && !HoldsAny(entry.target, kNever));
            // ReferenceTarget takes what follows the first "@" and drops further ones, so the
            // target comes back whole only if it holds none and ends the line.
            FUZZ_CHECK_EQ_STR(StrTool::ReferenceTarget(line), entry.target);
        }
    }
    return 0;
}
