// SPDX-License-Identifier: GPL-3.0-or-later
// The dictd writer: keys as dictfmt normalises them, an index in the server's order, and what it
// writes read back as it was given.
#include "formats/DictdWriter.h"

#include "FormatsTest.h"
#include "RunProcess.h"
#include "TempDirTest.h"
#include "formats/Output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Formats::SpanKind;
using FormatsTest::ReadFile;
using FormatsTest::RenderAll;

// Punctuation is removed, not turned into a blank, so "Из-за" closes up to "изза", while a tab
// becomes a space. A combining accent goes as well, and a headword of dots alone gives an empty
// key.
TEST(DictdKey, KeepsLettersDigitsAndSpacesInLowerCase)
{
    struct Case
    {
        const char* headword;
        const char* key;
    };
    for (const Case& c :
         {Case{"Из-за", "изза"}, Case{"Adam's apple", "adams apple"}, Case{"ABC", "abc"},
          Case{"Ёж", "ёж"}, Case{"a\tb", "a b"}, Case{"C++ 11", "c 11"},
          Case{"у\u0301дарение", "ударение"}, Case{"...", ""}})
        EXPECT_EQ(Formats::DictdKey(c.headword), c.key) << c.headword;
}

class DictdWriterTest : public TempDirTest
{
protected:
    DictdWriterTest() : TempDirTest("taliver-dictd-writer") {}
};

TEST_F(DictdWriterTest, WhatItWritesReadsBackInItsOrderWithItsHeadwords)
{
    // Each string becomes one body line made of a single text span, with no markup.
    const auto article = [](std::vector<Formats::Headword> headwords,
                            std::vector<std::string> lines) {
        Formats::Article a;
        a.headwords = std::move(headwords);
        for (std::string& line : lines)
            a.body.push_back({0, false, {{SpanKind::Text, std::move(line), {}}}});
        return a;
    };
    // Kept outside the block so that the tally outlives the writer. The block ends before the
    // reader opens the files, and Finish comes before Commit, so that the writer's last output is
    // part of what is committed.
    Formats::Tally changed;
    {
        Formats::OutputSet files(dir_);
        Formats::DictdWriter writer(files, "out", {"Книга", "Описание\nв две строки", "http://x"});
        writer.Add(article({{"Из-за", {"Из-за"}}}, {"Значение:", "1. предлог"}));
        // Two things are tried here: the blanks at the end of the first line must survive, and the
        // escape character must be dropped and counted. In the expected text the three spaces
        // before the slash are these two and one from the separator.
        writer.Add(article({{"ключ", {"ключ"}}}, {"Значение 1:  ", "1. стержень\x1B"}));
        writer.Add(article({{"ключ", {"ключ"}}, {"родник", {"родник", "ключи"}}}, {"1. родник"}));
        writer.Finish();
        files.Commit();
        changed = writer.Changed();
    }

    const auto reader = Formats::OpenDictd(dir_ / "out.index");
    EXPECT_EQ(RenderAll(*reader), (std::vector<std::string>{"Из-за: Значение: / 1. предлог",
                                                            "ключ: Значение 1:   / 1. стержень",
                                                            "ключ | родник: 1. родник"}));
    // A key of a headword is found with it.
    EXPECT_EQ(FormatsTest::ReadAll(*Formats::OpenDictd(dir_ / "out.index"))[2].headwords[1].keys,
              (std::vector<std::string>{"родник", "ключи"}));
    EXPECT_EQ(reader->Info().name, "Книга");
    EXPECT_EQ(reader->Info().description, "Описание\nв две строки");
    EXPECT_EQ(changed.Count("control characters dropped"), 1u);
    // The keys in byte order, the shown form beside a key that differs from it.
    const std::string index = ReadFile(dir_ / "out.index");
    std::vector<std::string> keys;
    // Walks the index by its newlines; the last line must end in one for the position to reach the
    // end of the string.
    for (std::size_t at = 0; at < index.size(); at = index.find('\n', at) + 1)
        keys.push_back(index.substr(at, index.find('\n', at) - at));
    // Five entries come from the articles: изза, ключ twice, ключи and родник. The other four are
    // the database's own and sort first, as the digit 0 lies below Cyrillic letters in byte order.
    ASSERT_EQ(keys.size(), 9u);
    EXPECT_EQ(keys[0].substr(0, keys[0].find('\t')), "00databaseinfo");
    // Eleven bytes are four two-byte letters, a tab, the offset and a tab. Offset A is 0: the
    // first article added begins the text, although four entries stand before it in the index.
    EXPECT_EQ(keys[4].substr(0, 11), "изза\tA\t");
    // The key lost its hyphen and capital, so the fourth column has to carry the spelling to show.
    EXPECT_EQ(keys[4].substr(keys[4].rfind('\t')), "\tИз-за");
    EXPECT_EQ(keys[5].substr(0, keys[5].find('\t')), "ключ");
    EXPECT_EQ(keys[7].substr(0, keys[7].find('\t')), "ключи");
    EXPECT_EQ(keys[8].substr(0, keys[8].find('\t')), "родник");
    if (fs::exists("/usr/bin/dictzip")) {
        const ProcessResult tested =
            RunProcess({"/usr/bin/dictzip", "-t", (dir_ / "out.dict.dz").string()});
        EXPECT_EQ(tested.status, 0) << tested.err;
    }
}

} // namespace
