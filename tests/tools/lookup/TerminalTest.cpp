// SPDX-License-Identifier: GPL-3.0-or-later
// taliver-lookup on a terminal, driven through tmux as a reader drives it: the session's prompt,
// Ctrl-C and Ctrl-D, the history across sessions, Tab completion, the pager; and the bash
// completion of its command line in a real bash.
#include "DatFixture.h"
#include "RunProcess.h"
#include "TempDirTest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kTmux = "/usr/bin/tmux";
constexpr const char* kBash = "/bin/bash";

// One sense per line of a long answer: more lines than the screen has.
std::string LongEntry()
{
    std::string line = "длинное|2|";
    for (int i = 1; i <= 40; ++i) {
        line += "&Значение номер " + std::to_string(i) + ".";
    }
    return line;
}

const DatFiles kData = {
    {"5", {"Слова на Д.", "дом|1|1|2|&Здание.&Семья.", "длинное|2|&Короткое."}},
    {"12", {"Слова на К.", "кошка|1|2|1|&Животное.", "кот|1|1|1|&Животное, самец кошки."}},
    {"2", {"Слова на Б.", "берёза|1|2|2|&Дерево с белой корой."}},
    {"102", {"Словосочетания на Б.", "белый медведь|Зверь Арктики."}},
};

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A tmux server of the test's own, on a socket in its folder, with one window of 80 × 24 that
// stays when its program ends.
class Terminal : public TempDirTest
{
protected:
    Terminal() : TempDirTest("taliver-terminal") {}

    void SetUp() override
    {
        if (!fs::exists(kTmux)) {
            GTEST_SKIP() << "tmux is not installed";
        }
        TempDirTest::SetUp();
        WriteDat(dir_ / "dat", Data());
        WriteBytes("tmux.conf", "set -g remain-on-exit on\nset -g status off\n");
        socket_ = (dir_ / "tmux").string();
    }

    void TearDown() override
    {
        if (!socket_.empty()) {
            Tmux({"kill-server"});
        }
        TempDirTest::TearDown();
    }

    static DatFiles Data()
    {
        DatFiles data = kData;
        data["5"][2] = LongEntry();
        return data;
    }

