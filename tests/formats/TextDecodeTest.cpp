// SPDX-License-Identifier: GPL-3.0-or-later
// Text decoding: the encoding told from the first bytes, named encodings, and the stream of
// UTF-8 with what cannot be decoded replaced and counted, whatever the pieces it comes in.
#include "formats/TextDecode.h"

#include "ReaderTesting.h"

#include "StrTool/CodePage.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using Formats::TextDecoder;
using Formats::TextEncoding;
using Formats::TextForm;
using ReaderTesting::MemorySource;

struct SniffCase
{
    const char* name;
    std::string bytes;
    TextForm form;
    bool bom;
};

class Sniff : public testing::TestWithParam<SniffCase>
{
};

TEST_P(Sniff, TellsTheEncodingFromTheFirstBytes)
{
    const TextEncoding encoding = Formats::SniffEncoding(GetParam().bytes);
    EXPECT_EQ(encoding.form, GetParam().form);
    EXPECT_EQ(encoding.bom, GetParam().bom);
    EXPECT_EQ(encoding.guessed, !GetParam().bom && GetParam().form != TextForm::Utf8);
}

INSTANTIATE_TEST_SUITE_P(
    TextDecode, Sniff,
    testing::Values(
        SniffCase{"utf8_bom", "\xEF\xBB\xBF#NAME", TextForm::Utf8, true},
        SniffCase{"utf16le_bom", std::string("\xFF\xFE#\0", 4), TextForm::Utf16LE, true},
        SniffCase{"utf16be_bom", std::string("\xFE\xFF\0#", 4), TextForm::Utf16BE, true},
        SniffCase{"utf16le_header_without_bom", std::string("#\0N\0A\0M\0E\0", 10),
                  TextForm::Utf16LE, false},
        SniffCase{"utf16be_header_without_bom", std::string("\0#\0N\0A\0M\0E", 10),
                  TextForm::Utf16BE, false},
        // Cyrillic in UTF-16 has no zero byte: after a Latin header, the zeros still decide.
        SniffCase{"utf16le_header_then_cyrillic",
                  ReaderTesting::Encode("#NAME \"Словарь\"", "UTF-16LE"), TextForm::Utf16LE, false},
        SniffCase{"utf8_cyrillic", "дом\n\tздание", TextForm::Utf8, false},
        SniffCase{"cp1251_bytes", "\xE4\xEE\xEC", TextForm::Utf8, false},
        SniffCase{"one_zero_in_text", std::string("ab\0cdefgh", 9), TextForm::Utf8, false},
        SniffCase{"empty", "", TextForm::Utf8, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct DecodeCase
{
    const char* name;
    TextEncoding encoding;
    std::string bytes;
    std::string utf8;
    std::uint64_t replaced;
};

TextEncoding Form(TextForm form, const char* codePage = "")
{
    TextEncoding encoding;
    encoding.form = form;
    encoding.codePage = codePage;
    return encoding;
}

class Decode : public testing::TestWithParam<DecodeCase>
{
};

// The same text whether the source gives it whole or a byte at a time, three at a time (cutting
// UTF-8 and UTF-16 characters and surrogate pairs in every place).
TEST_P(Decode, GivesUtf8AndCountsWhatItReplacesInPiecesOfAnySize)
{
    for (const std::size_t step : {std::size_t{SIZE_MAX}, std::size_t{1}, std::size_t{3}}) {
        TextDecoder decoder(std::make_unique<MemorySource>(GetParam().bytes, step),
                            GetParam().encoding);
        EXPECT_EQ(ReaderTesting::ReadAll(decoder), GetParam().utf8) << "step " << step;
        EXPECT_EQ(decoder.Replaced(), GetParam().replaced) << "step " << step;
        EXPECT_EQ(decoder.Position(), GetParam().utf8.size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    TextDecode, Decode,
    testing::Values(
        DecodeCase{"utf8_as_is", Form(TextForm::Utf8), "дом ёж 𝄞 a", "дом ёж 𝄞 a", 0},
        DecodeCase{"utf8_bom_left_out", Form(TextForm::Utf8),
                   "\xEF\xBB\xBF"
                   "дом",
                   "дом", 0},
        // A stray continuation, an overlong form, a surrogate, a byte past U+10FFFF and a
        // character cut by the end: each byte that starts no character is one U+FFFD.
        DecodeCase{"utf8_malformed", Form(TextForm::Utf8),
                   "a\x80"
                   "b\xC0\xAF"
                   "c\xED\xA0\x80"
                   "d\xF5"
                   "e\xE2\x82",
                   "a\uFFFDb\uFFFD\uFFFDc\uFFFD\uFFFD\uFFFDd\uFFFDe\uFFFD\uFFFD", 9},
        DecodeCase{"utf16le_bom_left_out", Form(TextForm::Utf16LE),
                   ReaderTesting::Encode("дом 𝄞", "UTF-16LE", true), "дом 𝄞", 0},
        DecodeCase{"utf16be", Form(TextForm::Utf16BE), ReaderTesting::Encode("ёж\r\n", "UTF-16BE"),
                   "ёж\r\n", 0},
        // A low surrogate alone, a high one before a letter, a high one at the end, an odd
        // last byte.
        DecodeCase{"utf16le_lone_surrogates", Form(TextForm::Utf16LE),
                   std::string("a\0\x00\xDC"
                               "b\0\x00\xD8"
                               "c\0\x00\xD8",
                               12) +
                       "z",
                   "a\uFFFDb\uFFFDc\uFFFD\uFFFD", 4},
        DecodeCase{"windows_1251", Form(TextForm::CodePage, "windows-1251"),
                   "\xE4\xEE\xEC \xB8\xE6 \x98", "дом ёж \uFFFD", 1},
        DecodeCase{"koi8_r", Form(TextForm::CodePage, "KOI8-R"), "\xC4\xCF\xCD", "дом", 0},
        DecodeCase{"iso_8859_5", Form(TextForm::CodePage, "ISO-8859-5"), "\xD4\xDE\xDC", "дом", 0},
        DecodeCase{"empty", Form(TextForm::Utf16LE), "", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ICU's Windows-1251 is the core's own, byte for byte, but for the byte the code page leaves
// undefined.
TEST(TextDecode, CodePageTableOfWindows1251IsTheCores)
{
    std::array<std::int32_t, 256> table{};
    ASSERT_TRUE(Formats::CodePageTable("windows-1251", table));
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        const std::int32_t expected =
            b == 0x98 ? -1 : static_cast<std::int32_t>(StrTool::Cp1251ToCodePoint(byte));
        EXPECT_EQ(table[byte], expected) << b;
    }
    EXPECT_FALSE(Formats::CodePageTable("Shift_JIS", table));
    EXPECT_FALSE(Formats::CodePageTable("no-such-code-page", table));
}

TEST(TextDecode, NamedEncodingsAsSourcesWriteThem)
{
    struct Case
    {
        const char* name;
        TextForm form;
    };
    for (const Case& c :
         {Case{"UTF-8", TextForm::Utf8}, Case{" \"utf8\" ", TextForm::Utf8},
          Case{"KOI8-R", TextForm::CodePage}, Case{"ISO8859-5", TextForm::CodePage},
          Case{"microsoft-cp1251", TextForm::CodePage}, Case{"windows-1252", TextForm::CodePage},
          Case{"UTF-16LE", TextForm::Utf16LE}}) {
        const TextEncoding encoding = Formats::NamedEncoding(c.name, "th.dat", "line 1");
        EXPECT_EQ(encoding.form, c.form) << c.name;
        if (c.form == TextForm::CodePage) {
            std::array<std::int32_t, 256> table{};
            EXPECT_TRUE(Formats::CodePageTable(encoding.codePage, table)) << c.name;
        }
    }
    struct Refused
    {
        const char* name;
        const char* reason;
    };
    for (const Refused& c :
         {Refused{"x-nonsense", "unknown encoding \"x-nonsense\""},
          Refused{"Shift_JIS", "the encoding \"Shift_JIS\" is not read: only UTF-8, UTF-16 and "
                               "single-byte code pages are"},
          Refused{"", "no encoding named"}}) {
        try {
            Formats::NamedEncoding(c.name, "th.dat", "line 1");
            ADD_FAILURE() << c.name << " was taken";
        } catch (const Formats::FormatError& error) {
            EXPECT_STREQ(error.what(), (std::string("th.dat: line 1: ") + c.reason).c_str());
        }
    }
}

TEST(TextDecode, Utf8PrefixAllowsACharacterCutAtTheEnd)
{
    bool multibyte = false;
    EXPECT_TRUE(Formats::IsUtf8Prefix("abc", multibyte));
    EXPECT_FALSE(multibyte);
    EXPECT_TRUE(Formats::IsUtf8Prefix("до\xD0", multibyte));
    EXPECT_TRUE(multibyte);
    EXPECT_FALSE(Formats::IsUtf8Prefix("\xE4\xEE\xEC", multibyte));
    EXPECT_FALSE(Formats::IsUtf8Prefix("\xED\xA0", multibyte)); // a surrogate, even cut
}

} // namespace
