// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8 checked and mended.
#include "Utf8.h"

#include "StrTool/CodePage.h"

namespace Formats {

// Writes code points as UTF-8, mends text that is not UTF-8 and lowercases ASCII. ValidUtf8 copies
// what StrTool::DecodeUtf8 accepts and has AppendUtf8 write U+FFFD for the rest. No state is kept
// between calls.
void AppendUtf8(std::string& out, char32_t cp)
{
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+2014 comes here: cp >> 12 is 2 and gives E2, the middle six bits are 0 and give 80,
        // the low six are 0x14 and give 94.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string AsciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string ValidUtf8(std::string_view text, std::size_t& replaced)
{
    replaced = 0;
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // Runs of ASCII, the most of most sources, are copied whole.
        std::size_t ascii = i;
        while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80)
            ++ascii;
        out.append(text, i, ascii - i);
        i = ascii;
        if (i == text.size())
            break;
        char32_t cp = 0;
        const std::size_t length = StrTool::DecodeUtf8(text, i, cp);
        if (length == 0) {
            // Only one byte is passed over, so a broken sequence can count more than once: E2 82
            // before "a" gives two U+FFFD, replaced is 2 and "a" is kept. Each mark takes three
            // bytes, so out can outgrow its reserve.
            AppendUtf8(out, 0xFFFD);
            ++replaced;
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

} // namespace Formats
