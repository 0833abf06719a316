// SPDX-License-Identifier: GPL-3.0-or-later
// The line loader on arbitrary file bytes.
//
// Properties: no line holds CR, LF or NUL; the lines are exactly the text up to its first NUL
// cut at every CR LF, lone CR and lone LF, with a final line end adding no empty line; a file's
// lines held in one buffer are the same lines.

#include "Check.h"

#include "StrTool/FileLines.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// The expected lines, from the text with every line end written as one LF.
StrTool::Lines ExpectedLines(std::string_view bytes)
{
    const std::string_view text = bytes.substr(0, bytes.find('\0'));
    std::string unified;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            unified += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            unified += text[i];
        }
    }
    StrTool::Lines lines;
    if (unified.empty())
        return lines;
    if (unified.back() == '\n')
        unified.pop_back();
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = unified.find('\n', start);
        lines.emplace_back(unified.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const StrTool::Lines lines = StrTool::SplitLines(bytes);

    for (const std::string& line : lines)
        FUZZ_CHECK(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);

    const StrTool::Lines expected = ExpectedLines(bytes);
    FUZZ_CHECK(lines.size() == expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        FUZZ_CHECK_EQ_STR(lines[i], expected[i]);

    const StrTool::FileLines held = StrTool::FileLines::OfBytes(std::string(bytes));
    FUZZ_CHECK(held == expected);

    // Split as a file is while it is read, in pieces of a size the input chooses.
    const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 13;
    FUZZ_CHECK(StrTool::FileLines::OfPieces(bytes, piece) == expected);
    FUZZ_CHECK(StrTool::FileLines::OfPieces(bytes, 1) == expected);
    return 0;
}
