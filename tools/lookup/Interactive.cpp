// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal session over GNU readline's callback interface: the program waits for a key
// itself, so that Ctrl-C reaches it as a signal it handles between two keys.
#include "Interactive.h"

#include "History.h"

#include "StrTool/Text.h"
#include "tools/i18n/CommandLine.h"
#include "tools/i18n/Translation.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <readline/history.h>
#include <readline/readline.h>

namespace Lookup {

namespace {

volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t resized = 0;

extern "C" void OnInterrupt(int /*signal*/)
{
    interrupted = 1;
}

extern "C" void OnResize(int /*signal*/)
{
    resized = 1;
}

// The session's handlers for the time it runs, and the program's own again after it.
class SessionSignals
{
public:
    SessionSignals()
    {
        struct sigaction action
        {
        };
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: a signal ends the wait for a key, so that it is handled at once.
        action.sa_handler = OnInterrupt;
        ::sigaction(SIGINT, &action, &interrupt_);
        action.sa_handler = OnResize;
        ::sigaction(SIGWINCH, &action, &resize_);
        // A pager left early closes its end of the pipe: the write then fails, quietly.
        action.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &action, &pipe_);
    }
    ~SessionSignals()
    {
        ::sigaction(SIGINT, &interrupt_, nullptr);
        ::sigaction(SIGWINCH, &resize_, nullptr);
        ::sigaction(SIGPIPE, &pipe_, nullptr);
    }
    SessionSignals(const SessionSignals&) = delete;
    SessionSignals& operator=(const SessionSignals&) = delete;

private:
    struct sigaction interrupt_
    {
    };
    struct sigaction resize_
    {
    };
    struct sigaction pipe_
    {
    };
};

// What readline's callbacks, which take no context, work on: the one session there is.
struct Reading
{
    const SessionHooks* hooks = nullptr;
    bool done = false;
    bool ended = false;
    std::string line;
};
Reading reading;

// The whole line is one text to complete: a phrase holds spaces.
char noBreaks[] = "";

extern "C" void OnLine(char* text)
{
    reading.done = true;
    if (text == nullptr) {
        reading.ended = true;
    } else {
        reading.line = text;
        std::free(text); // NOLINT(cppcoreguidelines-no-malloc): readline's allocation
    }
    // The terminal is given back as it was while the line is answered (a pager may run).
    rl_callback_handler_remove();
}

char* Copy(const std::string& text)
{
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): readline frees what it is given
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text.c_str(), text.size() + 1);
    }
    return copy;
}

// The longest start that every item shares, ended at a character's boundary.
std::string SharedStart(const std::vector<std::string>& items)
{
    std::string shared = items.front();
    for (const std::string& item : items) {
        std::size_t n = 0;
        while (n < shared.size() && n < item.size() && shared[n] == item[n]) {
            ++n;
        }
        shared.resize(n);
    }
    std::size_t lead = shared.size();
    while (lead > 0 && (static_cast<unsigned char>(shared[lead - 1]) & 0xC0) == 0x80) {
        --lead;
    }
    if (lead > 0) {
        const auto first = static_cast<unsigned char>(shared[lead - 1]);
        const std::size_t length = first < 0x80 ? 1 : first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
        if (shared.size() - (lead - 1) < length) {
            shared.resize(lead - 1);
        }
    }
    return shared;
}

extern "C" char** OnComplete(const char* /*text*/, int /*start*/, int /*end*/)
{
    rl_attempted_completion_over = 1;
    rl_completion_append_character = '\0';
    const std::string before(rl_line_buffer, static_cast<std::size_t>(std::max(rl_point, 0)));
    std::vector<std::string> found;
    try {
        found = reading.hooks->complete(before);
    } catch (const std::exception&) {
        // A file that cannot be read completes nothing; Enter then says why.
        return nullptr;
    }
    if (found.empty()) {
        return nullptr;
    }
    std::string replacement = found.size() == 1 ? found.front() : SharedStart(found);
    // Completions of е and ё alike may share less than was typed: what was typed then stays.
    if (Texts::Characters(replacement) < Texts::Characters(StrTool::TrimLeft(before))) {
        replacement = before;
    }
    const std::size_t listed = found.size() == 1 ? 0 : found.size();
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): readline frees what it is given
    auto** matches = static_cast<char**>(std::malloc((listed + 2) * sizeof(char*)));
    if (matches == nullptr) {
        return nullptr;
    }
    matches[0] = Copy(replacement);
    for (std::size_t i = 0; i < listed; ++i) {
        matches[i + 1] = Copy(found[i]);
    }
    matches[listed + 1] = nullptr;
    return matches;
}

// Ctrl-C: the line typed is dropped and a new prompt shown.
void AbandonLine()
{
    rl_free_line_state();
    rl_callback_sigcleanup();
    rl_echo_signal_char(SIGINT);
    rl_crlf();
    rl_replace_line("", 0);
    rl_on_new_line();
    rl_redisplay();
}

void SetUpReadline()
{
    rl_readline_name = "taliver-lookup";
    // The session handles its signals; readline must not export LINES and COLUMNS, which would
    // keep a pager at the size the screen had when it started.
    rl_catch_signals = 0;
    rl_catch_sigwinch = 0;
    rl_change_environment = 0;
    rl_attempted_completion_function = OnComplete;
    rl_completer_word_break_characters = noBreaks;
    rl_sort_completion_matches = 0;
    using_history();
    stifle_history(static_cast<int>(kHistoryEntries));
}

bool IsLastEntry(const std::string& line)
{
    const HIST_ENTRY* last =
        history_length > 0 ? history_get(history_base + history_length - 1) : nullptr;
    return last != nullptr && line == last->line;
}

// Reads one line: true with it in reading.line, false at the end.
bool ReadLine(const std::string& prompt)
{
    reading.done = false;
    reading.ended = false;
    reading.line.clear();
    interrupted = 0;
    rl_callback_handler_install(prompt.c_str(), OnLine);
    while (!reading.done) {
        pollfd key{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&key, 1, -1);
        if (resized != 0) {
            resized = 0;
            rl_resize_terminal();
        }
        if (interrupted != 0) {
            interrupted = 0;
            AbandonLine();
            continue;
        }
        if (ready < 0 && errno != EINTR) {
            const int error = errno;
            rl_callback_handler_remove();
            throw std::system_error(error, std::generic_category(), Texts::Tr("standard input"));
        }
        if (ready > 0) {
            rl_callback_read_char();
        }
    }
    return !reading.ended;
}

} // namespace

void RunSession(const std::string& prompt, const History* history, bool keep,
                const SessionHooks& hooks)
{
    const SessionSignals signals;
    reading.hooks = &hooks;
    SetUpReadline();
    if (history != nullptr) {
        for (const std::string& entry : history->Load()) {
            add_history(entry.c_str());
        }
    }
    bool warned = false;
    while (ReadLine(prompt)) {
        const std::string& line = reading.line;
        if (!StrTool::TrimLeft(line).empty() && !IsLastEntry(line)) {
            add_history(line.c_str());
            if (keep && history != nullptr) {
                try {
                    history->Add(line);
                } catch (const std::system_error& failure) {
                    if (!warned) {
                        hooks.warn(Texts::Format(Texts::Tr("the history is not kept: %s"),
                                                 {failure.what()}));
                        warned = true;
                    }
                }
            }
        }
        hooks.answer(line);
    }
    reading.hooks = nullptr;
}

} // namespace Lookup
