// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the held file's tests and its cache's share: the check that every search over a held file
// answers as the plain scan of its lines does, and an order that counts what it ranks.

#include "StrTool/HeldFile.h"
#include "StrTool/Scan.h"
#include "StrTool/Search.h"
#include "StrTool/Text.h"
#include "StrTool/TextOrder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace HeldAnswers {

using namespace StrTool;

inline const std::string kBase = "https://taliver.example/";

// Texts in file order as a list of held shows them.
inline Lines Listed(Lines texts, const HeldFile& held)
{
    SortTexts(texts, held.Order());
    return texts;
}

// Expects every search over held to answer query as the reference scan of its lines does: the
// same lines, and the same items in the order of a list. The article index is searched in the
// same lines held with "#". Returns whether any of them found something, so that a table row
// can show that it is not answered by empty results alone.
inline bool ExpectSameAnswers(std::string_view query, const HeldFile& held)
{
    SCOPED_TRACE("query \"" + ToUtf8(query) + "\"");
    const FileLines lines = held.AllLines();
    const HeldFile index(held.AllLines(), '#');
    bool hit = false;

    const std::vector<std::size_t> headwords = HeadwordLines(query, held);
    EXPECT_EQ(headwords, Scan::HeadwordLines(query, lines));
    Lines entries;
    for (const std::size_t line : headwords) {
        entries.emplace_back(lines[line]);
    }
    EXPECT_EQ(HeadwordEntries(query, held), entries);
    hit = hit || !headwords.empty();

    const PhraseSearch phrase = FindPhrase(query, held);
    const PhraseSearch phraseScan = Scan::FindPhrase(query, lines);
    EXPECT_EQ(phrase.found, phraseScan.found);
    EXPECT_EQ(phrase.strList, phraseScan.strList);
    hit = hit || phraseScan.found != 0;

    const Lines suggested = Texts(held, SuggestByPrefix(query, held));
    EXPECT_EQ(suggested, Listed(Scan::SuggestByPrefix(query, lines), held));
    hit = hit || !suggested.empty();

    for (bool phraseFile : {false, true}) {
        const Lines matches = Texts(held, AutoSearchMatches(query, held, phraseFile));
        EXPECT_EQ(matches, Listed(Scan::AutoSearchMatches(query, lines, phraseFile), held))
            << "phrase " << phraseFile;
        hit = hit || !matches.empty();
    }

    const ArticleLink link = FindArticleLink(query, index, kBase);
    const ArticleLink linkScan = Scan::FindArticleLink(query, lines, kBase);
    EXPECT_EQ(link.found, linkScan.found);
    EXPECT_EQ(link.caption, linkScan.caption);
    EXPECT_EQ(link.url, linkScan.url);
    hit = hit || linkScan.found;
    return hit;
}

// Each query is asked as written and lowercased: the lookups pass lowercased text, but every
// search is total and must agree on any text.
inline bool ExpectSameAnswersInBothCases(const std::string& query, const HeldFile& held)
{
    bool hit = ExpectSameAnswers(query, held);
    const std::string lower = AnsiLowerCase(query);
    if (lower != query) {
        hit = ExpectSameAnswers(lower, held) || hit;
    }
    return hit;
}

// An order of lowercased bytes that counts the texts it ranks.
class CountingOrder : public TextOrder
{
public:
    std::string Fingerprint() const override { return "counting"; }
    std::vector<std::uint32_t> Ranks(std::span<const std::string_view> texts) const override
    {
        ranked += texts.size();
        return LowercaseOrder()->Ranks(texts);
    }
    mutable std::size_t ranked = 0;
};

} // namespace HeldAnswers
