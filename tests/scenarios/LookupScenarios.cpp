// SPDX-License-Identifier: GPL-3.0-or-later
// Enter and "Ввод" on single words and phrases: the result pane line by line with its formats,
// the suggestions, the article link, and the state each lookup leaves behind.
#include "Dictionary.h"
#include "Rows.h"

namespace scenarios {
namespace {

using ::PrintTo; // the rows below print as their name

// Runs lookups against the small dictionary and compares everything they leave behind: pane,
// field, word list, link, events and the window's file state. Three tables of rows feed the
// parameterised tests for answers, article links and missing files; the remaining tests need data
// of their own or several steps. Each test prepares its data files before it opens a Session, then
// reads the dump of a Do call, whose events are those of that call alone. FileList and LoadedFile
// are checked together because the auto-search relies on them to tell whether its file is still
// loaded.
const std::string kNounMaleAnimate = "Значение 1:   Существительное, мужской род, одушевлённое";
const std::string kNounMaleInanimate = "Значение 1:   Существительное, мужской род, неодушевлённое";
// Carries no "Значение N:" in front, because the expected pane for "кушанье" uses it under both 1
// and 2.
const std::string kNounNeuterInanimate = "   Существительное, средний род, неодушевлённое";

// Every headword of dat/12 from its second line, lowercased, up to its first "|".
const std::vector<std::string> kSuggestK = {"коврик", "кол",      "ком",     "кот",
                                            "кот",    "кот баюн", "котик",   "кошка",
                                            "кувшин", "кувырок",  "кушанье", "кушанье"};

// The query line keeps the capitals as typed, and sense numbers start again at 1 under each
// heading. The tables below copy this vector during static initialisation, which follows the order
// of definition within a file, so it has to stay above them.
const std::vector<PaneLine> kKotPane = {
    {"Запрос: КоТ", kQuery},
    {kNounMaleAnimate, kHeading},
    {"1. Домашний зверь с усами и хвостом.", kHeading},
    {"2. Самец кошки.", kHeading},
    {"Значение 2:   Глагол", kHeading},
    {"1. Старинное: бродить без дела.", kHeading},
};

// One row of the lookup table. All its commands go through a single Do, so the expectations
// describe the state after the last one.
struct LookupCase
{
    const char* name;
    std::vector<std::string> commands;
    std::vector<PaneLine> pane;
    std::string edit;
    std::vector<std::string> words;
    // A word sets this, in lower case, when an entry with senses is found; a miss or a lone
    // reference leaves it empty. A phrase leaves its query here with the spacing tidied and the
    // capitals kept, even on a miss.
    std::string foundWord;
    // Of these rows, "reference_alone" alone sets it: writing the target into the field starts an
    // auto-search that reads dat/12. With the auto-search off the same query leaves it empty.
    const char* loadedFile = ""; // the data file LoadedFile names afterwards, "" for none
};

class Lookup : public Scenario, public ::testing::WithParamInterface<LookupCase>
{
};

TEST_P(Lookup, ShowsTheAnswerAndLeavesItsState)
{
    const LookupCase& c = GetParam();
    Session session(data);

    const Dump dump = session.Do(c.commands);

    EXPECT_EQ(dump.pane(), dump.Describe(c.pane));
    EXPECT_EQ(dump.edit(), c.edit);
    EXPECT_EQ(dump.words(), c.words);
    EXPECT_EQ(dump.Text("FoundWord"), c.foundWord);
    // BaseDir already ends in its separator, so "12" becomes BaseDir followed by dat/12.
    EXPECT_EQ(dump.Text("LoadedFile"),
              *c.loadedFile ? dump.Text("BaseDir") + "dat/" + c.loadedFile : std::string());
    EXPECT_EQ(session.Finish(), 0);
}

// In the word misses the length of the query sets how much of it is used for suggestions: 1 letter
// gives none, 2 letters search by 1, 4 by 2 and 7 by 3. So "кувалда" searches "кув" and lists
// "кувшин" and "кувырок", while "кя" lists everything on "к". Rows that end with a filled field
// are references, Latin queries and blanks kept with the auto-search off.
const LookupCase kLookupCases[] = {
    {"empty_field", {"enter"}, {{"Введите запрос!", kPrompt}}, "", {}, ""},
    // Only possible with the auto-search off: answered as an empty field.
    {"spaces_only_field",
     {"click CheckBox1", "type    ", "enter"},
     {{"Введите запрос!", kPrompt}},
     "   ",
     {},
     ""},
    {"mixed_case_with_spaces_two_entries_numbered",
     {"paste   КоТ  ", "enter"},
     kKotPane,
     "",
     {},
     "кот"},
    {"noun_full_label",
     {"paste кошка", "enter"},
     {{"Запрос: кошка", kQuery},
      {"Значение 1:   Существительное, женский род, одушевлённое", kHeading},
      {"1. Домашний зверь, что ловит мышей.", kHeading}},
     "",
     {},
     "кошка"},
    {"last_line_found_by_button",
     {"paste кувшин", "click InBtn"},
     {{"Запрос: кувшин", kQuery},
      {kNounMaleInanimate, kHeading},
      {"1. Сосуд с ручкой и носиком.", kHeading}},
     "",
     {},
     "кувшин"},
    {"first_line_never_found",
     {"paste кит", "enter"},
     {{"Запрос: кит", kQuery}, {kNotFound, kQuery}},
     "",
     {},
     ""},
    {"empty_senses_give_an_empty_line",
     {"paste ком", "enter"},
     {{"Запрос: ком", kQuery}, {kNounMaleInanimate, kHeading}, {"", kHeading}},
     "",
     {},
     "ком"},
    {"one_letter_miss_no_suggestions",
     {"paste к", "enter"},
     {{"Запрос: к", kQuery}, {kNotFound, kQuery}},
     "",
     {},
     ""},
    {"two_letter_miss_suggests_first_letter",
     {"paste кя", "enter"},
     {{"Запрос: кя", kQuery}, {kNotFound, kQuery}},
     "",
     kSuggestK,
     ""},
    {"four_letter_miss_suggests_first_two",
     {"paste корм", "enter"},
     {{"Запрос: корм", kQuery}, {kNotFound, kQuery}},
     "",
     {"коврик", "кол", "ком", "кот", "кот", "кот баюн", "котик", "кошка"},
     ""},
    {"seven_letter_miss_suggests_first_three",
     {"paste кувалда", "enter"},
     {{"Запрос: кувалда", kQuery}, {kNotFound, kQuery}},
     "",
     {"кувшин", "кувырок"},
     ""},
    // With the auto-search off the word list keeps the suggestions of the lookup before.
    {"latin_query_keeps_field_and_list",
     {"click CheckBox1", "paste кя", "enter", "paste Cat", "enter"},
     {{"Запрос: Cat", kQuery}, {kNotFound, kQuery}},
     "Cat",
     kSuggestK,
     ""},
    // The target goes into the field, whose auto-search lists the words that begin with it.
    {"reference_alone",
     {"paste котик", "enter"},
     {{"Запрос: котик", kQuery}, {kNounMaleAnimate, kHeading}, {"По значению: кот", kHeading}},
     "кот",
     {"кот", "кот", "кот", "котик"},
     "",
     "12"},
    {"reference_alone_auto_search_off",
     {"click CheckBox1", "paste котик", "enter"},
     {{"Запрос: котик", kQuery}, {kNounMaleAnimate, kHeading}, {"По значению: кот", kHeading}},
     "кот",
     {},
     ""},
    // The target's file has two lines; the scan still reaches the entry on line 11.
    {"reference_into_shorter_file_then_senses",
     {"paste кушанье", "enter"},
     {{"Запрос: кушанье", kQuery},
      {"Значение 1:" + kNounNeuterInanimate, kHeading},
      {"По значению: яство", kHeading},
      {"Значение 2:" + kNounNeuterInanimate, kHeading},
      {"1. Приготовленная еда.", kHeading}},
     "яство",
     {"яство"},
     "кушанье"},
    {"phrase_other_spacing_and_case_on_line_0",
     {"paste   КОТ   в сапогах ", "enter"},
     {{"Запрос: КОТ в сапогах", kQuery},
      {"Значение: ", kPhrase},
      {"1. Сказочный герой в сапогах.", kPhrase},
      {"2. Хитрый слуга.", kPhrase}},
     "",
     {},
     "КОТ в сапогах"},
    {"phrase_first_of_two_equal_lines",
     {"paste кот в мешке", "enter"},
     {{"Запрос: кот в мешке", kQuery},
      {"Значение: ", kPhrase},
      {"1. Покупка без осмотра.", kPhrase}},
     "",
     {},
     "кот в мешке"},
    {"phrase_miss_suggests_by_first_word_with_capitals",
     {"paste кот на крыше", "enter"},
     {{"Запрос: кот на крыше", kQuery}, {kNotFound, kQuery}, {kWordOrderHint, kQuery}},
     "",
     {"кот в мешке", "кот в мешке", "Кот в сапогах", "кот учёный"},
     "кот на крыше"},
    {"phrase_miss_falls_back_to_every_phrase",
     {"paste Кит на мели", "enter"},
     {{"Запрос: Кит на мели", kQuery}, {kNotFound, kQuery}, {kWordOrderHint, kQuery}},
     "",
     {"ком в горле", "кот в мешке", "кот в мешке", "Кот в сапогах", "кот учёный", "Кошкин дом"},
     "Кит на мели"},
    // The one line that is italic but not bold.
    {"latin_phrase_keeps_field_and_list",
     {"click CheckBox1", "paste кя", "enter", "paste big cat", "enter"},
     {{"Запрос: big cat", kQuery}, {kNotFound, kNoPhraseFile}},
     "big cat",
     kSuggestK,
     "big cat"},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, Lookup, ::testing::ValuesIn(kLookupCases), RowName());

// Every target of the scan goes into the field, and each would complain of its foreign first
// letter: the Enter shows the box once, and the next key press, a new action, shows it again.
TEST_F(Scenario, ForeignTargetsComplainOncePerAction)
{
    std::vector<std::string> words = {"Слова на букву К"};
    std::vector<PaneLine> pane = {{"Запрос: кот", kQuery}};
    for (int i = 1; i <= 1000; ++i) {
        // The "@" makes the entry a reference, which adds a heading and a "По значению" line, so
        // 1,000 entries and the query line make 2,001 pane lines.
        words.push_back("кот|1|1|1|@cat" + std::to_string(i));
        pane.push_back({"Значение " + std::to_string(i) +
                            ":   Существительное, мужской род, "
                            "одушевлённое",
                        kHeading});
        pane.push_back({"По значению: cat" + std::to_string(i), kHeading});
    }
    // Replaces the standard dat/12, and does so before the session can read it.
    data.Write("12", words);
    Session session(data);
    session.Do({"paste кот"});
    const std::vector<std::string> complaint = {std::string("message: ") + kForeignLetter};

    const Dump entered = session.Do({"enter"});
    // The field still holds "cat1000", so the added letter makes another text with a foreign first
    // letter and the complaint is due again.
    const Dump typed = session.Do({"type x"});

    EXPECT_EQ(entered.events(), complaint);
    EXPECT_EQ(entered.pane(), entered.Describe(pane));
    EXPECT_EQ(entered.edit(), "cat1000");
    EXPECT_EQ(typed.events(), complaint);
    EXPECT_EQ(session.Finish(), 0);
}

// The first word "кот" picks four of the six phrases; "ком в горле" and "Кошкин дом" do not begin
// with it.
TEST_F(Scenario, PhraseMissKeepsTheFirstWordLinesSortedLikeTheList)
{
    Session session(data);

    const Dump dump = session.Do({"paste кот на крыше", "enter"});

    // The lines as stored: the doubled space of line 0 sorts before any letter.
    EXPECT_EQ(dump.strList(),
              (std::vector<std::string>{"Кот в  сапогах|Сказочный герой в сапогах.&Хитрый слуга.",
                                        "кот в мешке|Вторая строка с той же фразой.",
                                        "кот в мешке|Покупка без осмотра.",
                                        "кот учёный|Герой поэмы у лукоморья."}));
    // All six lines of dat/112 are still here: a miss does not go on to the article index, which
    // would leave 7.
    EXPECT_EQ(dump.fileList(), 6);
    // Stays empty although FileList has lines, so that the auto-search does not take the phrases
    // for a letter's file.
    EXPECT_EQ(dump.Text("LoadedFile"), "");
    EXPECT_FALSE(dump.linkVisible());
}

// One row of the article table. An empty caption also means an empty ArticleUrl and no click on
// the link.
struct ArticleCase
{
    const char* name;
    const char* query;
    const char* caption; // "" when no link is shown
    const char* page;
    // 0 after a word's senses are shown, whether or not an article matched; 13 when the
    // auto-search read dat/12 last; 7 when a phrase left the index loaded.
    int fileList; // the lines FileList holds afterwards
};

class Article : public Scenario, public ::testing::WithParamInterface<ArticleCase>
{
};

TEST_P(Article, ShowsTheLinkAndOpensIt)
{
    const ArticleCase& c = GetParam();
    Session session(data);

    const Dump found = session.Do({std::string("paste ") + c.query, "enter"});
    // For "ком" the page "kom" gives SiteBaseUrl followed by kom.html.
    const std::string url =
        *c.caption ? found.Text("SiteBaseUrl") + c.page + ".html" : std::string();

    EXPECT_EQ(found.linkVisible(), *c.caption != '\0');
    if (*c.caption) {
        EXPECT_EQ(found.linkCaption(), c.caption);
    }
    EXPECT_EQ(found.Text("ArticleUrl"), url);
    EXPECT_EQ(found.fileList(), c.fileList);
    if (*c.caption) {
        // Clicking in a Do of its own leaves the opened address as the one event to compare.
        const Dump clicked = session.Do({"click HtmBtn"});
        EXPECT_EQ(clicked.events(), std::vector<std::string>{"open: " + url});
    }
    EXPECT_EQ(session.Finish(), 0);
}

const ArticleCase kArticleCases[] = {
    // Trimmed, lowercased page name; the later line with the same key is never used.
    {"word_first_duplicate_wins", "кот", "Статья: КОТ", "cat-first", 0},
    {"mixed_case_key_in_capitals", "ком", "Статья: КОМ", "kom", 0},
    {"key_on_first_line_never_read", "кошка", "", "", 0},
    {"key_with_trailing_space_never_matches", "кувшин", "", "", 0},
    // A reference alone consults no index: FileList holds the auto-search's file.
    {"reference_alone_not_looked_up", "котик", "", "", 13},
    // A phrase leaves the index in FileList.
    {"phrase", "Кот  в мешке", "Статья: КОТ В МЕШКЕ", "kot-v-meshke", 7},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, Article, ::testing::ValuesIn(kArticleCases), RowName());

// The phrase leaves the 7 index lines in FileList. Typing must read dat/12 again instead of
// searching those lines, which the 13 lines and the full word list show.
TEST_F(Scenario, AutoSearchAfterAPhraseArticleReloadsItsFile)
{
    Session session(data);
    session.Do({"paste кот в мешке", "enter"});

    const Dump typed = session.Do({"type ко"});

    EXPECT_EQ(typed.words(), kWordsKo);
    EXPECT_EQ(typed.Text("LoadedFile"), typed.Text("BaseDir") + "dat/12");
    EXPECT_EQ(typed.fileList(), 13);
}

struct MissingFileCase
{
    const char* name;
    const char* removed; // the file taken away
    const char* query;
    std::vector<PaneLine> pane;
};

class MissingFile : public Scenario, public ::testing::WithParamInterface<MissingFileCase>
{
};

// Checks that a failed read ends the lookup with one error, keeps the lines already in the pane
// and leaves the window usable.
TEST_P(MissingFile, ReportsItOnceKeepsTheLinesShownAndGoesOn)
{
    const MissingFileCase& c = GetParam();
    data.Remove(c.removed);
    Session session(data);
    // With the auto-search on, the paste could read the missing file itself; switched off, the
    // error can come from the Enter alone.
    session.Do({"click CheckBox1", std::string("paste ") + c.query});

    const Dump failed = session.Do({"enter"});

    EXPECT_EQ(failed.pane(), failed.Describe(c.pane));
    ASSERT_EQ(failed.events().size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(failed.events()[0].rfind("error: ", 0), 0u) << failed.events()[0];
    EXPECT_NE(failed.events()[0].find(std::string("dat/") + c.removed), std::string::npos)
        << failed.events()[0];
    EXPECT_FALSE(failed.linkVisible());
    const Dump after = session.Do({"enter"});
    // The prompt shows that the failed lookup had emptied the field, and it replaces the lines
    // kept from before.
    EXPECT_EQ(after.pane(), after.Describe({{"Введите запрос!", kPrompt}}));
    EXPECT_EQ(session.Finish(), 0);
}

// The pane shows how far each lookup got. Without its letter or phrase file it stops after the
// query line; the article index is read after the answer, so all six lines of "кот" remain.
const MissingFileCase kMissingFileCases[] = {
    {"letter_file", "12", "кот", {{"Запрос: кот", kQuery}}},
    {"phrase_file", "112", "кот в мешке", {{"Запрос: кот в мешке", kQuery}}},
    {"article_index", "33", "кот",
     [] {
         auto pane = kKotPane;
         // The shared pane has the query as "КоТ", while this row pastes it in lower case.
         pane[0].text = "Запрос: кот";
         return pane;
     }()},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, MissingFile, ::testing::ValuesIn(kMissingFileCases), RowName());

// The first entry of "кушанье" refers to "яство", and writing that into the field starts an
// auto-search on the removed dat/31. Its error must not stop the scan, which still has the second
// entry to show.
TEST_F(Scenario, FailedAutoSearchOnAReferenceEndsAloneAndTheScanGoesOn)
{
    data.Remove("31");
    Session session(data);

    const Dump dump = session.Do({"paste кушанье", "enter"});

    // The query, two headings, the reference and the one sense, as when dat/31 exists.
    EXPECT_EQ(dump.pane().size(), 5u);
    ASSERT_EQ(dump.events().size(), 1u);
    EXPECT_NE(dump.events()[0].find("dat/31"), std::string::npos) << dump.events()[0];
    EXPECT_EQ(dump.edit(), "яство");
    EXPECT_EQ(dump.Text("FoundWord"), "кушанье");
    // The failed read empties the list and names no file, so a later auto-search cannot mistake
    // old lines for those of "я".
    EXPECT_EQ(dump.fileList(), 0);
    EXPECT_EQ(dump.Text("LoadedFile"), "");
}

} // namespace
} // namespace scenarios
