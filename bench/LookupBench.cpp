// SPDX-License-Identifier: GPL-3.0-or-later
// taliver-lookup against sdcv on the same full-size dictionary, both run as whole processes, side
// by side: one lookup on the largest letter file, 10,000 queries on standard input, the word list
// of the broadest two-letter start against the floor of reading that file; the full-text search
// in the benchmark's own process (its first search, which makes the index, and one afterwards)
// against the floor of reading every file, and as a whole process cold and warm; then answers of
// 1,000,000 and 16,000,000 entries of one headword, in text and in JSON: how soon the first line
// comes, the rate of the whole answer, and the memory beyond an ordinary lookup in the same file.
//
// Each figure is the median of repeated runs, the runs of all the benchmarks interleaved at
// random so that a change in the machine's load touches them alike. The dictionary is generated
// below the build directory on the first run, where taliver-bench keeps its full-size one (either
// program makes it), and exported for sdcv.

#include "Generator.h"
#include "MedianReporter.h"

#include "StrTool/Catalogue.h"
#include "StrTool/Dictionary.h"
#include "StrTool/FileLines.h"
#include "StrTool/FullText.h"
#include "StrTool/IrregularForms.h"
#include "StrTool/Text.h"
#include "tools/dat/DatTool.h"
#include "wordforms/HunspellForms.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kSeed = 1;
constexpr int kRuns = 21;
constexpr std::size_t kQueries = 10000;

int Runs()
{
    const char* runs = std::getenv("TALIVER_BENCH_RUNS");
    const int n = runs != nullptr ? std::atoi(runs) : 0;
    return n > 0 ? n : kRuns;
}

struct Workload
{
    fs::path dictionary; // holds dat/
    fs::path dat;
    fs::path stardict;
    fs::path work;            // the queries' file, the caches and sdcv's home
    std::string largest;      // the largest single-word file
    std::uintmax_t bytes = 0; // its size
    std::size_t lines = 0;
    std::string word;  // UTF-8: a headword with senses from the middle of that file
    std::string broad; // UTF-8: the commonest two-letter start of its headwords
    int broadCount = 0;
    std::string searched; // UTF-8: the commonest long word of its senses
    fs::path queries;     // 10,000 headwords, one per line, UTF-8
};

Workload gWork;

