// SPDX-License-Identifier: GPL-3.0-or-later
// taliver-lookup: the dictionary in the terminal. Each query is answered as the window answers it
// on Enter, and then, when that finds nothing, by the spellings a reader may have meant. The
// program parses its options, asks the core and prints, in one function per mode: a list, a
// search, completions, the queries given, standard input, and the session on a terminal. The
// engine is StrTool's.
#include "Completion.h"
#include "History.h"
#include "Interactive.h"
#include "Output.h"
#include "Pager.h"
#include "Plugins.h"
#include "Writer.h"

#include "StrTool/Answer.h"
#include "StrTool/Dictionary.h"
#include "StrTool/Engine.h"
#include "StrTool/FullText.h"
#include "StrTool/IrregularForms.h"
#include "StrTool/Text.h"
#include "tools/i18n/CommandLine.h"
#include "tools/i18n/Translation.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#ifndef TALIVER_VERSION
#define TALIVER_VERSION "0"
#endif
#ifndef TALIVER_DATA_DIR
#define TALIVER_DATA_DIR "../share/taliver/dat"
#endif

namespace {

namespace fs = std::filesystem;
using Texts::Described;
using Texts::Format;
using Texts::Tr;

// Exit statuses.
constexpr int kAllFound = 0;
constexpr int kSomeNotFound = 1;
constexpr int kTrouble = 2; // a usage or data error, or an answer that could not be written

constexpr const char* kDefaultHunspellDir = "/usr/share/hunspell";
// A line of standard input longer than this is not read into memory: it is answered as a query
// that cannot be looked up, echoed by its start.
constexpr std::size_t kLongestLine = std::size_t{4} * 1024 * 1024;
// The start of such a line that is kept for its echo: more bytes than the echo's characters can
// take.
constexpr std::size_t kLongLineHead = (Lookup::kEchoCharacters + 1) * 4;

// Goes to standard error, so that standard output holds answers alone and a reader of --json can
// parse each line of it. LazyForms also gets this function as its warn callback, so its signature
// must keep matching that pointer type.
void Warn(const std::string& text)
{
    std::fprintf(stderr, "taliver-lookup: %s\n", text.c_str());
}

// A usage error: the problem, and where the options are described.
int UsageError(const std::string& text)
{
    Warn(text);
    std::fprintf(stderr, "%s\n",
                 Format(Tr("Try '%s --help' for the options."), {"taliver-lookup"}).c_str());
    return kTrouble;
}

// The link names the running binary itself, whatever argv[0] or PATH says, so the plugin and data
// directories can be found relative to it. When the link cannot be read, they are sought relative
// to the current directory.
std::string ProgramDir()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

// The data directory: the one given, ./dat when there is one, else the reader's own dictionary
// (${XDG_DATA_HOME:-~/.local/share}/taliver/dat, where taliver-dat import writes by default),
// else the dictionary installed with the program. "" when none is found, and tried then names
// the places after ./dat.
std::string DataDir(const std::string& given, const std::string& programDir, std::string& tried)
{
    if (!given.empty()) {
        return given;
    }
    std::error_code ec;
    if (fs::is_directory("dat", ec)) {
        return "dat";
    }
    fs::path own;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (dataHome != nullptr && dataHome[0] == '/') {
        own = fs::path(dataHome) / "taliver" / "dat";
    } else if (home != nullptr && home[0] != '\0') {
        own = fs::path(home) / ".local" / "share" / "taliver" / "dat";
    }
    if (!own.empty() && fs::is_directory(own, ec)) {
        return own.string();
    }
    const fs::path installed = (fs::path(programDir) / TALIVER_DATA_DIR).lexically_normal();
    if (fs::is_directory(installed, ec)) {
        return installed.string();
    }
    tried = (own.empty() ? "" : own.string() + " nor ") + installed.string();
    return {};
}

// An explicit "always" or "never" is decided before the environment is read. For "auto", an empty
// NO_COLOR counts as unset, and so does not turn colour off; an unset TERM does not either, but
// TERM=dumb does.
bool UseColor(const std::string& when)
{
    if (when == "always") {
        return true;
    }
    if (when == "never") {
        return false;
    }
    const char* noColor = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    return ::isatty(STDOUT_FILENO) == 1 && (noColor == nullptr || noColor[0] == '\0') &&
           (term == nullptr || std::strcmp(term, "dumb") != 0);
}

// Standard input, line by line, as soon as each line is there: a program at the other end of a
// pipe gets each answer before it writes the next query.
class InputLines
{
public:
    // The next line without its line end (LF, or CR LF); false at the end of the input, or once
    // it cannot be read (Error then says why). tooLong is set for a line beyond kLongestLine, of
    // which only the first kLongLineHead bytes are then kept.
    bool Next(std::string& line, bool& tooLong)
    {
        line.clear();
        tooLong = false;
        for (;;) {
            const std::size_t lf = buffer_.find('\n', used_);
            if (lf != std::string::npos) {
                Take(line, tooLong, lf);
                used_ = lf + 1;
                if (!tooLong && !line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                return true;
            }
            Take(line, tooLong, buffer_.size());
            buffer_.clear();
            used_ = 0;
            if (ended_) {
                return !line.empty() || tooLong;
            }
            char chunk[65536];
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                error_ = n < 0 ? errno : 0;
                ended_ = true;
                if (!tooLong && !line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                continue;
            }
            buffer_.assign(chunk, static_cast<std::size_t>(n));
        }
    }

    // The system's error number when standard input could not be read, else 0.
    int Error() const { return error_; }
    // Whether a whole line has been read and waits: the answers so far may wait with it.
    bool LineWaiting() const { return buffer_.find('\n', used_) != std::string::npos; }

private:
    void Take(std::string& line, bool& tooLong, std::size_t end)
    {
        if (tooLong) {
            return;
        }
        if (line.size() + (end - used_) > kLongestLine) {
            tooLong = true;
            if (line.size() < kLongLineHead) {
                line.append(buffer_, used_, std::min(end - used_, kLongLineHead - line.size()));
            }
            line.resize(std::min(line.size(), kLongLineHead));
            return;
        }
        line.append(buffer_, used_, end - used_);
    }

    std::string buffer_;
    std::size_t used_ = 0;
    bool ended_ = false;
    int error_ = 0;
};

struct Session
{
    StrTool::Dictionary& dictionary;
    StrTool::WordForms* forms;
    Lookup::Style style;
    bool json = false;
    int status = kAllFound;
    // Where the answers go: standard output, or in the session the screen and its pager. Every
    // piece of an answer goes through writer, so that each is checked; out keeps the pieces
    // until they are worth a write, and is flushed when an answer is done and no other waits.
    Lookup::Writer* writer = nullptr;
    Lookup::Out out{[this](std::string_view text) { writer->Write(text); }};

