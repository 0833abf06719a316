// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal's answers measured against the screen, and the reader's pager.
#include "Pager.h"

#include "StrTool/CodePage.h"
#include "tools/i18n/Translation.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cwchar>

// An answer is collected in held_ while its screen rows are counted, and the piece that makes it
// too tall sends everything so far to a pager started on a pipe, with later pieces following
// directly. An answer that stays short goes to the terminal in one write from End. Begin comes
// before the first Write of an answer and End after the last. When the reader quits the pager
// early the rest is dropped, and when the pager cannot start the terminal gets the answer instead.
extern char** environ; // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace Lookup {

namespace {

std::string Joined(const std::vector<std::string>& words)
{
    std::string out;
    for (const std::string& word : words) {
        out += (out.empty() ? "" : " ") + word;
    }
    return out;
}

// The environment of the pager: the program's own, with LESS=FRX when LESS is unset, so that
// less given as $PAGER without options also leaves a short answer on the screen and shows its
// colours; and with LESSCHARSET=utf-8 when neither it nor LESSCHARDEF is set, since the answer
// is UTF-8 whatever the locale says (less shows the bytes of a locale it does not know as codes).
std::vector<std::string> PagerEnvironment()
{
    std::vector<std::string> out;
    bool less = false;
    bool charset = false;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        out.emplace_back(*entry);
        less = less || out.back().starts_with("LESS=");
        charset = charset || out.back().starts_with("LESSCHARSET=") ||
                  out.back().starts_with("LESSCHARDEF=");
    }
    if (!less) {
        out.emplace_back("LESS=FRX");
    }
    if (!charset) {
        out.emplace_back("LESSCHARSET=utf-8");
    }
    return out;
}

// The pointers lead into texts, so texts must outlive the result and stay unchanged while it is
// used. The closing null is the end mark that argv and envp need.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        out.push_back(text.data());
    }
    out.push_back(nullptr);
    return out;
}

} // namespace

