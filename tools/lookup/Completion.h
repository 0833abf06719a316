// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What Tab offers in the terminal session: the headwords, or once the text holds a space the
// phrases, that begin with the text typed, е and ё alike, in the window's order.

#include "StrTool/Dictionary.h"
#include "StrTool/TextOrder.h"

#include <string>
#include <string_view>
#include <vector>

namespace Lookup {

// The completions of typed (UTF-8, as it stands before the cursor), lowercased as the word list
// shows them, each once, in UTF-8. Letter case, blanks before it and runs of blanks inside it do
// not count; е and ё are alike wherever they stand. Nothing for a text that cannot be looked up,
// or whose first letter has no file. order sorts the completions when they come from two lists
// (a text that begins with е or ё).
std::vector<std::string> Completions(std::string_view typed, StrTool::Dictionary& dictionary,
                                     const StrTool::TextOrder& order);

} // namespace Lookup
