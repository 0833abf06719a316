// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the entry decoders: the headword match, the label, the senses and the reference.
#include "StrTool/Entry.h"
#include "Cp.h"
#include "Rows.h"

#include <gtest/gtest.h>

using namespace StrTool;

// Checks the decoders of one dictionary line, whose fields end in bars, with senses after "&" and
// a reference after "@". Each table row holds an input line and the exact result expected, and a
// parameterized suite passes it to one decoder. Russian text goes through Cp first, because the
// decoders work on Windows-1251 bytes. The suites share no state, so rows can be added or
// reordered freely.
struct MatchCase
{
    const char* name;
    // Compared as given, while the line is lowercased first: a query with a capital fails even
    // against the identical headword.
    std::string query;
    std::string line;
    // Index of the byte just past the bar that completed the match, or 0 for no match. The two
    // can't be confused, since even an empty query matching a bar at index 0 gives 1.
    std::int32_t position;
};

class MatchHeadwordTest : public testing::TestWithParam<MatchCase>
{
};

TEST_P(MatchHeadwordTest, Matches)
{
    EXPECT_EQ(MatchHeadword(GetParam().query, GetParam().line), GetParam().position);
}

// The text before a bar is compared with earlier bars left out. For "дом1" the first bar of
// "дом|1|1|2|" offers "дом", which differs; the second, at index 5, offers "дом1", so the result
// is 6.
INSTANTIATE_TEST_SUITE_P(
    Entry, MatchHeadwordTest,
    testing::Values(MatchCase{"headword_at_first_bar", Cp("дом"), Cp("дом|1|1|2|&жильё"), 4},
                    MatchCase{"headword_and_field_2_at_second_bar", Cp("дом1"), Cp("дом|1|1|2|"),
                              6},
                    MatchCase{"line_is_lowercased", Cp("ёж"), Cp("ЁЖ|1|"), 3},
                    MatchCase{"capital_in_query_never_matches", Cp("Ёж"), Cp("Ёж|1|"), 0},
                    MatchCase{"prefix_of_headword", Cp("до"), Cp("дом|1|"), 0},
                    MatchCase{"longer_than_line", Cp("домик"), Cp("дом|1|"), 0},
                    MatchCase{"no_bar", Cp("дом"), Cp("дом"), 0},
                    MatchCase{"empty_line", Cp("дом"), "", 0},
                    MatchCase{"empty_query_needs_a_leading_bar", "", "|1|", 1},
                    MatchCase{"empty_query_and_headword", "", "a|1|", 0}),
    RowName());

struct LabelCase
{
    const char* name;
    std::string line;
    // A non-empty label begins with a space, and a noun cut off before its gender keeps its
    // trailing comma.
    std::string label;
};

class GrammarLabelTest : public testing::TestWithParam<LabelCase>
{
};

TEST_P(GrammarLabelTest, Labels)
{
    EXPECT_EQ(GrammarLabel(GetParam().line), GetParam().label);
}

// A field takes effect only at its closing bar, so "a|1" has no label. An empty field keeps the
// previous number: in "a|1||2|" the gender stays 1, masculine. Digits in the headword run into the
// code, so "a2|1|" reads as 21, which has no label.
INSTANTIATE_TEST_SUITE_P(
    Entry, GrammarLabelTest,
    testing::Values(
        LabelCase{"noun_1_1_1", "a|1|1|1|&x", Cp(" Существительное, мужской род, одушевлённое")},
        LabelCase{"noun_1_4_2", "a|1|4|2|&x", Cp(" Существительное, общий род, неодушевлённое")},
        LabelCase{"noun_1_2_2", "a|1|2|2|", Cp(" Существительное, женский род, неодушевлённое")},
        LabelCase{"noun_empty_gender_keeps_code_1", "a|1||2|",
                  Cp(" Существительное, мужской род, неодушевлённое")},
        LabelCase{"noun_empty_gender_and_animacy", "a|1|||",
                  Cp(" Существительное, мужской род, одушевлённое")},
        LabelCase{"noun_two_bars_only", "a|1|&3 4", Cp(" Существительное,")},
        LabelCase{"verb_ignores_later_fields", "a|3|1|1|", Cp(" Глагол")},
        LabelCase{"proper_name", "a|12|", Cp(" Имя собственное")},
        LabelCase{"participle", "a|5|", Cp(" Причастие (Деепричастие)")},
        LabelCase{"code_0", "a|0|", ""}, LabelCase{"code_13", "a|13|", ""},
        LabelCase{"no_digits", "a|x|", ""}, LabelCase{"one_bar_only", "a|1", ""},
        LabelCase{"headword_digit_prefixes_code", "a2|1|1|1|", ""},
        LabelCase{"leading_zeros", "a|0001|003|02|",
                  Cp(" Существительное, средний род, неодушевлённое")},
        LabelCase{"largest_number_labels_nothing", "a|2147483647|", ""},
        LabelCase{"above_int32_reads_0", "a|99999999999999999999|", ""},
        // The digits of the headword pile onto field 2 and pass the limit.
        LabelCase{"overflow_across_fields", "2147483647|1|", ""},
        // An overflowing gender reads as 0 and appends nothing; animacy still reads.
        LabelCase{"overflowing_gender", "a|1|4294967297|2|",
                  Cp(" Существительное, неодушевлённое")},
        LabelCase{"digits_after_fourth_bar_do_nothing", "a|1|2|2|9|9|&7",
                  Cp(" Существительное, женский род, неодушевлённое")}),
    RowName());

