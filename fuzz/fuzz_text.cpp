// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows-1251 text routines on arbitrary bytes: case folding, trimming and the conversions
// to and from UTF-8.
//
// Properties: a round trip through UTF-8 gives back every Windows-1251 string without byte 98
// exactly; ToUtf8 always gives well-formed UTF-8; FromUtf8 of any bytes is never longer than
// its input and never holds byte 98; case folding keeps the length and works byte by byte;
// trimming removes exactly the blanks at the ends.

#include "Check.h"

#include "StrTool/Text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Whether text is well-formed UTF-8 (shortest forms, no surrogates, at most U+10FFFF).
bool IsUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned char d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

void CheckCase(std::string_view text)
{
    const std::string lower = StrTool::AnsiLowerCase(text);
    const std::string upper = StrTool::AnsiUpperCase(text);
    FUZZ_CHECK(lower.size() == text.size() && upper.size() == text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        FUZZ_CHECK(lower[i] == StrTool::LowerChar(text[i]));
        FUZZ_CHECK(upper[i] == StrTool::UpperChar(text[i]));
    }
    FUZZ_CHECK_EQ_STR(StrTool::AnsiLowerCase(lower), lower);
    FUZZ_CHECK_EQ_STR(StrTool::AnsiUpperCase(upper), upper);
    FUZZ_CHECK_EQ_STR(StrTool::AnsiLowerCase(upper), lower);
}

void CheckTrim(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size() && IsBlank(text[begin]))
        ++begin;
    std::size_t end = text.size();
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    FUZZ_CHECK_EQ_STR(StrTool::TrimLeft(text), text.substr(begin));
    FUZZ_CHECK_EQ_STR(StrTool::Trim(text), text.substr(begin, end - begin));
}

void CheckConversions(std::string_view bytes)
{
    const std::string utf8 = StrTool::ToUtf8(bytes);
    FUZZ_CHECK(IsUtf8(utf8));
    FUZZ_CHECK(utf8.size() >= bytes.size() && utf8.size() <= 3 * bytes.size());

    std::string defined;
    for (char c : bytes)
        if (static_cast<unsigned char>(c) != 0x98)
            defined += c;
    FUZZ_CHECK_EQ_STR(StrTool::FromUtf8(StrTool::ToUtf8(defined)), defined);

    // The input taken as UTF-8, well-formed or not.
    const std::string back = StrTool::FromUtf8(bytes);
    FUZZ_CHECK(back.size() <= bytes.size());
    FUZZ_CHECK(back.find('\x98') == std::string::npos);
    FUZZ_CHECK_EQ_STR(StrTool::FromUtf8(StrTool::ToUtf8(back)), back);
    if (IsUtf8(bytes) && back.find('?') == std::string::npos)
        FUZZ_CHECK_EQ_STR(StrTool::ToUtf8(back), bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CheckCase(bytes);
    CheckTrim(bytes);
    CheckConversions(bytes);
    return 0;
}
