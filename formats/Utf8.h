// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// UTF-8 as the readers meet it in sources: checked, and mended where it is not UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace Formats {

// text with every byte that starts no UTF-8 character (a stray continuation, a truncated or
// overlong sequence, a surrogate, a code point above U+10FFFF) replaced by U+FFFD; replaced
// counts them.
std::string ValidUtf8(std::string_view text, std::size_t& replaced);

// text with its ASCII capitals lowercased and every other byte as it is: for the names, tags
// and attributes the formats spell in ASCII.
std::string AsciiLower(std::string_view text);

// Appends the UTF-8 of code point cp (U+FFFD for a surrogate or a value above U+10FFFF).
void AppendUtf8(std::string& out, char32_t cp);

} // namespace Formats
