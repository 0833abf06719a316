// SPDX-License-Identifier: GPL-3.0-or-later
// Windows-1251 text: case folding, trimming and conversion to and from UTF-8.
#include "Text.h"

#include <array>
#include <cstdint>

namespace StrTool {

namespace {

// Both tables are indexed by the byte's unsigned value, 0 to 255, and hold the byte to write in
// its place.
struct CaseTables
{
    std::array<unsigned char, 256> lower{};
    std::array<unsigned char, 256> upper{};
};

// The case pairs of the code page: capital byte, small byte.
constexpr unsigned char kPairs[][2] = {
    {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D},
    {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4},
    {0xA8, 0xB8}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE},
};

constexpr CaseTables MakeCaseTables()
{
    CaseTables t;
    // Each byte starts as its own counterpart, so digits, signs and letters without a pair pass
    // through either table unchanged.
    for (int b = 0; b < 256; ++b) {
        t.lower[b] = t.upper[b] = static_cast<unsigned char>(b);
    }
    auto pair = [&t](int capital, int small) {
        t.lower[capital] = static_cast<unsigned char>(small);
        t.upper[small] = static_cast<unsigned char>(capital);
    };
    for (int b = 'A'; b <= 'Z'; ++b) {
        pair(b, b + 32);
    }
    // Capitals 0xC0 to 0xDF have their small letters 32 higher, at 0xE0 to 0xFF. Ё (0xA8) and ё
    // (0xB8) lie outside this run and get their pair from kPairs.
    for (int b = 0xC0; b <= 0xDF; ++b) {
        pair(b, b + 32);
    }
    for (const auto& p : kPairs) {
        pair(p[0], p[1]);
    }
    return t;
}

constexpr CaseTables kCase = MakeCaseTables();

// Appends cp in one, two or three bytes. For example 0x435 (е) takes two: 0xC0 | 0x10 = 0xD0, then
// 0x80 | 0x35 = 0xB5.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        // Every code point of the table lies in the basic plane.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

char LowerChar(char c)
{
    // The cast to unsigned char matters where char is signed: a Cyrillic byte would otherwise be a
    // negative index.
    return static_cast<char>(kCase.lower[static_cast<unsigned char>(c)]);
}

char UpperChar(char c)
{
    return static_cast<char>(kCase.upper[static_cast<unsigned char>(c)]);
}

// Writes exactly text.size() bytes and no terminator, so out must have that much room. Each byte
// is read before its place is written, so out may be the start of text itself.
void LowerInto(std::string_view text, char* out)
{
    for (const char c : text) {
        *out++ = static_cast<char>(kCase.lower[static_cast<unsigned char>(c)]);
    }
}

const std::array<unsigned char, 256>& LowerTable()
{
    return kCase.lower;
}

std::string AnsiLowerCase(std::string_view text)
{
    std::string out(text.size(), '\0');
    LowerInto(text, out.data());
    return out;
}

std::string AnsiUpperCase(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        c = UpperChar(c);
    }
    return out;
}

namespace {
// Compared as unsigned, since bytes from 0x80 up would be negative in a signed char and Cyrillic
// letters would count as blank. Control bytes, zero included, are blank; the no-break space 0xA0
// is not.
bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}
} // namespace

std::string Trim(std::string_view text)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsBlank(text[first])) {
        ++first;
    }
    // For a text of blanks alone the first loop has already brought first up to last, so this one
    // stops at once and the result is empty.
    while (last > first && IsBlank(text[last - 1])) {
        --last;
    }
    return std::string(text.substr(first, last - first));
}

std::string TrimLeft(std::string_view text)
{
    std::size_t first = 0;
    while (first < text.size() && IsBlank(text[first])) {
        ++first;
    }
    return std::string(text.substr(first));
}

std::string ToUtf8(std::string_view cp1251)
{
    std::string out;
    out.reserve(cp1251.size() * 2);
    for (char c : cp1251) {
        AppendUtf8(out, Cp1251ToCodePoint(static_cast<unsigned char>(c)));
    }
    return out;
}

namespace {

// UTF-8 as Windows-1251, each character without a byte as "?", as does a byte that starts no
// well-formed character; the characters for which drop is true are left out.
template <typename Drop> std::string ToCp1251(std::string_view utf8, Drop drop)
{
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp = 0;
        const std::size_t len = DecodeUtf8(utf8, i, cp);
        if (len == 0) {
            out.push_back('?');
            // Moving on by a single byte keeps the loop going and lets decoding resume at the next
            // byte, so one broken sequence may give several question marks.
            ++i;
            continue;
        }
        i += len;
        // drop is asked before the conversion, so a dropped character leaves nothing behind, not
        // even a question mark.
        if (!drop(cp)) {
            const int byte = CodePointToCp1251(cp);
            out.push_back(byte < 0 ? '?' : static_cast<char>(byte));
        }
    }
    return out;
}

} // namespace

std::string FromUtf8(std::string_view utf8)
{
    return ToCp1251(utf8, [](char32_t) { return false; });
}

// True for invisible characters and for the combining grave and acute accents, such as the stress
// mark 0x0301 after a vowel.
bool LeavesWordTheSame(char32_t cp)
{
    return cp == 0x7F || cp == 0x00AD || cp == 0x0300 || cp == 0x0301 ||
           (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) || cp == 0x2060 ||
           cp == 0xFEFF;
}

std::string FromScreenText(std::string_view utf8)
{
    return ToCp1251(utf8, LeavesWordTheSame);
}

} // namespace StrTool
