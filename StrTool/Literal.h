#pragma once
// Windows-1251 text written in the source as UTF-8: Cp1251(u8"Статья: ") gives, at compile
// time, the bytes of that text in the dictionary's code page. Only ASCII, the Cyrillic letters
// А-я, Ё and ё, and the quotation marks « and » may appear; anything else fails to compile.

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
    Cp1251Text<N> out;
    std::size_t i = 0;
    const std::size_t end = N - 1; // the terminating NUL is not text
    // A throw reached during constant evaluation is a compile error, which is what an
    // unsupported character should be.
    while (i < end) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        char32_t cp = 0;
        if (b < 0x80) {
            cp = b;
            i += 1;
        } else if ((b & 0xE0) == 0xC0 && i + 1 < end) {
            cp = (char32_t(b & 0x1F) << 6) |
                 char32_t(static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
            i += 2;
        } else {
            throw "unsupported character in a Windows-1251 literal";
        }
        unsigned char byte = 0;
        if (cp < 0x80) {
            byte = static_cast<unsigned char>(cp);
        } else if (cp >= 0x0410 && cp <= 0x044F) {
            byte = static_cast<unsigned char>(cp - 0x0410 + 0xC0);
        } else if (cp == 0x0401) {
            byte = 0xA8;
        } else if (cp == 0x0451) {
            byte = 0xB8;
        } else if (cp == 0x00AB || cp == 0x00BB) {
            byte = static_cast<unsigned char>(cp); // « and » stand where Latin-1 has them
        } else {
            throw "unsupported character in a Windows-1251 literal";
        }
        out.bytes[out.size++] = static_cast<char>(byte);
    }
    return out;
}

} // namespace StrTool
