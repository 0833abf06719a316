// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Canonical spacing of queries and phrase lines.

#include <string>
#include <string_view>

namespace StrTool {

// No leading or trailing space, and every run of spaces becomes one space. Only the space
// (32) counts: tabs, non-breaking spaces, CR and LF are ordinary characters. Case is kept.
// "" and a text of spaces only give "". Idempotent.
std::string NormalizeQuery(std::string_view text);

// The number of spaces (32) in text plus 1: "" gives 1, "a " gives 2, "a  b" gives 3.
int CountWords(std::string_view text);

} // namespace StrTool
