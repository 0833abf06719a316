// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of Windows-1251 text: case folding over every byte, trimming, and conversion.
#include "StrTool/Text.h"
#include "Cp.h"
#include "Rows.h"
#include "StrTool/Literal.h"

#include <gtest/gtest.h>

#include <map>

using namespace StrTool;

namespace {

// Every case pair of the code page, capital first, listed byte by byte.
std::map<unsigned char, unsigned char> CapitalToSmall()
{
    // These pairs have no common offset (0x80 to 0x90 is 16, 0x81 to 0x83 is 2), so they are
    // listed; the two runs below are each 32 apart.
    std::map<unsigned char, unsigned char> pairs = {
        {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D},
        {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4},
        {0xA8, 0xB8}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE},
    };
    for (int c = 'A'; c <= 'Z'; ++c) {
        pairs[static_cast<unsigned char>(c)] = static_cast<unsigned char>(c + 32);
    }
    // А to Я map onto 0xE0 to 0xFF; the last sum, 0xDF + 32, is 0xFF and still fits a byte.
    for (int c = 0xC0; c <= 0xDF; ++c) {
        pairs[static_cast<unsigned char>(c)] = static_cast<unsigned char>(c + 32);
    }
    return pairs;
}

} // namespace

TEST(CaseFolding, EveryByteFollowsTheCodePagePairs)
{
    const auto pairs = CapitalToSmall();
    // Turning the map round loses nothing, because no two capitals share a small letter.
    std::map<unsigned char, unsigned char> smallToCapital;
    for (auto [capital, small] : pairs) {
        smallToCapital[small] = capital;
    }
    // The counter is an int: an unsigned char would wrap from 255 to 0 and the loop would never
    // end.
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const auto byte = static_cast<unsigned char>(b);
        // char may be signed, so results go back to unsigned char before they are compared with
        // the map's values from 0 to 255.
        const auto lower = static_cast<unsigned char>(LowerChar(static_cast<char>(byte)));
        const auto upper = static_cast<unsigned char>(UpperChar(static_cast<char>(byte)));
        // A byte that is no capital must come back unchanged, which covers digits, signs, small
        // letters and 0x98.
        EXPECT_EQ(lower, pairs.count(byte) ? pairs.at(byte) : byte);
        EXPECT_EQ(upper, smallToCapital.count(byte) ? smallToCapital.at(byte) : byte);
    }
}

TEST(CaseFolding, WholeTextsKeepTheirLength)
{
    // Ö has no byte in the code page and is already "?" before folding. The explicit length 2
    // keeps the NUL, at which a plain literal would end.
    const std::string mixed = Cp("ЁЖИК Ёлка, Öl ABCz") + std::string("\0\x98", 2);
    EXPECT_EQ(AnsiLowerCase(mixed), Cp("ёжик ёлка, ?l abcz") + std::string("\0\x98", 2));
    EXPECT_EQ(AnsiUpperCase(mixed), Cp("ЁЖИК ЁЛКА, ?L ABCZ") + std::string("\0\x98", 2));
    EXPECT_EQ(AnsiLowerCase(""), "");
}

struct TrimCase
{
    const char* name;
    std::string text;
    std::string trimmed;
    // Differs from trimmed only where blanks or controls end the text, since TrimLeft leaves the
    // right side alone.
    std::string leftTrimmed;
};

class TrimTest : public testing::TestWithParam<TrimCase>
{
};

TEST_P(TrimTest, RemovesBytesUpTo32)
{
    EXPECT_EQ(Trim(GetParam().text), GetParam().trimmed);
    EXPECT_EQ(TrimLeft(GetParam().text), GetParam().leftTrimmed);
}

// Lengths are given where a NUL is inside: the row's 7 bytes are NUL, 01, space, a, space, b, 1F.
// The A0 row also guards the comparison: as a signed char A0 is negative and would pass for a byte
// below 32.
INSTANTIATE_TEST_SUITE_P(
    Text, TrimTest,
    testing::Values(TrimCase{"empty", "", "", ""}, TrimCase{"blanks_only", " \t\r\n", "", ""},
                    TrimCase{"controls_and_nul", std::string("\0\x01 a b\x1f", 7), "a b",
                             "a b\x1f"},
                    // The non-breaking space (A0) is above 32 and stays.
                    TrimCase{"nbsp_is_not_blank", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},
                    TrimCase{"inner_blanks_stay", " a \t b ", "a \t b", "a \t b "}),
    RowName());