std::string Stamp()
{
    const TaliverGen::Sizes sizes;
    std::ostringstream s;
    s << "taliver-gen " << TaliverGen::kVersion << " seed " << kSeed << " sizes " << sizes.entries
      << ' ' << sizes.phrases << ' ' << sizes.articles << '\n';
    return s.str();
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The dictionary as taliver-bench makes it, and its StarDict export beside it.
void EnsureDictionary(const fs::path& dir)
{
    if (ReadText(dir / "generated") != Stamp()) {
        std::printf("Generating the dictionary in %s ...\n", dir.string().c_str());
        TaliverGen::WriteDictionary(dir, TaliverGen::Generate(kSeed));
        std::ofstream(dir / "generated") << Stamp();
    }
    if (ReadText(dir / "stardict" / "exported") != Stamp()) {
        std::printf("Exporting it for sdcv ...\n");
        std::ostringstream out;
        std::ostringstream err;
        if (DatTool::ExportStarDict(dir / "dat", dir / "stardict", out, err) != 0) {
            throw std::runtime_error("the export failed: " + err.str());
        }
        std::ofstream(dir / "stardict" / "exported") << Stamp();
    }
}

// The head of a word line as the auto-search lists it.
std::string Headword(const std::string& line)
{
    return StrTool::AnsiLowerCase(line.substr(0, line.find_first_of("| ")));
}

void FindWorkload(Workload& w)
{
    std::vector<std::string> heads;
    for (const auto& letter : TaliverGen::Letters()) {
        const std::string path =
            StrTool::WordFileName(static_cast<char>(letter.byte), w.dictionary.string() + "/");
        const auto size = fs::file_size(path);
        if (size > w.bytes) {
            w.bytes = size;
            w.largest = path;
        }
        const StrTool::Lines lines = StrTool::LoadLines(path);
        for (std::size_t i = 1; i < lines.size(); ++i) {
            heads.push_back(lines[i].substr(0, lines[i].find('|')));
        }
    }
    const StrTool::Lines lines = StrTool::LoadLines(w.largest);
    w.lines = lines.size();
    std::unordered_map<std::string, int> two;
    std::unordered_map<std::string, int> words;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        ++two[Headword(lines[i]).substr(0, 2)];
        const std::string text = StrTool::AnsiLowerCase(lines[i].substr(lines[i].find('&') + 1));
        std::string word;
        for (const char c : text + " ") {
            if (static_cast<unsigned char>(c) >= 0xE0) {
                word.push_back(c);
            } else {
                if (word.size() >= 6) {
                    ++words[word];
                }
                word.clear();
            }
        }
    }
    std::string broad;
    for (const auto& [start, count] : two) {
        if (count > w.broadCount || (count == w.broadCount && start < broad)) {
            broad = start;
            w.broadCount = count;
        }
    }
    w.broad = StrTool::ToUtf8(broad);
    int most = 0;
    std::string searched;
    for (const auto& [word, count] : words) {
        if (count > most || (count == most && word < searched)) {
            searched = word;
            most = count;
        }
    }
    w.searched = StrTool::ToUtf8(searched);
    for (std::size_t i = lines.size() / 2; i < lines.size(); ++i) {
        if (lines[i].find('@') == std::string::npos && lines[i].find('&') != std::string::npos) {
            w.word = StrTool::ToUtf8(lines[i].substr(0, lines[i].find('|')));
            break;
        }
    }
    // The same 10,000 headwords, drawn with a fixed seed, for both programs.
    std::mt19937_64 random(kSeed);
    std::ofstream queries(w.queries, std::ios::binary | std::ios::trunc);
    for (std::size_t i = 0; i < kQueries; ++i) {
        queries << StrTool::ToUtf8(heads[random() % heads.size()]) << '\n';
    }
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

std::string gLookup; // the program
std::vector<std::string> gEnvironment;

// The texts as the array of pointers, ended by a null one, that posix_spawn takes.
std::string gSelf; // this program, run again for each first search

std::vector<char*> Pointers(const std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const std::string& text : texts) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Runs argv as a whole process, its input from the file input ("" for none) and its output to
// output ("" for /dev/null), and gives its wall-clock time and exit status.
std::pair<double, int> RunTimed(const std::vector<std::string>& argv, const std::string& input,
                                const std::string& output = "")
{
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> env = Pointers(gEnvironment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(),
                                     O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.empty() ? "/dev/null" : output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const auto t0 = Clock::now();
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    int status = 0;
    if (spawned == 0) {
        ::waitpid(pid, &status, 0);
    }
    const auto t1 = Clock::now();
    posix_spawn_file_actions_destroy(&actions);
    return {Seconds(t0, t1), spawned != 0 ? 127 : WIFEXITED(status) ? WEXITSTATUS(status) : 128};
}

void Timed(benchmark::State& state, const std::vector<std::string>& argv,
           const std::string& input = "", void (*before)() = nullptr, void (*after)() = nullptr)
{
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the library's loop
        if (before != nullptr) {
            before();
        }
        const auto [seconds, status] = RunTimed(argv, input);
        state.SetIterationTime(seconds);
        if (after != nullptr) {
            after();
        }
        if (status != 0) {
            state.SkipWithError(("exit status " + std::to_string(status)).c_str());
        }
    }
}

std::vector<std::string> Lookup(std::vector<std::string> args)
{
    args.insert(args.begin(), {gLookup, "--data", gWork.dat.string()});
    return args;
}

std::vector<std::string> Sdcv(std::vector<std::string> args)
{
    args.insert(args.begin(),
                {"/usr/bin/sdcv", "-x", "--data-dir", gWork.stardict.string(), "--utf8-output"});
    return args;
}

// The floors' index of the n bytes read into buffer: the start of each line, found by memchr.
void IndexLines(const std::vector<char>& buffer, ssize_t n, std::vector<std::size_t>& starts)
{
    const char* const begin = buffer.data();
    const char* const end = begin + (n > 0 ? n : 0);
    for (const char* line = begin; line < end;) {
        starts.push_back(static_cast<std::size_t>(line - begin));
        const auto* lf = static_cast<const char*>(std::memchr(line, '\n', end - line));
        line = lf != nullptr ? lf + 1 : end;
    }
}

// The floor: one read of the largest file into one buffer (allocated once) and an index of its
// lines by memchr.
std::vector<char> gFloorBuffer;
std::vector<std::size_t> gFloorStarts;

void BM_Floor(benchmark::State& state)
{
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the library's loop
        const auto t0 = Clock::now();
        const int fd = ::open(gWork.largest.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st
        {
        };
        ::fstat(fd, &st);
        gFloorBuffer.resize(static_cast<std::size_t>(st.st_size) + 1);
        const ssize_t n = ::read(fd, gFloorBuffer.data(), gFloorBuffer.size());
        ::close(fd);
        gFloorStarts.clear();
        IndexLines(gFloorBuffer, n, gFloorStarts);
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(gFloorStarts.size());
        state.SetIterationTime(Seconds(t0, t1));
    }
}

void BM_LookupOne(benchmark::State& state)
{
    Timed(state, Lookup({gWork.word}));
}

void BM_SdcvOne(benchmark::State& state)
{
    Timed(state, Sdcv({"-n", gWork.word}));
}

void BM_LookupStdin(benchmark::State& state)
{
    Timed(state, Lookup({}), gWork.queries.string());
}

void BM_LookupStdinJson(benchmark::State& state)
{
    Timed(state, Lookup({"--json"}), gWork.queries.string());
}

void BM_SdcvStdin(benchmark::State& state)
{
    Timed(state, Sdcv({}), gWork.queries.string());
}

void BM_ListBroad(benchmark::State& state)
{
    Timed(state, Lookup({"--list", gWork.broad}));
}

// Every data file and the Hunspell dictionary, which the cold search reads from the disk.
std::vector<fs::path> ColdFiles()
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(gWork.dat)) {
        files.push_back(entry.path());
    }
    files.emplace_back("/usr/share/hunspell/ru_RU.aff");
    files.emplace_back("/usr/share/hunspell/ru_RU.dic");
    return files;
}

