// SPDX-License-Identifier: GPL-3.0-or-later
// taliver-lookup as a whole process: its exit statuses, its input on a pipe, bad input, colour,
// JSON Lines, completions, its texts in Russian and English, writes that fail, and a data
// directory that it reads and never writes.
#include "DatFixture.h"
#include "RunProcess.h"
#include "TempDirTest.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A reference, a loop of references, ё without its е spelling, homonyms of a kind; words and
// phrases to complete, some with ё.
const DatFiles kData = {
    {"5", {"Слова на Д.", "дом|1|1|2|&Здание.&Семья.", "домик|1|1|2|@дом", "дым|1|1|2|&Газ."}},
    {"1", {"Слова на А.", "альфа|1|1|2|@бета"}},
    {"2",
     {"Слова на Б.", "белый|2|&Цвета снега.", "берёза|1|2|2|&Дерево с белой корой.",
      "бета|1|2|2|@альфа", "белка|1|2|1|&Зверёк.", "белый|2|&Светлый."}},
    {"102", {"Словосочетания на Б.", "белый медведь|Зверь Арктики.", "белый гриб|Гриб."}},
    {"6", {"Слова на Е.", "ель|1|2|2|&Дерево.", "ёлка|1|2|2|&Ель.", "ёж|1|1|1|&Зверёк."}},
    {"12", {"Слова на К.", "кошка|1|2|1|&Животное.", "кот|1|1|1|&Животное, самец кошки."}},
    {"105", {"Словосочетания на Д.", "дом отдыха|Пансионат."}},
    {"33", {"Указатель.", "дом#dom"}},
};

// Fixture shared by the single tests and, through derived classes, by the tables of cases below.
// Run starts the program with just the arguments given, so a test can name its own data directory
// or none; Ask puts the test's data directory in front. Both come down to one call of RunProcess.
class LookupTool : public TempDirTest
{
protected:
    LookupTool() : TempDirTest("taliver-lookup") {}

    void SetUp() override
    {
        // The base's set-up goes first, because everything after it writes below dir_.
        TempDirTest::SetUp();
        WriteDat(dir_ / "dat", kData);
        // One empty folder serves two purposes: as --data it is a directory without word files,
        // and as the Hunspell directory it is one without a dictionary, which makes the tests
        // independent of what the machine has installed.
        fs::create_directories(dir_ / "empty");
        // A Hunspell dictionary larger than any real one, sparse on the disk.
        fs::create_directories(dir_ / "huge");
        // Both files begin as a small, well-formed dictionary, so that the size alone is left as
        // the ground for refusing it.
        WriteBytes("huge/ru_RU.aff", "SET UTF-8\n");
        WriteBytes("huge/ru_RU.dic", "1\nдом\n");
        // Growing the file adds zeros without writing them. 65 << 20 is 68,157,440 bytes, one MiB
        // above the 64 MiB that the expected message gives as the limit.
        fs::resize_file(dir_ / "huge" / "ru_RU.dic", std::uintmax_t{65} << 20);
    }
    // Returned by value, so a test can change one variable, such as LANG or TALIVER_HUNSPELL_DIR,
    // and keep the rest of the environment as it is for the other tests.
    ProcessOptions Options(const std::string& input = "") const
    {
        ProcessOptions options;
        options.input = input;
        // A cache of the test's own, no colour asked for, Hunspell as the machine has it, the
        // program's texts in English.
        options.env = {{"XDG_CACHE_HOME", (dir_ / "cache").string()},
                       {"HOME", dir_.string()},
                       {"XDG_DATA_HOME", ""},
                       {"NO_COLOR", ""},
                       {"TALIVER_HUNSPELL_DIR", ""},
                       {"LANG", "C.UTF-8"},
                       {"LC_ALL", ""},
                       {"LC_MESSAGES", ""},
                       {"LANGUAGE", ""}};
        options.timeout = std::chrono::seconds(60);
        return options;
    }
    ProcessResult Run(std::vector<std::string> args, const ProcessOptions& options) const
    {
        // args is the call's own copy, so the program's path can be put at its front without
        // touching the caller's list.
        args.insert(args.begin(), TALIVER_LOOKUP);
        return RunProcess(args, options);
    }
    // A call with arguments alone lands here, as the other overload has no default for its
    // options. Tests that need another environment or working directory pass their ProcessOptions
    // to that one.
    ProcessResult Run(std::vector<std::string> args, const std::string& input = "") const
    {
        return Run(std::move(args), Options(input));
    }
    // The program on the test's data.
    ProcessResult Ask(std::vector<std::string> args, const std::string& input = "") const
    {
        // Run then puts the program before these two, which gives: program, --data, the directory,
        // the test's arguments. The test's own queries and options thus come last.
        args.insert(args.begin(), {"--data", (dir_ / "dat").string()});
        return Run(std::move(args), input);
    }
    // Parses line by line, so an answer spread over several lines fails as surely as broken JSON
    // does: json::parse throws on either. The newline that ends the output makes no extra element,
    // but an empty line in the middle would throw too.
    static std::vector<json> JsonLines(const std::string& out)
    {
        std::vector<json> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(json::parse(line));
        }
        return lines;
    }
};

// One row of the table kStatuses: a command line and what must come of it. The placeholders in
// args and err are needed because the test's folder is known only once the test runs.
struct Status
{
    const char* name;
    std::vector<std::string> args; // "DAT" is the test's data directory, "DIR" its own folder
    int status;
    const char* err; // a part of standard error, "" for none at all
};

// GoogleTest finds this by the argument's type and shows the row's name in its messages; without
// it a failure would print the bytes of the struct. The other parameter types below have their own
// for the same reason.
void PrintTo(const Status& s, std::ostream* os)
{
    *os << s.name;
}

// LookupTool brings the data and the ways to run the program, WithParamInterface brings GetParam;
// TEST_P needs both in one class.
class ExitStatus : public LookupTool, public testing::WithParamInterface<Status>
{
};

// Goes through Run and not Ask, because the rows give --data themselves: twice, after an equals
// sign, or not at all.
TEST_P(ExitStatus, SaysWhetherEveryQueryWasFound)
{
    std::vector<std::string> args;
    for (std::string arg : GetParam().args) {
        // Replaces the first DAT and the first DIR in the argument: "DAT/5" becomes the path of
        // the word file 5, "DIR/none" a path that does not exist. Arguments without a placeholder,
        // such as "--data=~/dat", pass unchanged; there HOME is dir_, so the tilde leads to the
        // same data.
        for (const auto& [name, path] :
             {std::pair{"DAT", (dir_ / "dat").string()}, std::pair{"DIR", dir_.string()}}) {
            if (const auto at = arg.find(name); at != std::string::npos) {
                arg.replace(at, std::string(name).size(), path);
            }
        }
        args.push_back(arg);
    }
    const ProcessResult result = Run(args);
    EXPECT_EQ(result.status, GetParam().status) << result.out << result.err;
    std::string err = GetParam().err;
    // The expected message gets the same replacement, since the program names the full path it was
    // given.
    for (const auto& [name, path] :
         {std::pair{"DAT", (dir_ / "dat").string()}, std::pair{"DIR", dir_.string()}}) {
        if (const auto at = err.find(name); at != std::string::npos) {
            err.replace(at, std::string(name).size(), path);
        }
    }
    // An empty expectation needs a comparison of its own: find("") succeeds on any text, so the
    // search below would let unexpected messages through.
    if (err.empty()) {
        EXPECT_EQ(result.err, "");
    } else {
        EXPECT_NE(result.err.find(err), std::string::npos) << result.err;
    }
}

