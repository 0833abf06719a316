// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What taliver-lookup writes: each answer as text for a reader (the window's pane, then what the
// terminal adds) or as one JSON object on one line, written as it is found, a piece at a time,
// so that an answer of any number of entries is never held whole. Texts leave as UTF-8.

#include "StrTool/Answer.h"
#include "StrTool/FullText.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <memory>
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

// Where the pieces of the answers go: kept, and written once enough is kept that a write pays,
// and at the end of each answer.
class Out
{
public:
    explicit Out(std::function<void(std::string_view)> write) : write_(std::move(write)) {}
    // The text kept so far, to append to.
    std::string& Text() { return text_; }
    // Writes what is kept when it is large enough.
    void Spill()
    {
        if (text_.size() >= kSpill) {
            Flush();
        }
    }
    void Flush();

private:
    static constexpr std::size_t kSpill = std::size_t{64} * 1024;
    std::function<void(std::string_view)> write_;
    std::string text_;
};

// An answer written onto out as it is given: as text, or as one JSON object on one line.
// Failed ends an answer that a data file which cannot be read stopped: in JSON with the status
// "error" and message, in a line of its own when none of the answer was written yet (query is
// the query as given).
class AnswerOutput : public StrTool::AnswerSink
{
public:
    virtual void Failed(std::string_view query, const std::string& message) = 0;
};
std::unique_ptr<AnswerOutput> TextAnswer(const Style& style, Out& out);
std::unique_ptr<AnswerOutput> JsonAnswer(const Style& style, Out& out);

// A query that cannot be looked up (utf8 as it was given), and why.
std::string UnreadableText(std::string_view utf8, const StrTool::TerminalQuery& query,
                           const Style& style);
nlohmann::json UnreadableJson(std::string_view utf8, const StrTool::TerminalQuery& query);
// The reason, in Russian.
std::string ProblemText(const StrTool::TerminalQuery& query);

// The answer to a query (utf8 as given) that was not looked up, or whose data file could not
// be read: status ("cannot_look_up", "error") and message, with no matches and no suggestions.
nlohmann::json NoAnswerJson(std::string_view utf8, const char* status, const std::string& message);

// Appends object onto out as one line of JSON.
void WriteJsonLine(const nlohmann::json& object, Out& out);

// A word list (utf8 the text as given), written item by item.
void ListText(const StrTool::WordListItems& list, const Style& style, Out& out);
void ListJson(std::string_view utf8, const StrTool::WordListItems& list, const Style& style,
              Out& out);

std::string SearchText(const StrTool::TextSearch& search, const Style& style);
nlohmann::json SearchJson(std::string_view utf8, const StrTool::TextSearch& search);

} // namespace Lookup