// The cold files out of the page cache.
void Evict()
{
    for (const fs::path& file : ColdFiles()) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
}

// The cold files read back into the page cache, untimed, so that the run after a cold search,
// whichever it is, finds them there as every other run does.
void Warm()
{
    std::vector<char> buffer(std::size_t{1} << 20);
    for (const fs::path& file : ColdFiles()) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            while (::read(fd, buffer.data(), buffer.size()) > 0) {
            }
            ::close(fd);
        }
    }
}

void BM_SearchCold(benchmark::State& state)
{
    Timed(state, Lookup({"--search", gWork.searched}), "", Evict, Warm);
}

void BM_SearchWarm(benchmark::State& state)
{
    Timed(state, Lookup({"--search", gWork.searched}));
}

// Answers of very many entries: a data directory whose word file of д holds count lines of one
// headword («да|10|&x») and one other word («дом»), the ordinary lookup.
struct Many
{
    std::size_t count;
    fs::path dat;
};
std::vector<Many> gMany;

constexpr std::size_t kManyCounts[] = {1'000'000, 16'000'000};

void EnsureMany(Many& many, const fs::path& dir)
{
    many.dat = dir / "dat";
    const std::string stamp = "lines " + std::to_string(many.count) + " 1\n";
    if (ReadText(dir / "generated") == stamp) {
        return;
    }
    std::printf("Writing %zu entries of one headword in %s ...\n", many.count,
                dir.string().c_str());
    fs::create_directories(many.dat);
    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(many.dat / name, std::ios::binary | std::ios::trunc) << bytes;
    };
    for (const int number : StrTool::WordFileNumbers()) {
        write(std::to_string(number), StrTool::FromUtf8("Слова.\r\n"));
        write(std::to_string(number + StrTool::kPhraseFileOffset),
              StrTool::FromUtf8("Словосочетания.\r\n"));
    }
    write(std::to_string(StrTool::kArticleIndexNumber),
          StrTool::FromUtf8("Указатель.\r\nда#da\r\n"));
    std::ofstream file(many.dat / "5", std::ios::binary | std::ios::trunc);
    file << StrTool::FromUtf8("Слова на Д.\r\n");
    const std::string line = StrTool::FromUtf8("да|10|&x\r\n");
    std::string block;
    for (int i = 0; i < 100'000; ++i) {
        block += line;
    }
    for (std::size_t written = 0; written < many.count; written += 100'000) {
        file.write(block.data(),
                   static_cast<std::streamsize>(
                       std::min<std::size_t>(100'000, many.count - written) * line.size()));
    }
    file << StrTool::FromUtf8("дом|1|1|2|&Здание.\r\n");
    file.close();
    std::ofstream(dir / "generated") << stamp;
}

// One run of a process whose output is read as it comes: when its first bytes came, how many
// came, when it ended, and the most memory it held.
struct Streamed
{
    double first = 0; // seconds from the start
    double total = 0;
    std::size_t bytes = 0;
    double peakMb = 0;
    int status = 0;
};

Streamed RunStreamed(const std::vector<std::string>& argv)
{
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> env = Pointers(gEnvironment);
    Streamed run;
    int fds[2];
    if (::pipe(fds) != 0) {
        run.status = 127;
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const auto t0 = Clock::now();
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    static std::vector<char> buffer(std::size_t{1} << 20);
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        if (run.bytes == 0) {
            run.first = Seconds(t0, Clock::now());
        }
        run.bytes += static_cast<std::size_t>(n);
    }
    ::close(fds[0]);
    int status = 0;
    struct rusage usage
    {
    };
    if (spawned == 0) {
        ::wait4(pid, &status, 0, &usage);
    }
    run.total = Seconds(t0, Clock::now());
    run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.status = spawned != 0 ? 127 : WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return run;
}

// Writes or reads all of size bytes at data through the pipe fd; false when it ends first.
bool Transfer(int fd, char* data, std::size_t size, bool write)
{
    while (size > 0) {
        const ssize_t n = write ? ::write(fd, data, size) : ::read(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const void* data, std::size_t size)
{
    return Transfer(fd, static_cast<char*>(const_cast<void*>(data)), size, true);
}

bool ReadAll(int fd, void* data, std::size_t size)
{
    return Transfer(fd, static_cast<char*>(data), size, false);
}

// The streamed runs are started by a process forked at the start, while this one holds little:
// the peak memory the system reports for a program counts the memory of the process it was
// started from, and this one reads whole files of the dictionary before the runs.
class Launcher
{
public:
    void Start()
    {
        int commands[2];
        int results[2];
        if (::pipe(commands) != 0 || ::pipe(results) != 0) {
            throw std::runtime_error("no pipe for the launcher");
        }
        const pid_t pid = ::fork();
        if (pid < 0) {
            throw std::runtime_error("the launcher cannot be started");
        }
        if (pid == 0) {
            ::close(commands[1]);
            ::close(results[0]);
            Serve(commands[0], results[1]);
            ::_exit(0);
        }
        ::close(commands[0]);
        ::close(results[1]);
        toChild_ = commands[1];
        fromChild_ = results[0];
    }

    Streamed Run(const std::vector<std::string>& argv) const
    {
        std::string command;
        for (const std::string& arg : argv) {
            command += arg;
            command += '\0';
        }
        const std::uint64_t size = command.size();
        Streamed run;
        if (!WriteAll(toChild_, &size, sizeof size) ||
            !WriteAll(toChild_, command.data(), command.size()) ||
            !ReadAll(fromChild_, &run, sizeof run)) {
            run.status = 127;
        }
        return run;
    }

private:
    static void Serve(int in, int out)
    {
        for (;;) {
            std::uint64_t size = 0;
            if (!ReadAll(in, &size, sizeof size)) {
                return;
            }
            std::string command(size, '\0');
            if (!ReadAll(in, command.data(), command.size())) {
                return;
            }
            std::vector<std::string> argv;
            for (std::size_t at = 0; at < command.size();) {
                const std::size_t end = command.find('\0', at);
                argv.push_back(command.substr(at, end - at));
                at = end + 1;
            }
            const Streamed run = RunStreamed(argv);
            if (!WriteAll(out, &run, sizeof run)) {
                return;
            }
        }
    }

    int toChild_ = -1;
    int fromChild_ = -1;
};

Launcher gLauncher;

// The figures of each run of the answers of many entries, by benchmark name.
std::map<std::string, std::vector<Streamed>> gStreamed;

void Streaming(benchmark::State& state, const std::string& name, const Many& many,
               std::vector<std::string> args)
{
    args.insert(args.begin(), {gLookup, "--data", many.dat.string()});
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the library's loop
        const Streamed run = gLauncher.Run(args);
        state.SetIterationTime(run.total);
        state.counters["first_ms"] = run.first * 1e3;
        state.counters["peak_MB"] = run.peakMb;
        state.counters["MB_per_s"] = static_cast<double>(run.bytes) / 1e6 / run.total;
        gStreamed[name].push_back(run);
        if (run.status != 0) {
            state.SkipWithError(("exit status " + std::to_string(run.status)).c_str());
        }
    }
}

template <class Get> double MedianOf(const std::vector<Streamed>& runs, Get get)
{
    std::vector<double> values;
    values.reserve(runs.size());
    for (const Streamed& run : runs) {
        values.push_back(get(run));
    }
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void PrintManySummary()
{
    const auto line = [](const std::string& what, double figure, const char* unit,
                         const char* target, bool met) {
        std::printf("  %-52s %9.1f %-5s target %-10s %s\n", what.c_str(), figure, unit, target,
                    met ? "met" : "MISSED");
    };
    for (const Many& many : gMany) {
        const std::string n = std::to_string(many.count);
        const auto runs = [&](const char* kind) { return gStreamed["BM_Many" + n + kind]; };
        if (runs("Ordinary").empty()) {
            continue;
        }
        const double ordinaryMs =
            MedianOf(runs("Ordinary"), [](const Streamed& r) { return r.total; }) * 1e3;
        const double ordinaryMb =
            MedianOf(runs("Ordinary"), [](const Streamed& r) { return r.peakMb; });
        std::printf("\n%s entries of one headword (an ordinary lookup in that file: %.1f ms, "
                    "%.1f MB at most):\n",
                    n.c_str(), ordinaryMs, ordinaryMb);
        for (const char* kind : {"Text", "Json"}) {
            const std::vector<Streamed> r = runs(kind);
            if (r.empty()) {
                continue;
            }
            const bool json = std::string(kind) == "Json";
            const double first = MedianOf(r, [](const Streamed& s) { return s.first; }) * 1e3;
            const double peak = MedianOf(r, [](const Streamed& s) { return s.peakMb; });
            const double rate = MedianOf(
                r, [](const Streamed& s) { return static_cast<double>(s.bytes) / 1e6 / s.total; });
            std::printf(
                "    %s: first bytes after %.1f ms, %.0f MB written, whole process %.2f s\n", kind,
                first,
                MedianOf(r, [](const Streamed& s) { return static_cast<double>(s.bytes) / 1e6; }),
                MedianOf(r, [](const Streamed& s) { return s.total; }));
            line(std::string(kind) + ": first line beyond the ordinary lookup", first - ordinaryMs,
                 "ms", "<= 100", first - ordinaryMs <= 100);
            line(std::string(kind) + ": peak memory beyond the ordinary lookup", peak - ordinaryMb,
                 "MB", "<= 64", peak - ordinaryMb <= 64);
            line(std::string(kind) + ": the whole answer, written", rate, "MB/s",
                 json ? ">= 25" : ">= 50", rate >= (json ? 25 : 50));
        }
    }
}

// The floor of the full-text search: one read of every data file into one buffer (allocated
// once, as large as the largest) and an index of its lines by memchr, one file after another.
void BM_ReadFloorAll(benchmark::State& state)
{
    std::vector<fs::path> files;
    std::uintmax_t largest = 0;
    for (const auto& entry : fs::directory_iterator(gWork.dat)) {
        files.push_back(entry.path());
        largest = std::max(largest, entry.file_size());
    }
    std::vector<char> buffer(largest + 1);
    std::vector<std::size_t> starts;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the library's loop
        const auto t0 = Clock::now();
        starts.clear();
        for (const fs::path& file : files) {
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            ::close(fd);
            IndexLines(buffer, n, starts);
        }
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(starts.size());
        state.SetIterationTime(Seconds(t0, t1));
    }
}

// The word forms as taliver-lookup asks for them: the table of irregular forms, then Hunspell's
// Russian dictionary, read when first asked.
std::unique_ptr<StrTool::WordForms> MakeForms()
{
    return std::make_unique<StrTool::IrregularForms>(std::make_unique<HunspellForms>(
        "/usr/share/hunspell/ru_RU.aff", "/usr/share/hunspell/ru_RU.dic"));
}

// The first search in a process with no index kept: the index made from the files while the
// forms' dictionary is loaded, until the answer is there (the index is then written to the
// cache on another thread, which write_ms times to its end). It runs in a new process of this
// program each time (FirstSearchChild), as a first search does: in the benchmark's own process
// the memory and the state the other benchmarks left moved it by half. The process prints its
// two times in milliseconds.
int FirstSearchChild(const char* dat, const char* cache, const char* query)
{
    fs::remove_all(cache);
    std::unique_ptr<StrTool::WordForms> forms = MakeForms();
    StrTool::Dictionary dictionary(dat, {}, cache);
    const auto t0 = Clock::now();
    const StrTool::TextSearch found = StrTool::SearchSenses(query, dictionary, forms.get(), 20);
    const auto t1 = Clock::now();
    dictionary.SenseIndexes().WaitForWrite();
    const auto t2 = Clock::now();
    if (found.hits.empty() || !fs::exists(cache)) {
        return 1;
    }
    std::printf("%.6f %.6f\n", Seconds(t0, t1) * 1e3, Seconds(t0, t2) * 1e3);
    return 0;
}

constexpr char kFirstSearchChild[] = "--first-search-child";

void BM_SearchFirst(benchmark::State& state)
{
    const fs::path cache = gWork.work / "search-cache";
    const fs::path out = gWork.work / "first-search";
    const std::vector<std::string> argv = {gSelf, kFirstSearchChild, gWork.dat.string(),
                                           cache.string(), StrTool::FromUtf8(gWork.searched)};
    double written = 0;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the library's loop
        const auto [seconds, status] = RunTimed(argv, "", out.string());
        double found = 0;
        double kept = 0;
        if (status != 0 || std::sscanf(ReadText(out).c_str(), "%lf %lf", &found, &kept) != 2) {
            state.SkipWithError("no hits, or no index kept");
            break;
        }
        state.SetIterationTime(found / 1e3);
        written += kept;
    }
    state.counters["write_ms"] = written / static_cast<double>(state.iterations());
}

// A search once the index is held and the forms are loaded, as the next query of a session.
std::unique_ptr<StrTool::Dictionary> gHeld;
std::unique_ptr<StrTool::WordForms> gHeldForms;

void BM_SearchAfter(benchmark::State& state)
{
    const std::string query = StrTool::FromUtf8(gWork.searched);
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the library's loop
        const auto t0 = Clock::now();
        const StrTool::TextSearch found =
            StrTool::SearchSenses(query, *gHeld, gHeldForms.get(), 20);
        const auto t1 = Clock::now();
        state.SetIterationTime(Seconds(t0, t1));
        if (found.hits.empty()) {
            state.SkipWithError("no hits");
        }
    }
}

// A search in a new process's dictionary with the index kept: read in one call, the forms
// loaded already.
void BM_SearchKept(benchmark::State& state)
{
    const std::string query = StrTool::FromUtf8(gWork.searched);
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the library's loop
        StrTool::Dictionary dictionary(gWork.dat.string(), {}, gWork.work / "kept-cache");
        const auto t0 = Clock::now();
        const StrTool::TextSearch found =
            StrTool::SearchSenses(query, dictionary, gHeldForms.get(), 20);
        const auto t1 = Clock::now();
        state.SetIterationTime(Seconds(t0, t1));
        if (found.hits.empty() || dictionary.SenseIndexes().ReadFromFolder() != 1) {
            state.SkipWithError("no hits, or the index was not read from the cache");
        }
    }
}

