// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's readings of the field (for Enter and for the auto-search) and its reading of a
// headword's entries a batch at a time, against the reference scan.
#include "StrTool/Engine.h"
#include "Cp.h"
#include "Rows.h"
#include "StrTool/FileCache.h"
#include "StrTool/Scan.h"
#include "TempDirTest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

using namespace StrTool;

namespace {

// Texts are UTF-8 here and converted in the test. A file of 0 means that no data file serves the
// first letter.
struct EnterRow // NOLINT(clang-analyzer-optin.performance.Padding): a table read in its order
{
    const char* name;
    const char* text;
    EnterQuery::Kind kind;
    const char* query;
    int file;
};

class ReadsEnter : public testing::TestWithParam<EnterRow>
{
};

TEST_P(ReadsEnter, KindEchoKeyAndFile)
{
    const EnterRow& row = GetParam();
    const EnterQuery enter = ReadEnterQuery(Cp(row.text));
    EXPECT_EQ(enter.kind, row.kind);
    EXPECT_EQ(ToUtf8(enter.query), row.query);
    // The query keeps the capitals as typed while the key is its lowercase form, so " ДОМ " gives
    // the query "ДОМ" and the key "дом". The key has no column in the table because it follows
    // from the query.
    EXPECT_EQ(enter.key, AnsiLowerCase(enter.query));
    EXPECT_EQ(enter.file, row.file);
}

using Kind = EnterQuery::Kind;
// Blanks at the ends are dropped and runs of them inside become one before word and phrase are
// told apart, which is why " ДОМ " is still a word. The file follows the lowercased first letter:
// "Белый медведь" begins with б, number 2, and as a phrase goes to 102.
const EnterRow kEnterRows[] = {
    {"empty", "", Kind::Empty, "", 0},
    {"spaces_only", "   ", Kind::Empty, "", 0},
    {"word_in_capitals", " ДОМ ", Kind::Word, "ДОМ", 5},
    {"yo_shares_the_file_of_ye", "ёж", Kind::Word, "ёж", 6},
    {"phrase_spacing_normalised", "  Белый   медведь ", Kind::Phrase, "Белый медведь", 102},
    {"latin_word_has_no_file", "cat", Kind::Word, "cat", 0},
    {"phrase_without_file", "1 2", Kind::Phrase, "1 2", 0},
};
INSTANTIATE_TEST_SUITE_P(Engine, ReadsEnter, testing::ValuesIn(kEnterRows), RowName());

struct AutoSearchRow // NOLINT(clang-analyzer-optin.performance.Padding): a table read in its order
{
    const char* name;
    const char* text;
    AutoSearch::Kind kind;
    const char* searched;
    int file;
};

class ReadsAutoSearch : public testing::TestWithParam<AutoSearchRow>
{
};

TEST_P(ReadsAutoSearch, KindTextAndFile)
{
    const AutoSearchRow& row = GetParam();
    const AutoSearch search = ReadAutoSearch(Cp(row.text));
    EXPECT_EQ(search.kind, row.kind);
    // With kind None there is nothing to search for, so the text is left unchecked; the file must
    // still be 0.
    if (row.kind != AutoSearch::Kind::None) {
        EXPECT_EQ(ToUtf8(search.text), row.searched);
    }
    EXPECT_EQ(search.file, row.file);
}

using Search = AutoSearch::Kind;
// Unlike the reading for Enter, a trailing blank counts here: "дом " is already a phrase and goes
// to 105, and inner blanks are kept as typed. Leading blanks are dropped, so "  д" is one letter
// and too short to search. Without a file, a single word becomes Foreign, but a phrase stays
// Phrases with file 0.
const AutoSearchRow kAutoSearchRows[] = {
    {"one_letter_leaves_the_list", "д", Search::None, "", 0},
    {"blank_and_one_letter", "  д", Search::None, "", 0},
    {"word_lowercased", "  ДО", Search::Words, "до", 5},
    {"phrase_keeps_its_spaces", "дом  о", Search::Phrases, "дом  о", 105},
    {"trailing_space_makes_a_phrase", "дом ", Search::Phrases, "дом ", 105},
    {"foreign_word", "cat", Search::Foreign, "cat", 0},
    {"foreign_phrase_lists_nothing", "zz yy", Search::Phrases, "zz yy", 0},
};
INSTANTIATE_TEST_SUITE_P(Engine, ReadsAutoSearch, testing::ValuesIn(kAutoSearchRows), RowName());

TEST(HeadwordCursor, MergesTheHeadsOfEveryLengthIntoFileOrderAcrossBatches)
{
    // Lines carry «да» by their head alone, by a head «д» whose codes go on with «а», or by a
    // head in capitals; others begin like it and do not. Many batches of them.
    Lines lines = {Cp("Слова на Д.")};
    // Each round adds three lines that carry «да» and two that do not: «дар» is a longer head, and
    // the bare «да» has no "|". The numbers appended to the first line make its copies differ, so
    // a line returned in place of another is noticed.
    for (int i = 0; i < 200; ++i) {
        lines.push_back(Cp("да|10|&x") + std::to_string(i));
        lines.push_back(Cp("д|а|1|&y"));
        lines.push_back(Cp("дар|1|1|2|&z"));
        lines.push_back(Cp("ДА|11|&w"));
        lines.push_back(Cp("да"));
    }
    const auto held = std::make_shared<const HeldFile>(FileLines(lines));
    const FileLines all = held->AllLines();
    for (const char* query : {"да", "д", "дар", "дам"}) {
        SCOPED_TRACE(query);
        const std::vector<std::size_t> expected = Scan::HeadwordLines(Cp(query), all);
        EXPECT_EQ(HeadwordLines(Cp(query), *held), expected);
        // The cursor shares ownership of the held file, whereas HeadwordLines only borrows it for
        // the call.
        HeadwordCursor cursor(held, Cp(query));
        std::string text;
        std::vector<std::size_t> read;
        while (cursor.Next(text)) {
            // Line() names the line whose text the last Next filled in, so it is read only after
            // Next has returned true.
            EXPECT_EQ(text, all[cursor.Line()]);
            read.push_back(cursor.Line());
        }
        EXPECT_EQ(read, expected);
    }
    // Three carrying lines in each of 200 rounds make 600. The fixed count also shows that the
    // comparisons above were not between empty lists.
    EXPECT_EQ(HeadwordLines(Cp("да"), *held).size(), 600u);
    // The index held with "#" is searched by the scan, with the same lines.
    const HeldFile index(held->AllLines(), '#');
    EXPECT_EQ(HeadwordLines(Cp("да"), index), Scan::HeadwordLines(Cp("да"), all));
}

class ReadRest : public TempDirTest
{
};

TEST_F(ReadRest, InOnePassOverTheFileGivesWhatNextWouldGive)
{
    // Entries of «да» among others, on the disk; some read one by one, the rest at once, in one
    // pass over the file and, once its stamp has changed, line by line.
    std::vector<std::string> utf8 = {"Слова на Д."};
    // Every round gives two entries of «да»: the first line, and either the reference or the head
    // «д» continued by «а». That makes 600 entries, 43 of them references, with a «дар» line
    // between rounds.
    for (int i = 0; i < 300; ++i) {
        utf8.push_back("да|10|&x" + std::to_string(i));
        utf8.push_back(i % 7 == 0 ? "да|10|@дар" + std::to_string(i) : "д|а|1|&y");
        utf8.push_back("дар|1|1|2|&z");
    }
    const std::string path = PathOf("5");
    WriteDataFile(path, utf8);
    FileCache cache(3, {}, std::nullopt);
    const std::shared_ptr<const HeldFile> held = cache.Load(path);
    const FileLines all = held->AllLines();
    const std::vector<std::size_t> expected = Scan::HeadwordLines(Cp("да"), all);
    // The unchanged file has to come first, since the new stamp stays on the file for the rest of
    // the test.
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "line by line" : "one pass");
        if (changed) {
            // Null times set the file's times to now. The bytes stay the same, so the expected
            // lines hold for both passes although the held file was loaded under the old stamp.
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0);
        }
        HeadwordCursor cursor(held, Cp("да"));
        std::vector<std::size_t> read;
        std::string text;
        // The count is tested before Next is called; the other way round, an eleventh entry would
        // be consumed and lost from the list.
        for (int i = 0; i < 10 && cursor.Next(text); ++i) {
            read.push_back(cursor.Line());
        }
        cursor.ReadRest(
            [&](std::uint32_t line, std::string_view text) {
                EXPECT_EQ(text, all[line]);
                read.push_back(line);
            },
            0);
        // Ten lines from Next and the other 590 from ReadRest must join without a gap or a repeat.
        EXPECT_EQ(read, expected);
        // ReadRest leaves the cursor at its end.
        EXPECT_FALSE(cursor.Next(text));
    }

    // The references among the rest, in order, and the count of all.
    WordLookup lookup(held, Cp("да"));
    Entry entry;
    // This takes «да|10|&x0», an entry with senses, so the reference to «дар0» is still among the
    // rest.
    ASSERT_TRUE(lookup.Next(entry));
    std::vector<std::string> targets;
    lookup.ReadRest([&](std::string_view target) { targets.emplace_back(ToUtf8(target)); }, 0);
    // Entries passed over by ReadRest count as given too, including those with senses, for which
    // the callback is not called: 1 from Next and 599 from the rest.
    EXPECT_EQ(lookup.Given(), expected.size());
    EXPECT_TRUE(lookup.WithSenses());
    // References stand where i is a multiple of 7: 0, 7 and so on up to 294, which is 42 × 7,
    // hence 43.
    ASSERT_EQ(targets.size(), 43u);
    EXPECT_EQ(targets.front(), "дар0");
    EXPECT_EQ(targets.back(), "дар294");
}

