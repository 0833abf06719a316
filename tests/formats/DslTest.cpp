// SPDX-License-Identifier: GPL-3.0-or-later
// The DSL reader: a fixture of every markup read in each encoding DSL files come in, the
// headword's variants, bad input, and Debian's WordNet in DSL.
#include "ReaderTesting.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using Formats::FormatError;
using ReaderTesting::Encode;
using ReaderTesting::WriteFile;

// One way of storing the same fixture on disk; each must lead to the same golden text.
struct EncodingCase
{
    const char* name;
    const char* encoding; // as ICU names it
    // Where this is false for UTF-16, the reader has to tell the byte order from the text alone.
    bool bom;
    // Also decides the file's name, .dsl.dz in place of .dsl.
    bool gzip;
};

class DslEncodings : public testing::TestWithParam<EncodingCase>
{
};

// The fixture (written in UTF-8) written out in each encoding, its abbreviations in UTF-16LE as
// real _abrv.dsl files are: every form gives the same articles.
TEST_P(DslEncodings, ReadTheFixtureAsTheGoldenFileHasIt)
{
    const EncodingCase& c = GetParam();
    const TempDir dir;
    std::string text = ReaderTesting::ReadFile(ReaderTesting::kFixtures / "cases.dsl");
    // Single-byte text carries no sign of its code page, so the header has to name it. The
    // replacement has two newlines like the text it replaces, so the cards keep the line numbers
    // they have in the other encodings.
    if (std::string_view(c.encoding) == "windows-1251") // in place of the header's blank line
        text.replace(text.find("\n\n"), 2, "\n#SOURCE_CODE_PAGE \"Cyrillic\"\n");
    std::string bytes = std::string_view(c.encoding) == "UTF-8"
                            ? (c.bom ? "\xEF\xBB\xBF" : "") + text
                            : Encode(text, c.encoding, c.bom);
    const std::string name = c.gzip ? "cases.dsl.dz" : "cases.dsl";
    WriteFile(dir.PathOf(name), c.gzip ? ReaderTesting::Gzip(bytes) : bytes);
    // The abbreviations stay UTF-16LE and unpacked in every case, under the same name whether the
    // dictionary itself is .dsl or .dsl.dz; the two files' encodings are independent.
    WriteFile(dir.PathOf("cases_abrv.dsl"),
              Encode(ReaderTesting::ReadFile(ReaderTesting::kFixtures / "cases_abrv.dsl"),
                     "UTF-16LE", true));
    const auto reader = Formats::OpenDsl(dir.PathOf(name));
    ReaderTesting::ExpectGolden(ReaderTesting::RenderAll(*reader), "cases.dsl.golden");
    EXPECT_EQ(reader->Info().format, "dsl");
    // Holds only after the articles have been read to the end, which RenderAll did. It covers the
    // packed case as well.
    EXPECT_EQ(reader->BytesRead(), reader->BytesTotal());
}

