// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Other spellings of a query that a reader may have meant: е written for ё and ё for е, a text
// typed on the Latin layout of the keyboard, and the distance of one spelling from another.
// Texts are lowercase Windows-1251; every routine is stateless and total.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace StrTool {

// Every spelling of text that writes ё for some of its е and е for some of its ё, those that
// change fewer letters first (and, among those, the earlier letters first), text itself not
// among them; at most limit of them. A text without е or ё has none.
std::vector<std::string> YoVariants(std::string_view text, std::size_t limit);

// е for every ё: two spellings that differ only there become equal.
std::string FoldYo(std::string_view text);

// True when text holds a Latin letter (A-Z, a-z).
bool HasLatinLetter(std::string_view text);

// The text as it would have come out with the Russian layout on: each Latin letter, and each of
// the keys ` [ ] ; ' , . and their shifted forms ~ { } : " < >, becomes the Cyrillic letter on
// the same key of the usual Russian keyboard (q й, w ц, ..., ` ё, [ х, ] ъ, ; ж, ' э, , б, . ю),
// a capital for a capital or a shifted key. Every other byte stays.
std::string FromLatinLayout(std::string_view text);

// The edit distance of a and b counting an inserted, a removed or a replaced byte, and two
// neighbouring bytes swapped, as one edit each (each byte takes part in at most one edit); when
// it is above limit, limit + 1. Work is proportional to the shorter text times (2 * limit + 1).
int EditDistance(std::string_view a, std::string_view b, int limit);

} // namespace StrTool
