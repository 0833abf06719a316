// SPDX-License-Identifier: GPL-3.0-or-later
// The MyThes reader: each meaning a sense of its part of speech and synonyms, in the encoding
// the first line names; damaged files; Debian's Russian thesaurus.
#include "ReaderTesting.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Formats::FormatError;
using ReaderTesting::WriteFile;

const char* const kFixtureText = "name: th_test\n"
                                 "line 2\n"
                                 "  дом = {дом}\n"
                                 "    1s: G<сущ.> T<здание, строение, жилище>\n"
                                 "    1s: G<сущ.> T<семья, хозяйство>\n"
                                 "line 5\n"
                                 "  ёлка = {ёлка}\n"
                                 "    1s: T<ель, ёлочка>\n"
                                 "line 7\n"
                                 "  бежать = {бежать}\n"
                                 "    1s: G<гл.> T<бегом, мчаться>\n";

TEST(MyThes, EachMeaningIsASenseOfItsPartOfSpeech)
{
    const auto reader = Formats::OpenMyThes(ReaderTesting::kFixtures / "th_test.dat");
    // Reads the articles to the end, which the byte check at the end of this test depends on: the
    // bytes read equal the total once the whole file has been consumed.
    EXPECT_EQ(ReaderTesting::RenderAll(*reader), kFixtureText);
    EXPECT_EQ(reader->Info().format, "mythes");
    EXPECT_EQ(reader->Info().declaredCount, 3); // the second line of the .idx beside it
    EXPECT_EQ(reader->BytesRead(), reader->BytesTotal());
}

TEST(MyThes, TheFirstLineNamesTheEncoding)
{
    const TempDir dir;
    // Everything after the encoding line, still in UTF-8, so that the same words can be written
    // again under other names and in other encodings.
    const std::string text = ReaderTesting::ReadFile(ReaderTesting::kFixtures / "th_test.dat")
                                 .substr(std::string_view("UTF-8\n").size());
    struct Case
    {
        const char* declared; // as thesauri write it
        const char* icu;
    };
    for (const Case& c : {Case{"KOI8-R", "KOI8-R"}, Case{"ISO8859-5", "ISO-8859-5"},
                          Case{"microsoft-cp1251", "windows-1251"}}) {
        // The first line ends in a carriage return and a line feed, so the reader must not take
        // the return as part of the encoding's name. The file keeps the fixture's name because the
        // rendered "name:" line comes from it.
        WriteFile(dir.PathOf("th_test.dat"),
                  std::string(c.declared) + "\r\n" + ReaderTesting::Encode(text, c.icu));
        const auto reader = Formats::OpenMyThes(dir.PathOf("th_test.dat"));
        EXPECT_EQ(ReaderTesting::RenderAll(*reader), kFixtureText) << c.declared;
        EXPECT_EQ(reader->Info().declaredCount, -1); // no .idx beside it
    }
    WriteFile(dir.PathOf("bad.dat"), "EBCDIC-Martian\nдом|1\n-|здание\n");
    // The error must come from opening the file, before an article is asked for. If nothing is
    // thrown the catch block does not run, so the failure has to be reported inside the try.
    try {
        Formats::OpenMyThes(dir.PathOf("bad.dat"));
        ADD_FAILURE() << "an unknown encoding was taken";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.place(), "line 1");
        EXPECT_EQ(error.reason(), "unknown encoding \"EBCDIC-Martian\"");
    }
}

TEST(MyThes, DamagedWordsAreCountedAndTheRestRead)
{
    const TempDir dir;
    WriteFile(dir.PathOf("th.dat"), "UTF-8\n"
                                    "(сущ.)|потерянная строка\n"
                                    "дом|2\n"
                                    "(сущ.)|здание\n"
                                    "без черты\n"
                                    "много|1000000000\n"
                                    "-|раз\n");
    auto reader = Formats::OpenMyThes(dir.PathOf("th.dat"));
    // A damaged word is still handed over with its headword and the reason, but without meanings,
    // even those read before the damage.
    EXPECT_EQ(ReaderTesting::RenderAll(*reader), "name: th\n"
                                                 "line 3 damaged: line 5: a meaning without \"|\"\n"
                                                 "  дом = {дом}\n"
                                                 "line 6 damaged: more than 10000 meanings\n"
                                                 "  много = {много}\n"
                                                 "dropped: lines out of place skipped: 1\n");
    // The file stops after one of three promised meanings, and the place reported is the
    // headword's line.
    WriteFile(dir.PathOf("cut.dat"), "UTF-8\nдом|3\n(сущ.)|здание\n");
    reader = Formats::OpenMyThes(dir.PathOf("cut.dat"));
    EXPECT_EQ(ReaderTesting::RenderAll(*reader),
              "name: cut\nline 2 damaged: the file ends after 1 of its 3 meanings\n"
              "  дом = {дом}\n");
}

// Debian's mythes-ru: UTF-8 with a byte order mark before the name of its encoding.
TEST(MyThes, RussianThesaurusOfDebianGivesEveryWord)
{
    const std::filesystem::path path = "/usr/share/mythes/th_ru_RU_v2.dat";
    // The thesaurus is a system package, so a machine without it skips the test instead of failing
    // it.
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "mythes-ru is not installed";
    const auto reader = Formats::OpenMyThes(path);
    Formats::Article article;
    std::int64_t count = 0;
    std::size_t withYo = 0;
    std::string abzac;
    while (reader->Next(article)) {
        ++count;
        EXPECT_EQ(article.damage, "") << article.place;
        // The search is for the two bytes of the small letter in UTF-8. The count would fall if
        // the reader lost or replaced the letter.
        withYo += article.headwords[0].shown.find("ё") != std::string::npos ? 1 : 0;
        if (article.headwords[0].shown == "абзац")
            abzac = ReaderTesting::Render(article);
    }
    // These numbers describe the contents of the installed file, so a package with another word
    // list needs new ones. The next check compares the count with the number the index declares.
    EXPECT_EQ(count, 11383);
    EXPECT_EQ(count, reader->Info().declaredCount);
    EXPECT_EQ(withYo, 162u);
    EXPECT_EQ(abzac, "line 10\n  абзац = {абзац}\n    1s: G<синоним> T<отступ>\n");
    EXPECT_TRUE(reader->Dropped().Counts().empty());
}

} // namespace
