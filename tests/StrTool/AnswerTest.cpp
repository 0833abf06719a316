// SPDX-License-Identifier: GPL-3.0-or-later
// The answer to a query: the window's entries first, then the spellings a reader may have meant,
// in their order, references followed and bounded, and the window's suggestions at last.
#include "StrTool/Answer.h"

#include "DatFixture.h"
#include "StrTool/Dictionary.h"
#include "StrTool/Entry.h"
#include "StrTool/FileLines.h"
#include "StrTool/Text.h"
#include "StrTool/WordForms.h"
#include "TempDirTest.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

namespace fs = std::filesystem;
using StrTool::Answer;
using StrTool::FoundBy;
using StrTool::FromUtf8;
using StrTool::ToUtf8;
using Follow = StrTool::WordEntry::Follow;

// Word forms from a table: each word's dictionary forms.
class TableForms final : public StrTool::WordForms
{
public:
    // The table is written in UTF-8 for the reader, while the library works on Windows-1251 bytes.
    // Words and stems are both converted here, so that Stems can compare the bytes it is given
    // directly.
    explicit TableForms(const std::map<std::string, std::vector<std::string>>& stems)
    {
        for (const auto& [word, lemmas] : stems) {
            for (const std::string& lemma : lemmas) {
                stems_[FromUtf8(word)].push_back(FromUtf8(lemma));
            }
        }
    }
    // Looks the word up byte for byte, with no folding of case or of ё, so a test's table must
    // hold the exact spelling it expects to be asked for. A word not in the table has no stems,
    // which is not an error.
    std::vector<std::string> Stems(std::string_view word) override
    {
        // Counted before the lookup, so words missing from the table count as well. A count of 0
        // therefore proves that word forms were not consulted at all.
        ++asked;
        const auto found = stems_.find(std::string(word));
        return found == stems_.end() ? std::vector<std::string>{} : found->second;
    }
    // Always empty, so whatever these tests find by form comes from Stems alone.
    std::vector<std::string> Forms(std::string_view) override { return {}; }
    int asked = 0;

private:
    std::map<std::string, std::vector<std::string>> stems_;
};

const DatFiles kData = {
    {"5",
     {"Слова на Д.", "дом|1|1|2|&Здание.&Семья.", "дом|1|1|2|@здание", "домик|1|1|2|@дом",
      "дым|1|1|2|&Газ.", "дед|1|1|1|&Старик.", "дно|1|3|2|@", "дуб|1|1|2|@нет-такого",
      "дверь|1|2|2|@дом культуры"}},
    {"9", {"Слова на З.", "здание|1|3|2|&Строение."}},
    {"6", {"Слова на Е.", "ёж|1|1|1|&Зверёк.", "еда|1|2|2|&Пища."}},
    // A loop of two, a loop of one, and a chain longer than is followed.
    {"1",
     {"Слова на А.", "альфа|1|1|2|@бета", "ау|6|@ау", "а1|1|1|2|@а2", "а2|1|1|2|@а3",
      "а3|1|1|2|@а4", "а4|1|1|2|@а5", "а5|1|1|2|@а6", "а6|1|1|2|@а7", "а7|1|1|2|@а8",
      "а8|1|1|2|@а9", "а9|1|1|2|@а10", "а10|1|1|2|&Конец."}},
    {"2", {"Слова на Б.", "бета|1|2|2|@альфа", "берёза|1|2|2|&Дерево.", "бег|1|1|2|&Движение."}},
    {"105",
     {"Словосочетания на Д.", "дом культуры|Клуб.&Здание клуба.", "дом отдыха|Пансионат.",
      "детский сад|Учреждение."}},
    {"106", {"Словосочетания на Е.", "еда на вынос|Пища, взятая с собой."}},
    {"33", {"Указатель.", "дом#dom", "дом культуры#dom-kultury", "здание#zdanie"}},
};