    // Keeps the worst result, which works because the statuses grow with severity. Found, not
    // found, found gives 0, 1, 1: a later success does not hide an earlier miss.
    void Note(int result) { status = std::max(status, result); }

    void Write(std::string_view text) { out.Text() += text; }

    void WriteJson(const nlohmann::json& object) { Lookup::WriteJsonLine(object, out); }

    void Answer(const std::string& utf8)
    {
        const StrTool::TerminalQuery query = StrTool::FromTerminalText(utf8);
        if (query.problem != StrTool::TerminalQuery::Problem::None) {
            Note(kSomeNotFound);
            if (json) {
                WriteJson(Lookup::UnreadableJson(utf8, query));
            } else {
                Write(Lookup::UnreadableText(utf8, query, style));
            }
            return;
        }
        // The answer is written as it is found, and what is left of it once it is complete.
        const std::unique_ptr<Lookup::AnswerOutput> output =
            json ? Lookup::JsonAnswer(style, out) : Lookup::TextAnswer(style, out);
        try {
            const auto found = StrTool::Respond(query.text, dictionary, forms, *output);
            Note(found == StrTool::Answer::Status::Found ? kAllFound : kSomeNotFound);
        } catch (const StrTool::FileError& failure) {
            const std::string message = failure.path() + ": " + Texts::Reason(failure.code());
            Warn(message);
            Note(kTrouble);
            output->Failed(utf8, message);
        }
    }

