// SPDX-License-Identifier: GPL-3.0-or-later
// Other spellings of a query: ё and е, the Latin layout, the edit distance.
#include "StrTool/Spelling.h"

#include "StrTool/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using StrTool::FromUtf8;

// Results are Windows-1251 bytes; turned into UTF-8 in the same order, they compare with the
// literals below as written, so each check covers the order too.
std::vector<std::string> Utf8(const std::vector<std::string>& cp1251)
{
    std::vector<std::string> out;
    out.reserve(cp1251.size());
    for (const std::string& text : cp1251) {
        out.push_back(StrTool::ToUtf8(text));
    }
    return out;
}

TEST(YoVariants, FewerChangesFirstThenEarlierLetters)
{
    // Two letters can change here: each is changed alone, the earlier first, then both together.
    // The query itself is not in the list.
    EXPECT_EQ(Utf8(StrTool::YoVariants(FromUtf8("береза"), 64)),
              (std::vector<std::string>{"бёреза", "берёза", "бёрёза"}));
    EXPECT_EQ(Utf8(StrTool::YoVariants(FromUtf8("ёлка"), 64)), (std::vector<std::string>{"елка"}));
    // Letters change both ways: the first alone gives ёё, the second alone ее, both ёе.
    EXPECT_EQ(Utf8(StrTool::YoVariants(FromUtf8("её"), 64)),
              (std::vector<std::string>{"ёё", "ее", "ёе"}));
    // Without е or ё there is nothing to change, and the result is empty rather than the text
    // itself.
    EXPECT_TRUE(StrTool::YoVariants(FromUtf8("дом"), 64).empty());
    EXPECT_TRUE(StrTool::YoVariants("", 64).empty());
}

TEST(YoVariants, StopAtTheLimitEvenForAVeryLongText)
{
    // Two to the power of 100000 spellings: only the first are ever made.
    const std::string text(100000, FromUtf8("е")[0]);
    const auto variants = StrTool::YoVariants(text, 5);
    ASSERT_EQ(variants.size(), 5u);
    EXPECT_EQ(variants[0][0], FromUtf8("ё")[0]);
    // Single changes come first and run from the left, so variant 4 has its ё at index 4. One
    // letter is one byte here, which makes the index a letter position.
    EXPECT_EQ(variants[4][4], FromUtf8("ё")[0]);
}

TEST(FromLatinLayout, ReadsEachKeyAsTheRussianLayoutHasIt)
{
    struct Case
    {
        const char* typed;
        const char* meant;
    };
    // Punctuation keys that carry Russian letters convert too, and Shift gives the capital: "," is
    // б and "<" is Б. Digits, spaces and letters already Russian stay.
    const Case cases[] = {
        {"ljv", "дом"},
        {"Ghbdtn", "Привет"},
        {"[jkjl", "холод"},
        {"`krf", "ёлка"},
        {"ltym;", "деньж"},
        {"'nj", "это"},
        {"<fhf,fy", "Барабан"},
        {"{}:\"~", "ХЪЖЭЁ"},
        {"д1ом 2", "д1ом 2"},
        {"дjм", "дом"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StrTool::ToUtf8(StrTool::FromLatinLayout(FromUtf8(c.typed))), c.meant) << c.typed;
    }
    EXPECT_TRUE(StrTool::HasLatinLetter("z"));
    // These signs stand on letter keys, yet they do not count as Latin letters.
    EXPECT_FALSE(StrTool::HasLatinLetter(FromUtf8("дом,.;")));
}

// The distance by the whole table, each byte in at most one edit.
int FullDistance(const std::string& a, const std::string& b)
{
    // d[i][j] is the distance between the first i bytes of a and the first j of b; the extra row
    // and column stand for the empty start.
    std::vector<std::vector<int>> d(a.size() + 1, std::vector<int>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = static_cast<int>(i);
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = static_cast<int>(j);
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // Two neighbours swapped cost one edit. Stepping back to d[i - 2][j - 2] keeps both
            // bytes from being edited again: "ca" to "abc" is 3, not 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

TEST(EditDistance, AgreesWithTheWholeTableOnEveryShortText)
{
    // Every text of up to four letters of three, against every other, under every limit that
    // changes the band: the band and the early stop must never change the answer.
    std::vector<std::string> texts{""};
    for (std::size_t begin = 0, length = 1; length <= 4; ++length) {
        // The end is taken before the loop appends, so a pass extends only the texts of the
        // previous length: 1 + 3 + 9 + 27 + 81 = 121 texts, none twice.
        const std::size_t end = texts.size();
        for (std::size_t i = begin; i < end; ++i) {
            for (const char c : {'a', 'b', 'c'}) {
                texts.push_back(texts[i] + c);
            }
        }
        begin = end;
    }
    for (const std::string& a : texts) {
        for (const std::string& b : texts) {
            const int full = FullDistance(a, b);
            for (int limit = 0; limit <= 3; ++limit) {
                // A distance above the limit is reported as limit + 1: a full distance of 4 under
                // limit 2 gives 3.
                ASSERT_EQ(StrTool::EditDistance(a, b, limit), std::min(full, limit + 1))
                    << "\"" << a << "\" \"" << b << "\" limit " << limit;
            }
        }
    }
}

TEST(EditDistance, CountsTheTyposOfWords)
{
    struct Case
    {
        std::string a;
        std::string b;
        // 3 means "more than 2", whatever the true distance.
        int distance; // with limit 2
    };
    const Case cases[] = {
        {"дом", "дом", 0},       {"дом", "дым", 1},
        {"дмо", "дом", 1},       {"дом", "домик", 2},
        {"дом", "ом", 1},        {"кошка", "кшкоа", 2},
        {"берёза", "береза", 1}, {"дом", "собака", 3},
        {"", "ab", 2},           {"дом", std::string(1000, 'x'), 3},
    };
    for (const Case& c : cases) {
        // Converted first, so that an edit is a letter: in UTF-8, ё and е differ in two bytes and
        // would count twice.
        EXPECT_EQ(StrTool::EditDistance(FromUtf8(c.a), FromUtf8(c.b), 2), c.distance)
            << c.a << " " << c.b;
    }
}

} // namespace