// Gives each test freshly written data files and a Dictionary opened on them, so no test sees what
// another left behind.
class AnswerOnData : public TempDirTest
{
protected:
    AnswerOnData() : TempDirTest("taliver-answer") {}
    void SetUp() override
    {
        TempDirTest::SetUp();
        // The files must be written before the Dictionary is made on their directory, and the base
        // SetUp comes before both.
        WriteDat(dir_ / "dat", kData);
        dictionary_ = std::make_unique<StrTool::Dictionary>((dir_ / "dat").string());
    }
    // Takes the query in UTF-8 and converts it as the library expects. Without forms a null
    // pointer is passed on, so the answer is made with no source of word forms. The caller keeps
    // ownership of forms.
    Answer Ask(const char* utf8, StrTool::WordForms* forms = nullptr)
    {
        return StrTool::Respond(FromUtf8(utf8), *dictionary_, forms);
    }
    std::unique_ptr<StrTool::Dictionary> dictionary_;
};

// Turns results back into UTF-8, so that they compare with the literals of this source and print
// readably when a check fails.
std::vector<std::string> Utf8(const std::vector<std::string>& texts)
{
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const std::string& text : texts) {
        out.push_back(ToUtf8(text));
    }
    return out;
}

TEST_F(AnswerOnData, AWordIsAnsweredWithEveryEntryAndItsLink)
{
    const Answer answer = Ask("ДОМ");

    // The checks that guard an index below are ASSERT, which ends the test at once. An EXPECT
    // would go on and read past the end of an empty vector.
    ASSERT_EQ(answer.status, Answer::Status::Found);
    EXPECT_EQ(answer.foundBy, FoundBy::Exact);
    // The query keeps the case it was typed in, although the headword it matches is in small
    // letters.
    EXPECT_EQ(ToUtf8(answer.query), "ДОМ");
    ASSERT_EQ(answer.matches.size(), 1u);
    const StrTool::Lookup& lookup = answer.matches[0].lookup;
    // Both дом lines are gathered into one match with two entries, not into two matches.
    ASSERT_EQ(lookup.entries.size(), 2u);
    // The label is put together from the codes 1|1|2 of the first line, and its leading space is
    // part of the expected text.
    EXPECT_EQ(ToUtf8(lookup.entries[0].label), " Существительное, мужской род, неодушевлённое");
    EXPECT_EQ(lookup.entries[0].grammar.partOfSpeech, 1);
    EXPECT_EQ(lookup.entries[0].grammar.gender, 1);
    EXPECT_EQ(lookup.entries[0].grammar.animacy, 2);
    EXPECT_EQ(Utf8(lookup.entries[0].senses), (std::vector<std::string>{"Здание.", "Семья."}));
    EXPECT_TRUE(lookup.entries[1].reference);
    EXPECT_EQ(ToUtf8(lookup.entries[1].target), "здание");
    EXPECT_TRUE(lookup.link.found);
    EXPECT_EQ(ToUtf8(lookup.link.caption), "Статья: ДОМ");
}

TEST_F(AnswerOnData, AReferenceIsFollowedToItsTargetsEntries)
{
    const Answer answer = Ask("домик");

    ASSERT_EQ(answer.status, Answer::Status::Found);
    // With at(), an empty vector throws and the test fails cleanly, where operator[] would be
    // undefined behaviour.
    const StrTool::WordEntry& entry = answer.matches[0].lookup.entries.at(0);
    ASSERT_EQ(entry.follow, Follow::Followed);
    const StrTool::Lookup& target = entry.followed.at(0);
    EXPECT_EQ(ToUtf8(target.text), "дом");
    ASSERT_EQ(target.entries.size(), 2u);
    EXPECT_TRUE(target.link.found) << "the target's link, as Enter on it would show";
    // дом refers on to здание in its second entry.
    ASSERT_EQ(target.entries[1].follow, Follow::Followed);
    // Two references deep: домик leads to дом, whose second entry leads to здание, whose only
    // sense is Строение. Each step is nested in the followed list of the entry that refers.
    EXPECT_EQ(Utf8(target.entries[1].followed.at(0).entries.at(0).senses),
              std::vector<std::string>{"Строение."});
    EXPECT_FALSE(answer.matches[0].lookup.link.found) << "a reference alone shows no link";
}

