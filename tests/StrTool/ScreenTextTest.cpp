// SPDX-License-Identifier: GPL-3.0-or-later
// Text from the screen into the code page: the stress marks and invisible characters that
// copied words carry are dropped, everything else converts as FromUtf8 converts it.
#include "Cp.h"
#include "Rows.h"
#include "StrTool/Text.h"

#include <gtest/gtest.h>

#include <set>

using namespace StrTool;

namespace {

using ::PrintTo; // the rows below print as their name

// UTF-8 of one code point.
std::string Utf8(char32_t cp)
{
    std::string out;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return out;
}

// The characters a word is the same without, written out one by one.
const std::set<char32_t> kDropped = {
    0x007F, 0x00AD, 0x0300, 0x0301, 0x200B, 0x200C, 0x200D, 0x200E,
    0x200F, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2060, 0xFEFF,
};

} // namespace

TEST(FromScreenText, DropsExactlyTheListedCharactersAndConvertsTheRestAsFromUtf8)
{
    // Every character of the basic plane (no surrogates) and the start of the next one, so
    // that each neighbour of a dropped range converts as before.
    for (char32_t cp = 0; cp < 0x10100; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            continue;
        }
        const std::string utf8 = Utf8(cp);
        ASSERT_EQ(FromScreenText(utf8), kDropped.count(cp) ? std::string() : FromUtf8(utf8))
            << "U+" << std::hex << static_cast<unsigned>(cp);
    }
}

struct ScreenCase
{
    const char* name;
    const char* utf8;
    const char* cp1251; // UTF-8 of the expected Windows-1251 text
};

class ScreenWord : public ::testing::TestWithParam<ScreenCase>
{
};

TEST_P(ScreenWord, IsTheWordMeant)
{
    const ScreenCase& c = GetParam();
    EXPECT_EQ(FromScreenText(c.utf8), Cp(c.cp1251));
}

const ScreenCase kScreenCases[] = {
    {"acute_stress_mark", "до\u0301м", "дом"},
    {"grave_stress_mark_on_capital", "Е\u0300ль", "Ель"},
    {"stress_after_yo", "ё\u0301лка", "ёлка"},
    {"soft_hyphen_inside", "ко\u00ADшка", "кошка"},
    {"zero_width_space_and_joiners", "\u200Bк\u200Cо\u200Dт", "кот"},
    {"direction_marks_around", "\u202B\u200Fдом\u202C\u200E", "дом"},
    {"word_joiner_and_byte_order_mark", "\uFEFFдо\u2060м", "дом"},
    {"del_inside", "до\x7Fм", "дом"},
    {"only_dropped_characters", "\u0301\u00AD\u200B\x7F", ""},
    // Spaces and the no-break space are characters of the code page, kept as typed.
    {"spaces_kept", " кот\u00A0учёный ", " кот\u00A0учёный "},
    // Other characters without a byte become "?" as before, also next to dropped ones.
    {"emoji_and_other_accent_stay_question_marks", "д\U0001F600x\u0302", "д?x?"},
};

INSTANTIATE_TEST_SUITE_P(FromScreenText, ScreenWord, ::testing::ValuesIn(kScreenCases), RowName());

TEST(FromScreenText, MalformedBytesStandForOneCharacterEach)
{
    // A lone continuation byte; a lead byte followed by another lead byte; the first two bytes
    // of U+200B (E2 80 8B), cut short: a dropped character only when it is whole.
    EXPECT_EQ(FromScreenText("\x80"
                             "д\xD0"
                             "\xE2\x80"),
              "?" + Cp("д") + "???");
}