    // A line beyond kLongestLine, of which head is the start.
    void TooLong(const std::string& head)
    {
        Note(kSomeNotFound);
        const std::string text =
            "запрос длиннее " + std::to_string(kLongestLine / 1024 / 1024) + " МиБ";
        if (json) {
            nlohmann::json j =
                Lookup::NoAnswerJson(head, "cannot_look_up", "Этот запрос нельзя найти: " + text);
            j["query_cut"] = true;
            WriteJson(j);
        } else {
            bool cut = false;
            const std::string echo = Lookup::Echo(head, cut);
            Write("Запрос: " + echo + (cut ? "" : "…") + "\nЭтот запрос нельзя найти: " + text +
                  "\n\n");
        }
    }
};

struct Options
{
    std::vector<std::string> queries;
    std::string data;
    std::optional<std::string> list;
    std::optional<std::string> search;
    std::optional<std::string> complete;
    std::optional<std::size_t> limit;
    bool json = false;
    std::string color = "auto";
    std::string hunspell;
    bool noCache = false;
    bool noHistory = false;
};

std::string DefaultHunspellDir()
{
    const char* env = std::getenv("TALIVER_HUNSPELL_DIR"); // NOLINT(concurrency-mt-unsafe)
    return env != nullptr && env[0] != '\0' ? env : kDefaultHunspellDir;
}

std::string HunspellNote(const std::string& dir, bool found)
{
    if (found) {
        return Format(Tr("Word forms: the Hunspell dictionary in %s."), {dir});
    }
    return Format(Tr("Word forms: no Hunspell dictionary of Russian in %s, so that only the "
                     "irregular forms of the program's own table are found. Install it with "
                     "`sudo apt-get install hunspell-ru`, or name a directory that holds "
                     "ru_RU.aff and ru_RU.dic with --hunspell-dir DIR or TALIVER_HUNSPELL_DIR."),
                  {dir});
}

// A directory given as --data=~/dat, where the shell leaves the ~ as it is: ~ at its start
// stands for the home directory, as it would in a word of its own.
std::string HomeExpanded(const std::string& path)
{
    const char* home = std::getenv("HOME"); // NOLINT(concurrency-mt-unsafe): one thread
    if (home == nullptr || home[0] == '\0' || !(path == "~" || path.starts_with("~/"))) {
        return path;
    }
    return home + path.substr(1);
}

// --limit N: a whole number from 1 to 2^40.
std::optional<std::size_t> Limit(const std::string& text)
{
    if (text.empty() || text.size() > 13 || text.find_first_not_of("0123456789") != text.npos) {
        return std::nullopt;
    }
    const std::size_t value = std::stoull(text);
    if (value < 1 || value > (std::size_t{1} << 40)) {
        return std::nullopt;
    }
    return value;
}

// The options whose texts are checked once parsing is done, as they were given.
struct Given
{
    std::string list;
    std::string search;
    std::string complete;
    std::string limit;
    CLI::Option* listOption = nullptr;
    CLI::Option* searchOption = nullptr;
    CLI::Option* completeOption = nullptr;
    CLI::Option* limitOption = nullptr;
};

void DeclareOptions(CLI::App& app, Options& options, Given& given)
{
    app.add_option("QUERY", options.queries,
                   Described(Tr("a word or a phrase to look up; each argument is one query"),
                             "taliver-lookup дом 'белый медведь'"))
        ->type_name(Tr("QUERY"));
    app.add_option("--data", options.data,
                   Described(Tr("the dictionary's data directory (the dat directory); by "
                                "default ./dat, else the dictionary installed with the program"),
                             "taliver-lookup --data ~/словарь/dat дом"))
        ->type_name(Tr("DIR"))
        ->take_last();
    given.listOption =
        app.add_option("--list", given.list,
                       Described(Tr("print the word list the window shows for TEXT typed into "
                                    "its field, in its order"),
                                 "taliver-lookup --list по --limit 10"))
            ->type_name(Tr("TEXT"))
            ->take_last();
    given.searchOption =
        app.add_option("--search", given.search,
                       Described(Tr("print the entries whose senses hold every word of WORDS, "
                                    "in any of its forms, best first"),
                                 "taliver-lookup --search 'дерево кора'"))
            ->type_name(Tr("WORDS"))
            ->take_last();
    given.completeOption =
        app.add_option("--complete", given.complete,
                       Described(Tr("print what Tab completes TEXT to in the session: the "
                                    "headwords, or for a text with a space the phrases, that "
                                    "begin with it, е and ё alike"),
                                 "taliver-lookup --complete 'белый м'"))
            ->type_name(Tr("TEXT"))
            ->take_last();
    given.limitOption =
        app.add_option("--limit", given.limit,
                       Described(Tr("show at most N items of a list, hits of a search (20 by "
                                    "default) or suggestions of an answer"),
                                 "taliver-lookup --search кора --limit 5"))
            ->type_name("N")
            ->take_last();
    app.add_flag("--json", options.json,
                 Described(Tr("write each answer as one JSON object on one line"),
                           "echo кошек | taliver-lookup --json"));
    app.add_option("--color", options.color,
                   Described(Tr("colour the answers: auto (on a terminal, unless NO_COLOR is "
                                "set), always or never"),
                             "taliver-lookup --color=always дом | less -R"))
        ->type_name(Tr("WHEN"))
        ->take_last();
    app.add_option("--hunspell-dir", options.hunspell,
                   Described(Tr("where the Hunspell dictionary of Russian is (ru_RU.aff, "
                                "ru_RU.dic); by default $TALIVER_HUNSPELL_DIR, else "
                                "/usr/share/hunspell"),
                             "taliver-lookup --hunspell-dir ~/hunspell домами"))
        ->type_name(Tr("DIR"))
        ->take_last();
    app.add_flag("--no-cache", options.noCache,
                 Described(Tr("keep the indexes of the data files in memory only, not in "
                              "~/.cache/taliver"),
                           "taliver-lookup --no-cache дом"));
    app.add_flag("--no-history", options.noHistory,
                 Described(Tr("in the session on a terminal, add none of the queries typed to "
                              "the history"),
                           "taliver-lookup --no-history"));
    app.set_version_flag("--version", std::string("taliver-lookup ") + TALIVER_VERSION,
                         Described(Tr("print the version and exit"), "taliver-lookup --version"));
}

// What --help says after the options: the session, the exit statuses, the word forms.
std::string Footer()
{
    const std::string hunspell = DefaultHunspellDir();
    return std::string(Tr("On a terminal, without a QUERY, a session starts: type a word or a "
                          "phrase and press Enter. Tab completes it, Up recalls the queries of "
                          "earlier sessions (kept in ~/.local/state/taliver/history), Ctrl-C "
                          "abandons the line and Ctrl-D ends the session. An answer longer than "
                          "the screen is shown by $PAGER (less -FRX when it is unset).")) +
           "\n\n" +
           Tr("Exit status: 0 when every query was found (by any rule), 1 when one was not, 2 on "
              "a usage or data error or when an answer could not be written.") +
           "\n\n" + HunspellNote(hunspell, Lookup::HunspellPresent(hunspell));
}

// Checks what CLI11 leaves to the program and takes the given texts into options: the status
// of a usage error (reported), or nullopt.
std::optional<int> CheckOptions(Options& options, const Given& given)
{
    options.data = HomeExpanded(options.data);
    options.hunspell = HomeExpanded(options.hunspell);
    if (options.color != "auto" && options.color != "always" && options.color != "never") {
        return UsageError(
            Format(Tr("--color: \"%s\" is none of auto, always and never"), {options.color}));
    }
    if (given.limitOption->count() > 0) {
        options.limit = Limit(given.limit);
        if (!options.limit) {
            return UsageError(
                Format(Tr("--limit: \"%s\" is not a whole number of 1 or more"), {given.limit}));
        }
    }
    const bool list = given.listOption->count() > 0;
    const bool search = given.searchOption->count() > 0;
    const bool complete = given.completeOption->count() > 0;
    if (int{list} + int{search} + int{complete} > 1) {
        return UsageError(Tr("--list, --search and --complete cannot be given together"));
    }
    if ((list || search || complete) && !options.queries.empty()) {
        return UsageError(Tr("--list, --search and --complete take no other queries"));
    }
    options.list = list ? std::optional(given.list) : std::nullopt;
    options.search = search ? std::optional(given.search) : std::nullopt;
    options.complete = complete ? std::optional(given.complete) : std::nullopt;
    return std::nullopt;
}

// The options, or the exit status when the program ends here: after --help or --version (each
// written to out), or a usage error (reported).
std::variant<Options, int> ParseOptions(int argc, char** argv, Lookup::StandardOutput& out)
{
    CLI::App app{Tr("The Taliver dictionary of Russian in the terminal: each QUERY (a word, or a "
                    "phrase in quotes) is answered as the window answers it, then by its "
                    "spelling with ё, a phrase's words in another order, its dictionary form "
                    "and near misses. Without a QUERY, "
                    "queries are read from standard input, one per line, and each answer is "
                    "written as soon as it is found."),
                 "taliver-lookup"};
    Texts::TranslateCommandLine(app);
    Options options;
    Given given;
    DeclareOptions(app, options, given);
    app.footer(Footer());
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version go to standard output, checked; a failure to standard error.
        std::ostringstream shown;
        std::ostringstream failure;
        const int status = app.exit(e, shown, failure);
        if (!shown.str().empty()) {
            out.Describe(e.get_name() == "CallForHelp" ? Tr("the help") : Tr("the version"));
            out.Write(shown.str());
        }
        std::fputs(failure.str().c_str(), stderr);
        return status == 0 ? kAllFound : kTrouble;
    }
    if (const auto status = CheckOptions(options, given)) {
        return *status;
    }
    return options;
}

// The word forms: from --hunspell-dir, which must hold a dictionary of a real size, else from
// $TALIVER_HUNSPELL_DIR or the default, where a missing one is skipped. False after a usage
// error, reported.
bool OpenForms(const Options& options, const std::string& programDir,
               std::unique_ptr<StrTool::WordForms>& forms)
{
    const std::string dir = options.hunspell.empty() ? DefaultHunspellDir() : options.hunspell;
    if (Lookup::HunspellPresent(dir)) {
        if (!options.hunspell.empty()) {
            if (const auto problem = Lookup::HunspellSizeProblem(Lookup::HunspellAffixFile(dir),
                                                                 Lookup::HunspellWordFile(dir))) {
                UsageError(*problem);
                return false;
            }
        }
        // The project's table of irregular forms first, then Hunspell's.
        forms = std::make_unique<StrTool::IrregularForms>(std::make_unique<Lookup::LazyForms>(
            programDir, Lookup::HunspellAffixFile(dir), Lookup::HunspellWordFile(dir), Warn));
        return true;
    }
    if (!options.hunspell.empty()) {
        // A directory named on the command line must hold the dictionary; where the default or
        // TALIVER_HUNSPELL_DIR holds none, only the table's forms are found, as --help says.
        UsageError(Format(Tr("%s: no ru_RU.aff and ru_RU.dic there"), {dir}));
        return false;
    }
    forms = std::make_unique<StrTool::IrregularForms>();
    return true;
}

int ListMode(Session& session, const std::string& listText, Lookup::StandardOutput& out)
{
    const StrTool::TerminalQuery text = StrTool::FromTerminalText(listText);
    if (text.problem != StrTool::TerminalQuery::Problem::None) {
        Warn(Format(Tr("--list: this text cannot be looked up: %s"), {Lookup::ProblemText(text)}));
        return kSomeNotFound;
    }
    const StrTool::WordListItems words = StrTool::ListItemsFor(text.text, session.dictionary);
    out.Describe(Tr("the word list"));
    if (session.json) {
        Lookup::ListJson(listText, words, session.style, session.out);
    } else {
        Lookup::ListText(words, session.style, session.out);
    }
    session.out.Flush();
    if (words.foreign && !session.json) {
        Warn(StrTool::ToUtf8(StrTool::kForeignTitle) + ": " +
             StrTool::ToUtf8(StrTool::kForeignText));
    }
    return words.items.empty() ? kSomeNotFound : kAllFound;
}

int SearchMode(Session& session, const std::string& searchText, Lookup::StandardOutput& out)
{
    const StrTool::TerminalQuery text = StrTool::FromTerminalText(searchText);
    if (text.problem != StrTool::TerminalQuery::Problem::None) {
        Warn(Format(Tr("--search: these words cannot be looked up: %s"),
                    {Lookup::ProblemText(text)}));
        return kSomeNotFound;
    }
    const StrTool::TextSearch found = StrTool::SearchSenses(
        text.text, session.dictionary, session.forms, session.style.limit.value_or(20));
    out.Describe(Tr("the search's hits"));
    if (session.json) {
        session.WriteJson(Lookup::SearchJson(searchText, found));
    } else {
        session.Write(Lookup::SearchText(found, session.style));
    }
    session.out.Flush();
    return found.hits.empty() ? kSomeNotFound : kAllFound;
}

int CompleteMode(Session& session, const std::string& typed, const StrTool::TextOrder& order,
                 Lookup::StandardOutput& out)
{
    std::vector<std::string> found = Lookup::Completions(typed, session.dictionary, order);
    if (session.style.limit && found.size() > *session.style.limit) {
        found.resize(*session.style.limit);
    }
    out.Describe(Tr("the completions"));
    if (session.json) {
        bool cut = false;
        session.WriteJson({{"complete", Lookup::Echo(typed, cut)}, {"items", found}});
    } else {
        std::string text;
        for (const std::string& item : found) {
            text += item + "\n";
        }
        session.Write(text);
    }
    session.out.Flush();
    return found.empty() ? kSomeNotFound : kAllFound;
}

int QueryMode(Session& session, const std::vector<std::string>& queries,
              Lookup::StandardOutput& out)
{
    for (const std::string& query : queries) {
        out.DescribeAnswer(query);
        session.Answer(query);
        session.out.Flush();
    }
    return session.status;
}

int InputMode(Session& session, Lookup::StandardOutput& out)
{
    InputLines input;
    std::string line;
    bool tooLong = false;
    while (input.Next(line, tooLong)) {
        out.DescribeAnswer(line);
        if (tooLong) {
            session.TooLong(line);
        } else {
            session.Answer(line);
        }
        // Answers wait while the next query is already there, and go when it must be waited for.
        if (!input.LineWaiting()) {
            session.out.Flush();
        }
    }
    session.out.Flush();
    if (input.Error() != 0) {
        Warn(Format(Tr("standard input could not be read: %s"), {Texts::Reason(input.Error())}));
        session.Note(kTrouble);
    }
    return session.status;
}

// The session on a terminal. Its status is 0 unless a data file could not be read: a query not
// found is no failure of a session.
int SessionMode(Session& session, const Options& options, const StrTool::TextOrder& order,
                Lookup::StandardOutput& out)
{
    Lookup::ScreenWriter screen(out, Lookup::PagerCommand(), Warn);
    const std::string path = Lookup::HistoryPath();
    const Lookup::History history(path);
    out.Describe(Tr("the session's greeting"));
    const std::size_t columns = Lookup::ScreenColumns();
    out.Write(Texts::Wrap(Tr("Type a word or a phrase and press Enter. Tab completes it, Up "
                             "recalls earlier queries, Ctrl-D ends."),
                          0, columns == 0 ? Texts::HelpFormatter::kHelpWidth : columns));
    session.writer = &screen;
    Lookup::SessionHooks hooks;
    hooks.answer = [&](const std::string& line) {
        out.DescribeAnswer(line);
        screen.Begin();
        session.Answer(line);
        session.out.Flush();
        screen.End();
    };
    hooks.complete = [&](const std::string& before) {
        return Lookup::Completions(before, session.dictionary, order);
    };
    hooks.warn = Warn;
    Lookup::RunSession(Tr("Look up: "), path.empty() ? nullptr : &history, !options.noHistory,
                       hooks);
    session.writer = &out;
    out.Describe(Tr("the end of the session"));
    out.Write("\n");
    return session.status == kTrouble ? kTrouble : kAllFound;
}

int Run(int argc, char** argv, Lookup::StandardOutput& out)
{
    auto parsed = ParseOptions(argc, argv, out);
    if (const int* status = std::get_if<int>(&parsed)) {
        return *status;
    }
    const Options& options = std::get<Options>(parsed);

    const std::string programDir = ProgramDir();
    std::string tried;
    const std::string dataDir = DataDir(options.data, programDir, tried);
    if (dataDir.empty()) {
        Warn(Format(Tr("no dictionary found: neither ./dat nor %s is a directory; name one with "
                       "--data DIR"),
                    {tried}));
        return kTrouble;
    }
    if (const auto problem = StrTool::Dictionary::Check(dataDir)) {
        Warn(Format(Tr("%s: not a data directory: %s"),
                    {problem->path(), Texts::Reason(problem->code())}));
        return kTrouble;
    }
    std::unique_ptr<StrTool::WordForms> forms;
    if (!OpenForms(options, programDir, forms)) {
        return kTrouble;
    }

    try {
        // The window's order, from the collation plugin, loaded when a list first needs it.
        const auto makeOrder = [programDir]() -> std::unique_ptr<StrTool::TextOrder> {
            return std::make_unique<Lookup::LazyOrder>(programDir);
        };
        StrTool::Dictionary dictionary(
            dataDir, makeOrder, options.noCache ? std::nullopt : StrTool::DefaultIndexFolder());
        Session session{dictionary, forms.get(), {}, options.json};
        session.writer = &out;
        session.style.color = !options.json && UseColor(options.color);
        session.style.limit = options.limit;
        const Lookup::LazyOrder order(programDir);

        if (options.list) {
            return ListMode(session, *options.list, out);
        }
        if (options.search) {
            return SearchMode(session, *options.search, out);
        }
        if (options.complete) {
            return CompleteMode(session, *options.complete, order, out);
        }
        if (!options.queries.empty()) {
            return QueryMode(session, options.queries, out);
        }
        if (::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1) {
            return SessionMode(session, options, order, out);
        }
        return InputMode(session, out);
    } catch (const StrTool::FileError& failure) {
        Warn(failure.path() + ": " + Texts::Reason(failure.code()));
    }
    return kTrouble;
}

} // namespace

int main(int argc, char** argv)
{
    Texts::SetUpLanguage(ProgramDir());
    Lookup::StandardOutput out;
    // Run reports the failures of the data; this catches what fails otherwise (the options being
    // set up, an answer that cannot be written), so that the program never ends in an abort.
    try {
        const int status = Run(argc, argv, out);
        out.Close();
        return status;
    } catch (const Lookup::WriteFailure& failure) {
        Warn(failure.what());
    } catch (const std::exception& failure) {
        Warn(failure.what());
    } catch (...) {
        Warn(Tr("an unknown failure"));
    }
    return kTrouble;
}