TEST_F(AnswerOnData, ReferencesThatGoNowhereAreSaidSo)
{
    struct Case
    {
        const char* query;
        Follow follow;
    };
    const Case cases[] = {
        {"альфа", Follow::Loop},     // альфа -> бета -> альфа
        {"ау", Follow::Loop},        // ау -> ау
        {"а1", Follow::TooFar},      // nine steps to the senses
        {"дно", Follow::Missing},    // an empty target
        {"дуб", Follow::Missing},    // a target no file holds
        {"дверь", Follow::Followed}, // a phrase
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const Answer answer = Ask(c.query);
        ASSERT_EQ(answer.status, Answer::Status::Found);
        // A pointer, not a reference, because it is moved down the chain. It points into answer,
        // which lives until the end of this round of the loop.
        const StrTool::WordEntry* entry = &answer.matches[0].lookup.entries.at(0);
        // Down the chain to its end.
        while (entry->follow == Follow::Followed && entry->followed[0].entries[0].reference) {
            // A chain may fail further down than its first entry, so the outcome is read where
            // following stopped. For дверь the target holds senses, not a reference, so the walk
            // ends at once with Followed.
            entry = &entry->followed[0].entries[0];
        }
        EXPECT_EQ(entry->follow, c.follow);
    }
    const Answer phrase = Ask("дверь");
    EXPECT_TRUE(phrase.matches[0].lookup.entries[0].followed.at(0).phrase);
}

TEST_F(AnswerOnData, APhraseIsFoundWhateverItsSpacingAndCase)
{
    const Answer answer = Ask("  Дом   КУЛЬТУРЫ ");

    ASSERT_EQ(answer.status, Answer::Status::Found);
    // Blanks at the ends are gone and each run inside has become a single one, but the letters
    // keep their typed case.
    EXPECT_EQ(ToUtf8(answer.query), "Дом КУЛЬТУРЫ");
    const StrTool::Lookup& lookup = answer.matches[0].lookup;
    EXPECT_TRUE(lookup.phrase);
    ASSERT_EQ(lookup.entries.size(), 1u);
    EXPECT_EQ(ToUtf8(lookup.entries[0].headword), "дом культуры");
    EXPECT_EQ(Utf8(lookup.entries[0].senses), (std::vector<std::string>{"Клуб.", "Здание клуба."}));
    // Only the part from the last slash on is compared, so the test does not depend on the address
    // before it. The name comes from the index line "дом культуры#dom-kultury".
    EXPECT_EQ(ToUtf8(lookup.link.url).substr(ToUtf8(lookup.link.url).rfind('/')),
              "/dom-kultury.html");
}

