// SPDX-License-Identifier: GPL-3.0-or-later
// The StarDict writer: what it writes reads back as it was given, passes stardict-verify, is
// in StarDict's order, and replaces an older dictionary's files that a reader would mix in.
#include "formats/StarDictWriter.h"

#include "FormatsTest.h"
#include "RunProcess.h"
#include "TempDirTest.h"
#include "formats/Output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Formats::SpanKind;
using FormatsTest::ReadFile;
using FormatsTest::RenderAll;
using FormatsTest::WriteFile;

// Writes articles with Formats::StarDictWriter into a temporary directory, then opens the result
// with the StarDict reader or looks at the files themselves. MakeArticle builds the input, with
// every line at level 0 and not a sense, and the fixture's Write takes it through the writer and
// returns the tally of what was changed or left out. A last test checks the ordering function
// alone, on every pair of a sorted list.
Formats::Article MakeArticle(std::vector<Formats::Headword> headwords,
                             std::vector<std::vector<Formats::Span>> lines)
{
    Formats::Article article;
    article.headwords = std::move(headwords);
    for (auto& spans : lines)
        article.body.push_back({0, false, std::move(spans)});
    return article;
}

class StarDictWriterTest : public TempDirTest
{
protected:
    StarDictWriterTest() : TempDirTest("taliver-stardict-writer") {}

    // Runs a whole export under the base name "out". Finish must come after the last Add and
    // before Commit, and the tests look at the files once this has returned.
    Formats::Tally Write(const std::vector<Formats::Article>& articles)
    {
        Formats::OutputSet files(dir_);
        Formats::StarDictWriter writer(files, "out", {"Книга", "строка 1\nстрока 2", ""});
        for (const Formats::Article& article : articles)
            writer.Add(article);
        writer.Finish();
        files.Commit();
        return writer.Changed();
    }
};

TEST_F(StarDictWriterTest, WhatItWritesReadsBackWithItsKindsAndSynonyms)
{
    // Given out of order, "кот" before "дом", to show that the writer sorts. The last two articles
    // must be left out: one has a word of 256 bytes, the other no headword. The markup in the
    // first text must come back as plain characters, not as tags.
    const std::vector<Formats::Article> articles = {
        MakeArticle({{"кот", {"кот"}}},
                    {{{SpanKind::Text, "a\x1B[31mb\tc <b>&amp;</b>", {}}},
                     {{SpanKind::Text, "По значению: ", {}}, {SpanKind::Reference, "дом", {}}}}),
        MakeArticle({{"дом", {"дом", "домишко"}}, {"домик", {"домик"}}},
                    {{{SpanKind::Label, "м.", {}},
                      {SpanKind::Text, " здание; ", {}},
                      {SpanKind::Example, "дом в деревне", {}},
                      {SpanKind::Text, " ", {}},
                      {SpanKind::Comment, "разг.", {}},
                      {SpanKind::Grammar, "сущ.", {}}}}),
        MakeArticle({{std::string(256, 'x'), {}}}, {{{SpanKind::Text, "too long", {}}}}),
        MakeArticle({}, {{{SpanKind::Text, "no word", {}}}}),
    };

    const Formats::Tally changed = Write(articles);

    const auto reader = Formats::OpenStarDict(dir_ / "out.ifo");
    // "домик" comes from a second headword and "домишко" from an extra key of the first; both
    // return as synonyms. Of "\x1B[31m" the escape byte alone goes, and the tab becomes a space
    // without being counted as dropped.
    EXPECT_EQ(RenderAll(*reader),
              (std::vector<std::string>{
                  "дом | домик | домишко: [L:м.] здание; [E:дом в деревне] [C:разг.][G:сущ.]",
                  "кот: a[31mb c <b>&amp;</b> / По значению: [R:дом]"}));
    EXPECT_EQ(reader->Info().name, "Книга");
    EXPECT_EQ(reader->Info().description, "строка 1\nстрока 2");
    EXPECT_EQ(changed.Count("control characters dropped"), 1u);
    EXPECT_EQ(changed.Count(Formats::StarDictWriter::kTooLong), 1u);
    EXPECT_EQ(changed.Count("articles without a word left out"), 1u);
    const std::string ifo = ReadFile(dir_ / "out.ifo");
    // Two articles were left out, so wordcount is 2 of the 4 given; the 2 synonyms are "домик" and
    // "домишко". With synonyms the version is 3.0.0, without them 2.4.2, as the next test shows.
    EXPECT_NE(ifo.find("version=3.0.0\nwordcount=2\nsynwordcount=2\n"), std::string::npos) << ifo;
    const fs::path verify = "/usr/lib/stardict-tools/stardict-verify";
    if (fs::exists(verify)) {
        const ProcessResult verified = RunProcess({verify.string(), (dir_ / "out.ifo").string()});
        EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
    }
}

TEST_F(StarDictWriterTest, AnOlderDictionarysOtherFilesGoWithTheNewOne)
{
    for (const char* stale : {"out.syn", "out.dict.dz", "out.idx.gz", "out.idx.oft", "out.syn.oft"})
        WriteFile(dir_ / stale, "old");
    // Has an extension that is cleared for "out" but another base name, so it must survive.
    WriteFile(dir_ / "other.syn", "another dictionary's");

    // The sole key equals the headword, so there is no synonym and no new .syn to overwrite the
    // old one; it has to be removed.
    Write({MakeArticle({{"кот", {"кот"}}}, {{{SpanKind::Text, "животное", {}}}})});

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"other.syn", "out.dict", "out.idx", "out.ifo"}));
    EXPECT_NE(ReadFile(dir_ / "out.ifo").find("version=2.4.2\n"), std::string::npos);
}

TEST(StarDictLess, FoldsAsciiLettersOnlyThenComparesBytes)
{
    // "abc" precedes "ABD" because c < d once case is folded; "ABD" precedes "abd" because they
    // fold alike and A is the lower byte. Cyrillic is not folded: if it were, "ключ" would come
    // before "КПД".
    const std::vector<std::string> sorted = {"",  "a",   "abc",    "ABD",  "abd",    "b",
                                             "~", "КПД", "Москва", "ключ", "ключик", "ёж"};
    for (std::size_t i = 0; i < sorted.size(); ++i)
        for (std::size_t j = 0; j < sorted.size(); ++j)
            EXPECT_EQ(Formats::StarDictLess(sorted[i], sorted[j]), i < j)
                << sorted[i] << " < " << sorted[j];
}

} // namespace
