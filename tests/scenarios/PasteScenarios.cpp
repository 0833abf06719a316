// SPDX-License-Identifier: GPL-3.0-or-later
// Text pasted into the query field: the field keeps its first line, the lookup reads the word
// without the stress marks and invisible characters that copied text carries, the removal of
// leading blanks keeps every other character, and a long text is not cut.
#include "Dictionary.h"
#include "Rows.h"

namespace scenarios {
namespace {

using ::PrintTo; // the rows below print as their name

// The text of the pane's first line.
std::string FirstText(const Dump& dump)
{
    const std::string line = dump.pane().front();
    return line.substr(line.find(" | ") + 3);
}

struct PasteCase
{
    const char* name;
    const char* pasted; // as the script writes it: "\\n" is a line feed, "\\r" a return
    const char* field;  // the field after the paste
    const char* echo;   // the pane's first line after Enter
    const char* found;  // FoundWord: the entry shown, "" for none
};

class Paste : public Scenario, public ::testing::WithParamInterface<PasteCase>
{
};

TEST_P(Paste, LooksUpTheWordMeant)
{
    const PasteCase& c = GetParam();
    Session session(data);

    const Dump pasted = session.Do({std::string("paste ") + c.pasted});
    const Dump looked = session.Do({"enter"});

    EXPECT_EQ(pasted.edit(), c.field);
    ASSERT_FALSE(looked.pane().empty());
    EXPECT_EQ(FirstText(looked), c.echo);
    EXPECT_EQ(looked.Text("FoundWord"), c.found);
    EXPECT_EQ(session.Finish(), 0);
}

const PasteCase kPasteCases[] = {
    {"trailing_line_break_goes", "кот\\n", "кот", "Запрос: кот", "кот"},
    {"only_the_first_line_is_kept", "кошка\\r\\nкот\\nкол", "кошка", "Запрос: кошка", "кошка"},
    {"lone_return_ends_the_line", "кол\\rкот", "кол", "Запрос: кол", "кол"},
    // The first line is empty: nothing goes in, as when pasting nothing.
    {"leading_line_break_pastes_nothing", "\\nкот", "", "Введите запрос!", ""},
    // The field shows what was pasted; the lookup reads the word without the marks.
    {"stress_mark", "ко\u0301т", "ко\u0301т", "Запрос: кот", "кот"},
    {"soft_hyphen", "ко\u00ADшка", "ко\u00ADшка", "Запрос: кошка", "кошка"},
    {"zero_width_and_direction_marks", "\u200Fко\u200Bт\u202C", "\u200Fко\u200Bт\u202C",
     "Запрос: кот", "кот"},
    // (A byte order mark at the very start never reaches the field: UTF-8 decoding drops it.)
    {"word_joiner_byte_order_mark_and_del",
     "ко\u2060ш\uFEFFк\x7F"
     "а",
     "ко\u2060ш\uFEFFк\x7F"
     "а",
     "Запрос: кошка", "кошка"},
    // Characters without a byte and not dropped still echo as "?", as before.
    {"emoji_still_unknown", "к\U0001F600т", "к\U0001F600т", "Запрос: к?т", ""},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, Paste, ::testing::ValuesIn(kPasteCases), RowName());

struct BlanksCase
{
    const char* name;
    const char* pasted;
    const char* field;
};

class PasteBlanks : public Scenario, public ::testing::WithParamInterface<BlanksCase>
{
};

TEST_P(PasteBlanks, GoFromTheFieldsOwnText)
{
    const BlanksCase& c = GetParam();
    Session session(data);

    const Dump dump = session.Do({std::string("paste ") + c.pasted});

    EXPECT_EQ(dump.edit(), c.field);
    EXPECT_EQ(session.Finish(), 0);
}

const BlanksCase kBlanksCases[] = {
    // The characters after the blanks stay as they were, those without a byte too.
    {"emoji_after_blanks_stays", "  к\U0001F600т", "к\U0001F600т"},
    {"stress_mark_after_blanks_stays", "\\tко\u0301т", "ко\u0301т"},
    // An invisible character among the blanks goes with them.
    {"invisible_among_blanks_goes", " \u200B кот", "кот"},
    // Without a blank the front stays: in the code page there is nothing to remove.
    {"invisible_alone_stays", "\u200Bкот", "\u200Bкот"},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, PasteBlanks, ::testing::ValuesIn(kBlanksCases), RowName());

TEST_F(Scenario, LongPasteIsNotCut)
{
    // Past the 32,767 characters at which a line field stops by default.
    const std::string word = "к" + std::string(40'000 - 1, 'o');
    Session session(data);

    const Dump pasted = session.Do({"paste " + word});
    const Dump looked = session.Do({"enter"});

    EXPECT_EQ(pasted.edit(), word);
    ASSERT_FALSE(looked.pane().empty());
    EXPECT_EQ(looked.pane()[0], "Arial 12pt bold italic #ff0000 | Запрос: " + word);
    EXPECT_EQ(session.Finish(), 0);
}

} // namespace
} // namespace scenarios