TEST_F(AnswerOnData, BeyondTheExactWordEachRuleInItsOrder)
{
    TableForms forms({{"домами", {"дом"}},
                      {"берёзы", {"берёза"}},
                      {"березы", {"береза"}}, // a stem with е for a headword with ё
                      {"берёзе", {"берёза"}}, // a form known only with ё
                      {"дома", {"дом"}},
                      {"дымы", {"дым", "дымок"}},
                      {"бегом", {"бегать"}},         // a stem that is no headword
                      {"домик", {"домик", "дом"}}}); // a headword that is a form of another
    struct Case
    {
        const char* query;
        FoundBy rule;
        std::vector<std::string> found; // the texts matched, in order
        bool layout = false;            // each found on the Russian layout
    };
    const std::vector<Case> cases = {
        {"береза", FoundBy::Yo, {"берёза"}},
        {"еж", FoundBy::Yo, {"ёж"}},
        {"домами", FoundBy::Form, {"дом"}},
        {"березы", FoundBy::Form, {"берёза"}},
        {"дымы", FoundBy::Form, {"дым"}}, // дым is also a near miss
        // Forms before near misses in every order of the rules: a form found once е and ё are
        // swapped (берёза is also two edits away), a Russian reading that is a form (дом is
        // also one edit from it), and a reading with е for ё.
        {"березе", FoundBy::Form, {"берёза"}},
        {"ljvf", FoundBy::Form, {"дом"}, true},
        {"t;", FoundBy::Yo, {"ёж"}, true},
        {"дмо", FoundBy::Near, {"дом", "дно"}}, // a swapped pair before a wrong letter
        {"ljv", FoundBy::Near, {"дом"}, true},  // the Latin layout
        {"вом", FoundBy::Near, {"дом"}},        // a typo in the first letter
        {"дедушка", FoundBy::None, {}},         // too far from anything
        {"бегом", FoundBy::Near, {"бег"}},      // no form is a headword: a near miss
        // A phrase's words in another order: from the file of a later word's letter (к has no
        // phrases), of three words, е and ё alike; none when no order is a phrase.
        {"культуры дом", FoundBy::Order, {"дом культуры"}},
        {"сад детский", FoundBy::Order, {"детский сад"}},
        {"на вынос ёда", FoundBy::Order, {"еда на вынос"}},
        {"отдыха культуры", FoundBy::None, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const Answer answer = Ask(c.query, &forms);
        EXPECT_EQ(answer.foundBy, c.rule);
        std::vector<std::string> found;
        for (const StrTool::Match& match : answer.matches) {
            found.push_back(ToUtf8(match.text));
            EXPECT_TRUE(match.lookup.Found());
            EXPECT_EQ(match.layout, c.layout);
        }
        EXPECT_EQ(found, c.found);
    }
}

TEST_F(AnswerOnData, ANearWordThatIsAFormOfAnotherHeadwordSaysWhich)
{
    TableForms forms({{"домик", {"домик", "дом", "домовой"}}, // домовой is no headword
                      {"дно", {"дно", "дна"}}});              // nor is дна
    const Answer answer = Ask("доимк", &forms);

    ASSERT_EQ(answer.foundBy, FoundBy::Near);
    ASSERT_EQ(answer.matches.size(), 1u);
    EXPECT_EQ(ToUtf8(answer.matches[0].text), "домик");
    EXPECT_EQ(Utf8(answer.matches[0].formOf), std::vector<std::string>{"дом"});
    EXPECT_TRUE(Ask("дмо", &forms).matches.at(1).formOf.empty());
    EXPECT_TRUE(Ask("доимк").matches.at(0).formOf.empty()) << "no forms, nothing said";
}

TEST_F(AnswerOnData, TheNearestComeFirstAndTheRestAreNamed)
{
    // дом and дым are both one letter away: each is shown, in the table's order.
    const Answer two = Ask("дзм");
    EXPECT_EQ(two.foundBy, FoundBy::Near);
    ASSERT_EQ(two.matches.size(), 2u);
    EXPECT_EQ(ToUtf8(two.matches[0].text), "дом");
    EXPECT_EQ(ToUtf8(two.matches[1].text), "дым");
    EXPECT_EQ(two.matches[0].distance, 1);
    // Words two letters away, such as дно, are not even suggested for a query of three letters.
    EXPECT_TRUE(two.suggestions.empty()) << "a short word allows one typo";

    // домик is one letter away, дом two: the first is shown, the second named.
    const Answer one = Ask("домок");
    ASSERT_EQ(one.matches.size(), 1u);
    EXPECT_EQ(ToUtf8(one.matches[0].text), "домик");
    // From домок, changing о to и gives домик at distance 1, and dropping the last two letters
    // gives дом at distance 2. The suggestion дом stands once, although the data has two lines for
    // it.
    EXPECT_EQ(Utf8(one.suggestions), std::vector<std::string>{"дом"});
}

TEST_F(AnswerOnData, NothingFoundGivesTheWindowsSuggestions)
{
    // A word: the headwords that begin like it. A phrase: those with its first word, or every
    // phrase. A first letter without a file: nothing more.
    Answer word = Ask("дя");
    EXPECT_EQ(word.status, Answer::Status::NotFound);
    // No headword begins with "дя", so all eight on Д are offered. They come sorted, not in file
    // order, and дом appears once for each of its lines.
    EXPECT_EQ(Utf8(word.suggestions), (std::vector<std::string>{"дверь", "дед", "дно", "дом", "дом",
                                                                "домик", "дуб", "дым"}));

    Answer phrase = Ask("дом престарелых");
    EXPECT_TRUE(phrase.reorderHint);
    // The phrase детский сад is left out because its first word differs.
    EXPECT_EQ(Utf8(phrase.suggestions), (std::vector<std::string>{"дом культуры", "дом отдыха"}));
    // No phrase begins with дача, so all three phrases of the Д file are offered.
    EXPECT_EQ(Ask("дача друга").suggestions.size(), 3u);

    Answer foreign = Ask("1234567");
    EXPECT_TRUE(foreign.noFile);
    EXPECT_TRUE(foreign.suggestions.empty());
    // Blanks alone count as no query at all, which is a different status from a query that found
    // nothing.
    EXPECT_EQ(Ask("   ").status, Answer::Status::Empty);
    EXPECT_EQ(Ask("").status, Answer::Status::Empty);
}

TEST_F(AnswerOnData, AQueryOfAMegabyteIsAnsweredAtOnce)
{
    // No other spelling is tried for it, and no work grows with its square.
    TableForms forms({});
    // Builds one long phrase full of the letter е, the one that may stand for ё. Trying both
    // spellings of each would never end. In Windows-1251 every round adds three bytes, so the loop
    // stops at 1,000,002.
    std::string query = FromUtf8("дом");
    while (query.size() < 1'000'000) {
        query += FromUtf8("ее ");
    }
    const Answer answer = StrTool::Respond(query, *dictionary_, &forms);
    EXPECT_EQ(answer.status, Answer::Status::NotFound);
    EXPECT_TRUE(answer.reorderHint);
    // No time is measured here. What is checked is that the source of word forms was left alone.
    EXPECT_EQ(forms.asked, 0);
    // The same length with no blank, so that the path for a single word is covered as well as that
    // for phrases. The letter takes two bytes in UTF-8 but one after conversion, which is why
    // index 0 is the whole letter.
    const std::string word(1'000'000, FromUtf8("е")[0]);
    EXPECT_EQ(StrTool::Respond(word, *dictionary_, &forms).status, Answer::Status::NotFound);
    EXPECT_EQ(forms.asked, 0);
}

TEST(TerminalText, DropsWhatTheFieldDropsAndRefusesWhatHasNoByte)
{
    using Problem = StrTool::TerminalQuery::Problem;
    struct Case // NOLINT(clang-analyzer-optin.performance.Padding): a table read in its order
    {
        const char* name;
        std::string utf8;
        Problem problem;
        const char* text;   // UTF-8, when there is no problem
        char32_t codePoint; // otherwise
        std::size_t character;
    };
    const Case cases[] = {
        {"plain", "дом", Problem::None, "дом", 0, 0},
        {"stress_marks", "до\u0301м\u0300", Problem::None, "дом", 0, 0},
        {"invisible", "\u00AD\u200Bд\u200Fо\u202A\u202Eм\u2060\uFEFF\x7F", Problem::None, "дом", 0,
         0},
        {"latin_and_signs", "ljv № €", Problem::None, "ljv № €", 0, 0},
        {"emoji", "дом\U0001F3E0", Problem::NoByte, "", 0x1F3E0, 4},
        {"other_alphabet", "λόγος", Problem::NoByte, "", 0x3BB, 1},
        {"replacement_character", "д\uFFFD", Problem::NoByte, "", 0xFFFD, 2},
        {"tab", "дом\tкот", Problem::Control, "", 0x09, 4},
        {"escape", "\x1b[31m", Problem::Control, "", 0x1B, 1},
        {"nul", std::string("д\0м", 4), Problem::Control, "", 0, 2},
        {"c1_control", "д\u0085", Problem::Control, "", 0x85, 2},
        {"malformed", "дo\xC3", Problem::Malformed, "", 0, 3},
        {"lone_continuation", "\x80", Problem::Malformed, "", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StrTool::TerminalQuery query = StrTool::FromTerminalText(c.utf8);
        EXPECT_EQ(query.problem, c.problem);
        if (c.problem == Problem::None) {
            EXPECT_EQ(ToUtf8(query.text), c.text);
        } else {
            EXPECT_EQ(query.text, "") << "never turned into \"?\"";
            EXPECT_EQ(query.codePoint, c.codePoint);
            EXPECT_EQ(query.character, c.character);
        }
    }
}

TEST(WordSenses, SplitWhereSenseTextNumbers)
{
    // Each line's senses, numbered again, must be its SenseText.
    std::vector<std::string> lines = {
        "a|1|1|2|&x&y", "a|1|&", "a|1|&&", "a|1|1|2|", "a", "&", "a&b|1|&c", "a|1|&x&", "&&&",
    };
    // With an error code, a directory that cannot be opened gives an empty range instead of an
    // exception. The count checked after the loop then makes the test fail.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(TALIVER_DEMO_DATA, ec)) {
        for (const std::string& line : StrTool::LoadLines(entry.path().string())) {
            // Lines with a reference are left out, since this comparison is about senses only.
            if (line.find('@') == std::string::npos) {
                lines.push_back(line);
            }
        }
    }
    // The lines written above are only nine, so this proves that the demo data was really read.
    ASSERT_GT(lines.size(), 1000u);
    for (const std::string& line : lines) {
        std::string numbered;
        const std::vector<std::string> senses = StrTool::WordSenses(line);
        for (std::size_t i = 0; i < senses.size(); ++i) {
            // The break goes before every sense but the first, so none trails at the end: senses x
            // and y give "1. x", a line break, "2. y". A line without senses gives an empty text.
            numbered += (i == 0 ? "" : "\r\n") + std::to_string(i + 1) + ". " + senses[i];
        }
        ASSERT_EQ(numbered, StrTool::SenseText(line)) << ToUtf8(line);
    }
}

TEST_F(AnswerOnData, TheWordListIsTheWindowsForTheTextTyped)
{
    // Leading blanks and case do not matter, and дом is listed once for each of its two lines.
    EXPECT_EQ(Utf8(StrTool::ListFor(FromUtf8("  ДО"), *dictionary_).items),
              (std::vector<std::string>{"дом", "дом", "домик"}));
    // One letter is too little for a list, although the data has eight words on Д.
    EXPECT_TRUE(StrTool::ListFor(FromUtf8("д"), *dictionary_).items.empty());
    EXPECT_EQ(Utf8(StrTool::ListFor(FromUtf8("дом о"), *dictionary_).items),
              std::vector<std::string>{"дом отдыха"});
    // No phrase begins with дыра, so the list falls back to all three phrases on Д.
    EXPECT_EQ(StrTool::ListFor(FromUtf8("дыра в"), *dictionary_).items.size(), 3u);
    // Latin letters have the same bytes in UTF-8 and Windows-1251, so no conversion is needed. The
    // foreign flag tells this empty list from one that is empty because too little was typed.
    const StrTool::WordList foreign = StrTool::ListFor("cat", *dictionary_);
    EXPECT_TRUE(foreign.foreign);
    EXPECT_TRUE(foreign.items.empty());
}

} // namespace