// The rows keep to three statuses: 0 when everything asked for was found, 1 when something was
// not, 2 when the command line, the data or the Hunspell dictionary cannot be used. «дмо» is «дом»
// with two letters swapped, and "ljv" is «дом» typed on the Latin layout; both count as found.
const Status kStatuses[] = {
    {"every_query_found", {"--data", "DAT", "дом", "береза", "Дом Отдыха"}, 0, ""},
    {"found_by_another_rule", {"--data", "DAT", "дмо", "ljv"}, 0, ""},
    {"one_not_found", {"--data", "DAT", "дом", "шмыргазявка"}, 1, ""},
    {"an_empty_query", {"--data", "DAT", ""}, 1, ""},
    {"a_query_that_cannot_be_looked_up", {"--data", "DAT", "дом😀"}, 1, ""},
    {"a_list", {"--data", "DAT", "--list", "до"}, 0, ""},
    {"an_empty_list", {"--data", "DAT", "--list", "щу"}, 1, ""},
    {"a_foreign_list", {"--data", "DAT", "--list", "cat"}, 1, "иностранные слова"},
    {"a_search", {"--data", "DAT", "--search", "животное"}, 0, ""},
    {"a_search_without_hits", {"--data", "DAT", "--search", "ракета"}, 1, ""},
    {"an_unknown_option", {"--data", "DAT", "--colour", "дом"}, 2, "unknown option: --colour"},
    {"a_colour_unknown",
     {"--data", "DAT", "--color=sometimes", "дом"},
     2,
     "--color: \"sometimes\" is none of auto, always and never"},
    {"a_limit_of_nothing", {"--data", "DAT", "--limit", "0", "--list", "до"}, 2, "--limit"},
    {"a_list_with_queries", {"--data", "DAT", "--list", "до", "дом"}, 2, "take no other queries"},
    {"a_list_and_a_search",
     {"--data", "DAT", "--list", "до", "--search", "дом"},
     2,
     "--list, --search and --complete cannot be given together"},
    {"a_completion_with_queries",
     {"--data", "DAT", "--complete", "до", "дом"},
     2,
     "take no other queries"},
    {"an_option_without_its_value", {"--data", "DAT", "--list"}, 2, "--list needs a value"},
    {"a_flag_with_a_value", {"--data", "DAT", "--json=maybe", "дом"}, 2, "--json takes no value"},
    {"a_limit_that_is_no_number",
     {"--data", "DAT", "--limit", "10x", "--list", "до"},
     2,
     "--limit: \"10x\" is not a whole number of 1 or more"},
    {"the_last_of_two_values_counts", {"--data", "DIR/none", "--data", "DAT", "дом"}, 0, ""},
    {"a_home_directory_after_an_equals_sign", {"--data=~/dat", "дом"}, 0, ""},
    {"no_such_data",
     {"--data", "DIR/none", "дом"},
     2,
     "DIR/none: not a data directory: No such file or directory"},
    {"data_that_is_a_file",
     {"--data", "DAT/5", "дом"},
     2,
     "DAT/5: not a data directory: Not a directory"},
    {"data_without_its_files",
     {"--data", "DIR/empty", "дом"},
     2,
     "DIR/empty/1: not a data directory: No such file or directory"},
    {"no_data_found", {"дом"}, 2, "no dictionary found"},
    {"hunspell_named_but_missing",
     {"--data", "DAT", "--hunspell-dir", "DIR/empty", "дом"},
     2,
     "DIR/empty: no ru_RU.aff and ru_RU.dic there"},
    {"hunspell_larger_than_any_real_one",
     {"--data", "DAT", "--hunspell-dir", "DIR/huge", "дом"},
     2,
     "DIR/huge/ru_RU.dic: 65 MiB, larger than any Hunspell dictionary (at most 64 MiB is read)"},
};

// The row's name becomes part of the test's name, so it has to be unique within the table and made
// of letters, digits and underscores. The same holds for the other tables.
INSTANTIATE_TEST_SUITE_P(LookupTool, ExitStatus, testing::ValuesIn(kStatuses),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LookupTool, TheReadersOwnDictionaryIsReadAfterDataAndDotDat)
{
    // HOME is the test's folder: its .local/share/taliver/dat, or XDG_DATA_HOME's
    // taliver/dat, is read when neither --data nor ./dat is there.
    WriteDat(dir_ / ".local" / "share" / "taliver" / "dat", {{"5", {"Д.", "дуб|1|1|2|&Дерево."}}});
    // «дом» is defined differently here than in kData, «Изба» against «Здание», so the answer
    // itself tells which dictionary was read.
    WriteDat(dir_ / "xdg" / "taliver" / "dat", {{"5", {"Д.", "дом|1|1|2|&Изба."}}});
    // Options leaves XDG_DATA_HOME empty and no --data is passed, so the first run has to fall
    // back to the folder under HOME. Each later step adds one source that takes precedence over
    // the one before.
    ProcessOptions options = Options();
    EXPECT_NE(Run({"дуб"}, options).out.find("1. Дерево."), std::string::npos);
    options.env["XDG_DATA_HOME"] = (dir_ / "xdg").string();
    EXPECT_NE(Run({"дом"}, options).out.find("1. Изба."), std::string::npos);
    options.workingDir = dir_.string(); // ./dat comes first
    EXPECT_NE(Run({"дом"}, options).out.find("1. Здание."), std::string::npos);
}

// One query for each way to an answer: «ДОМ» differs in letter case only, «домик» refers to «дом»,
// «дмо» needs one correction, and «альфа» and «бета» refer to each other.
TEST_F(LookupTool, AnswersAsThePaneShowsThenWhatTheTerminalAdds)
{
    const ProcessResult result = Ask({"ДОМ", "домик", "дмо", "альфа"});

    EXPECT_EQ(result.status, 0) << result.err;
    // The whole output is compared, so blanks and empty lines count. A followed reference is
    // indented by four more blanks: «бета» under «альфа» stands at four, and the note that closes
    // the loop back to «альфа» at eight. The empty line after each answer is also what
    // Conversation::Hear waits for.
    EXPECT_EQ(result.out, "Запрос: ДОМ\n"
                          "Значение 1:   Существительное, мужской род, неодушевлённое\n"
                          "1. Здание.\n"
                          "2. Семья.\n"
                          "Статья: " TALIVER_SITE "dom.html\n"
                          "\n"
                          "Запрос: домик\n"
                          "Значение 1:   Существительное, мужской род, неодушевлённое\n"
                          "По значению: дом\n"
                          "    Значение 1:   Существительное, мужской род, неодушевлённое\n"
                          "    1. Здание.\n"
                          "    2. Семья.\n"
                          "    Статья: " TALIVER_SITE "dom.html\n"
                          "\n"
                          "Запрос: дмо\n"
                          "Найдено похожее слово: «дом», исправлений: 1\n"
                          "Значение 1:   Существительное, мужской род, неодушевлённое\n"
                          "1. Здание.\n"
                          "2. Семья.\n"
                          "Статья: " TALIVER_SITE "dom.html\n"
                          "\n"
                          "Запрос: альфа\n"
                          "Значение 1:   Существительное, мужской род, неодушевлённое\n"
                          "По значению: бета\n"
                          "    Значение 1:   Существительное, женский род, неодушевлённое\n"
                          "    По значению: альфа\n"
                          "        (ссылка по кругу: «альфа» уже встречалась выше)\n"
                          "\n");
}