    ProcessResult Tmux(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {kTmux, "-u", "-S", socket_, "-f", PathOf("tmux.conf")});
        ProcessOptions options;
        options.env = {{"LC_ALL", "C.UTF-8"}, {"TMUX", ""}};
        options.timeout = 10s;
        return RunProcess(args, options);
    }

    // Starts argv in a new window named name, with an environment of env alone.
    void Start(const std::string& name, const std::vector<std::string>& argv,
               const std::map<std::string, std::string>& env, const std::string& workingDir = "")
    {
        std::vector<std::string> args = {"new-session", "-d", "-x", "80", "-y", "24", "-s", name};
        if (!workingDir.empty()) {
            args.insert(args.end(), {"-c", workingDir});
        }
        // The shell keeps the program's exit status, which tmux may lose when the terminal
        // closes before the program is reaped; Ctrl-C, sent to both, must not end the shell.
        args.insert(args.end(),
                    {"/bin/sh", "-c", "trap : INT; \"$@\"; echo $? > '" + StatusFile(name) + "'",
                     "sh", "/usr/bin/env", "-i"});
        for (const auto& [key, value] : env) {
            args.push_back(key);
            args.back() += "=";
            args.back() += value;
        }
        args.insert(args.end(), argv.begin(), argv.end());
        const ProcessResult started = Tmux(args);
        ASSERT_EQ(started.status, 0) << started.err;
        window_ = name;
    }

    // taliver-lookup in a session, its texts in English unless env says otherwise.
    void StartLookup(const std::string& name, std::vector<std::string> args = {},
                     const std::map<std::string, std::string>& env = {})
    {
        std::map<std::string, std::string> all = {{"TERM", "screen"},
                                                  {"LANG", "C.UTF-8"},
                                                  {"HOME", dir_.string()},
                                                  {"XDG_STATE_HOME", (dir_ / "state").string()},
                                                  {"XDG_CACHE_HOME", (dir_ / "cache").string()},
                                                  {"TALIVER_HUNSPELL_DIR", "/nonexistent"},
                                                  {"PATH", "/usr/bin:/bin"}};
        for (const auto& [key, value] : env) {
            all[key] = value;
        }
        args.insert(args.begin(), {TALIVER_LOOKUP, "--data", (dir_ / "dat").string()});
        Start(name, args, all);
    }

    // What the window has shown, its scrolled lines included, with the blanks that were written.
    std::string Screen() const
    {
        return Tmux({"capture-pane", "-p", "-N", "-S", "-", "-t", window_}).out;
    }

    // Waits until the screen shows text; the screen as it was last seen, for the message.
    testing::AssertionResult Shows(const std::string& text, std::chrono::seconds within = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + within;
        std::string screen;
        while (std::chrono::steady_clock::now() < deadline) {
            screen = Screen();
            if (screen.find(text) != std::string::npos) {
                return testing::AssertionSuccess();
            }
            std::this_thread::sleep_for(50ms);
        }
        return testing::AssertionFailure() << "no «" << text << "» on the screen:\n" << screen;
    }

    // Waits until the last line shown is the prompt alone: the program waits for a key. Keys
    // typed before that reach a terminal that the program has not yet taken over.
    testing::AssertionResult AtPrompt(const std::string& prompt = "Look up: ")
    {
        // Blanks at the end do not count: a line erased leaves them.
        const std::string last = "\n" + prompt.substr(0, prompt.find_last_not_of(' ') + 1);
        std::string screen;
        for (int i = 0; i < 200; ++i) {
            screen = Screen();
            screen.erase(screen.find_last_not_of(" \n") + 1);
            if (screen.size() >= last.size() &&
                screen.compare(screen.size() - last.size(), std::string::npos, last) == 0) {
                return testing::AssertionSuccess();
            }
            std::this_thread::sleep_for(50ms);
        }
        return testing::AssertionFailure() << "no prompt alone on the last line:\n" << screen;
    }

    void Keys(const std::vector<std::string>& keys)
    {
        std::vector<std::string> args = {"send-keys", "-t", window_};
        args.insert(args.end(), keys.begin(), keys.end());
        EXPECT_EQ(Tmux(args).status, 0);
    }

    void Type(const std::string& text) { Keys({"-l", text}); }

    std::string StatusFile(const std::string& name) const { return PathOf("status-" + name); }

    // The program's exit status once it has ended, -1 when it runs on for 10 s.
    int Ended()
    {
        for (int i = 0; i < 200; ++i) {
            const std::string status = ReadFile(StatusFile(window_));
            if (!status.empty() && status.back() == '\n') {
                return std::stoi(status);
            }
            std::this_thread::sleep_for(50ms);
        }
        return -1;
    }

    fs::path HistoryFile() const { return dir_ / "state" / "taliver" / "history"; }

    std::string socket_;
    std::string window_;
};

TEST_F(Terminal, TheSessionPromptsAndCtrlCAbandonsTheLineAndCtrlDEnds)
{
    StartLookup("first", {}, {{"LANG", "ru_RU.UTF-8"}});
    ASSERT_TRUE(Shows("Найти: ")) << "the prompt, in the reader's language";
    EXPECT_TRUE(Shows("Tab дополняет набранное"));

    Type("шмыр");
    Keys({"C-c"});
    ASSERT_TRUE(Shows("шмыр^C\nНайти: "));
    Type("кот");
    Keys({"Enter"});
    EXPECT_TRUE(Shows("Запрос: кот\nЗначение 1:"));
    EXPECT_TRUE(Shows("1. Животное, самец кошки.\n\nНайти: "));
    EXPECT_EQ(Screen().find("шмыркот"), std::string::npos) << "the abandoned line is gone";

    ASSERT_TRUE(AtPrompt("Найти: "));
    Keys({"C-d"});
    EXPECT_EQ(Ended(), 0);
}

