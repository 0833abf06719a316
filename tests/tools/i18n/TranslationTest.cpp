// SPDX-License-Identifier: GPL-3.0-or-later
// Texts::Format, whose placeholders a translation may reorder, and Texts::Wrap, which counts
// characters rather than bytes.
#include "tools/i18n/Translation.h"
#include "Rows.h"
#include "tools/i18n/CommandLine.h"

#include <gtest/gtest.h>

namespace {

struct FormatRow
{
    const char* name;
    const char* pattern;
    std::vector<std::string> args;
    const char* out;
};

class Formats : public testing::TestWithParam<FormatRow>
{
};

TEST_P(Formats, FillEachPlaceholder)
{
    const FormatRow& row = GetParam();
    const std::vector<std::string_view> args(row.args.begin(), row.args.end());
    std::string out;
    switch (args.size()) {
    case 0:
        out = Texts::Format(row.pattern, {});
        break;
    case 1:
        out = Texts::Format(row.pattern, {args[0]});
        break;
    default:
        out = Texts::Format(row.pattern, {args[0], args[1]});
        break;
    }
    EXPECT_EQ(out, row.out);
}

const FormatRow kFormats[] = {
    {"in_order", "%s: %s", {"дом", "нет"}, "дом: нет"},
    {"reordered_by_number", "%2$s — %1$s", {"дом", "нет"}, "нет — дом"},
    {"a_percent_sign", "100%% %s", {"дом"}, "100% дом"},
    {"a_missing_argument_is_empty", "%s и %s", {"дом"}, "дом и "},
    {"an_unknown_directive_stays", "%d %s %", {"дом"}, "%d дом %"},
    {"a_number_out_of_range_is_empty", "[%9$s]", {"дом"}, "[]"},
    // An argument is put in as it is: a percent sign in it is no placeholder.
    {"an_argument_with_a_percent_sign", "%s %s", {"%s", "x"}, "%s x"},
};

INSTANTIATE_TEST_SUITE_P(Texts, Formats, testing::ValuesIn(kFormats), RowName());

TEST(Wrap, CountsCharactersAndKeepsLineEnds)
{
    // Ten Cyrillic letters are twenty bytes: two such words fit in 21 characters.
    EXPECT_EQ(Texts::Wrap("абвгдежзий абвгдежзий абвгдежзий", 0, 21),
              "абвгдежзий абвгдежзий\nабвгдежзий\n");
    EXPECT_EQ(Texts::Wrap("один два\nтри", 2, 80), "  один два\n  три\n");
    EXPECT_EQ(Texts::Wrap("слово", 4, 80, false), "слово\n") << "no margin on the first line";
    EXPECT_EQ(Texts::Wrap("сверхдлинноеслово", 0, 5), "сверхдлинноеслово\n")
        << "a longer word stands alone";
}

} // namespace
