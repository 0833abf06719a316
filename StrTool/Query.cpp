// SPDX-License-Identifier: GPL-3.0-or-later
// The canonical spacing of queries and phrase lines, and the count of their words.
#include "Query.h"

#include <algorithm>

namespace StrTool {

std::string NormalizeQuery(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool inSpaces = true; // leading spaces are dropped like the rest of a run
    for (char c : text) {
        if (c != ' ') {
            out.push_back(c);
            inSpaces = false;
        } else if (!inSpaces) {
            out.push_back(' ');
            inSpaces = true;
        }
    }
    // A run leaves at most one space in out, so one pop is enough.
    if (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

int CountWords(std::string_view text)
{
    // Exact for non-empty text already through NormalizeQuery.
    return static_cast<int>(std::count(text.begin(), text.end(), ' ')) + 1;
}

} // namespace StrTool
