// SPDX-License-Identifier: GPL-3.0-or-later
// The XDXF reader: revision 34 in the logical format and an older file in the visual one, a
// declared code page, entities that are never expanded, and damaged files.
#include "ReaderTesting.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Formats::FormatError;
using ReaderTesting::WriteFile;

TEST(Xdxf, FixturesReadAsTheGoldenFilesHaveThem)
{
    for (const char* name : {"logical.xdxf", "visual.xdxf"}) {
        const auto reader = Formats::OpenXdxf(ReaderTesting::kFixtures / name);
        // The golden file's name is the fixture's whole name with a suffix: visual.xdxf is
        // compared with visual.xdxf.golden.
        ReaderTesting::ExpectGolden(ReaderTesting::RenderAll(*reader),
                                    std::string(name) + ".golden");
        EXPECT_EQ(reader->Info().format, "xdxf");
    }
    // Gzip (dictzip) is decompressed as it is read.
    const TempDir dir;
    // The compressed copy is made here from the plain fixture, so the two cannot drift apart, and
    // it is held to the same golden file. A change to logical.xdxf needs no second fixture.
    WriteFile(dir.PathOf("logical.xdxf.dz"), ReaderTesting::Gzip(ReaderTesting::ReadFile(
                                                 ReaderTesting::kFixtures / "logical.xdxf")));
    const auto reader = Formats::OpenXdxf(dir.PathOf("logical.xdxf.dz"));
    ReaderTesting::ExpectGolden(ReaderTesting::RenderAll(*reader), "logical.xdxf.golden");
}

TEST(Xdxf, ACodePageTheFileDeclaresIsRead)
{
    const TempDir dir;
    // The bytes are really in the code page that the declaration names. Read as UTF-8, the
    // Cyrillic would come out as replacement characters.
    WriteFile(dir.PathOf("cp.xdxf"),
              ReaderTesting::Encode("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                                    "<xdxf format=\"visual\"><full_name>Ёлка</full_name>"
                                    "<ar><k>ёж</k>\nзверёк</ar></xdxf>",
                                    "windows-1251"));
    const auto reader = Formats::OpenXdxf(dir.PathOf("cp.xdxf"));
    EXPECT_EQ(ReaderTesting::RenderAll(*reader),
              "name: Ёлка\nline 2\n  ёж = {ёж}\n    0: T<зверёк>\n");
}

// Text that is not what the file's encoding says is replaced and counted, the rest read.
TEST(Xdxf, InvalidTextIsReplacedAndCounted)
{
    const TempDir dir;
    // \xD1 opens a two-byte UTF-8 character, but the next byte is the first of "р", which is no
    // continuation byte. Only the stray byte is lost: it becomes one U+FFFD and "р" survives. With
    // no full_name in the file, the name expected below is the file's own, "u8".
    WriteFile(dir.PathOf("u8.xdxf"), "<xdxf><ar><k>ёж</k>зве\xD1рёк</ar></xdxf>");
    auto reader = Formats::OpenXdxf(dir.PathOf("u8.xdxf"));
    EXPECT_EQ(ReaderTesting::RenderAll(*reader), "name: u8\nline 1\n  ёж = {ёж}\n    0: "
                                                 "T<зве\uFFFDрёк>\ndropped: invalid UTF-8 "
                                                 "replaced: 1\n");
    // The bytes 00 DC are, in little-endian order, U+DC00: a low surrogate with no high one before
    // it. The length 2 is given because the first byte is zero and would end a plain C string.
    // Only the first piece carries the byte order mark, since the others continue the same stream.
    WriteFile(dir.PathOf("u16.xdxf"),
              ReaderTesting::Encode("<?xml version=\"1.0\" encoding=\"UTF-16\"?><xdxf><ar><k>ёж",
                                    "UTF-16LE", true) +
                  std::string("\x00\xDC", 2) +
                  ReaderTesting::Encode("</k>зверёк</ar></xdxf>", "UTF-16LE"));
    reader = Formats::OpenXdxf(dir.PathOf("u16.xdxf"));
    // The damaged headword is printed twice, but the count stays 1: it counts replacements made in
    // decoding, not places where they show.
    EXPECT_EQ(ReaderTesting::RenderAll(*reader), "name: u16\nline 1\n  ёж\uFFFD = {ёж\uFFFD}\n    "
                                                 "0: T<зверёк>\ndropped: invalid UTF-16 "
                                                 "replaced: 1\n");
}