INSTANTIATE_TEST_SUITE_P(
    Dsl, DslEncodings,
    testing::Values(EncodingCase{"utf8", "UTF-8", false, false},
                    EncodingCase{"utf8_bom", "UTF-8", true, false},
                    EncodingCase{"utf16le_bom", "UTF-16LE", true, false},
                    EncodingCase{"utf16le", "UTF-16LE", false, false},
                    EncodingCase{"utf16be_bom", "UTF-16BE", true, false},
                    EncodingCase{"utf16be", "UTF-16BE", false, false},
                    EncodingCase{"cp1251_declared", "windows-1251", false, false},
                    EncodingCase{"utf16le_dictzipped", "UTF-16LE", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A DSL file of text, read whole; its articles rendered, with what it dropped.
std::string ReadDsl(const TempDir& dir, const std::string& bytes)
{
    // Each call overwrites the same file, so one test can try several texts in one directory.
    WriteFile(dir.PathOf("t.dsl"), bytes);
    const auto reader = Formats::OpenDsl(dir.PathOf("t.dsl"));
    return ReaderTesting::RenderAll(*reader);
}

TEST(Dsl, CodePagesAsTheHeaderNamesThem)
{
    const TempDir dir;
    struct Case
    {
        const char* header;
        std::string headword; // bytes
        const char* shown;
    };
    // The letter d in the second headword is written \x64 because a hex escape takes in every hex
    // digit after it: a plain d would become part of \xF3. In that code page B3, F3 and 9F are ł,
    // ó and ź.
    for (const Case& c :
         {Case{"Latin", "caf\xE9", "café"}, Case{"EasternEuropean", "\xB3\xF3\x64\x9F", "łódź"},
          Case{"Cyrillic", "\xB8\xE6", "ёж"}}) {
        const std::string text = ReadDsl(dir, std::string("#SOURCE_CODE_PAGE \"") + c.header +
                                                  "\"\n" + c.headword + "\n\tx\n");
        // RenderAll shows a headword as the shown form followed by its keys in braces, so this
        // checks the decoding of both.
        EXPECT_NE(text.find(std::string("  ") + c.shown + " = {" + c.shown + "}"),
                  std::string::npos)
            << c.header << "\n"
            << text;
    }
}

TEST(Dsl, UndeclaredOrMisdeclaredEncodingsAreToldAndSaid)
{
    const TempDir dir;
    // UTF-8 letters under a Cyrillic header: the header is passed over.
    std::string text = ReadDsl(dir, "#SOURCE_CODE_PAGE \"Cyrillic\"\nёж\n\tзверёк\n");
    // Had the header been obeyed, each two-byte letter would have come out as two Windows-1251
    // characters.
    EXPECT_NE(text.find("  ёж = {ёж}"), std::string::npos) << text;
    EXPECT_NE(text.find("dropped: #SOURCE_CODE_PAGE passed over: the text is UTF-8: 1"),
              std::string::npos);
    // No header and bytes that are no UTF-8: Windows-1251.
    text = ReadDsl(dir, "\xB8\xE6\n\t\xE7\xE2\xE5\xF0\xB8\xEA\n");
    EXPECT_NE(text.find("  ёж = {ёж}"), std::string::npos) << text;
    EXPECT_NE(text.find("dropped: no encoding declared: read as Windows-1251: 1"),
              std::string::npos);
    try {
        // A code page nobody knows is an error and not a guess, unlike the two cases above. It is
        // placed on the header's own line, the second, and the name is quoted in lower case.
        ReadDsl(dir, "#NAME \"x\"\n#SOURCE_CODE_PAGE \"Klingon\"\nword\n\tx\n");
        ADD_FAILURE() << "an unknown code page was taken";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.place(), "line 2");
        EXPECT_EQ(error.reason(), "unknown encoding \"klingon\"");
    }
}

TEST(Dsl, OptionalPartsNestAndStopAtThirtyTwoVariants)
{
    const TempDir dir;
    // In the first headword б sits inside а's part and cannot appear without it, so there are
    // three keys and not four. The second has six independent parts, 2^6 = 64 combinations, twice
    // the limit. In the third the open bracket at the end encloses nothing and adds no variant.
    const std::string text =
        ReadDsl(dir, "(а(б))в\n\tx\nа(б)(в)(г)(д)(е)(ж)\n\tx\nсло( )во(\n\tx\n");
    EXPECT_NE(text.find("  (а(б))в = {абв} {ав} {в}\n"), std::string::npos) << text;
    // Six optional parts would give 64 keys: only all of them and none are kept.
    EXPECT_NE(text.find("  а(б)(в)(г)(д)(е)(ж) = {абвгдеж} {а}\n"), std::string::npos) << text;
    // Counted once for the headword, not once for each variant left out.
    EXPECT_NE(text.find("dropped: optional parts past 32 variants not expanded: 1"),
              std::string::npos);
    // An optional blank, and a part left open to the end of the line.
    EXPECT_NE(text.find("  сло( )во( = {сло во} {слово}\n"), std::string::npos) << text;
}

TEST(Dsl, BadCardsAreCountedAndTheRestRead)
{
    const TempDir dir;
    std::string big = "первое\n";
    // Ten times the limit of 100000 lines, so the reader must pass over the rest of the card and
    // still find the next headword.
    for (int i = 0; i < 1000000; ++i)
        big += "\t[m1]строка[/m]\n";
    big += "второе\n\tтекст\n";
    big += std::string(5000, 'x') + "\n\tдлинное заглавное слово\n";
    // One headword line more than the limit of 1000.
    for (int i = 0; i < 1001; ++i)
        big += "слово" + std::to_string(i) + "\n";
    big += "\tмного заглавных слов\n";
    // A line of 17 MiB against a limit of 16, followed by an ordinary card that shows reading goes
    // on after it.
    big += "третье\n\t" + std::string(17 << 20, 'y') + "\n\tx\nпоследнее\n\tтекст\n";
    WriteFile(dir.PathOf("bad.dsl"), "\tстрока до первой карточки\n" + big);
    const auto reader = Formats::OpenDsl(dir.PathOf("bad.dsl"));
    const std::vector<Formats::Article> articles = ReaderTesting::Articles(*reader);
    // All six cards come out, the four bad ones with their damage set, so none is lost without a
    // word.
    ASSERT_EQ(articles.size(), 6u);
    EXPECT_EQ(articles[0].damage, "a card of more than 100000 lines");
    // The lines read before the limit was passed are not handed on.
    EXPECT_TRUE(articles[0].body.empty());
    EXPECT_EQ(articles[1].damage, "");
    EXPECT_EQ(articles[1].headwords[0].shown, "второе");
    EXPECT_EQ(articles[2].damage, "line 1000005: a headword longer than 4096 bytes");
    EXPECT_EQ(articles[3].damage, "more than 1000 headword lines");
    // The first thousand headwords are kept; only the surplus is cut.
    EXPECT_EQ(articles[3].headwords.size(), 1000u);
    EXPECT_EQ(articles[4].damage, "line 1001010 longer than 16 MiB");
    EXPECT_EQ(articles[5].headwords[0].shown, "последнее");
    EXPECT_EQ(articles[5].damage, "");
    EXPECT_EQ(reader->Dropped().Count("lines without a headword dropped"), 1u);
}

TEST(Dsl, AnUnclosedCommentNamesTheLineItOpensOn)
{
    const TempDir dir;
    WriteFile(dir.PathOf("open.dsl"), "слово\n\tтекст {{ без конца\nдругое\n\tтекст\n");
    // Opened outside the try block: the error is expected from Next, while the cards are being
    // read.
    const auto reader = Formats::OpenDsl(dir.PathOf("open.dsl"));
    Formats::Article article;
    try {
        while (reader->Next(article)) {
        }
        ADD_FAILURE() << "the comment was taken as closed";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.file(), dir.PathOf("open.dsl").string());
        // That the comment is open is known only at the end of the file, since it swallows the
        // second card too. The reader must therefore remember where the comment began.
        EXPECT_EQ(error.place(), "line 2");
        EXPECT_EQ(error.reason(), "a comment {{ that is never closed");
    }
}

TEST(Dsl, InvalidTextIsReplacedAndCounted)
{
    const TempDir dir;
    // A lone surrogate in UTF-16 and invalid UTF-8.
    WriteFile(dir.PathOf("s.dsl"), "\xFF\xFE" + Encode("ab", "UTF-16LE") +
                                       std::string("\x00\xD8", 2) + Encode("\n\tx\n", "UTF-16LE"));
    auto reader = Formats::OpenDsl(dir.PathOf("s.dsl"));
    std::vector<Formats::Article> articles = ReaderTesting::Articles(*reader);
    ASSERT_EQ(articles.size(), 1u);
    // The surrogate D800 is stored low byte first and is followed by a newline instead of its
    // other half. Only the surrogate is replaced: the newline still ends the headword, or the card
    // would not come out as one article.
    EXPECT_EQ(articles[0].headwords[0].shown, "ab\uFFFD");
    EXPECT_EQ(reader->Dropped().Count("invalid UTF-16 replaced"), 1u);

    // D0 opens a two-byte letter, but another letter's first byte follows. The byte order mark
    // matters here: without it, bytes that are no UTF-8 would make the reader take the text for
    // Windows-1251.
    EXPECT_NE(
        ReadDsl(dir, "\xEF\xBB\xBFслово\n\tте\xD0кст\n").find("dropped: invalid UTF-8 replaced: 1"),
        std::string::npos);
}

TEST(Dsl, ACutDictzipNamesTheByte)
{
    const TempDir dir;
    std::string text;
    // The multiplied numbers keep the lines from repeating, so the text does not pack down to
    // almost nothing and the cut at half falls well inside the compressed data.
    for (int i = 0; i < 20000; ++i)
        text += "слово" + std::to_string(i) + "\n\tтекст " + std::to_string(i * 7919) + "\n";
    const std::string packed = ReaderTesting::Gzip(text);
    WriteFile(dir.PathOf("cut.dsl.dz"), packed.substr(0, packed.size() / 2));
    // Opening is inside the try block as well, so the test does not depend on whether the cut is
    // met at opening or while the cards are read.
    try {
        const auto reader = Formats::OpenDsl(dir.PathOf("cut.dsl.dz"));
        ReaderTesting::Articles(*reader);
        ADD_FAILURE() << "the cut file was read whole";
    } catch (const FormatError& error) {
        // Checks only that the place begins with "byte "; the exact offset depends on how the text
        // was packed.
        EXPECT_EQ(error.place().rfind("byte ", 0), 0u) << error.what();
        EXPECT_EQ(error.reason(), "the compressed data ends too soon");
    }
}

TEST(Dsl, AnEmptyFileHasNoArticlesItsNameForNameAndItsAnnotationForDescription)
{
    const TempDir dir;
    // An empty text still makes a gzip file with a header and trailer, so this is a valid archive
    // and not a file of no bytes.
    WriteFile(dir.PathOf("Пустой.dsl.dz"), ReaderTesting::Gzip(""));
    // The annotation shares the dictionary's stem, without .dsl.dz. Its byte order mark and line
    // end must not show in the description.
    WriteFile(dir.PathOf("Пустой.ann"), Encode("Словарь без статей.\r\n", "UTF-16LE", true));
    const auto reader = Formats::OpenDsl(dir.PathOf("Пустой.dsl.dz"));
    EXPECT_EQ(reader->Info().name, "Пустой");
    EXPECT_EQ(reader->Info().description, "Словарь без статей.");
    Formats::Article article;
    EXPECT_FALSE(reader->Next(article));
}

// The cards of a DSL file counted apart from the reader: a headword line (not indented, not a
// header) that follows a line of a body, or begins the file.
std::size_t CountCards(const std::filesystem::path& path)
{
    const auto source = Formats::OpenSource(path);
    Formats::LineReader lines(*source);
    std::string_view line;
    std::size_t cards = 0;
    // Starts true so that the first headword counts although no body comes before it.
    bool inBody = true;
    while (lines.Next(line)) {
        // With the mark left on, the first header line would not begin with # and would be counted
        // as a card.
        if (lines.Number() == 1 && line.starts_with("\xEF\xBB\xBF"))
            line.remove_prefix(3);
        // Passed over without touching inBody, so a blank line between two headwords of one card
        // does not split it.
        if (line.empty() || line[0] == '#')
            continue;
        const bool body = line[0] == ' ' || line[0] == '\t';
        // Headwords in a row share a card, and only the first of them counts: the lines a, b,
        // indented text, c, indented text make two cards.
        if (!body && inBody)
            ++cards;
        inBody = body;
    }
    return cards;
}

// Debian's goldendict-wordnet: UTF-8 with a byte order mark, dictzipped, abbreviations in
// UTF-16LE beside it. The reader's count is checked against an independent count of the
// file's cards (pyglossary's conversion to a tab file, some 40 s, gave the same 148,730).
TEST(Dsl, WordNetOfDebianGivesEveryCard)
{
    const std::filesystem::path path = "/usr/share/goldendict-wordnet/goldendict-wordnet.dsl.dz";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "goldendict-wordnet is not installed";
    const auto reader = Formats::OpenDsl(path);
    EXPECT_EQ(reader->Info().name, "WordNet 3.0 (En-En)");
    Formats::Article article;
    std::size_t count = 0;
    std::size_t damaged = 0;
    std::size_t expanded = 0;
    bool sawHood = false;
    while (reader->Next(article)) {
        ++count;
        damaged += article.damage.empty() ? 0 : 1;
        // Counts the spans that carry an expansion, which shows that the abbreviations file was
        // found and applied.
        for (const Formats::Line& line : article.body)
            for (const Formats::Span& span : line.spans)
                expanded += span.expanded.empty() ? 0 : 1;
        // Only the first card is compared as text, and only its beginning, as rfind at position 0
        // asks whether the string starts so.
        if (count == 1) {
            sawHood = true;
            const std::string text = ReaderTesting::Render(article);
            EXPECT_EQ(text.rfind("line 4\n  'hood = {'hood}\n    1: L<noun>\n    2: T<(slang) a "
                                 "neighborhood>\n    3: C<• > L<Usage Domain=",
                                 0),
                      0u)
                << text;
        }
        // Brackets or braces in a key would be markup that was not stripped. The assertion ends
        // the test at the first one instead of reporting it for card after card.
        for (const Formats::Headword& headword : article.headwords)
            for (const std::string& key : headword.keys)
                ASSERT_EQ(key.find_first_of("[]{}"), std::string::npos) << key;
    }
    EXPECT_TRUE(sawHood);
    // Opens and reads the file a second time, sharing with the reader the unpacking and not the
    // parsing of cards.
    EXPECT_EQ(count, CountCards(path));
    EXPECT_EQ(damaged, 0u);
    EXPECT_GT(expanded, 100000u); // "Syn", "Hypernyms" … from the _abrv.dsl
    EXPECT_EQ(reader->BytesRead(), reader->BytesTotal());
}

} // namespace
