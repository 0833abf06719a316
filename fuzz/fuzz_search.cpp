// SPDX-License-Identifier: GPL-3.0-or-later
// The phrase search, the suggestions, the auto-search's matching and the article-index search on
// arbitrary line lists: the searches over a held file against what each is said to give, and
// against the reference scans of the same lines (the property of the index: for any file and any
// text, the lines its ranges give are the scan's matches, and a list shows them in the scan's
// order sorted stably by the file's order).
//
// Input: lines (split as a data file is split). The first line is the user's text; the others
// are the loaded file, whose first item is the file's first line. Besides the user's text, the
// routines are also asked for the keys of the file's own second and third lines, so that
// matches are common.

#include "Check.h"

#include "StrTool/FileCache.h"
#include "StrTool/Query.h"
#include "StrTool/Scan.h"
#include "StrTool/Search.h"
#include "StrTool/TaliverConfig.h"
#include "StrTool/Text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using StrTool::Lines;

std::string_view Before(std::string_view text, std::string_view stops)
{
    return text.substr(0, text.find_first_of(stops));
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The lists of a held file made in memory are ordered by lowercased bytes.
void Order(Lines& lines)
{
    StrTool::SortTexts(lines, *StrTool::LowercaseOrder());
}

Lines Ordered(Lines lines)
{
    Order(lines);
    return lines;
}

bool IsSorted(const Lines& lines)
{
    return Ordered(lines) == lines;
}

Lines Shown(const StrTool::HeldFile& held, const StrTool::ListRows& rows)
{
    return StrTool::Texts(held, rows);
}

bool SameItems(Lines a, Lines b)
{
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

void CheckOrder(const Lines& lines)
{
    Lines sorted = Ordered(lines);
    FUZZ_CHECK(SameItems(sorted, lines));
    for (std::size_t i = 1; i < sorted.size(); ++i)
        FUZZ_CHECK(StrTool::AnsiLowerCase(sorted[i - 1]) <= StrTool::AnsiLowerCase(sorted[i]));
    // Stable: equal items keep the order in which they came.
    FUZZ_CHECK(Ordered(sorted) == sorted);
}

void CheckFindPhrase(std::string_view key, const Lines& file, const StrTool::HeldFile& held)
{
    const StrTool::PhraseSearch search = StrTool::FindPhrase(key, held);
    FUZZ_CHECK(search.found == 0 || search.found == 1);
    const auto hit = std::find_if(file.begin(), file.end(), [&](const std::string& line) {
        const std::string normal = StrTool::AnsiLowerCase(StrTool::NormalizeQuery(line));
        return Before(normal, "|") == key;
    });
    FUZZ_CHECK((search.found == 1) == (hit != file.end()));
    if (search.found == 1) {
        FUZZ_CHECK(search.strList.size() == 1);
        FUZZ_CHECK_EQ_STR(search.strList[0], StrTool::NormalizeQuery(*hit));
    } else {
        FUZZ_CHECK(search.strList.empty());
    }
}

void CheckSuggestByPrefix(std::string_view query, const Lines& file, const StrTool::HeldFile& held)
{
    if (query.empty())
        return;
    const std::size_t length = query.size() <= 2 ? 1 : query.size() <= 5 ? 2 : 3;
    const std::string_view prefix = query.substr(0, length);
    Lines expected;
    for (std::size_t i = 1; i < file.size(); ++i) {
        const std::string lower = StrTool::AnsiLowerCase(file[i]);
        if (StartsWith(lower, prefix))
            expected.emplace_back(Before(lower, "|"));
    }
    FUZZ_CHECK(Shown(held, StrTool::SuggestByPrefix(query, held)) == Ordered(expected));
}

void CheckSuggestByFirstWord(std::string_view query, const Lines& file,
                             const StrTool::HeldFile& held)
{
    const StrTool::FirstWordSuggestions got = StrTool::SuggestByFirstWord(query, held);
    const std::string_view first = Before(query, " ");
    Lines matching;
    for (const std::string& line : file)
        if (Before(StrTool::AnsiLowerCase(line), " ") == first)
            matching.push_back(line);
    FUZZ_CHECK(got.found == (matching.empty() ? 0 : 1));
    FUZZ_CHECK(SameItems(got.strList, matching));
    FUZZ_CHECK(IsSorted(got.strList));
    Lines words;
    for (const std::string& line : got.strList)
        if (line.find('|') != std::string::npos)
            words.push_back(StrTool::NormalizeQuery(Before(line, "|")));
    FUZZ_CHECK(Shown(held, got.words) == Ordered(words));
}

void CheckListAllPhrases(const Lines& file, const StrTool::HeldFile& held)
{
    Lines expected;
    for (const std::string& line : file) {
        const std::string normal = StrTool::NormalizeQuery(line);
        if (normal.find('|') != std::string::npos)
            expected.emplace_back(Before(normal, "|"));
    }
    FUZZ_CHECK(Shown(held, StrTool::ListAllPhrases(held)) == Ordered(expected));

    Lines heads;
    for (std::size_t i = 1; i < file.size(); ++i)
        heads.emplace_back(Before(file[i], "|"));
    FUZZ_CHECK(Shown(held, StrTool::AllPhraseHeads(held)) == Ordered(heads));
}

void CheckAutoSearch(std::string_view text, const Lines& file, const StrTool::HeldFile& held)
{
    for (bool phrase : {false, true}) {
        Lines expected;
        for (std::size_t i = 1; i < file.size(); ++i) {
            const std::string lower = StrTool::AnsiLowerCase(file[i]);
            if (StartsWith(lower, text))
                expected.emplace_back(Before(lower, phrase ? "|" : "| "));
        }
        FUZZ_CHECK(Shown(held, StrTool::AutoSearchMatches(text, held, phrase)) ==
                   Ordered(expected));
    }
}

void CheckArticleLink(std::string_view word, const Lines& index, const StrTool::HeldFile& held)
{
    const std::string_view base = StrTool::kSiteBaseUrl;
    const StrTool::ArticleLink link = StrTool::FindArticleLink(word, held, base);
    const std::string lowerWord = StrTool::AnsiLowerCase(word);
    const Lines::const_iterator hit = std::find_if(
        index.begin() + (index.empty() ? 0 : 1), index.end(), [&](const std::string& line) {
            return Before(StrTool::AnsiLowerCase(line), "#") == lowerWord;
        });
    const bool named = hit != index.end() && hit->find('#') != std::string::npos;
    FUZZ_CHECK(link.found == named);
    if (!link.found) {
        FUZZ_CHECK(link.url.empty());
        return;
    }
    const std::string lower = StrTool::AnsiLowerCase(*hit);
    const std::string key(Before(lower, "#"));
    FUZZ_CHECK_EQ_STR(link.caption, StrTool::FromUtf8("Статья: ") + StrTool::AnsiUpperCase(key));
    const std::string page = StrTool::Trim(std::string_view(lower).substr(key.size() + 1));
    FUZZ_CHECK_EQ_STR(link.url, std::string(base) + page + ".html");
}

void CheckHeldAnswers(std::string_view text, const StrTool::HeldFile& held,
                      const StrTool::HeldFile& index)
{
    const StrTool::FileLines& lines = *held.MemoryLines();

    const std::vector<std::size_t> headwords = StrTool::Scan::HeadwordLines(text, lines);
    FUZZ_CHECK(StrTool::HeadwordLines(text, held) == headwords);
    const StrTool::Lines entries = StrTool::HeadwordEntries(text, held);
    FUZZ_CHECK(entries.size() == headwords.size());
    for (std::size_t i = 0; i < entries.size() && i < headwords.size(); ++i) {
        FUZZ_CHECK(entries[i] == lines[headwords[i]]);
    }

    const StrTool::PhraseSearch phrase = StrTool::FindPhrase(text, held);
    const StrTool::PhraseSearch phraseScan = StrTool::Scan::FindPhrase(text, lines);
    FUZZ_CHECK(phrase.found == phraseScan.found);
    FUZZ_CHECK(phrase.strList == phraseScan.strList);

    FUZZ_CHECK(Shown(held, StrTool::SuggestByPrefix(text, held)) ==
               Ordered(StrTool::Scan::SuggestByPrefix(text, lines)));
    for (bool phraseFile : {false, true})
        FUZZ_CHECK(Shown(held, StrTool::AutoSearchMatches(text, held, phraseFile)) ==
                   Ordered(StrTool::Scan::AutoSearchMatches(text, lines, phraseFile)));

    const std::string_view base = StrTool::kSiteBaseUrl;
    const StrTool::ArticleLink link = StrTool::FindArticleLink(text, index, base);
    const StrTool::ArticleLink linkScan = StrTool::Scan::FindArticleLink(text, lines, base);
    FUZZ_CHECK(link.found == linkScan.found);
    FUZZ_CHECK_EQ_STR(link.caption, linkScan.caption);
    FUZZ_CHECK_EQ_STR(link.url, linkScan.url);
}

// Every text the checks above ask, and texts made of the file's own heads: each line's text
// before "|", before "#", and its bytes without the bars (a headword query that reaches into
// the codes), each cut to a length chosen by the user's text so that heads of around eight
// bytes are compared packed and past the pack.
Lines HeldQueries(const std::string& text, const Lines& file)
{
    Lines texts{text, StrTool::TrimLeft(text)};
    for (std::size_t i = 1; i < file.size() && i <= 3; ++i) {
        const std::string& line = file[i];
        std::string unbarred = line;
        unbarred.erase(std::remove(unbarred.begin(), unbarred.end(), '|'), unbarred.end());
        texts.emplace_back(Before(line, "|"));
        texts.emplace_back(Before(line, "#"));
        texts.push_back(unbarred.substr(0, text.size() % 16));
        texts.push_back(line.substr(0, text.size() % 12));
    }
    Lines queries;
    for (const std::string& t : texts) {
        queries.push_back(t);
        queries.push_back(StrTool::AnsiLowerCase(t));
        queries.push_back(StrTool::AnsiLowerCase(StrTool::NormalizeQuery(t)));
    }
    std::sort(queries.begin(), queries.end());
    queries.erase(std::unique(queries.begin(), queries.end()), queries.end());
    return queries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Lines lines = StrTool::SplitLines(input);
    if (lines.empty())
        lines.emplace_back();
    const std::string text = lines.front();
    const Lines file(lines.begin() + 1, lines.end());
    // The file as the searches take it, made once: the checks walk file, the searches read
    // held through its indexes, and the reference scans read its lines.
    const StrTool::HeldFile held{StrTool::FileLines(file)};
    const StrTool::HeldFile index{StrTool::FileLines(file), '#'};

    CheckOrder(file);
    CheckListAllPhrases(file, held);

    // What the lookups and the auto-search pass: the normalised lowercased query, the left-
    // trimmed lowercased field text.
    Lines queries{StrTool::AnsiLowerCase(StrTool::NormalizeQuery(text))};
    for (std::size_t i = 1; i < file.size() && i <= 2; ++i)
        queries.push_back(
            StrTool::AnsiLowerCase(StrTool::NormalizeQuery(Before(file[i], i == 1 ? "|" : "#"))));
    for (const std::string& query : queries) {
        // The lookups never pass an empty query.
        if (query.empty())
            continue;
        CheckFindPhrase(query, file, held);
        CheckSuggestByPrefix(query, file, held);
        CheckSuggestByFirstWord(query, file, held);
        CheckArticleLink(query, file, index);
    }
    CheckArticleLink(text, file, index);
    CheckAutoSearch(StrTool::AnsiLowerCase(StrTool::TrimLeft(text)), file, held);
    if (file.size() > 1)
        CheckAutoSearch(StrTool::AnsiLowerCase(file[1].substr(0, text.size() % 8)), file, held);

    for (const std::string& query : HeldQueries(text, file))
        CheckHeldAnswers(query, held, index);
    return 0;
}