TEST(WordLookup, LinksTheWordOnceAnEntryHasSenses)
{
    const auto held = std::make_shared<const HeldFile>(
        FileLines(CpLines({"Слова.", "дом|1|1|2|@здание", "дом|1|1|2|&Здание.&Семья."})));
    WordLookup lookup(held, Cp("дом"));
    Entry entry;
    ASSERT_TRUE(lookup.Next(entry));
    EXPECT_TRUE(entry.reference);
    EXPECT_EQ(ToUtf8(entry.target), "здание");
    // A reference alone does not count as senses; the answer turns true only once the second entry
    // has been read, and then stays so.
    EXPECT_FALSE(lookup.WithSenses());
    ASSERT_TRUE(lookup.Next(entry));
    EXPECT_EQ(NumberedSenses(entry.senses), SenseText(Cp("дом|1|1|2|&Здание.&Семья.")));
    // The label is spelled out from the codes 1|1|2 and begins with a space.
    EXPECT_EQ(ToUtf8(entry.label), " Существительное, мужской род, неодушевлённое");
    EXPECT_TRUE(lookup.WithSenses());
    EXPECT_FALSE(lookup.Next(entry));
    // The failed Next before this adds nothing to the count.
    EXPECT_EQ(lookup.Given(), 2u);
}

TEST(AutoSearchList, AddsNothingForAFileOfItsHeaderAndEveryPhraseWhenNoneBegins)
{
    const HeldFile header(FileLines(CpLines({"Слова."})));
    // A file with nothing after its header gives no list at all, which a caller must tell apart
    // from a list by has_value().
    EXPECT_FALSE(AutoSearchList(ReadAutoSearch(Cp("до")), header).has_value());

    const HeldFile phrases(FileLines(CpLines({"Фразы.", "дом отдыха|П.", "Дача друга|Д."})));
    const std::optional<ListRows> begun = AutoSearchList(ReadAutoSearch(Cp("дом о")), phrases);
    ASSERT_TRUE(begun.has_value());
    EXPECT_EQ(Texts(phrases, *begun), CpLines({"дом отдыха"}));
    // No phrase begins with "дыра в", so both are listed, and in sorted order: "Дача друга" comes
    // first although it is the later line of the file.
    const std::optional<ListRows> every = AutoSearchList(ReadAutoSearch(Cp("дыра в")), phrases);
    ASSERT_TRUE(every.has_value());
    EXPECT_EQ(Texts(phrases, *every), CpLines({"Дача друга", "дом отдыха"}));
}

} // namespace
