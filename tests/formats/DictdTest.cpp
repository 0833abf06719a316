// SPDX-License-Identifier: GPL-3.0-or-later
// The dictd reader: databases dictfmt and dictzip made, headwords as the articles write them,
// keys of one article together, the 00-database entries as name and description, damaged index
// lines counted and skipped, and Debian's dict-freedict-eng-rus read whole.
#include "formats/DictZip.h"
#include "formats/DictdWriter.h"
#include "formats/Input.h"
#include "formats/Reader.h"

#include "FormatsTest.h"
#include "RunProcess.h"
#include "TempDirTest.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Formats::FormatError;
using FormatsTest::Fixture;
using FormatsTest::ReadFile;
using FormatsTest::RenderAll;
using FormatsTest::WriteFile;

// What Render gives for the fixture's articles: headword, colon, then the body's lines joined by "
// / ". The order counts, since one test compares the list whole and DictdBadLine expects it in
// front of the damaged entry.
const std::vector<std::string> kPlainArticles = {"Из-за: предлог / по причине",
                                                 "Adam's apple: кадык", "ABC: азбука",
                                                 "ключ: стержень для замка", "ключ: родник"};

// dictd's base64 numbers.
std::string Base64(std::uint64_t value)
{
    // A digit's place in this string is its value: A is 0, B is 1, / is 63.
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Testing after the step gives zero its one digit, "A", where a plain while would give an
    // empty column. Digits go in at the front, so the highest comes first: 64 gives A, then B
    // before it, "BA".
    do {
        out.insert(out.begin(), digits[value % 64]);
        value /= 64;
    } while (value != 0);
    return out;
}

class DictdTest : public TempDirTest
{
protected:
    DictdTest() : TempDirTest("taliver-dictd") {}

    // Writes an index and an uncompressed .dict under the same stem, because the reader is handed
    // only the index's path and looks for the text beside it. Offsets in index must be byte
    // offsets into dict.
    fs::path Make(const std::string& index, const std::string& dict)
    {
        WriteFile(dir_ / "made.index", index);
        WriteFile(dir_ / "made.dict", dict);
        return dir_ / "made.index";
    }
};

TEST_F(DictdTest, ShowsTheHeadwordsAsTheArticlesWriteThemWhereDictfmtNormalisedTheKeys)
{
    const auto reader = Formats::OpenDictd(Fixture("dictd-plain/plain.index"));
    const std::vector<Formats::Article> articles = FormatsTest::ReadAll(*reader);

    std::vector<std::string> rendered;
    rendered.reserve(articles.size());
    for (const Formats::Article& article : articles)
        rendered.push_back(FormatsTest::Render(article));
    // In the order of the .dict: the two articles of "ключ" in theirs.
    EXPECT_EQ(rendered, kPlainArticles);
    // The server's own forms of them are no further keys.
    EXPECT_EQ(articles[1].headwords.front().keys, (std::vector<std::string>{"Adam's apple"}));
    EXPECT_EQ(reader->Info().format, "dictd");
    EXPECT_EQ(reader->Info().name, "Проверочный словарь");
    EXPECT_NE(reader->Info().description.find("Словарь для проверки\nнаписан dictfmt -f"),
              std::string::npos)
        << reader->Info().description;
    EXPECT_EQ(reader->Info().declaredCount, -1);
}

TEST_F(DictdTest, KeysOfOneArticleAreItsHeadwordsAndAFourthColumnIsTheShownForm)
{
    const auto reader = Formats::OpenDictd(Fixture("dictd-sep/sep.index"));

    EXPECT_EQ(RenderAll(*reader),
              (std::vector<std::string>{"autumn | fall: осень", "Из-за: предлог"}));
    EXPECT_EQ(reader->Info().name, "Разделитель");
}

