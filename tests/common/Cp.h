// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Test data is written in UTF-8 in the source and turned into the dictionary's Windows-1251
// bytes here.

#include "StrTool/FileLines.h"
#include "StrTool/Text.h"

#include <initializer_list>
#include <string>
#include <string_view>

inline std::string Cp(std::string_view utf8)
{
    return StrTool::FromUtf8(utf8);
}

// Each line of a list in UTF-8 as Windows-1251 bytes, in the list's order. A braced list of
// literals is taken as it stands.
template <class Utf8Lines = std::initializer_list<std::string_view>>
StrTool::Lines CpLines(const Utf8Lines& utf8Lines)
{
    StrTool::Lines lines;
    for (const auto& line : utf8Lines) {
        lines.push_back(Cp(line));
    }
    return lines;
}
