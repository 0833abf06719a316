// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The session on a terminal: a prompt with GNU readline's line editing, the history of earlier
// sessions under Up and Down, Tab completion, Ctrl-C abandoning the line and Ctrl-D ending the
// session.

#include <functional>
#include <string>
#include <vector>

namespace Lookup {

class History;

struct SessionHooks
{
    // Answers one line as it was typed.
    std::function<void(const std::string&)> answer;
    // The completions of the text before the cursor, in the order to offer them.
    std::function<std::vector<std::string>(const std::string&)> complete;
    // Called once with the reason when the history cannot be written.
    std::function<void(const std::string&)> warn;
};

// Reads lines from the terminal until Ctrl-D (or the end of the input) and answers each. The
// entries of history (when there is one) are recalled, and each line typed is added to it
// when keep is set.
void RunSession(const std::string& prompt, const History* history, bool keep,
                const SessionHooks& hooks);

} // namespace Lookup
