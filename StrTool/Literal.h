// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Windows-1251 text written in the source as UTF-8: Cp1251(u8"Статья: ") gives, at compile
// time, the bytes of that text in the dictionary's code page, converted as FromUtf8 converts.
// A character that has no byte in the code page, or malformed UTF-8, fails to compile.

#include "CodePage.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace StrTool {

template <std::size_t N> struct Cp1251Text
{
    char bytes[N]{};
    std::size_t size = 0;

    constexpr std::string_view view() const { return {bytes, size}; }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }
};

template <std::size_t N> consteval Cp1251Text<N> Cp1251(const char8_t (&utf8)[N])
{
    // The decoder reads chars; the terminating NUL is not text.
    char text[N]{};
    for (std::size_t i = 0; i < N; ++i) {
        text[i] = static_cast<char>(utf8[i]);
    }
    const std::string_view source(text, N - 1);

    Cp1251Text<N> out;
    std::size_t i = 0;
    while (i < source.size()) {
        char32_t cp = 0;
        const std::size_t length = DecodeUtf8(source, i, cp);
        const int byte = length == 0 ? -1 : CodePointToCp1251(cp);
        // A throw reached during constant evaluation is a compile error, which is what a
        // character without a byte should be.
        if (byte < 0) {
            throw "a character without a byte in a Windows-1251 literal";
        }
        out.bytes[out.size++] = static_cast<char>(byte);
        i += length;
    }
    return out;
}

} // namespace StrTool