TEST(Utf8, EveryDefinedByteRoundTrips)
{
    for (int b = 0; b < 256; ++b) {
        // 0x98 has no character: it becomes U+FFFD, which comes back as "?", so it cannot round
        // trip.
        if (b == 0x98) {
            continue;
        }
        SCOPED_TRACE(b);
        const std::string byte(1, static_cast<char>(b));
        const std::string utf8 = ToUtf8(byte);
        EXPECT_EQ(FromUtf8(utf8), byte);
        EXPECT_EQ(CodePointToCp1251(Cp1251ToCodePoint(static_cast<unsigned char>(b))), b);
        if (b >= 0x80) {
            // UTF-8 keeps single bytes for code points below 0x80; anything higher takes two or
            // more.
            EXPECT_GE(utf8.size(), 2u) << "high bytes are never passed through raw";
        }
    }
}

TEST(Utf8, KnownCharacters)
{
    // EF BF BD is U+FFFD, the replacement character, in UTF-8.
    EXPECT_EQ(ToUtf8("\x98"), "\xEF\xBF\xBD");
    EXPECT_EQ(FromUtf8("\xEF\xBF\xBD"), "?");
    // The non-breaking space is written as its bytes C2 A0, since in the source it would look like
    // a plain space.
    EXPECT_EQ(ToUtf8("\xA8\xB8\xB9\x88\xA0"), "Ёё№€\xC2\xA0");
    EXPECT_EQ(ToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
    // The compile-time literals and the run-time conversion agree, on every kind of character
    // of the code page.
    EXPECT_EQ(FromUtf8("Съешь ещё, Ёж"), Cp1251(u8"Съешь ещё, Ёж").str());
    EXPECT_EQ(FromUtf8("«№ 5 €» — Ђґ"), Cp1251(u8"«№ 5 €» — Ђґ").str());
    // Checked while compiling, so the literal's bytes must be ready without any run-time
    // conversion.
    static_assert(Cp1251(u8"«№ 5 €» — Ђґ").view() == "\xAB\xB9 5 \x88\xBB \x97 \x80\xB4");
    // The two ends of the unbroken run of Russian letters, C0 to FF. Ё lies outside it at A8,
    // which the next check covers.
    EXPECT_EQ(Cp1251(u8"Ая").str(), "\xC0\xFF");
    EXPECT_EQ(Cp1251(u8"«Ёж»").str(), "\xAB\xA8\xE6\xBB");
}

struct FromUtf8Case
{
    const char* name;
    std::string utf8;
    std::string cp1251;
};

class FromUtf8Test : public testing::TestWithParam<FromUtf8Case>
{
};

TEST_P(FromUtf8Test, Converts)
{
    EXPECT_EQ(FromUtf8(GetParam().utf8), GetParam().cp1251);
}

INSTANTIATE_TEST_SUITE_P(Text, FromUtf8Test,
                         testing::Values(FromUtf8Case{"cyrillic", "Дом", "\xC4\xEE\xEC"},
                                         FromUtf8Case{"no_byte_in_code_page", "a日b", "a?b"},
                                         FromUtf8Case{"four_byte_character_is_one_question_mark",
                                                      "\xF0\x9F\x98\x80", "?"},
                                         FromUtf8Case{"c1_control_has_no_byte", "\xC2\x98", "?"},
                                         FromUtf8Case{"truncated_at_end", "a\xD0", "a?"},
                                         FromUtf8Case{"truncated_before_ascii", "\xE2\x82z", "??z"},
                                         FromUtf8Case{"lone_continuation", "\x80\xBF", "??"},
                                         FromUtf8Case{"overlong_nul", "\xC0\x80", "??"},
                                         FromUtf8Case{"surrogate", "\xED\xA0\x80", "???"},
                                         FromUtf8Case{"invalid_lead", "\xFF", "?"},
                                         FromUtf8Case{"nul_kept", std::string("\0", 1),
                                                      std::string("\0", 1)}),
                         RowName());