// A process kept open on two pipes, as an editor keeps one: it answers one line before the next
// is written.
class Conversation
{
public:
    Conversation(const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& env)
    {
        // In each pair, element 0 is the end to read from and element 1 the end to write to. The
        // child gets in[0] and out[1]; this process keeps the other two.
        int in[2];
        int out[2];
        // Close-on-exec keeps this process's ends out of the child. If the child inherited in[1],
        // it would hold its own input open, and Close could never give it an end of input.
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        // Its standard error stays the test's own.
        EXPECT_EQ(SpawnProcess(argv, env, in[0], out[1], 2, "", pid_), 0);
        ::close(in[0]);
        ::close(out[1]);
        // The child's ends are already closed on this side. Had out[1] stayed open here, Hear
        // would not see the output end when the program exits, but would wait until its time runs
        // out.
        in_ = in[1];
        out_ = out[0];
    }
    ~Conversation()
    {
        Close();
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    void Say(const std::string& line)
    {
        const std::string text = line + "\n";
        // Text and newline go out in one write and the count is checked, so a query that was not
        // delivered whole shows here and not as a missing answer in Hear.
        EXPECT_EQ(::write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // The answer: everything up to the empty line that ends it, within seconds.
    std::string Hear(int seconds = 30)
    {
        // One deadline for the whole answer. The time left is worked out anew before each poll, so
        // output that trickles in cannot prolong the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            // What is already buffered is looked at before any waiting, because one read may bring
            // the end of one answer and the start of the next. The answer is cut off with its
            // empty line, end + 2, and the remainder stays in heard_ for the next call.
            if (const auto end = heard_.find("\n\n"); end != std::string::npos) {
                std::string answer = heard_.substr(0, end + 2);
                heard_.erase(0, end + 2);
                return answer;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd fd{out_, POLLIN, 0};
            // The time left is tested first because poll takes a negative timeout as no limit at
            // all. Running out of time gives a text that no expectation matches and that shows
            // what had come so far.
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
                return "(no answer yet: " + heard_ + ")";
            }
            char buffer[4096];
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            // Zero means that the program closed its output. The loop must stop here, since poll
            // would go on reporting the pipe as ready and the read would go on giving nothing.
            if (n <= 0) {
                return "(the output ended: " + heard_ + ")";
            }
            heard_.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // Ends the input and gives the exit status.
    int Finish()
    {
        // The input has to be closed before the wait: the program answers lines until its input
        // ends, so waiting first would leave both sides waiting for each other.
        Close();
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        // A death by signal is given as 128 plus the signal's number, as shells do: a segmentation
        // fault, signal 11, gives 139 and cannot be taken for one of the program's statuses 0, 1
        // and 2.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    void Close()
    {
        // May be called more than once, by Finish and again by the destructor. Setting in_ to -1
        // keeps the second call from closing a number that the system may since have given to
        // another file.
        if (in_ >= 0) {
            ::close(in_);
            in_ = -1;
        }
    }
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string heard_;
};

// The program must send out each answer at once, although output to a pipe is usually held back
// until a buffer fills. If it held an answer back, Hear would run into its deadline, because the
// next query is not written before the answer is there.
TEST_F(LookupTool, OnAPipeEachAnswerComesBeforeTheNextQuery)
{
    Conversation talk({TALIVER_LOOKUP, "--data", (dir_ / "dat").string()},
                      {{"XDG_CACHE_HOME", (dir_ / "cache").string()}});

    talk.Say("дом");
    // rfind with position 0 can match at the very start only, so it tests a beginning without
    // searching the rest of the text. Other tests below use it the same way.
    EXPECT_EQ(talk.Hear().rfind("Запрос: дом\nЗначение 1:", 0), 0u);
    talk.Say("");
    EXPECT_EQ(talk.Hear(), "Введите запрос!\n\n") << "an empty line, as an empty field";
    talk.Say("кот\r");
    EXPECT_NE(talk.Hear().find("самец кошки"), std::string::npos) << "a CR LF line end";

    EXPECT_EQ(talk.Finish(), 1) << "the empty query was not found";
}

TEST_F(LookupTool, BadInputGetsAClearAnswerAndNothingElse)
{
    // About a million bytes, well below the 4 MiB at which a query is refused. «дом » is 4
    // characters in 7 bytes, so an echo of 200 characters takes 4 + 196 + 3 = 203 bytes, which is
    // the sum in the expectation below.
    const std::string megabyte = "дом " + std::string(1'000'000, 'x');
    // Seven lines, which must give seven answers in the same order, so that each answer can be
    // checked by its index. The last line has 5 MiB and goes over the limit on a query's length.
    const std::string input = "до\tм\n"            // a control character
                              "\x1b]0;title\x07\n" // escapes that would retitle a terminal
                              "дом😀\n"             // a character without a byte
                              "д\xFFм\n"           // no UTF-8
                              "до\u0301м\n"        // a stress mark, dropped
                              + megabyte + "\n" + std::string(std::size_t{5} * 1024 * 1024, 'x') +
                              "\n";

    const ProcessResult result = Ask({}, input);

    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.err, "");
    std::vector<std::string> answers;
    // Cuts the output at the empty line after each answer. The end is looked for in the condition,
    // so text that no empty line closes is not counted as an answer.
    for (std::size_t at = 0, end; (end = result.out.find("\n\n", at)) != std::string::npos;
         at = end + 2) {
        answers.push_back(result.out.substr(at, end - at));
    }
    // Stops the test when the count is wrong, as the indexes below would then reach past the end.
    // The message shows 2000 bytes at most, since echoes of the long lines could make the output
    // huge.
    ASSERT_EQ(answers.size(), 7u) << result.out.substr(0, 2000);
    // Places are counted in characters from 1, not in bytes: the tab after «до» is character 3,
    // although four bytes precede it. In the echo a replacement mark stands for it.
    EXPECT_EQ(answers[0], "Запрос: до�м\nЭтот запрос нельзя найти: в нём управляющий знак U+0009 "
                          "(знак 3)");
    EXPECT_EQ(answers[1].find('\x1b'), std::string::npos) << "no escape reaches the terminal";
    EXPECT_NE(answers[1].find("управляющий знак U+001B (знак 1)"), std::string::npos);
    // Three Cyrillic letters come first, six bytes in all, and the sign is still reported as
    // character 4.
    EXPECT_EQ(answers[2], "Запрос: дом😀\nЭтот запрос нельзя найти: знака «😀» (U+1F600) нет в "
                          "кодировке словаря (знак 4)");
    EXPECT_NE(answers[3].find("не составляют текста UTF-8 (знак 2)"), std::string::npos);
    EXPECT_EQ(answers[4].rfind("Запрос: дом\nЗначение 1:", 0), 0u) << answers[4];
    // The echo of a long query is cut; the query is still looked up, as a phrase.
    EXPECT_EQ(answers[5].substr(0, answers[5].find('\n')),
              "Запрос: " + megabyte.substr(0, 4 + 196 + 3) + "…");
    EXPECT_NE(answers[5].find("ничего не найдено"), std::string::npos);
    // No part of the answer may repeat the whole query: the echo is cut to 200 characters, and the
    // message has to stay short as well.
    EXPECT_LT(answers[5].size(), 2000u);
    EXPECT_EQ(answers[6], "Запрос: " + std::string(200, 'x') +
                              "…\nЭтот запрос нельзя найти: запрос длиннее 4 МиБ");

    // The same overlong line as JSON. The echo is cut in the same way there, and query_cut tells a
    // reader of the JSON that the query shown is not the whole one.
    const std::vector<json> lines =
        JsonLines(Ask({"--json"}, std::string(std::size_t{5} * 1024 * 1024, 'x') + "\n").out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["query"], std::string(200, 'x') + "…");
    EXPECT_EQ(lines[0]["query_cut"], true);
    EXPECT_EQ(lines[0]["status"], "cannot_look_up");
}

TEST_F(LookupTool, JsonLinesHoldEveryAnswerWithItsRule)
{
    // Eight lines, one for each kind of answer: exact, exact with ё, ё typed as е, the wrong
    // layout, a phrase, nothing found, an empty line, and a sign that cannot be looked up. The
    // empty line is a query too and gets its own line of JSON.
    const std::string input = "дом\nберёза\nбереза\nljv\nДом  отдыха\nдом престарелых\n\n😀\n";

    const ProcessResult result = Ask({"--json"}, input);

    ASSERT_EQ(result.status, 1) << result.err;
    const std::vector<json> lines = JsonLines(result.out);
    ASSERT_EQ(lines.size(), 8u);
    for (const json& line : lines) {
        // The keys are present whatever the status is, so a reader need not test for them. The
        // checks below lean on this, as [] on a constant json object must not be given a key that
        // is missing.
        for (const char* key : {"query", "query_cut", "status", "found", "matches", "suggestions",
                                "suggestions_total", "reorder_hint", "message"}) {
            EXPECT_TRUE(line.contains(key)) << key << " in " << line.dump();
        }
    }
    const json& dom = lines[0];
    EXPECT_EQ(dom["status"], "found");
    EXPECT_EQ(dom["found"], "exact");
    const json& entry = dom["matches"][0]["entries"][0];
    EXPECT_EQ(entry["number"], 1);
    EXPECT_EQ(entry["headword"], "дом");
    EXPECT_EQ(entry["label"], "Существительное, мужской род, неодушевлённое");
    EXPECT_EQ(entry["part_of_speech"], "noun");
    EXPECT_EQ(entry["gender"], "masculine");
    EXPECT_EQ(entry["animacy"], "inanimate");
    EXPECT_EQ(entry["senses"], json::array({"Здание.", "Семья."}));
    EXPECT_TRUE(entry["reference"].is_null());
    EXPECT_EQ(dom["matches"][0]["article"], TALIVER_SITE "dom.html");

    EXPECT_EQ(lines[1]["found"], "exact");
    EXPECT_EQ(lines[2]["found"], "ё");
    EXPECT_EQ(lines[2]["matches"][0]["text"], "берёза");
    EXPECT_EQ(lines[3]["found"], "near");
    EXPECT_EQ(lines[3]["matches"][0]["layout"], true);
    EXPECT_EQ(lines[4]["matches"][0]["phrase"], true);
    // The query was typed with a capital letter and two blanks. The echo keeps the capital, but
    // the run of blanks has become one.
    EXPECT_EQ(lines[4]["query"], "Дом отдыха");
    // The phrase itself is not in the data, but another phrase with the same first word is, and
    // that one is offered.
    EXPECT_EQ(lines[5]["status"], "not_found");
    EXPECT_EQ(lines[5]["found"], "none");
    EXPECT_EQ(lines[5]["reorder_hint"], true);
    EXPECT_EQ(lines[5]["suggestions"], json::array({"дом отдыха"}));
    EXPECT_EQ(lines[6]["status"], "empty");
    EXPECT_EQ(lines[6]["message"], "Введите запрос!");
    EXPECT_EQ(lines[7]["status"], "cannot_look_up");

    // The lines are kept in a variable of their own because followed, below, is a reference into
    // them; taken from the temporary result it would dangle.
    const std::vector<json> reference = JsonLines(Ask({"--json", "бета"}).out);
    const json& followed = reference.at(0)["matches"][0]["entries"][0]["reference"];
    EXPECT_EQ(followed["target"], "альфа");
    EXPECT_EQ(followed["followed"], "entries");
    // From «бета» the reference leads to «альфа», whose entry refers back to «бета». There the
    // program stops and marks the inner reference as a loop instead of following it again.
    EXPECT_EQ(followed["entries"][0]["reference"]["followed"], "loop");

    // Taken by value on purpose: at(0) gives a reference into a vector that is gone at the end of
    // the statement. at also throws when there was no output, where [] would be undefined.
    const json list = JsonLines(Ask({"--json", "--list", "до", "--limit", "1"}).out).at(0);
    EXPECT_EQ(list["items"], json::array({"дом"}));
    // The total counts the matches before the limit cuts them: «дом» and «домик» begin with «до»,
    // and one of them is listed.
    EXPECT_EQ(list["total"], 2);
    const json search = JsonLines(Ask({"--json", "--search", "Животное"}).out).at(0);
    EXPECT_EQ(search["words"], json::array({"животное"}));
    // Both «кошка» and «кот» have the word in a sense. The query's capital letter does not count,
    // and words gives it back in lower case.
    EXPECT_EQ(search["total"], 2);
    EXPECT_EQ(search["hits"][0]["headword"], "кошка");
    EXPECT_EQ(search["hits"][0]["sense"], "Животное.");
}

// The program with its standard output on a terminal of its own; what the terminal shows.
std::string OnATerminal(const std::vector<std::string>& argv,
                        const std::map<std::string, std::string>& env)
{
    int master = -1;
    // forkpty makes the new pseudo-terminal the child's standard input, output and error at once,
    // so shown holds error messages as well as answers.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        // The child of the fork runs one thread: its environment is its own to change.
        for (const auto& [name, value] : env) {
            // An empty value removes the variable, and variables not named in env are inherited
            // from the test. NO_COLOR is given empty for this reason: a setting of the machine
            // must not decide the outcome.
            if (value.empty()) {
                ::unsetenv(name.c_str()); // NOLINT(concurrency-mt-unsafe)
            } else {
                ::setenv(name.c_str(), value.c_str(), 1); // NOLINT(concurrency-mt-unsafe)
            }
        }
        // execv wants an array of pointers that ends with a null pointer. The pointers lead into
        // argv, which stays alive and unchanged until the program replaces this process.
        std::vector<char*> args;
        args.reserve(argv.size() + 1);
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    // The output is read to its end before the child is waited for. In the other order a program
    // that fills the terminal's buffer would block on its write while the test waits for it to
    // exit.
    std::string shown;
    char buffer[4096];
    for (;;) {
        pollfd fd{master, POLLIN, 0};
        // Gives up after 30 seconds without any output. Closing the terminal afterwards hangs it
        // up, which by default ends a program that is still running, so that the wait can return.
        if (::poll(&fd, 1, 30000) <= 0) {
            break;
        }
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) {
            break; // EIO once the program has ended
        }
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return shown;
}

TEST_F(LookupTool, ColourOnlyOnATerminalAndNeverWithNoColor)
{
    const std::string data = (dir_ / "dat").string();
    const std::map<std::string, std::string> plain = {
        {"XDG_CACHE_HOME", (dir_ / "cache").string()}, {"NO_COLOR", ""}, {"TERM", "xterm"}};
    // Copies the plain environment and changes one variable, so that a difference in the outcome
    // can be put down to that variable.
    auto with = [&](const char* name, const char* value) {
        auto env = plain;
        env[name] = value;
        return env;
    };
    const auto coloured = [](const std::string& out) {
        return out.find("\x1b[") != std::string::npos;
    };
    // The control case: colour must appear here, or the checks after it would pass for a program
    // that never uses colour. Each of the four that follow changes one thing against this run.
    EXPECT_TRUE(coloured(OnATerminal({TALIVER_LOOKUP, "--data", data, "дом"}, plain)));
    EXPECT_FALSE(
        coloured(OnATerminal({TALIVER_LOOKUP, "--data", data, "дом"}, with("NO_COLOR", "1"))));
    EXPECT_FALSE(
        coloured(OnATerminal({TALIVER_LOOKUP, "--data", data, "дом"}, with("TERM", "dumb"))));
    EXPECT_FALSE(
        coloured(OnATerminal({TALIVER_LOOKUP, "--data", data, "--color=never", "дом"}, plain)));
    EXPECT_FALSE(coloured(OnATerminal({TALIVER_LOOKUP, "--data", data, "--json", "дом"}, plain)));

    EXPECT_FALSE(coloured(Ask({"дом"}).out)) << "a pipe";
    // Output on a pipe and NO_COLOR both speak against colour here, so what the program writes
    // shows that --color=always outweighs the two together.
    ProcessOptions forced = Options();
    forced.env["NO_COLOR"] = "1";
    EXPECT_TRUE(coloured(Run({"--data", data, "--color=always", "дом"}, forced).out))
        << "asked for by name, colour wins over NO_COLOR";
}

TEST_F(LookupTool, HelpShowsAnExampleForEveryOptionAndHowToAddWordForms)
{
    ProcessOptions options = Options();
    // The installation hint looked for below should not depend on whether this machine has a
    // Russian dictionary, so the program is pointed at a folder without one.
    options.env["TALIVER_HUNSPELL_DIR"] = (dir_ / "empty").string();
    const ProcessResult help = Run({"--help"}, options);

    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Usage: taliver-lookup [OPTIONS] [QUERY...]\n", 0), 0u) << help.out;
    // Each option, and the argument, is followed by its example before the next one begins.
    std::istringstream lines(help.out);
    std::vector<std::string> shown;
    std::size_t examples = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  -", 0) == 0 || line.rfind("  QUERY", 0) == 0) {
            // When the next option begins, the examples counted so far must equal the options seen
            // so far: before the third option there must be two. The message may use back(), as
            // the check can fail only when shown is not empty.
            EXPECT_TRUE(shown.empty() || examples == shown.size())
                << "no example for " << shown.back();
            // The name runs from the third column to the next blank, so "  --data" followed by its
            // argument gives "--data". Short and long names joined by a comma stay one name, as
            // "-h,--help".
            shown.push_back(line.substr(2, line.find(' ', 2) - 2));
        }
        if (line.find("Example: ") != std::string::npos &&
            line.find("taliver-lookup ") != std::string::npos) {
            ++examples;
        }
    }
    // Covers the last entry, which no later one follows to trigger the check in the loop, and
    // catches an example too many.
    EXPECT_EQ(examples, shown.size());
    for (const char* option :
         {"QUERY", "-h,--help", "--data", "--list", "--search", "--complete", "--limit", "--json",
          "--color", "--hunspell-dir", "--no-cache", "--no-history", "--version"}) {
        EXPECT_NE(std::find(shown.begin(), shown.end(), option), shown.end()) << option;
    }
    // The help is wrapped to the terminal's width: the parts are looked for in its words.
    std::string words = help.out;
    std::replace(words.begin(), words.end(), '\n', ' ');
    for (const char* part : {"Exit status", "apt-get install hunspell-ru", "Ctrl-D"}) {
        EXPECT_NE(words.find(part), std::string::npos) << part;
    }
    // No notation of the option library.
    for (const char* notation : {"UINT", "TEXT:", "[1 - ", "Excludes", "REQUIRED", "{auto"}) {
        EXPECT_EQ(help.out.find(notation), std::string::npos) << notation;
    }
    const ProcessResult version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "taliver-lookup " TALIVER_VERSION "\n");
}

TEST_F(LookupTool, WithoutHunspellOnlyTheTablesFormsAreFound)
{
    ProcessOptions options = Options();
    // Naming an empty folder turns Hunspell off for this run. The empty string that Options sets
    // would leave the program to whatever the machine has.
    options.env["TALIVER_HUNSPELL_DIR"] = (dir_ / "empty").string();
    const ProcessResult result =
        Run({"--data", (dir_ / "dat").string(), "--json", "кошек"}, options);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(JsonLines(result.out).at(0)["found"], "near") << "not by its form";
}

TEST_F(LookupTool, IrregularFormsFindTheirHeadwordsWithOrWithoutHunspell)
{
    // The forms that no affix rule leads back, in the demo dictionary, with the table alone
    // and with Hunspell after it; one typed on the Latin layout («шли», near «или»).
    const std::vector<std::pair<std::string, std::string>> forms = {
        {"шёл", "идти"},      {"шел", "идти"},    {"людей", "человек"}, {"детьми", "ребёнок"},
        {"лучше", "хороший"}, {"пошла", "пойти"}, {"ikb", "идти"}};
    // The first round names a folder without a dictionary, so the table of forms works alone. The
    // second passes an empty string, which leaves Hunspell as the machine has it; the expected
    // answers are the same in both.
    for (const std::string& hunspell : {(dir_ / "empty").string(), std::string()}) {
        ProcessOptions options = Options();
        options.env["TALIVER_HUNSPELL_DIR"] = hunspell;
        std::vector<std::string> args = {"--data", TALIVER_DEMO_DATA "/dat", "--json"};
        for (const auto& [form, headword] : forms) {
            args.push_back(form);
        }
        const ProcessResult result = Run(args, options);
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        const std::vector<json> lines = JsonLines(result.out);
        // All forms are asked in one run, so line i answers form i. The sizes are compared first
        // because the loop indexes both lists together.
        ASSERT_EQ(lines.size(), forms.size()) << result.out;
        for (std::size_t i = 0; i < forms.size(); ++i) {
            EXPECT_EQ(lines[i]["found"], "form") << forms[i].first << " " << hunspell;
            EXPECT_EQ(lines[i]["matches"][0]["text"], forms[i].second) << forms[i].first;
        }
    }
}

TEST_F(LookupTool, WordFormsComeFromHunspell)
{
    // Options leaves Hunspell to the machine, so without the system's dictionary these forms could
    // not be found and the test is skipped instead of failing.
    if (!fs::exists("/usr/share/hunspell/ru_RU.dic")) {
        GTEST_SKIP() << "hunspell-ru is not installed";
    }
    const ProcessResult result = Ask({"--json", "кошек", "котами"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const std::vector<json> lines = JsonLines(result.out);
    EXPECT_EQ(lines[0]["found"], "form");
    EXPECT_EQ(lines[0]["matches"][0]["text"], "кошка");
    EXPECT_EQ(lines[1]["matches"][0]["text"], "кот");

    // A near word of the demo dictionary that Hunspell knows as a form of another headword.
    const ProcessResult near = Run({"--data", TALIVER_DEMO_DATA "/dat", "--json", "мйо"});
    const json match = JsonLines(near.out).at(0)["matches"].at(0);
    // «мйо» is «мой» with two letters swapped, and «мой» is also the imperative of «мыть». The
    // answer gives the near word and names the other headword beside it.
    EXPECT_EQ(match["text"], "мой");
    EXPECT_EQ(match["form_of"], json::array({"мыть"}));

    // The sense of «кот» contains «кошки», not «кошкам». The search can find it only by leading
    // both forms back to «кошка».
    const ProcessResult search = Ask({"--search", "кошкам"});
    EXPECT_NE(search.out.find("кот — Существительное"), std::string::npos) << search.out;
}

// Every file of a directory with its bytes and times.
std::map<std::string, std::string> Snapshot(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        struct stat st
        {
        };
        ::stat(entry.path().c_str(), &st);
        // The time of the last change stands beside the bytes, down to the nanosecond, so a file
        // rewritten with the same content still counts as changed. The name is the key, so files
        // added or removed show as well.
        files[entry.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), {}) + "@" +
            std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
    return files;
}

TEST_F(LookupTool, NothingIsEverWrittenToTheData)
{
    // Files changed an hour ago, whose indexes are kept.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    // The access time is left alone and the time of the last change is set back by 3600 seconds.
    for (const auto& entry : fs::directory_iterator(dir_ / "dat")) {
        ::utimensat(AT_FDCWD, entry.path().c_str(), times, 0);
    }
    // Taken after the times were set back, since that step itself changes what a snapshot holds.
    const auto before = Snapshot(dir_ / "dat");
    // The four calls go through different ways of reading the data: exact words, corrections and
    // phrases as text, queries from a pipe as JSON, a word list, and a search through the senses.
    Ask({"дом", "береза", "шмыргазявка", "вом", "дом отдыха"});
    Ask({"--json"}, "кот\nдмо\n\n");
    Ask({"--list", "до"});
    Ask({"--search", "животное дом"});
    EXPECT_EQ(Snapshot(dir_ / "dat"), before);
    // The indexes go to the cache: of every file read (the search reads files whole and keeps
    // nothing).
    std::size_t kept = 0;
    // Options sends the cache to this folder. If the program never made it, the iterator throws
    // and the test fails, so an unchanged data directory cannot pass merely because nothing was
    // kept anywhere.
    for (const auto& entry : fs::directory_iterator(dir_ / "cache" / "taliver")) {
        kept += entry.path().extension() == ".index" ? 1 : 0;
    }
    EXPECT_GE(kept, 6u) << "the files of д, б, в, к, of the phrases of д and the index";
}

TEST_F(LookupTool, AFileThatCannotBeReadIsNamedAndTheOthersAnswered)
{
    // Root reads every file, so the program runs as another user, to whom the word file of к
    // is closed and the rest of the data open.
    if (!fs::exists("/usr/bin/setpriv")) {
        GTEST_SKIP() << "no setpriv";
    }
    // The program may run as user 65534 below, who must be able to enter the test's folder to
    // reach the data in it.
    fs::permissions(dir_, fs::perms::all, fs::perm_options::add);
    fs::permissions(dir_ / "dat" / "12", fs::perms::none);
    const std::string unreadable = (dir_ / "dat" / "12").string();
    std::vector<std::string> args = {TALIVER_LOOKUP, "--no-cache", "--data",
                                     (dir_ / "dat").string()};
    // Without root's rights the prefix is neither possible nor needed: the file's permissions shut
    // out its owner as well.
    if (::geteuid() == 0) {
        args.insert(args.begin(),
                    {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    // Copied after the prefix went in, so both runs use the same user. The name hides the alias
    // json in this test, which is why the type is written out as nlohmann::json further down.
    std::vector<std::string> json = args;
    json.insert(json.end(), {"--json", "дом", "кот"});
    args.insert(args.end(), {"дом", "кот"});

    const ProcessResult result = RunProcess(args, Options());
    // If the closed file was read all the same, the permissions had no effect and there is nothing
    // to test. A program that failed in some other way has a status other than 0 and goes on to
    // the checks.
    if (result.err.find("Permission denied") == std::string::npos && result.status == 0) {
        GTEST_SKIP() << "this file system keeps no permissions";
    }
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.out.find("Запрос: дом"), std::string::npos) << "the other query answered";
    // The whole of standard error is compared: one line that names the file, and nothing about
    // «дом», which was answered.
    EXPECT_EQ(result.err, "taliver-lookup: " + unreadable + ": Permission denied\n");

    const ProcessResult lines = RunProcess(json, Options());
    EXPECT_EQ(lines.status, 2);
    const std::vector<nlohmann::json> answers = JsonLines(lines.out);
    ASSERT_EQ(answers.size(), 2u) << "one line for each query, the failed one included";
    EXPECT_EQ(answers[1]["status"], "error");
    EXPECT_EQ(answers[1]["message"], unreadable + ": Permission denied");
}

struct Completion
{
    const char* name;
    const char* typed;
    std::vector<std::string> offered; // none: status 1
};

void PrintTo(const Completion& c, std::ostream* os)
{
    *os << c.name;
}

class Completions : public LookupTool, public testing::WithParamInterface<Completion>
{
};

TEST_P(Completions, OfferWhatBeginsWithTheTextInTheWindowsOrder)
{
    const ProcessResult result = Ask({"--complete", GetParam().typed});

    std::vector<std::string> offered;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        offered.push_back(line);
    }
    // The order is part of the check, and it is alphabetical, not that of the data: kData has
    // «белка» after «бета», yet it is offered first. ё sorts as е, so «ёлка» comes before «ель»,
    // because к precedes ь.
    EXPECT_EQ(offered, GetParam().offered);
    // Nothing to offer gives status 1 with standard error empty, even for a text that cannot be
    // looked up, so a shell asking for completions shows no stray messages.
    EXPECT_EQ(result.status, GetParam().offered.empty() ? 1 : 0) << result.err;
    EXPECT_EQ(result.err, "");
}

const Completion kCompletions[] = {
    // Homonyms are offered once.
    {"the_headwords_of_a_start", "бе", {"белка", "белый", "берёза", "бета"}},
    {"letter_case_and_blanks_before_do_not_count", "  БЕЛ", {"белка", "белый"}},
    {"a_space_asks_for_the_phrases", "белый ", {"белый гриб", "белый медведь"}},
    {"a_phrase_by_its_start", "белый м", {"белый медведь"}},
    {"runs_of_blanks_are_one", "белый   м", {"белый медведь"}},
    {"ye_typed_for_yo_inside", "берез", {"берёза"}},
    // Both letters' lists, in one order.
    {"yo_typed_for_ye_first", "ёл", {"ёлка", "ель"}},
    {"ye_typed_for_yo_first", "еж", {"ёж"}},
    {"nothing_begins_so", "бук", {}},
    {"a_phrase_that_no_phrase_begins", "белый т", {}},
    {"a_letter_without_a_file", "cat", {}},
    {"a_text_that_cannot_be_looked_up", "бе😀", {}},
};

INSTANTIATE_TEST_SUITE_P(LookupTool, Completions, testing::ValuesIn(kCompletions),
                         [](const auto& info) { return std::string(info.param.name); });

struct Language
{
    const char* name;
    std::map<std::string, std::string> env;
    std::vector<std::string> args; // "DIR" is the test's own folder
    int status;
    std::string out; // a part of standard output, "" for none
    std::string err; // the whole of standard error
};

void PrintTo(const Language& l, std::ostream* os)
{
    *os << l.name;
}

class Languages : public LookupTool, public testing::WithParamInterface<Language>
{
};

TEST_P(Languages, TheProgramsOwnTextsFollowTheLocale)
{
    ProcessOptions options = Options();
    // The row's variables are laid over those of Options, which start from LANG=C.UTF-8 with
    // LC_ALL, LC_MESSAGES and LANGUAGE empty, so the machine's own language has no say.
    for (const auto& [name, value] : GetParam().env) {
        options.env[name] = value;
    }
    std::vector<std::string> args = GetParam().args;
    std::string err = GetParam().err;
    for (std::string* text : {&err}) {
        for (std::size_t at; (at = text->find("DIR")) != std::string::npos;) {
            text->replace(at, 3, dir_.string());
        }
    }
    // Here just the whole argument "DIR/none" is replaced, while in the expected message DIR is
    // replaced wherever it stands.
    for (std::string& arg : args) {
        if (arg == "DIR/none") {
            arg = (dir_ / "none").string();
        }
    }

    const ProcessResult result = Run(args, options);

    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_NE(result.out.find(GetParam().out), std::string::npos) << result.out;
    EXPECT_EQ(result.err, err);
}

// A Russian locale need not be generated on the system: LANG names the language all the same.
const Language kLanguages[] = {
    {"help_in_russian",
     {{"LANG", "ru_RU.UTF-8"}},
     {"--help"},
     0,
     "Использование: taliver-lookup [ПАРАМЕТРЫ] [ЗАПРОС...]\n",
     ""},
    {"each_option_in_russian_with_its_example",
     {{"LANG", "ru_RU.UTF-8"}},
     {"--help"},
     0,
     "  --data КАТАЛОГ          каталог данных словаря",
     ""},
    {"help_in_english_in_the_c_locale",
     {{"LANG", "C"}},
     {"--help"},
     0,
     "Usage: taliver-lookup [OPTIONS] [QUERY...]\n",
     ""},
    {"language_chooses_in_a_utf8_locale",
     {{"LANG", "C.UTF-8"}, {"LANGUAGE", "ru"}},
     {"--help"},
     0,
     "Пример: taliver-lookup --help",
     ""},
    {"lc_all_wins_over_lang",
     {{"LANG", "ru_RU.UTF-8"}, {"LC_ALL", "C"}},
     {"--help"},
     0,
     "Usage:",
     ""},
    {"a_data_error_in_russian",
     {{"LANG", "ru_RU.UTF-8"}},
     {"--data", "DIR/none", "дом"},
     2,
     "",
     "taliver-lookup: DIR/none: не каталог данных: нет такого файла или каталога\n"},
    {"a_data_error_in_english",
     {{"LANG", "C"}},
     {"--data", "DIR/none", "дом"},
     2,
     "",
     "taliver-lookup: DIR/none: not a data directory: No such file or directory\n"},
    {"a_usage_error_in_russian",
     {{"LANG", "ru_RU.UTF-8"}},
     {"--colour"},
     2,
     "",
     "taliver-lookup: неизвестный параметр: --colour\n"
     "Параметры описаны в «taliver-lookup --help».\n"},
    {"a_usage_error_in_english",
     {{"LANG", "C"}},
     {"--colour"},
     2,
     "",
     "taliver-lookup: unknown option: --colour\n"
     "Try 'taliver-lookup --help' for the options.\n"},
    {"an_option_without_its_value_in_russian",
     {{"LANG", "ru_RU.UTF-8"}},
     {"--data"},
     2,
     "",
     "taliver-lookup: параметру --data нужно значение\n"
     "Параметры описаны в «taliver-lookup --help».\n"},
};

INSTANTIATE_TEST_SUITE_P(LookupTool, Languages, testing::ValuesIn(kLanguages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LookupTool, AGeneratedRussianLocaleChoosesRussianAndTheAnswersStayAsTheyAre)
{
    // A locale of the test's own, where the system's definitions are there to make one.
    const fs::path locales = dir_ / "locales";
    fs::create_directories(locales);
    const ProcessResult made = RunProcess(
        {"/usr/bin/localedef", "-i", "ru_RU", "-f", "UTF-8", (locales / "ru_RU.UTF-8").string()},
        Options());
    // Needs both a clean exit and the finished locale. Where localedef or the system's definitions
    // are not installed, the test is skipped.
    if (made.status != 0 || !fs::exists(locales / "ru_RU.UTF-8")) {
        GTEST_SKIP() << "no Russian locale can be made here: " << made.err;
    }
    ProcessOptions options = Options();
    // The C library looks in LOCPATH for locales, so the one just made is found without being
    // installed on the system.
    options.env["LOCPATH"] = locales.string();
    options.env["LANG"] = "ru_RU.UTF-8";

    const ProcessResult help = Run({"--help"}, options);
    EXPECT_EQ(help.out.rfind("Использование:", 0), 0u) << help.out;
    // The Russian locale changes the language of the help but not the answers: this one must
    // equal, byte for byte, what the program gives under C.UTF-8.
    const ProcessResult answer = Run({"--data", (dir_ / "dat").string(), "дом"}, options);
    EXPECT_EQ(answer.out, Ask({"дом"}).out);
}

// The program with its standard output on fd and its input given; its status and standard error.
ProcessResult WithOutput(const std::vector<std::string>& argv, int fd, const std::string& input,
                         const std::map<std::string, std::string>& env)
{
    // The caller keeps fd and closes it itself. The pipes for input and standard error are made
    // and closed here.
    ProcessResult result;
    int in[2];
    int err[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    pid_t pid = -1;
    EXPECT_EQ(SpawnProcess(argv, env, in[0], fd, err[1], "", pid), 0);
    ::close(in[0]);
    ::close(err[1]);
    // The input is written whole before anything is read, so it has to fit into the pipe's buffer,
    // as the short inputs of kFullDisks do. An empty input writes nothing, and the program then
    // finds its input at an end.
    EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(in[1]);
    // Reads until the last copy of the pipe's writing end is closed, which happens when the
    // program ends because this process has closed its own copy. Only then is the child waited
    // for, so a long message cannot block it.
    char buffer[4096];
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) {
        result.err.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

struct FullDisk
{
    const char* name;
    std::vector<std::string> args;
    const char* input;
    const char* what; // what could not be written
};

void PrintTo(const FullDisk& f, std::ostream* os)
{
    *os << f.name;
}

class WritesThatFail : public LookupTool, public testing::WithParamInterface<FullDisk>
{
};

TEST_P(WritesThatFail, SayWhatCouldNotBeWrittenAndEndWithStatusTwo)
{
    // /dev/full opens like any file but refuses each write with "No space left on device", which
    // imitates a full disk without filling one. As output may be buffered, the program has to
    // notice failures when the buffer is sent out as well.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    std::vector<std::string> argv = {TALIVER_LOOKUP, "--data", (dir_ / "dat").string()};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());

    const ProcessResult result = WithOutput(argv, full, GetParam().input, Options().env);
    ::close(full);

    EXPECT_EQ(result.status, 2);
    // All of standard error is compared, so in the row with «дом» and «кот» the message names the
    // first answer that failed and nothing may follow about the second.
    EXPECT_EQ(result.err, std::string("taliver-lookup: ") + GetParam().what +
                              " could not be written to standard output: No space left on "
                              "device\n");
}

// The input matters where no query is given: with empty args the program reads «дмо» from its
// standard input. The what column shows that the message names the query as typed, not the word
// found for it.
const FullDisk kFullDisks[] = {
    {"an_answer", {"дом", "кот"}, "", "the answer to \"дом\""},
    {"an_answer_in_json", {"--json", "кот"}, "", "the answer to \"кот\""},
    {"an_answer_to_a_line_of_input", {}, "дмо\n", "the answer to \"дмо\""},
    {"a_word_list", {"--list", "до"}, "", "the word list"},
    {"a_search", {"--search", "животное"}, "", "the search's hits"},
    {"completions", {"--complete", "бе"}, "", "the completions"},
    {"the_help", {"--help"}, "", "the help"},
    {"the_version", {"--version"}, "", "the version"},
};

INSTANTIATE_TEST_SUITE_P(LookupTool, WritesThatFail, testing::ValuesIn(kFullDisks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LookupTool, StandardInputThatCannotBeReadIsReportedWithStatusTwo)
{
    // A directory can be opened for reading, but read on it fails with "Is a directory". This
    // gives a standard input that is open and still unreadable, which must not be taken for one
    // that is empty.
    const int directory = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    int out[2];
    int err[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    pid_t pid = -1;
    ASSERT_EQ(SpawnProcess({TALIVER_LOOKUP, "--data", (dir_ / "dat").string()}, Options().env,
                           directory, out[1], err[1], "", pid),
              0);
    ::close(directory);
    ::close(out[1]);
    ::close(err[1]);
    // Standard error alone is read, up to its end. The pipe for standard output just has to exist;
    // it would block the program only if more were written than its buffer holds.
    std::string shown;
    char buffer[4096];
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) {
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);

    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(shown, "taliver-lookup: standard input could not be read: Is a directory\n");
}

} // namespace

TEST_F(LookupTool, AnAnswerStoppedByAFileThatCannotBeReadStaysOneValidLine)
{
    // The entries of «кот» are written as they are found; its second one refers into the word
    // file of б, closed to the program, once the answer is under way.
    if (!fs::exists("/usr/bin/setpriv")) {
        GTEST_SKIP() << "no setpriv";
    }
    // Gives «кот» two entries: the first can be answered from this file alone, the second needs
    // the file 2, where «берёза» stands.
    WriteDatFile(dir_ / "dat", "12",
                 {"Слова на К.", "кот|1|1|1|&Животное, самец кошки.", "кот|1|1|1|@берёза"});
    fs::permissions(dir_, fs::perms::all, fs::perm_options::add);
    fs::permissions(dir_ / "dat" / "2", fs::perms::none);
    const std::string unreadable = (dir_ / "dat" / "2").string();
    // «кот» is asked first and «дом» after it, so the test also shows that a failure inside one
    // answer does not keep the next query from being answered.
    std::vector<std::string> args = {TALIVER_LOOKUP,          "--no-cache", "--json", "--data",
                                     (dir_ / "dat").string(), "кот",        "дом"};
    if (::geteuid() == 0) {
        args.insert(args.begin(),
                    {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }

    const ProcessResult result = RunProcess(args, Options());
    if (result.err.find("Permission denied") == std::string::npos && result.status == 0) {
        GTEST_SKIP() << "this file system keeps no permissions";
    }
    EXPECT_EQ(result.status, 2);
    std::vector<json> answers;
    // A line broken off in the middle makes json::parse throw. Caught here, it fails the test with
    // the raw output shown, which an exception escaping from the test would not give.
    ASSERT_NO_THROW(answers = JsonLines(result.out)) << result.out;
    ASSERT_EQ(answers.size(), 2u) << result.out;
    EXPECT_EQ(answers[0]["status"], "error");
    EXPECT_EQ(answers[0]["message"], unreadable + ": Permission denied");
    EXPECT_EQ(answers[0]["matches"].at(0)["entries"].at(0)["senses"].at(0),
              "Животное, самец кошки.")
        << "what was found before the failure";
    // The failure belongs to the first query alone: the second line is an ordinary answer,
    // although the status of the whole run is 2.
    EXPECT_EQ(answers[1]["status"], "found");
}