// Where the file may reach outside itself or grow without bound through entities, it ends in an
// error at once.
TEST(Xdxf, DeclaredEntitiesEndTheFileAtOnce)
{
    const TempDir dir;
    // Each entity is two references to the one before it, so the text doubles at every step: a1 is
    // 2 copies of "ha", a2 is 4, and a29 would be 2^29 copies, or 1 GiB.
    std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE xdxf [\n<!ENTITY a0 \"ha\">\n";
    for (int i = 1; i < 30; ++i)
        bomb += "<!ENTITY a" + std::to_string(i) + " \"&a" + std::to_string(i - 1) + ";&a" +
                std::to_string(i - 1) + ";\">\n";
    bomb += "]>\n<xdxf><ar><k>x</k>&a29;</ar></xdxf>\n";
    struct Case
    {
        const char* name;
        std::string text;
        const char* reason;
    };
    for (const Case& c :
         {Case{"bomb", bomb, "the entity \"a0\" is declared: entities of a file are not read"},
          Case{"external",
               "<?xml version=\"1.0\"?>\n<!DOCTYPE xdxf [\n<!ENTITY e SYSTEM "
               "\"file:///etc/passwd\">\n]>\n<xdxf><ar><k>x</k>&e;</ar></xdxf>\n",
               "the entity \"e\" is declared: entities of a file are not read"}}) {
        WriteFile(dir.PathOf(c.name), c.text);
        try {
            // Opening and reading are both inside the try, so the test holds whichever of them
            // meets the declaration first.
            const auto reader = Formats::OpenXdxf(dir.PathOf(c.name));
            ReaderTesting::Articles(*reader);
            ADD_FAILURE() << c.name << " was read";
        } catch (const FormatError& error) {
            EXPECT_EQ(error.place(), "line 3") << c.name;
            EXPECT_EQ(error.reason(), c.reason) << c.name;
        }
    }
}

// A DTD beside the file that declares an entity is never read: the entity is left out and
// counted.
TEST(Xdxf, AnExternalDtdIsNeverRead)
{
    const TempDir dir;
    // If this file were read, EXPANDED would show up in the article's text.
    WriteFile(dir.PathOf("evil.dtd"), "<!ENTITY secret \"EXPANDED\">\n");
    WriteFile(dir.PathOf("d.xdxf"), "<?xml version=\"1.0\"?>\n<!DOCTYPE xdxf SYSTEM "
                                    "\"evil.dtd\">\n<xdxf><ar><k>x</k>a &secret; b</ar></xdxf>\n");
    const auto reader = Formats::OpenXdxf(dir.PathOf("d.xdxf"));
    // The spaces on either side of the dropped reference come out as one, hence "a b".
    EXPECT_EQ(ReaderTesting::RenderAll(*reader),
              "name: d\nline 3\n  x = {x}\n    0: T<a b>\ndropped: entities left out: 1\n");
}

TEST(Xdxf, DamagedFilesNameTheLineAndWhy)
{
    const TempDir dir;
    struct Case
    {
        const char* name;
        const char* text;
        const char* place;
        const char* reason;
    };
    // Each place is the line where parsing fails. In "unclosed" that is the </ar> that arrives
    // while <def> is still open. In "undefined_entity" there is no DOCTYPE, so an unknown entity
    // is an error here, while a file that names an external DTD has it left out and counted.
    for (const Case& c : {
             Case{"cut", "<xdxf>\n<ar><k>a</k>текст</ar>\n<ar><k>b</k>тек", "line 3",
                  "the file ends inside an article (no element found)"},
             Case{"unclosed", "<xdxf>\n<ar><k>a</k><def>текст</ar>\n</xdxf>", "line 2",
                  "mismatched tag"},
             Case{"not_xml", "дом\n\tздание\n", "line 1", "syntax error"},
             Case{"undefined_entity", "<xdxf>\n<ar><k>a</k>&nbsp;</ar></xdxf>", "line 2",
                  "undefined entity"},
         }) {
        WriteFile(dir.PathOf(c.name), c.text);
        try {
            const auto reader = Formats::OpenXdxf(dir.PathOf(c.name));
            // The article before the cut is whole, so the reader has to be run on past it to reach
            // the damage.
            ReaderTesting::Articles(*reader);
            ADD_FAILURE() << c.name << " was read";
        } catch (const FormatError& error) {
            EXPECT_EQ(error.file(), dir.PathOf(c.name).string());
            EXPECT_EQ(error.place(), c.place) << c.name;
            EXPECT_EQ(error.reason(), c.reason) << c.name;
        }
    }
}

TEST(Xdxf, AnArticlePastItsBoundsIsCountedAndTheRestRead)
{
    const TempDir dir;
    std::string text = "<xdxf format=\"visual\">\n<ar><k>большое</k>\n";
    // One line more than the limit of 100000 that the damage message names.
    for (int i = 0; i < 100001; ++i)
        text += "строка\n";
    text += "</ar>\n<ar><k>много</k>";
    // With "много" this makes 1002 headwords, against a limit of 1000.
    for (int i = 0; i < 1001; ++i)
        text += "<k>слово" + std::to_string(i) + "</k>";
    text += "текст</ar>\n<ar><k>следующее</k>текст</ar></xdxf>\n";
    WriteFile(dir.PathOf("big.xdxf"), text);
    const auto reader = Formats::OpenXdxf(dir.PathOf("big.xdxf"));
    const std::vector<Formats::Article> articles = ReaderTesting::Articles(*reader);
    // This is an assertion that stops the test, because the lines below index the vector. Damaged
    // articles keep their place in the sequence, so the good one is the third.
    ASSERT_EQ(articles.size(), 3u);
    EXPECT_EQ(articles[0].damage, "an article of more than 100000 lines");
    EXPECT_TRUE(articles[0].body.empty());
    EXPECT_EQ(articles[1].damage, "more than 1000 headwords");
    EXPECT_EQ(ReaderTesting::Render(articles[2]), "line 100006\n  следующее = {следующее}\n    "
                                                  "0: T<текст>\n");
}

} // namespace
