// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Windows-1251 text: case folding, trimming, cutting and conversion to and from UTF-8.
// Every routine here is stateless and total: every input has a result. The code page itself
// and the UTF-8 decoder are in CodePage.h.

#include "CodePage.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace StrTool {

// Lowercase of one Windows-1251 byte: ASCII A-Z, А-Я (C0-DF), Ё (A8) and the other
// Cyrillic capitals of the code page (80, 81, 8A, 8C-8F, A1, A3, A5, AA, AF, B2, BD)
// map to their small letters; every other byte is returned unchanged.
char LowerChar(char c);
// Uppercase of one byte, the inverse of LowerChar on the case pairs.
char UpperChar(char c);

// Writes the lowercase of every byte of text to out, which has room for text.size() bytes.
void LowerInto(std::string_view text, char* out);
// LowerChar of every byte as one table, for loops that lowercase bytes one by one in bulk.
const std::array<unsigned char, 256>& LowerTable();

// Lowercase / uppercase of every byte, as above. The length never changes.
std::string AnsiLowerCase(std::string_view text);
std::string AnsiUpperCase(std::string_view text);

// Removes every byte of value 32 or less from both ends (Trim) or from the start (TrimLeft).
// A text of blanks only gives "".
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);

// The text before the first byte c, the whole text when it holds none: the head of a line
// before its "|", the first word before a space.
inline std::string_view TextBefore(std::string_view text, char c)
{
    return text.substr(0, text.find(c));
}

// Windows-1251 to UTF-8. The one byte the code page leaves undefined (98) becomes U+FFFD.
// NUL and control bytes are kept as they are.
std::string ToUtf8(std::string_view cp1251);

// UTF-8 to Windows-1251. A character with no byte in the code page becomes "?"; a malformed
// UTF-8 sequence becomes one "?" per byte that cannot start a character. ToUtf8 followed by
// FromUtf8 gives back every string that holds no byte 98.
std::string FromUtf8(std::string_view utf8);

// Whether a character typed or pasted into a word leaves the word what it was, so that a query
// is read without it: the stress marks and the invisible characters that copied text carries
// inside a word, listed at FromScreenText. (U+00AD and DEL have bytes of their own, but a word
// holding them is no word of the dictionary.)
bool LeavesWordTheSame(char32_t cp);

// UTF-8 typed or pasted on the screen to Windows-1251: as FromUtf8, except that the characters
// that leave a word the same are dropped: the combining grave and acute accents (U+0300,
// U+0301: "до\u0301м" is "дом"), the soft hyphen U+00AD, the zero-width and direction marks
// U+200B-U+200F and U+202A-U+202E, the word joiner U+2060, U+FEFF and DEL (7F). Every other
// character without a byte still becomes "?", a malformed sequence "?" per byte. A text made
// only of dropped characters gives "".
std::string FromScreenText(std::string_view utf8);

} // namespace StrTool
