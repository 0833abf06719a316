// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What taliver-lookup writes: each answer as text for a reader (the window's pane, then what the
// terminal adds) or as one JSON object on one line. Texts leave as UTF-8.

#include "StrTool/Answer.h"
#include "StrTool/FullText.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Lookup {

// A query is echoed with at most this many characters, and "…" after a longer one.
inline constexpr std::size_t kEchoCharacters = 200;
// The suggestions an answer names when no limit is given: in text, and in JSON.
inline constexpr std::size_t kTextSuggestions = 20;
inline constexpr std::size_t kJsonSuggestions = 100;

struct Style
{
    bool color = false;
    std::optional<std::size_t> limit; // --limit, when given
};

// The echo of a query (UTF-8, possibly malformed), safe for a terminal: cut after
// kEchoCharacters characters, a malformed byte and a control character shown as U+FFFD.
std::string Echo(std::string_view utf8, bool& cut);

std::string AnswerText(const StrTool::Answer& answer, const Style& style);
nlohmann::json AnswerJson(const StrTool::Answer& answer, const Style& style);

// A query that cannot be looked up (utf8 as it was given), and why.
std::string UnreadableText(std::string_view utf8, const StrTool::TerminalQuery& query,
                           const Style& style);
nlohmann::json UnreadableJson(std::string_view utf8, const StrTool::TerminalQuery& query);
// The reason, in Russian.
std::string ProblemText(const StrTool::TerminalQuery& query);

// A query whose data file could not be read (the failure is reported on standard error).
nlohmann::json FailedJson(std::string_view utf8, const std::string& message);

std::string ListText(const StrTool::WordList& list, const Style& style);
nlohmann::json ListJson(std::string_view utf8, const StrTool::WordList& list, const Style& style);

std::string SearchText(const StrTool::TextSearch& search, const Style& style);
nlohmann::json SearchJson(std::string_view utf8, const StrTool::TextSearch& search);

} // namespace Lookup