TEST_F(DictdTest, AKeyTheArticleDoesNotSpellIsItsHeadwordAndTheTextItsBody)
{
    const std::string word = "ключ\n  вода\n";
    const std::string meta = "00-database-short\n     Старый вид\n";
    // The article is 20 bytes and the description 43, so the index reads "00-database-short U r"
    // and "kljuch A U" with tabs between. The description's entry stands first in the index though
    // its text lies second in the .dict. The lengths count UTF-8 bytes, two to each Cyrillic
    // letter.
    const auto reader = Formats::OpenDictd(Make("00-database-short\t" + Base64(word.size()) + "\t" +
                                                    Base64(meta.size()) + "\nkljuch\tA\t" +
                                                    Base64(word.size()) + "\n",
                                                word + meta));
    const std::vector<Formats::Article> articles = FormatsTest::ReadAll(*reader);

    ASSERT_EQ(articles.size(), 1u);
    // The Latin key matches nothing in the Cyrillic text, so the article's first line is not taken
    // off as a headword but stays in the body.
    EXPECT_EQ(FormatsTest::Render(articles[0]), "kljuch: ключ / вода");
    // The old form of the 00-database key, its text with its own name first.
    EXPECT_EQ(reader->Info().name, "Старый вид");
}

TEST_F(DictdTest, AKeyOfNoLetterKeepsItsOwnSpelling)
{
    // Found by fuzz_dictd: the key matched nothing at the line's end and the headword was empty.
    const auto reader = Formats::OpenDictd(Make("--\tA\tC\n", ".x"));

    // A and C are offset 0 and length 2, the whole of ".x". Normalising leaves nothing of a key
    // made of punctuation, so the shown headword has to come from the key as the index spells it.
    EXPECT_EQ(RenderAll(*reader), (std::vector<std::string>{"--: .x"}));
}

// One malformed index line and the reason the reader must give for it.
struct BadLine
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // Tabs separate the columns; the test adds the newline.
    const char* line;
    // May hold the words SIZE and DICT, which the test replaces with the text's length and the
    // .dict.dz's path, neither of which is known until it runs.
    const char* reason;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BadLine;
// failures then show the case's name instead of the struct's raw bytes.
void PrintTo(const BadLine& bad, std::ostream* os)
{
    *os << bad.name;
}

class DictdBadLine : public DictdTest, public testing::WithParamInterface<BadLine>
{
};

TEST_P(DictdBadLine, IsCountedAndSkippedAndTheRestRead)
{
    // The fixture pair is rebuilt in the test's own directory, since a line is to be appended to
    // the index and the reader needs the .dict.dz beside it.
    fs::copy_file(Fixture("dictd-plain/plain.dict.dz"), dir_ / "plain.dict.dz");
    WriteFile(dir_ / "plain.index",
              ReadFile(Fixture("dictd-plain/plain.index")) + GetParam().line + "\n");

    const auto reader = Formats::OpenDictd(dir_ / "plain.index");
    const std::vector<std::string> got = RenderAll(*reader);

    // The bad line is not silent: it comes out as an entry of its own, after the five good
    // articles and without disturbing them.
    ASSERT_EQ(got.size(), kPlainArticles.size() + 1) << testing::PrintToString(got);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end() - 1), kPlainArticles);
    std::string reason = GetParam().reason;
    // SIZE is the length of the uncompressed text, hence DictFile::Size and not the size on disk.
    // It is filled in before DICT because digits cannot contain the next placeholder, while a path
    // could.
    if (const std::size_t at = reason.find("SIZE"); at != std::string::npos)
        reason.replace(at, 4, std::to_string(Formats::DictFile(dir_ / "plain.dict.dz").Size()));
    if (const std::size_t at = reason.find("DICT"); at != std::string::npos)
        reason.replace(at, 4, (dir_ / "plain.dict.dz").string());
    // The fixture's index takes up eleven lines, its 00-database entries among them, so the
    // appended line is the twelfth. Adding a key to the fixture moves this number.
    EXPECT_EQ(got.back(), "damaged: " + (dir_ / "plain.index").string() + ": line 12: " + reason);
}