void PrintSummary(const std::map<std::string, double>& m)
{
    std::printf("\nLargest file %s: %ju bytes, %zu lines; lookup \"%s\"; list \"%s\" (%d "
                "headwords); search \"%s\"\n",
                gWork.largest.c_str(), gWork.bytes, gWork.lines, gWork.word.c_str(),
                gWork.broad.c_str(), gWork.broadCount, gWork.searched.c_str());
    std::printf("\nMedians:\n");
    for (const auto& [name, ms] : m) {
        std::printf("  %-20s %10.3f ms\n", name.c_str(), ms);
    }
    const auto at = [&](const char* name) {
        const auto it = m.find(name);
        return it == m.end() ? 0.0 : it->second;
    };
    std::printf("\nAgainst the targets:\n");
    const auto line = [](const char* what, double figure, const char* unit, const char* target,
                         bool met) {
        std::printf("  %-44s %9.3f %-3s target %-12s %s\n", what, figure, unit, target,
                    met ? "met" : "MISSED");
    };
    if (at("BM_LookupOne") > 0 && at("BM_SdcvOne") > 0) {
        const double ratio = at("BM_LookupOne") / at("BM_SdcvOne");
        line("one lookup, whole process / sdcv's", ratio, "x", "<= 1.0", ratio <= 1.0);
    }
    if (at("BM_LookupStdin") > 0 && at("BM_SdcvStdin") > 0) {
        const double ratio = at("BM_SdcvStdin") / at("BM_LookupStdin");
        line("10,000 queries on stdin, throughput / sdcv's", ratio, "x", ">= 5", ratio >= 5.0);
        if (at("BM_LookupStdinJson") > 0) {
            const double json = at("BM_SdcvStdin") / at("BM_LookupStdinJson");
            line("the same in JSON, throughput / sdcv's", json, "x", ">= 3", json >= 3.0);
        }
    }
    if (at("BM_ListBroad") > 0 && at("BM_Floor") > 0) {
        const double ratio = at("BM_ListBroad") / at("BM_Floor");
        line("--list of the broadest start / the floor", ratio, "x", "<= 3", ratio <= 3.0);
    }
    if (at("BM_SearchFirst") > 0 && at("BM_ReadFloorAll") > 0) {
        const double ratio = at("BM_SearchFirst") / at("BM_ReadFloorAll");
        line("first search, index made / every file's floor", ratio, "x", "<= 3", ratio <= 3.0);
    }
    if (at("BM_SearchAfter") > 0 && at("BM_ReadFloorAll") > 0) {
        const double ratio = at("BM_SearchAfter") / at("BM_ReadFloorAll");
        line("a search afterwards / every file's floor", ratio, "x", "<= 0.02", ratio <= 0.02);
    }
    if (at("BM_SearchKept") > 0 && at("BM_ReadFloorAll") > 0) {
        std::printf("  %-44s %9.3f x   (stated)\n", "a search, index read from the cache / floor",
                    at("BM_SearchKept") / at("BM_ReadFloorAll"));
    }
    if (at("BM_SearchCold") > 0) {
        line("--search of one word, cold", at("BM_SearchCold"), "ms", "< 1000",
             at("BM_SearchCold") < 1000);
    }
    if (at("BM_SearchWarm") > 0) {
        std::printf("  %-44s %9.3f ms  (stated)\n", "--search of one word, warm",
                    at("BM_SearchWarm"));
    }
}

