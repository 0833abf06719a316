// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An answer on the reader's terminal: shown as it is when it fits the screen, and through the
// reader's pager when it is longer. The answer is held until it is complete or has outgrown the
// screen, so that nothing of it reaches the terminal before that is known.

#include "Writer.h"

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace Lookup {

// The pager's command: $PAGER split into words (a word may be quoted with '' or "", and a
// backslash keeps the next character), else less -FRX. Empty, for no pager, when PAGER is set
// to nothing or to cat.
std::vector<std::string> PagerCommand();

// The width of the terminal on standard output in columns; 0 when it is none.
std::size_t ScreenColumns();

class ScreenWriter final : public Writer
{
public:
    // Answers go to terminal, or to pager (a command as PagerCommand gives it; none for never).
    // warn is told once when the pager cannot be started; the answers are then shown without it.
    ScreenWriter(Writer& terminal, std::vector<std::string> pager,
                 void (*warn)(const std::string&));
    ~ScreenWriter() override;
    ScreenWriter(const ScreenWriter&) = delete;
    ScreenWriter& operator=(const ScreenWriter&) = delete;

    // A new answer, measured against the screen as it is now.
    void Begin();
    void Write(std::string_view text) override;
    // The answer is complete: it is shown, or the pager is given its end and waited for.
    void End();

private:
    // Counts the screen's rows that text fills; true once the answer is taller than the screen
    // less the prompt's row.
    bool Outgrown(std::string_view text);
    bool StartPager();
    void ToPager(std::string_view text);
    void StopPager();

    Writer& terminal_;
    std::vector<std::string> pager_;
    void (*warn_)(const std::string&);
    bool pagerFailed_ = false;

    std::string held_;
    std::size_t screenRows_ = 0;
    std::size_t screenColumns_ = 0;
    std::size_t rows_ = 0;
    std::size_t column_ = 0;
    bool inEscape_ = false;
    bool direct_ = false; // written to the terminal as it comes: the pager could not start

    pid_t pagerProcess_ = -1;
    int pagerInput_ = -1;
    bool pagerGone_ = false; // the reader left the pager before the end of the answer
};

} // namespace Lookup
