// SPDX-License-Identifier: GPL-3.0-or-later
// Compiled by the literal_rejects_* tests, never linked: each REJECTED_CASE is a Windows-1251
// literal that must fail to compile, and the test passes on the literal's own message.
#include "StrTool/Literal.h"

#if REJECTED_CASE == 1
constexpr auto kText = StrTool::Cp1251(u8"日");
#elif REJECTED_CASE == 2
constexpr auto kText = StrTool::Cp1251(u8"ёж😀");
#elif REJECTED_CASE == 3
// U+FFFD stands for the undefined byte 98 but is not that byte.
constexpr auto kText = StrTool::Cp1251(u8"\uFFFD");
#elif REJECTED_CASE == 4
// A stress mark over a letter.
constexpr auto kText = StrTool::Cp1251(u8"за\u0301мок");
#elif REJECTED_CASE == 5
// A sequence cut short at the end of the text.
constexpr auto kText = StrTool::Cp1251(u8"ab\xD0");
#elif REJECTED_CASE == 6
// The C1 control U+0098 is not byte 98.
constexpr auto kText = StrTool::Cp1251(u8"\u0098");
#endif

int main()
{
    return static_cast<int>(kText.size);
}