std::vector<std::string> PagerCommand()
{
    const char* pager = std::getenv("PAGER"); // NOLINT(concurrency-mt-unsafe): one thread
    if (pager == nullptr) {
        return {"less", "-FRX"};
    }
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    // Quotes and backslashes join onto the word being read: a"b c"d gives the one word ab cd.
    // Inside quotes a backslash is an ordinary character, and a quote left open runs to the end of
    // the text.
    for (const char* c = pager; *c != '\0'; ++c) {
        if (quote != 0) {
            if (*c == quote) {
                quote = 0;
            } else {
                word += *c;
            }
        } else if (*c == '\'' || *c == '"') {
            quote = *c;
            // Set by the quote itself, so that '' yields an empty word instead of none.
            inWord = true;
        } else if (*c == '\\' && c[1] != '\0') {
            word += *++c;
            inWord = true;
        } else if (*c == ' ' || *c == '\t' || *c == '\n') {
            if (inWord) {
                words.push_back(std::move(word));
                word.clear();
            }
            inWord = false;
        } else {
            word += *c;
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(std::move(word));
    }
    // Only a bare cat counts as no pager; cat with an option stays a command and is started.
    if (words.size() == 1 && words[0] == "cat") {
        words.clear();
    }
    return words;
}

std::size_t ScreenColumns()
{
    winsize size{};
    return ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

ScreenWriter::ScreenWriter(Writer& terminal, std::vector<std::string> pager,
                           void (*warn)(const std::string&))
    : terminal_(terminal), pager_(std::move(pager)), warn_(warn)
{
}

// When an exception ends an answer before End, the pager still gets its end of input and is waited
// for. Text still in held_ is not written.
ScreenWriter::~ScreenWriter()
{
    StopPager();
}

// The size is asked for anew with each answer, so a resized window counts from the next one.
// pagerFailed_ is not reset: after one failed start no later answer tries the pager again.
void ScreenWriter::Begin()
{
    held_.clear();
    rows_ = 0;
    column_ = 0;
    inEscape_ = false;
    direct_ = false;
    pagerGone_ = false;
    winsize size{};
    const bool known = ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0;
    screenRows_ = known ? size.ws_row : 0;
    screenColumns_ = known ? size.ws_col : 0;
}

// Takes only the new piece: rows_, column_ and inEscape_ carry the count over from the pieces
// before, so a colour sequence may be split between two of them.
bool ScreenWriter::Outgrown(std::string_view text)
{
    // An unknown size never counts as outgrown, so the answer is held until End. The test for
    // fewer than 2 rows also keeps screenRows_ - 1 below from wrapping around at 0.
    if (screenRows_ < 2 || screenColumns_ == 0) {
        return false;
    }
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (inEscape_) {
            // A colour: ESC [ parameters, ended by a byte from @ to ~.
            inEscape_ = !(byte >= 0x40 && byte <= 0x7E && byte != '[');
            ++i;
            continue;
        }
        if (byte == 0x1B) {
            inEscape_ = true;
            ++i;
            continue;
        }
        if (byte == '\n') {
            ++rows_;
            column_ = 0;
            ++i;
            continue;
        }
        char32_t cp = 0;
        // A malformed byte counts as one column and advances by one, so the loop always moves on.
        // Control characters and combining marks have no positive width and leave the column
        // alone.
        const std::size_t length = StrTool::DecodeUtf8(text, i, cp);
        i += length == 0 ? 1 : length;
        const int width = length == 0 ? 1 : ::wcwidth(static_cast<wchar_t>(cp));
        if (width > 0) {
            // The wrap is counted only when a character no longer fits: 80 narrow characters and a
            // newline on 80 columns make one row, not two. A character two columns wide at column
            // 79 moves to the next row whole.
            if (column_ + static_cast<std::size_t>(width) > screenColumns_) {
                ++rows_;
                column_ = 0;
            }
            column_ += static_cast<std::size_t>(width);
        }
    }
    // A begun row counts as well. On a screen of 24 rows, 23 rows still fit and the 24th brings in
    // the pager.
    return rows_ + (column_ > 0 ? 1 : 0) > screenRows_ - 1;
}

void ScreenWriter::Write(std::string_view text)
{
    if (pagerInput_ >= 0) {
        ToPager(text);
        return;
    }
    // Once the reader has left the pager, the remaining pieces are swallowed here until the next
    // Begin.
    if (direct_ || pagerGone_) {
        if (!pagerGone_) {
            terminal_.Write(text);
        }
        return;
    }
    held_.append(text);
    if (!pager_.empty() && !pagerFailed_ && Outgrown(text)) {
        if (StartPager()) {
            // The pager has seen nothing yet, so it gets all that was held, this piece included.
            ToPager(held_);
        } else {
            direct_ = true;
            terminal_.Write(held_);
        }
        held_.clear();
    }
}

void ScreenWriter::End()
{
    // After an early exit the pipe is already closed but the process still has to be reaped, hence
    // the test of both.
    if (pagerInput_ >= 0 || pagerProcess_ > 0) {
        StopPager();
    } else if (!held_.empty()) {
        terminal_.Write(held_);
    }
    held_.clear();
}

bool ScreenWriter::StartPager()
{
    int pipe[2];
    // Close-on-exec keeps the pager from inheriting the write end, which would stop it from ever
    // seeing the end of its input; the copy made onto its standard input does not carry the flag.
    // The program closes its own read end after the spawn, so that writes fail once the pager is
    // gone.
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        pagerFailed_ = true;
        warn_(Texts::Format(Texts::Tr("the pager %s could not be started: %s"),
                            {Joined(pager_), Texts::Reason(errno)}));
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipe[0], STDIN_FILENO);
    ::posix_spawnattr_init(&attributes);
    // The pager starts with the signals as a program expects them, not as the session has them.
    sigset_t defaults;
    sigset_t none;
    sigemptyset(&defaults);
    sigemptyset(&none);
    for (const int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGWINCH}) {
        sigaddset(&defaults, signal);
    }
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // Local copies, because argv and envp need writable strings that live until the spawn returns.
    std::vector<std::string> words = pager_;
    std::vector<std::string> environment = PagerEnvironment();
    const std::vector<char*> argv = Pointers(words);
    const std::vector<char*> envp = Pointers(environment);
    pid_t process = -1;
    // posix_spawnp returns its error number instead of setting errno, and looks the command up in
    // PATH. argv[0] is a real word, since Write starts no pager for an empty command.
    const int error =
        ::posix_spawnp(&process, argv[0], &actions, &attributes, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(pipe[0]);
    if (error != 0) {
        ::close(pipe[1]);
        pagerFailed_ = true;
        warn_(Texts::Format(Texts::Tr("the pager %s could not be started: %s"),
                            {Joined(pager_), Texts::Reason(error)}));
        return false;
    }
    pagerProcess_ = process;
    pagerInput_ = pipe[1];
    return true;
}

void ScreenWriter::ToPager(std::string_view text)
{
    while (!text.empty() && pagerInput_ >= 0) {
        // A pipe may take only part of the text, so the loop goes on with the remainder. A closed
        // pipe shows up here as an error only while SIGPIPE is ignored or blocked; its default
        // action would end the program.
        const ssize_t n = ::write(pagerInput_, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // The reader has left the pager: the rest of the answer is not wanted.
            pagerGone_ = true;
            ::close(pagerInput_);
            pagerInput_ = -1;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The pipe is closed before the wait: a pager still reading for more input would otherwise never
// finish, and neither would the wait. Both members go back to -1, so a second call, as from the
// destructor after End, does nothing.
void ScreenWriter::StopPager()
{
    if (pagerInput_ >= 0) {
        ::close(pagerInput_);
        pagerInput_ = -1;
    }
    if (pagerProcess_ > 0) {
        int status = 0;
        while (::waitpid(pagerProcess_, &status, 0) < 0 && errno == EINTR) {
        }
        pagerProcess_ = -1;
    }
}

} // namespace Lookup