TEST(GrammarLabel, ManyDigitsDoNotOverflow)
{
    EXPECT_EQ(GrammarLabel("a|" + std::string(100000, '9') + "|"), "");
    // Leading zeros add nothing to the value, so a field of any length can still read as 2.
    EXPECT_EQ(GrammarLabel("a|" + std::string(100000, '0') + "2|"), Cp(" Прилагательное"));
}

// Shared by the three suites below, which differ only in the decoder they call.
struct TextCase
{
    const char* name;
    std::string line;
    std::string text;
};

class SenseTextTest : public testing::TestWithParam<TextCase>
{
};

TEST_P(SenseTextTest, Numbers)
{
    EXPECT_EQ(SenseText(GetParam().line), GetParam().text);
}

// An "@" anywhere turns the whole result into a single space, whatever senses stand before or
// after it.
INSTANTIATE_TEST_SUITE_P(
    Entry, SenseTextTest,
    testing::Values(TextCase{"two_senses", "w|1|1|2|&One&Two", "1. One\r\n2. Two"},
                    TextCase{"empty_first_sense", "w|1|&&b", "1. \r\n2. b"},
                    TextCase{"text_before_first_amp_dropped", "w|3|x&a | b", "1. a | b"},
                    TextCase{"at_after_senses", "w|1|&a&b@c", " "},
                    TextCase{"at_before_senses", "w|1|@c&a", " "},
                    TextCase{"neither", "w|1|1|1|", ""}, TextCase{"empty", "", ""}),
    RowName());

class ReferenceTargetTest : public testing::TestWithParam<TextCase>
{
};

TEST_P(ReferenceTargetTest, Extracts)
{
    EXPECT_EQ(ReferenceTarget(GetParam().line), GetParam().text);
}

// Text is collected from the first "@" on, and later "@" signs are dropped without ending it.
INSTANTIATE_TEST_SUITE_P(Entry, ReferenceTargetTest,
                         testing::Values(TextCase{"spaces_kept", "w|1|@ Word ", " Word "},
                                         TextCase{"two_ats_join", "w|1|@ab@cd", "abcd"},
                                         TextCase{"at_at_end", "w|1|@", ""},
                                         TextCase{"no_at", "w|1|&a", ""}),
                         RowName());

class PhraseSenseTextTest : public testing::TestWithParam<TextCase>
{
};

TEST_P(PhraseSenseTextTest, Numbers)
{
    EXPECT_EQ(PhraseSenseText(GetParam().line), GetParam().text);
}

// Sense 1 is open from the start, so even an empty line gives "1. ". An "&" right after the bar
// therefore leaves sense 1 empty and starts sense 2.
INSTANTIATE_TEST_SUITE_P(
    Entry, PhraseSenseTextTest,
    testing::Values(TextCase{"ends_after_bar", "a b|", "1. "},
                    TextCase{"amp_after_bar_numbers_first_real_sense_2", "x|&a", "1. \r\n2. a"},
                    TextCase{"two_senses", "a b|One&Two", "1. One\r\n2. Two"},
                    TextCase{"second_bar_and_at_are_text", "a b|x|y@z", "1. x|y@z"},
                    TextCase{"no_bar", "a b", "1. "}, TextCase{"empty", "", "1. "}),
    RowName());
