// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of query normalisation and the count of words.
#include "StrTool/Query.h"
#include "Cp.h"
#include "Rows.h"

#include <gtest/gtest.h>

using namespace StrTool;

// Both texts are Windows-1251 bytes, not UTF-8, so "\xA0" in a row is one character, the no-break
// space.
struct NormalizeCase
{
    const char* name;
    std::string text;
    std::string normalised;
};

class NormalizeQueryTest : public testing::TestWithParam<NormalizeCase>
{
};

TEST_P(NormalizeQueryTest, NormalisesAndIsIdempotent)
{
    const std::string once = NormalizeQuery(GetParam().text);
    EXPECT_EQ(once, GetParam().normalised);
    // A second pass must change nothing, so a text that is already normalised can be passed
    // through again.
    EXPECT_EQ(NormalizeQuery(once), once);
}

// Only the plain space is folded or trimmed: in "a  \t  b" the two spaces on each side of the tab
// shrink to one, and the tab stays.
INSTANTIATE_TEST_SUITE_P(
    Query, NormalizeQueryTest,
    testing::Values(NormalizeCase{"spaces_around_and_between", "  ab   cd  ", "ab cd"},
                    NormalizeCase{"case_kept", "\xC4\xEE\xEC", "\xC4\xEE\xEC"},
                    NormalizeCase{"one_leading", " a", "a"},
                    NormalizeCase{"one_trailing", "a ", "a"},
                    NormalizeCase{"two_between_one_letter_words", "a  b", "a b"},
                    NormalizeCase{"empty", "", ""}, NormalizeCase{"spaces_only", "    ", ""},
                    NormalizeCase{"tab_between_words_stays", "a  \t  b", "a \t b"},
                    NormalizeCase{"tab_at_front_stays", " \ta", "\ta"},
                    NormalizeCase{"other_blanks_are_characters", "a\xA0\r\n b", "a\xA0\r\n b"}),
    RowName());

// The result is the number of spaces plus one: "a  b" gives 3 and the empty text gives 1. Runs of
// spaces have to be folded first for a count of words.
TEST(CountWords, CountsEverySpace)
{
    EXPECT_EQ(CountWords(""), 1);
    EXPECT_EQ(CountWords("word"), 1);
    EXPECT_EQ(CountWords("a "), 2);
    EXPECT_EQ(CountWords("a  b"), 3);
    EXPECT_EQ(CountWords(NormalizeQuery("  ab   cd  ")), 2);
    EXPECT_EQ(CountWords("a\tb"), 1);
}