// Each line breaks one rule and keeps the others. "word\tA\t" still has three columns, the last
// one empty, so it fails as a number and not as a short line. BAAAA is 1 * 64^4 = 16777216, a
// well-formed offset that lies far beyond the small fixture's text.
const BadLine kBadLines[] = {
    {"two_columns", "word\tA", "2 columns, where an index line has 3 or 4"},
    {"five_columns", "word\tA\tB\tword\textra",
     "5 or more columns, where an index line has 3 or 4"},
    {"offset_not_base64", "word\tA!\tB", "the offset or length \"A!\" is no base64 number"},
    {"length_not_base64", "word\tA\t", "the offset or length \"\" is no base64 number"},
    {"offset_past_the_end", "word\tBAAAA\tB",
     "the article of \"word\" (1 bytes at byte 16777216 of DICT) passes the end of the text "
     "(SIZE bytes)"},
    {"no_key", "\tA\tB", "an entry without a key"},
};

INSTANTIATE_TEST_SUITE_P(Dictd, DictdBadLine, testing::ValuesIn(kBadLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DictdTest, ADatabaseWithoutItsDictIsRefused)
{
    // The index line itself is well formed, so the missing text is the one thing that can fail.
    // The error must come from opening, before any article is asked for, and must name the .dict
    // that was looked for, not the index.
    WriteFile(dir_ / "lone.index", "word\tA\tB\n");
    try {
        Formats::OpenDictd(dir_ / "lone.index");
        ADD_FAILURE() << "opened";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.what(), (dir_ / "lone.dict").string() +
                                    ": missing: a dictd database needs its .dict (or .dict.dz) "
                                    "beside its .index");
    }
}

// Debian's dict-freedict-eng-rus: as many articles as its index has words and its info says,
// and as many headwords as pyglossary reads (it joins the articles of one key).
TEST(DictdReal, FreedictIsReadWholeAsItsIndexAndPyglossaryCount)
{
    const fs::path index = "/usr/share/dictd/freedict-eng-rus.index";
    if (!fs::exists(index))
        GTEST_SKIP() << index << " is missing: install Debian's dict-freedict-eng-rus";
    const auto reader = Formats::OpenDictd(index);
    // Damaged entries come out as articles too, so the total of 1693 alone would not show that
    // they were all read well.
    std::size_t damaged = 0;
    std::set<std::string> keys;
    const std::vector<Formats::Article> articles = FormatsTest::ReadAll(*reader);
    for (const Formats::Article& article : articles) {
        damaged += article.damage.empty() ? 0 : 1;
        // The set folds articles whose first headwords normalise to the same key, which is what
        // makes its size comparable with pyglossary's joined entries below.
        keys.insert(Formats::DictdKey(article.headwords.front().shown));
    }
    EXPECT_EQ(articles.size(), 1693u);
    EXPECT_EQ(damaged, 0u);
    EXPECT_NE(reader->Info().description.find("Size: 1693 headwords"), std::string::npos);
    EXPECT_EQ(reader->Info().name, "English-Russian FreeDict Dictionary ver. 0.3.1");

    const fs::path pyglossary = "/usr/bin/pyglossary";
    // A plain return and not a skip: the checks above have already run and should be reported as
    // passed.
    if (!fs::exists(pyglossary))
        return;
    const TempDir out("taliver-pyglossary");
    const ProcessResult converted =
        RunProcess({"/usr/bin/python3", pyglossary.string(), index.string(),
                    out.PathOf("freedict.txt").string(), "--read-format=DictOrg",
                    "--write-format=Tabfile", "--no-progress-bar"});
    ASSERT_EQ(converted.status, 0) << converted.err;
    std::size_t entries = 0;
    const std::string tab = ReadFile(out.PathOf("freedict.txt"));
    // Each line of the tab file is one entry. The step past the newline is in the body because the
    // last line may lack one, and then the loop has to end there.
    for (std::size_t at = 0; at < tab.size();) {
        // pyglossary gives the 00-database entries as words.
        if (tab.compare(at, 2, "##") != 0 && tab.compare(at, 10, "00database") != 0)
            ++entries;
        const std::size_t end = tab.find('\n', at);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    EXPECT_EQ(keys.size(), entries) << "pyglossary's entries";
}

} // namespace
