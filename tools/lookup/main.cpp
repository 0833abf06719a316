// SPDX-License-Identifier: GPL-3.0-or-later
// taliver-lookup: the dictionary in the terminal. Each query is answered as the window answers it
// on Enter, and then, when that finds nothing, by the spellings a reader may have meant. The
// program parses its options, asks the core and prints; the engine is StrTool's.
#include "Output.h"
#include "Plugins.h"

#include "StrTool/Answer.h"
#include "StrTool/Dictionary.h"
#include "StrTool/FullText.h"
#include "StrTool/Text.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifndef TALIVER_VERSION
#define TALIVER_VERSION "0"
#endif
#ifndef TALIVER_DATA_DIR
#define TALIVER_DATA_DIR "../share/taliver/dat"
#endif

namespace {

namespace fs = std::filesystem;

// Exit statuses.
constexpr int kAllFound = 0;
constexpr int kSomeNotFound = 1;
constexpr int kTrouble = 2; // a usage or data error

constexpr const char* kDefaultHunspellDir = "/usr/share/hunspell";
// A line of standard input longer than this is not read into memory: it is answered as a query
// that cannot be looked up.
constexpr std::size_t kLongestLine = std::size_t{4} * 1024 * 1024;

void Warn(const std::string& text)
{
    std::fprintf(stderr, "taliver-lookup: %s\n", text.c_str());
}

void Write(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void WriteJson(const nlohmann::json& json)
{
    Write(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

std::string ProgramDir()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

// The data directory: the one given, ./dat when there is one, else the dictionary installed
// with the program. "" when none is found.
std::string DataDir(const std::string& given, const std::string& programDir, std::string& tried)
{
    if (!given.empty()) {
        return given;
    }
    std::error_code ec;
    if (fs::is_directory("dat", ec)) {
        return "dat";
    }
    const fs::path installed = (fs::path(programDir) / TALIVER_DATA_DIR).lexically_normal();
    if (fs::is_directory(installed, ec)) {
        return installed.string();
    }
    tried = installed.string();
    return {};
}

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
    // The next line without its line end (LF, or CR LF); false at the end of the input. too
    // long is set for a line beyond kLongestLine, whose text is then dropped.
    bool Next(std::string& line, bool& tooLong)
    {
        line.clear();
        tooLong = false;
        for (;;) {
            const std::size_t lf = buffer_.find('\n', used_);
            if (lf != std::string::npos) {
                Take(line, tooLong, lf);
                used_ = lf + 1;
                if (!line.empty() && line.back() == '\r') {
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
                ended_ = true;
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                continue;
            }
            buffer_.assign(chunk, static_cast<std::size_t>(n));
        }
    }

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
            line.clear();
            return;
        }
        line.append(buffer_, used_, end - used_);
    }

    std::string buffer_;
    std::size_t used_ = 0;
    bool ended_ = false;
};

struct Session
{
    StrTool::Dictionary& dictionary;
    StrTool::WordForms* forms;
    Lookup::Style style;
    bool json = false;
    int status = kAllFound;
    Lookup::Out out{Write};

    void Note(int result) { status = std::max(status, result); }

    // Answers one query onto out, which the caller flushes: at the end of the queries given,
    // and on standard input before the next line is waited for.
    void Answer(const std::string& utf8)
    {
        const StrTool::TerminalQuery query = StrTool::FromTerminalText(utf8);
        if (query.problem != StrTool::TerminalQuery::Problem::None) {
            Note(kSomeNotFound);
            if (json) {
                out.Text() += Lookup::UnreadableJson(utf8, query)
                                  .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                              "\n";
            } else {
                out.Text() += Lookup::UnreadableText(utf8, query, style);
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
            const std::string message = failure.path() + ": " + failure.code().message();
            Warn(message);
            Note(kTrouble);
            output->Failed(utf8, message);
        }
    }

    void TooLong()
    {
        Note(kSomeNotFound);
        const std::string text =
            "запрос длиннее " + std::to_string(kLongestLine / 1024 / 1024) + " МиБ";
        if (json) {
            nlohmann::json j = Lookup::FailedJson("", "Этот запрос нельзя найти: " + text);
            j["status"] = "cannot_look_up";
            j["query_cut"] = true;
            out.Text() += j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        } else {
            out.Text() += "Запрос: …\nЭтот запрос нельзя найти: " + text + "\n\n";
        }
    }
};

std::string HunspellNote(const std::string& dir, bool found)
{
    if (found) {
        return "Word forms: the Hunspell dictionary in " + dir + ".";
    }
    return "Word forms: no Hunspell dictionary of Russian in " + dir +
           ", so that step is skipped. Install it with `sudo apt-get install hunspell-ru`, or "
           "name a directory that holds ru_RU.aff and ru_RU.dic with --hunspell-dir DIR or "
           "TALIVER_HUNSPELL_DIR.";
}

int Run(int argc, char** argv)
{
    CLI::App app{"The Taliver dictionary of Russian in the terminal: each QUERY (a word, or a "
                 "phrase in quotes) is answered as the window answers it, then by its spelling "
                 "with ё, its dictionary form and near misses. Without a QUERY, queries are read "
                 "from standard input, one per line, and each answer is written as soon as it "
                 "is found.",
                 "taliver-lookup"};
    std::vector<std::string> queries;
    std::string dataOption;
    std::string listText;
    std::string searchText;
    std::size_t limit = 0;
    bool json = false;
    bool noCache = false;
    std::string color = "auto";
    std::string hunspellOption;
    app.add_option("QUERY", queries, "a word or a phrase to look up");
    app.add_option("--data", dataOption,
                   "the dictionary's data directory (the dat directory); by default ./dat, else "
                   "the dictionary installed with the program")
        ->type_name("DIR");
    auto* list = app.add_option("--list", listText,
                                "print the word list the window shows for TEXT typed into its "
                                "field, in its order")
                     ->type_name("TEXT");
    auto* search = app.add_option("--search", searchText,
                                  "find the entries whose senses hold every word of WORDS, in "
                                  "any of its forms, best first")
                       ->type_name("WORDS");
    auto* limitOption =
        app.add_option("--limit", limit,
                       "show at most N items of a list, hits of a search (20 by default) or "
                       "suggestions of an answer")
            ->type_name("N")
            ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 40));
    app.add_flag("--json", json, "write each answer as one JSON object on one line");
    app.add_option("--color", color,
                   "colour the answers: auto (on a terminal, unless NO_COLOR "
                   "is set), always or never")
        ->type_name("WHEN")
        ->check(CLI::IsMember({"auto", "always", "never"}));
    app.add_option("--hunspell-dir", hunspellOption,
                   "where the Hunspell dictionary of Russian is (ru_RU.aff, ru_RU.dic); by "
                   "default $TALIVER_HUNSPELL_DIR, else /usr/share/hunspell")
        ->type_name("DIR");
    app.add_flag("--no-cache", noCache,
                 "keep the indexes of the data files in memory only, not in ~/.cache/taliver");
    app.set_version_flag("--version", std::string("taliver-lookup ") + TALIVER_VERSION);
    list->excludes(search);
    queries.reserve(static_cast<std::size_t>(argc));

    const char* hunspellEnv = std::getenv("TALIVER_HUNSPELL_DIR");
    const std::string defaultHunspell =
        hunspellEnv != nullptr && hunspellEnv[0] != '\0' ? hunspellEnv : kDefaultHunspellDir;
    app.footer("Examples:\n"
               "  taliver-lookup дом                 the entries of «дом»\n"
               "  taliver-lookup 'белый медведь'     a phrase, as one argument\n"
               "  taliver-lookup домами береза ljv   a word form, е for ё, the Latin layout\n"
               "  echo кошек | taliver-lookup --json one JSON object per query and line\n"
               "  taliver-lookup --list по --limit 10\n"
               "  taliver-lookup --search 'дерево кора'\n"
               "\n"
               "Exit status: 0 when every query was found (by any rule), 1 when one was not, "
               "2 on a usage or data error.\n"
               "\n" +
               HunspellNote(defaultHunspell, Lookup::HunspellPresent(defaultHunspell)));
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kTrouble;
    }
    if ((!list->empty() || !search->empty()) && !queries.empty()) {
        Warn("--list and --search take no other queries");
        return kTrouble;
    }

