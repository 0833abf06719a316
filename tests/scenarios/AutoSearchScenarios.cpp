// SPDX-License-Identifier: GPL-3.0-or-later
// The word list while typing: what it lists, the switch, the hint, a click and a double click,
// and when a data file is read again.
#include "Dictionary.h"
#include "Rows.h"

namespace scenarios {
namespace {

using ::PrintTo; // the rows below print as their name

// One row runs its commands in a fresh session and gives the field text and the word list expected
// after the last of them. The hint and the absence of events are the same for each row, so the
// test body holds them.
struct ListingCase
{
    const char* name;
    std::vector<std::string> commands;
    std::string edit;
    std::vector<std::string> words;
};

class Listing : public Scenario, public ::testing::WithParamInterface<ListingCase>
{
};

TEST_P(Listing, FollowsTheField)
{
    const ListingCase& c = GetParam();
    Session session(data);

    // The rows that type into an empty field work only because SetUp has written the dictionary
    // and the session is new, so no list or loaded file is left from another row.
    const Dump dump = session.Do(c.commands);

    EXPECT_EQ(dump.edit(), c.edit);
    EXPECT_EQ(dump.words(), c.words);
    EXPECT_EQ(dump.Text("hint"), kHint);
    EXPECT_TRUE(dump.events().empty());
    EXPECT_EQ(session.Finish(), 0);
}

// A search needs two characters: "ко" erased to "к" keeps the list it had. Paste replaces the text
// of the field, since adding " кот" to "кот" would leave "кот кот". Matching ignores case while
// the field keeps what was typed, so "КОТИ" stays and lists "котик". A blank after the first word
// moves the search from the words to the phrases.
const ListingCase kListingCases[] = {
    // "кот баюн" is listed up to its space, "коврик" (no "|") whole, line 0 "кит" never.
    {"two_letters_list_headwords", {"type ко"}, "ко", kWordsKo},
    {"one_letter_keeps_the_list", {"type ко", "erase 1"}, "к", kWordsKo},
    {"blanks_into_empty_field_vanish", {"type   ко"}, "ко", kWordsKo},
    {"blank_in_front_is_removed",
     {"type кот", "paste  кот"},
     "кот",
     {"кот", "кот", "кот", "котик"}},
    {"capitals_find_their_file", {"type КОТИ"}, "КОТИ", {"котик"}},
    {"first_line_never_listed", {"type ки"}, "ки", {}},
    // Line 0 "Кот в  сапогах" begins with "кот " too but is never listed.
    {"trailing_space_searches_phrases",
     {"type кот "},
     "кот ",
     {"кот в мешке", "кот в мешке", "кот учёный"}},
    {"phrase_text_matching_none_lists_every_phrase_as_stored",
     {"type кит "},
     "кит ",
     {"ком в горле", "кот в мешке", "кот в мешке", "кот учёный", "Кошкин дом"}},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, Listing, ::testing::ValuesIn(kListingCases), RowName());

TEST_F(Scenario, SwitchedOffTheFieldKeepsBlanksAndListAndHint)
{
    Session session(data);
    // The selection puts "коврик" into the hint, a text that differs from kHint, so a later change
    // by the auto-search would show.
    session.Do({"type ко", "select 0"});

    // The switch has to be clicked first. With it off, neither the erasing nor the typing restores
    // kHint, fills the list that the click emptied, or removes the two blanks in front of "кот".
    const Dump dump = session.Do({"click CheckBox1", "erase 2", "type   кот"});

    EXPECT_FALSE(dump.json.value("auto").toBool());
    EXPECT_EQ(dump.edit(), "  кот");
    EXPECT_TRUE(dump.words().empty());
    EXPECT_EQ(dump.Text("hint"), "коврик");
}

TEST_F(Scenario, TogglingTheSwitchEmptiesTheListBothWays)
{
    Session session(data);
    ASSERT_EQ(session.Do({"type ко"}).words(), kWordsKo);

    const Dump off = session.Do({"click CheckBox1"});
    // The Enter refills the list between the two clicks: "ко" has no entry, so the lookup suggests
    // words. Without it the list would already be empty and the second click would prove nothing.
    const Dump suggested = session.Do({"enter"});
    const Dump on = session.Do({"click CheckBox1"});

    EXPECT_FALSE(off.json.value("auto").toBool());
    EXPECT_TRUE(off.words().empty());
    EXPECT_EQ(off.Text("focus"), "Edit1");
    EXPECT_FALSE(suggested.words().empty());
    EXPECT_TRUE(on.json.value("auto").toBool());
    EXPECT_TRUE(on.words().empty());
    EXPECT_EQ(on.Text("focus"), "Edit1");
}

// The field goes through "c", "ca", "cat", "cat " and "cat x". One letter is too short to search,
// the next two changes complain, and from the blank on the text counts as a phrase, which brings
// no message.
TEST_F(Scenario, LatinFirstLetterComplainsAtEveryChangeUntilASpace)
{
    Session session(data);
    // This loads the file of the letter К and then empties the field, so the end of the test can
    // tell whether Latin text replaced what was loaded.
    session.Do({"type ко", "erase 2"});
    const std::vector<std::string> complaint = {std::string("message: ") + kForeignLetter};

    const Dump one = session.Do({"type c"});
    const Dump two = session.Do({"type a"});
    const Dump three = session.Do({"type t"});
    const Dump space = session.Do({"type  "});
    const Dump more = session.Do({"type x"});

    EXPECT_TRUE(one.events().empty());
    EXPECT_EQ(two.events(), complaint);
    // Events are not carried over from one Do to the next: the third step holds one complaint, not
    // two.
    EXPECT_EQ(three.events(), complaint);
    EXPECT_TRUE(space.events().empty());
    EXPECT_TRUE(more.events().empty());
    EXPECT_TRUE(more.words().empty());
    // Nothing was read: FileList and LoadedFile still hold the letter К's file.
    EXPECT_EQ(more.fileList(), 13);
    EXPECT_EQ(more.Text("LoadedFile"), more.Text("BaseDir") + "dat/12");
}

TEST_F(Scenario, ClickPutsTheItemIntoTheHint)
{
    Session session(data);

    // Items count from 0, so 3 is the first "кот" after "коврик", "кол" and "ком".
    const Dump dump = session.Do({"type ко", "select 3"});

    EXPECT_EQ(dump.json.value("selected").toInt(), 3);
    EXPECT_EQ(dump.Text("hint"), "кот");
}

TEST_F(Scenario, LongItemShowsItsStartAndIsLookedUpWhole)
{
    // Given: a headword of 1,500 letters.
    std::string word = "кщ";
    for (int i = 0; i < 1498; ++i)
        word += "щ";
    data.Append("12", {word + "|1|1|2|&Длинное слово."});
    Session session(data);

    // When: its start is typed, the item clicked, then double-clicked.
    const Dump clicked = session.Do({"type кщ", "select 0"});
    const Dump looked = session.Do({"dblclick 0"});

    // Then: the hint holds its first 1,000 letters and «…», the list's item is the whole word,
    // and the whole word is looked up.
    EXPECT_EQ(clicked.Text("hint"), word.substr(0, std::size_t{2000}) + "…"); // 2 bytes a letter
    EXPECT_EQ(clicked.words(), std::vector<std::string>{word});
    EXPECT_EQ(
        looked.pane(),
        looked.Describe({{"Запрос: " + word, kQuery},
                         {"Значение 1:   Существительное, мужской род, неодушевлённое", kHeading},
                         {"1. Длинное слово.", kHeading}}));
    EXPECT_EQ(session.Finish(), 0);
}

// A row types a text to fill the list, then double-clicks the item at the given index. The words
// are those left after the lookup, not those clicked in.
struct DoubleClickCase
{
    const char* name;
    const char* typed;
    int item;
    std::vector<PaneLine> pane;
    std::vector<std::string> words;
    const char* caption; // "" when no link is shown
};

class DoubleClick : public Scenario, public ::testing::WithParamInterface<DoubleClickCase>
{
};

TEST_P(DoubleClick, LooksTheItemUp)
{
    const DoubleClickCase& c = GetParam();
    Session session(data);
    session.Do({std::string("type ") + c.typed});

    const Dump dump = session.Do({"dblclick " + std::to_string(c.item)});

    // Describe turns the expected lines and formats into the strings that pane() returns, so text
    // and format are compared together.
    EXPECT_EQ(dump.pane(), dump.Describe(c.pane));
    EXPECT_EQ(dump.edit(), "");
    EXPECT_EQ(dump.words(), c.words);
    EXPECT_EQ(dump.Text("hint"), kHint);
    EXPECT_EQ(dump.linkCaption(), c.caption);
    // A lookup of an item leaves no file named as loaded, even when the typing before it had
    // loaded one.
    EXPECT_EQ(dump.Text("LoadedFile"), "");
    EXPECT_EQ(session.Finish(), 0);
}

// The index refers to the list that the typed text gives: in kWordsKo item 7 is "кошка" and item 0
// is "коврик". For "кот " item 0 is one of two equal phrases, and the answer comes from the line
// that stands first in the file.
const DoubleClickCase kDoubleClickCases[] = {
    {"word_found",
     "ко",
     7,
     {{"Запрос: кошка", kQuery},
      {"Значение 1:   Существительное, женский род, одушевлённое", kHeading},
      {"1. Домашний зверь, что ловит мышей.", kHeading}},
     {},
     ""},
    // A listed line without "|" is no entry: the lookup suggests by its first three letters.
    {"word_without_entry",
     "ко",
     0,
     {{"Запрос: коврик", kQuery}, {kNotFound, kQuery}},
     {"коврик"},
     ""},
    {"phrase_with_article",
     "кот ",
     0,
     {{"Запрос: кот в мешке", kQuery},
      {"Значение: ", kPhrase},
      {"1. Покупка без осмотра.", kPhrase}},
     {},
     "Статья: КОТ В МЕШКЕ"},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, DoubleClick, ::testing::ValuesIn(kDoubleClickCases), RowName());

TEST_F(Scenario, DoubleClickWithNothingSelectedOnlyEmptiesTheField)
{
    Session session(data);
    // The lookup of "кувшин" fills the pane and the typing fills the list, so both have something
    // to lose. The index -1 below stands for no selection.
    const Dump before = session.Do({"paste кувшин", "enter", "type ко"});

    const Dump dump = session.Do({"dblclick -1"});

    EXPECT_EQ(dump.edit(), "");
    EXPECT_EQ(dump.pane(), before.pane());
    EXPECT_EQ(dump.words(), kWordsKo);
}

TEST_F(Scenario, NextKeyPressAfterResetOrLookupReadsTheFileAgain)
{
    Session session(data);
    session.Do({"type ко"});
    // The line is added while the session is running, after its file has been read. Whether
    // "котёл" is listed therefore shows if a step used the lines in memory or read the file again.
    data.Append("12", {"котёл|1|1|2|&Посуда для варки."});

    const Dump reused = session.Do({"type т"});
    const Dump reset = session.Do({"click ClBtn"});
    const Dump afterReset = session.Do({"type кот"});
    // "кот" is found, which empties the field and drops the loaded file, so the typing below
    // starts from nothing, as it did after the reset.
    session.Do({"enter"});
    data.Append("12", {"котлета|1|2|2|&Жареная лепёшка из фарша."});
    const Dump afterLookup = session.Do({"type кот"});

    EXPECT_EQ(reused.words(), (std::vector<std::string>{"кот", "кот", "кот", "котик"}));
    EXPECT_EQ(reset.Text("LoadedFile"), "");
    EXPECT_EQ(reset.Text("hint"), "");
    // The list is sorted and does not follow the file: "котёл" was added at the end but stands
    // before "котик".
    EXPECT_EQ(afterReset.words(),
              (std::vector<std::string>{"кот", "кот", "кот", "котёл", "котик"}));
    EXPECT_EQ(afterLookup.words(),
              (std::vector<std::string>{"кот", "кот", "кот", "котёл", "котик", "котлета"}));
}

// A failed read leaves FileList empty and LoadedFile naming no file, so a later text of the
// letter read before is searched in that letter's lines, not in the empty list.
TEST_F(Scenario, FailedReadLeavesNoStaleFileBehind)
{
    Session session(data);
    // The letter К is loaded first, so that its lines and name are there to go stale when the next
    // read fails.
    session.Do({"type ко", "erase 2"});

    const Dump failed = session.Do({"type мы"});
    const Dump again = session.Do({"erase 2", "type ко"});

    // Typing "мы" changes the field twice but reports one failure, because "м" alone starts no
    // search. The assertion also guards the index used below.
    ASSERT_EQ(failed.events().size(), 1u);
    EXPECT_NE(failed.events()[0].find("dat/14"), std::string::npos) << failed.events()[0];
    EXPECT_TRUE(failed.words().empty());
    EXPECT_EQ(failed.fileList(), 0);
    EXPECT_EQ(failed.Text("LoadedFile"), "");
    EXPECT_EQ(again.words(), kWordsKo);
}

} // namespace
} // namespace scenarios