TEST_F(Terminal, UpRecallsTheQueriesOfTheLastSessionAndNoHistoryKeepsNone)
{
    StartLookup("first");
    ASSERT_TRUE(Shows("Look up: "));
    for (const char* query : {"кот", "кот", "дом"}) {
        ASSERT_TRUE(AtPrompt());
        Type(query);
        Keys({"Enter"});
    }
    ASSERT_TRUE(Shows("Запрос: дом"));
    ASSERT_TRUE(AtPrompt());
    Keys({"C-d"});
    ASSERT_EQ(Ended(), 0);
    EXPECT_EQ(ReadFile(HistoryFile()), "кот\nдом\n") << "none twice in a row";
    struct stat st
    {
    };
    ASSERT_EQ(::stat(HistoryFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    StartLookup("second");
    ASSERT_TRUE(Shows("Look up: "));
    Keys({"Up"});
    EXPECT_TRUE(Shows("Look up: дом"));
    Keys({"Up"});
    EXPECT_TRUE(Shows("Look up: кот"));
    Keys({"Enter"});
    EXPECT_TRUE(Shows("Запрос: кот"));
    ASSERT_TRUE(AtPrompt());
    Keys({"C-d"});
    ASSERT_EQ(Ended(), 0);

    StartLookup("third", {"--no-history"});
    ASSERT_TRUE(Shows("Look up: "));
    Keys({"Up"});
    EXPECT_TRUE(Shows("Look up: кот")) << "the history is still recalled";
    Keys({"C-u"});
    Type("берёза");
    Keys({"Enter"});
    ASSERT_TRUE(Shows("Запрос: берёза"));
    ASSERT_TRUE(AtPrompt());
    Keys({"C-d"});
    ASSERT_EQ(Ended(), 0);
    EXPECT_EQ(ReadFile(HistoryFile()), "кот\nдом\nкот\n");
}

TEST_F(Terminal, TheHistoryIsBoundedAndReplacedRatherThanWrittenThroughALink)
{
    std::string earlier;
    for (int i = 1; i <= 1500; ++i) {
        earlier += "слово " + std::to_string(i) + "\n";
    }
    const std::string target = WriteBytes("elsewhere", earlier);
    fs::create_directories(HistoryFile().parent_path());
    fs::create_symlink(target, HistoryFile());

    StartLookup("bounded");
    ASSERT_TRUE(Shows("Look up: "));
    Keys({"Up"});
    EXPECT_TRUE(Shows("Look up: слово 1500"));
    Keys({"C-u"});
    Type("кот");
    Keys({"Enter"});
    ASSERT_TRUE(Shows("Запрос: кот"));
    ASSERT_TRUE(AtPrompt());
    Keys({"C-d"});
    ASSERT_EQ(Ended(), 0);

    EXPECT_EQ(ReadFile(target), earlier) << "the link's target is left as it was";
    ASSERT_FALSE(fs::is_symlink(HistoryFile()));
    std::istringstream kept(ReadFile(HistoryFile()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(kept, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 1000u);
    EXPECT_EQ(lines.front(), "слово 502");
    EXPECT_EQ(lines.back(), "кот");
}

TEST_F(Terminal, TabCompletesAPhraseOfTheDemoDictionaryAndEAndYoAlike)
{
    StartLookup("demo", {"--data", TALIVER_DEMO_DATA "/dat"});
    ASSERT_TRUE(Shows("Look up: "));

    Type("белый м");
    Keys({"Tab"});
    ASSERT_TRUE(Shows("Look up: белый медведь"));
    Keys({"Enter"});
    EXPECT_TRUE(Shows("Крупный хищный зверь Арктики"));
    ASSERT_TRUE(AtPrompt());

    // Two completions: the first Tab completes what they share, the second lists them.
    Type("ел");
    Keys({"Tab"});
    Keys({"Tab"});
    EXPECT_TRUE(Shows("Look up: ел\nелка  ёлка  ель"));
    Keys({"C-u"});
    Type("ёлк");
    Keys({"Tab"});
    Keys({"Tab"});
    EXPECT_TRUE(Shows("Look up: ёлк\nелка  ёлка  \nLook up: ёлк"));
    Keys({"C-u"});
    ASSERT_TRUE(AtPrompt());
    Keys({"C-d"});
    EXPECT_EQ(Ended(), 0);
}

// A pager that keeps what it was given in the file named after it, and its LESS and
// LESSCHARSET in that name with ".env".
std::string RecordingPager(const fs::path& dir)
{
    const fs::path script = dir / "pager.sh";
    std::ofstream(script) << "#!/bin/sh\ncat > \"$1\"\n"
                          << "printf '%s %s\\n' \"$LESS\" \"$LESSCHARSET\" > \"$1.env\"\n";
    fs::permissions(script, fs::perms::owner_all);
    return script.string();
}

TEST_F(Terminal, AnAnswerLongerThanTheScreenGoesThroughThePager)
{
    const fs::path paged = dir_ / "paged";
    StartLookup("pager", {},
                {{"PAGER", RecordingPager(dir_) + " '" + paged.string() + "'"}, {"NO_COLOR", "1"}});
    ASSERT_TRUE(Shows("Look up: "));

    Type("кот");
    Keys({"Enter"});
    ASSERT_TRUE(Shows("самец кошки.\n\nLook up: "));
    EXPECT_FALSE(fs::exists(paged)) << "a short answer is shown as it is";
    ASSERT_TRUE(AtPrompt());

    Type("длинное");
    Keys({"Enter"});
    ASSERT_TRUE(Shows("Look up: длинное\nLook up: "));
    const std::string got = ReadFile(paged);
    EXPECT_EQ(got.rfind("Запрос: длинное\n", 0), 0u) << got;
    EXPECT_NE(got.find("\n40. Значение номер 40.\n\n"), std::string::npos) << "the whole answer";
    EXPECT_EQ(Screen().find("Значение номер"), std::string::npos);
    EXPECT_EQ(ReadFile(dir_ / "paged.env"), "FRX utf-8\n") << "less reads the answer as UTF-8";
    ASSERT_TRUE(AtPrompt());
    Keys({"C-d"});
    EXPECT_EQ(Ended(), 0);
}

TEST_F(Terminal, APagerThatCannotStartLeavesTheAnswerOnTheScreen)
{
    StartLookup("nopager", {}, {{"PAGER", "/nonexistent/pager -x"}});
    ASSERT_TRUE(Shows("Look up: "));

    Type("длинное");
    Keys({"Enter"});
    EXPECT_TRUE(Shows("taliver-lookup: the pager /nonexistent/pager -x could not be started"));
    EXPECT_TRUE(Shows("40. Значение номер 40.\n\nLook up: "));
    ASSERT_TRUE(AtPrompt());
    Keys({"C-d"});
    EXPECT_EQ(Ended(), 0);
}

// Bash with the program's completion, in a folder with no dat of its own, so that every
// completion of a headword comes from the dictionary named on the line.
class BashCompletion : public Terminal
{
protected:
    void SetUp() override
    {
        Terminal::SetUp();
        if (IsSkipped()) {
            return;
        }
        fs::create_directories(dir_ / "work");
        WriteDat(dir_ / "my dat", Data());
        WriteBytes("bashrc", std::string("PS1='$ '\nsource '") + TALIVER_SOURCE_DIR +
                                 "/packaging/taliver-lookup.bash'\n");
        const std::string bin = fs::path(TALIVER_LOOKUP).parent_path().string();
        Start("bash", {kBash, "--noprofile", "--rcfile", PathOf("bashrc"), "-i"},
              {{"TERM", "screen"},
               {"LANG", "C.UTF-8"},
               {"HOME", dir_.string()},
               {"XDG_CACHE_HOME", (dir_ / "cache").string()},
               {"PATH", bin + ":/usr/bin:/bin"}},
              (dir_ / "work").string());
        ASSERT_TRUE(Shows("$ "));
    }
};

TEST_F(BashCompletion, CompletesAfterDataInEveryFormAndPhrasesInQuotes)
{
    const struct
    {
        const char* typed;
        const char* completed;
    } cases[] = {
        {"taliver-lookup --data ~/dat кош", "taliver-lookup --data ~/dat кошка"},
        {"taliver-lookup --data=~/dat кош", "taliver-lookup --data=~/dat кошка"},
        {"taliver-lookup --data ../dat кош", "taliver-lookup --data ../dat кошка"},
        {"taliver-lookup --data ../my\\ dat кош", "taliver-lookup --data ../my\\ dat кошка"},
        {"taliver-lookup --data '../my dat' кош", "taliver-lookup --data '../my dat' кошка"},
        {"taliver-lookup --data ../dat 'белый м", "taliver-lookup --data ../dat 'белый медведь'"},
        {"taliver-lookup --data ../dat \"белый м",
         "taliver-lookup --data ../dat \"белый медведь\""},
        {"taliver-lookup --data ../dat белый\\ м", "taliver-lookup --data ../dat белый\\ медведь"},
        {"taliver-lookup --data ../my", "taliver-lookup --data ../my\\ dat/"},
        {"taliver-lookup --col", "taliver-lookup --color"},
    };
    for (const auto& c : cases) {
        Type(c.typed);
        Keys({"Tab"});
        EXPECT_TRUE(Shows(std::string("$ ") + c.completed)) << c.typed;
        Keys({"C-u"});
    }
}

} // namespace
