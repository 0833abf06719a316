#pragma once
// Test data is written in UTF-8 in the source and turned into the dictionary's Windows-1251
// bytes here.

#include "StrTool/Text.h"

#include <concepts>
#include <ostream>
#include <string>
#include <string_view>

inline std::string Cp(std::string_view utf8)
{
    return StrTool::FromUtf8(utf8);
}

// Table rows print as their name, so that test names and failures stay readable.
template <class Row>
requires requires(const Row& row)
{
    {
        row.name
        } -> std::convertible_to<const char*>;
}
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}