// Once before the runs: each program answers as it should, and the tables of taliver-lookup
// and the offset cache of sdcv are made (each program makes them at its first use).
bool Prepare()
{
    const fs::path out = gWork.work / "check";
    bool ok = true;
    const auto check = [&](const std::vector<std::string>& argv, const std::string& input,
                           const std::string& wanted, const char* what) {
        const auto [seconds, status] = RunTimed(argv, input, out.string());
        const std::string text = ReadText(out);
        if (status != 0 || text.find(wanted) == std::string::npos) {
            std::fprintf(stderr, "taliver-lookup-bench: %s: status %d, no \"%s\" in its output\n",
                         what, status, wanted.c_str());
            ok = false;
        }
        return seconds;
    };
    const double first = check(Lookup({gWork.word}), "", "Значение 1:", "the lookup");
    check(Sdcv({"-n", gWork.word}), "", "-->" + gWork.word, "sdcv");
    const double all = check(Lookup({}), gWork.queries.string(), "Запрос:", "10,000 queries");
    const std::string answers = ReadText(out);
    if (answers.find("ничего не найдено") != std::string::npos) {
        std::fprintf(stderr, "taliver-lookup-bench: a headword of the queries was not found\n");
        ok = false;
    }
    check(Sdcv({}), gWork.queries.string(), "-->", "sdcv on 10,000 queries");
    check(Lookup({"--list", gWork.broad}), "", gWork.broad, "the list");
    check(Lookup({"--search", gWork.searched}), "", "1.", "the search");
    // The dictionary and forms of the searches afterwards, the index held; the cache of the
    // search with the index kept.
    gHeldForms = MakeForms();
    gHeld = std::make_unique<StrTool::Dictionary>(gWork.dat.string());
    const std::string query = StrTool::FromUtf8(gWork.searched);
    if (StrTool::SearchSenses(query, *gHeld, gHeldForms.get(), 20).hits.empty()) {
        std::fprintf(stderr, "taliver-lookup-bench: the search in the process found nothing\n");
        ok = false;
    }
    StrTool::Dictionary keeping(gWork.dat.string(), {}, gWork.work / "kept-cache");
    StrTool::SearchSenses(query, keeping, gHeldForms.get(), 20);
    std::printf("First runs, tables not yet made: one lookup %.1f ms, 10,000 queries %.1f ms\n",
                first * 1e3, all * 1e3);
    for (const Many& many : gMany) {
        const auto t0 = Clock::now();
        const Streamed run = gLauncher.Run({gLookup, "--data", many.dat.string(), "дом"});
        std::printf("The index of %zu entries of one headword made in %.1f s\n", many.count,
                    Seconds(t0, Clock::now()));
        ok = ok && run.status == 0;
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], kFirstSearchChild) == 0) {
        return FirstSearchChild(argv[2], argv[3], argv[4]);
    }
    gSelf = fs::canonical("/proc/self/exe").string();
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    args.push_back(nullptr);
    int count = argc + 1;
    benchmark::Initialize(&count, args.data());

    // The full-size dictionary of taliver-bench, which either benchmark writes on its first run.
    const char* env = std::getenv("TALIVER_BENCH_DICTIONARY");
    gWork.dictionary =
        (env != nullptr && *env != '\0' ? fs::path(env) : fs::path(TALIVER_BENCH_DICTIONARY)) /
        "1x";
    gWork.dat = gWork.dictionary / "dat";
    gWork.stardict = gWork.dictionary / "stardict";
    gWork.work = TALIVER_LOOKUP_BENCH_WORK;
    gWork.queries = gWork.work / "queries.txt";
    gLookup = TALIVER_LOOKUP;
    if (!fs::exists("/usr/bin/sdcv")) {
        std::fprintf(stderr, "taliver-lookup-bench: sdcv is not installed (apt-get install "
                             "sdcv)\n");
        return 1;
    }
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_CACHE_HOME=", 0) != 0 &&
            entry.rfind("NO_COLOR=", 0) != 0) {
            gEnvironment.push_back(entry);
        }
    }
    gEnvironment.push_back("HOME=" + (gWork.work / "home").string());
    gEnvironment.push_back("XDG_CACHE_HOME=" + (gWork.work / "cache").string());
    try {
        gLauncher.Start();
        EnsureDictionary(gWork.dictionary);
        // A cache and a home of the benchmark's own: the tables of taliver-lookup and the
        // offset cache of sdcv are made there (and beside the export), never in the user's.
        fs::remove_all(gWork.work);
        fs::create_directories(gWork.work / "home");
        FindWorkload(gWork);
        for (const std::size_t count : kManyCounts) {
            gMany.push_back({count, {}});
            EnsureMany(gMany.back(),
                       gWork.dictionary.parent_path() / ("many-" + std::to_string(count)));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "taliver-lookup-bench: %s\n", error.what());
        return 1;
    }
    fs::remove(gWork.stardict / "taliver.idx.oft");
    if (!Prepare()) {
        return 1;
    }

    const int runs = Runs();
    // The runs on 10,000 queries take seconds (sdcv's), so fewer of them are made.
    const int longRuns = std::max(5, runs / 3);
    const struct
    {
        const char* name;
        void (*function)(benchmark::State&);
        int repetitions;
    } benchmarks[] = {
        {"BM_Floor", BM_Floor, runs},
        {"BM_LookupOne", BM_LookupOne, runs},
        {"BM_SdcvOne", BM_SdcvOne, runs},
        {"BM_LookupStdin", BM_LookupStdin, longRuns},
        {"BM_LookupStdinJson", BM_LookupStdinJson, longRuns},
        {"BM_SdcvStdin", BM_SdcvStdin, longRuns},
        {"BM_ListBroad", BM_ListBroad, runs},
        {"BM_SearchCold", BM_SearchCold, longRuns},
        {"BM_SearchWarm", BM_SearchWarm, longRuns},
        {"BM_ReadFloorAll", BM_ReadFloorAll, runs},
        {"BM_SearchFirst", BM_SearchFirst, longRuns},
        {"BM_SearchAfter", BM_SearchAfter, runs},
        {"BM_SearchKept", BM_SearchKept, runs},
    };
    for (const auto& b : benchmarks) {
        benchmark::RegisterBenchmark(b.name, b.function)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(b.repetitions)
            ->ReportAggregatesOnly(true);
    }
    // An answer of many entries takes seconds: few runs of it.
    const int manyRuns = std::max(3, runs / 7);
    for (const Many& many : gMany) {
        const std::string n = std::to_string(many.count);
        const struct
        {
            const char* kind;
            std::vector<std::string> args;
        } kinds[] = {{"Ordinary", {"дом"}}, {"Text", {"да"}}, {"Json", {"--json", "да"}}};
        for (const auto& kind : kinds) {
            const std::string name = "BM_Many" + n + kind.kind;
            benchmark::RegisterBenchmark(name.c_str(),
                                         [name, &many, args = kind.args](benchmark::State& state) {
                                             Streaming(state, name, many, args);
                                         })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->Repetitions(manyRuns)
                ->ReportAggregatesOnly(true);
        }
    }
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    gHeld.reset();
    PrintSummary(reporter.medians);
    PrintManySummary();
    return 0;
}