    const std::string programDir = ProgramDir();
    std::string tried;
    const std::string dataDir = DataDir(dataOption, programDir, tried);
    if (dataDir.empty()) {
        Warn("no dictionary found: neither ./dat nor " + tried +
             " is a directory; name one with --data DIR");
        return kTrouble;
    }
    if (const auto problem = StrTool::Dictionary::Check(dataDir)) {
        Warn(problem->path() + ": not a data directory: " + problem->code().message());
        return kTrouble;
    }

    std::unique_ptr<StrTool::WordForms> forms;
    const std::string hunspellDir = hunspellOption.empty() ? defaultHunspell : hunspellOption;
    if (Lookup::HunspellPresent(hunspellDir)) {
        forms =
            std::make_unique<Lookup::LazyForms>(programDir, Lookup::HunspellAffixFile(hunspellDir),
                                                Lookup::HunspellWordFile(hunspellDir), Warn);
    } else if (!hunspellOption.empty()) {
        // A directory named on the command line must hold the dictionary; where the default or
        // TALIVER_HUNSPELL_DIR holds none, word forms are skipped, as --help says.
        Warn(hunspellDir + ": no ru_RU.aff and ru_RU.dic there");
        return kTrouble;
    }

    try {
        // The window's order, from the collation plugin, loaded when a list first needs it.
        const auto makeOrder = [programDir]() -> std::unique_ptr<StrTool::TextOrder> {
            return std::make_unique<Lookup::LazyOrder>(programDir);
        };
        StrTool::Dictionary dictionary(dataDir, makeOrder,
                                       noCache ? std::nullopt : StrTool::DefaultIndexFolder());
        Session session{dictionary, forms.get(), {}, json};
        session.style.color = !json && UseColor(color);
        if (!limitOption->empty()) {
            session.style.limit = limit;
        }

        if (!list->empty()) {
            const StrTool::TerminalQuery text = StrTool::FromTerminalText(listText);
            if (text.problem != StrTool::TerminalQuery::Problem::None) {
                Warn("--list: this text cannot be looked up: " + Lookup::ProblemText(text));
                return kSomeNotFound;
            }
            const StrTool::WordListItems words = StrTool::ListItemsFor(text.text, dictionary);
            if (json) {
                Lookup::ListJson(listText, words, session.style, session.out);
            } else {
                Lookup::ListText(words, session.style, session.out);
            }
            session.out.Flush();
            if (words.foreign && !json) {
                Warn("Ошибка ввода: Я не понимаю иностранные слова!");
            }
            return words.items.empty() ? kSomeNotFound : kAllFound;
        }
        if (!search->empty()) {
            const StrTool::TerminalQuery text = StrTool::FromTerminalText(searchText);
            if (text.problem != StrTool::TerminalQuery::Problem::None) {
                Warn("--search: these words cannot be looked up: " + Lookup::ProblemText(text));
                return kSomeNotFound;
            }
            const StrTool::TextSearch found = StrTool::SearchSenses(
                text.text, dictionary, forms.get(), session.style.limit.value_or(20));
            if (json) {
                WriteJson(Lookup::SearchJson(searchText, found));
            } else {
                Write(Lookup::SearchText(found, session.style));
            }
            return found.hits.empty() ? kSomeNotFound : kAllFound;
        }

        if (!queries.empty()) {
            for (const std::string& query : queries) {
                session.Answer(query);
                session.out.Flush();
            }
            return session.status;
        }
        InputLines input;
        std::string line;
        bool tooLong = false;
        while (input.Next(line, tooLong)) {
            if (tooLong) {
                session.TooLong();
            } else {
                session.Answer(line);
            }
            if (!input.LineWaiting()) {
                session.out.Flush();
            }
        }
        session.out.Flush();
        return session.status;
    } catch (const StrTool::FileError& failure) {
        Warn(failure.path() + ": " + failure.code().message());
    } catch (const std::exception& failure) {
        Warn(failure.what());
    }
    return kTrouble;
}

} // namespace

int main(int argc, char** argv)
{
    // Run reports what fails within it; this catches what fails before (the options being set
    // up), so that the program never ends in an abort.
    try {
        return Run(argc, argv);
    } catch (const std::exception& failure) {
        Warn(failure.what());
    } catch (...) {
        Warn("an unknown failure");
    }
    return kTrouble;
}
