// The main window on a full-size dictionary: how long a key press and a lookup take, against
// the floor of reading the largest data file into lines.
//
// Each figure is the median of repeated runs, the runs of all five interleaved at random; the
// ratios to the floor are printed at the end.
// The dictionary is generated below the build directory on the first run (or below
// $TALIVER_BENCH_DICTIONARY).

#include "Generator.h"

#include "face/Face.h"
#include "face/Platform.h"

#include "StrTool/Catalogue.h"
#include "StrTool/FileLines.h"
#include "StrTool/Text.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kSeed = 1;
constexpr int kRuns = 41;

// What the benchmarks type and look up, found in the largest single-word file.
struct Workload
{
    std::string file;         // native path of the largest single-word file
    std::uintmax_t bytes = 0; // its size
    std::size_t lines = 0;    // its lines
    std::string broad;        // the commonest two-letter start of its headwords
    int broadCount = 0;       // headwords with that start
    std::string rare;         // a six-letter start that few headwords have
    int rareCount = 0;
    std::string word; // a headword with senses, from the middle of the file
};

Workload gWork;

// The runs of each benchmark: kRuns, or $TALIVER_BENCH_RUNS (to profile one of them at length).
int Runs()
{
    const char* runs = std::getenv("TALIVER_BENCH_RUNS");
    const int n = runs != nullptr ? std::atoi(runs) : 0;
    return n > 0 ? n : kRuns;
}
TForm1* gForm = nullptr;

std::string Stamp()
{
    const TaliverGen::Sizes sizes;
    std::ostringstream s;
    s << "taliver-gen " << TaliverGen::kVersion << " seed " << kSeed << " sizes " << sizes.entries
      << ' ' << sizes.phrases << ' ' << sizes.articles << '\n';
    return s.str();
}

// Generates the dictionary unless dir already holds the one this program expects.
void EnsureDictionary(const fs::path& dir)
{
    const fs::path stampFile = dir / "generated";
    std::ifstream in(stampFile);
    std::string stamp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (stamp == Stamp()) {
        return;
    }
    std::printf("Generating the dictionary in %s ...\n", dir.string().c_str());
    TaliverGen::WriteDictionary(dir, TaliverGen::Generate(kSeed));
    std::ofstream(stampFile) << Stamp();
}

// The auto-search's headword: the lowercased line up to its first "|" or space.
std::string Headword(const std::string& line)
{
    return StrTool::AnsiLowerCase(line.substr(0, line.find_first_of("| ")));
}

Workload FindWorkload(const std::string& baseDir)
{
    Workload w;
    for (const auto& letter : TaliverGen::Letters()) {
        const std::string path = StrTool::WordFileName(static_cast<char>(letter.byte), baseDir);
        const auto size = fs::file_size(StrTool::NativePath(path));
        if (size > w.bytes) {
            w.bytes = size;
            w.file = path;
        }
    }
    const StrTool::Lines lines = StrTool::LoadLines(w.file);
    w.lines = lines.size();
    std::unordered_map<std::string, int> two;
    std::unordered_map<std::string, int> six;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string head = Headword(lines[i]);
        ++two[head.substr(0, 2)];
        if (head.size() >= 6) {
            ++six[head.substr(0, 6)];
        }
    }
    for (const auto& [start, count] : two) {
        if (count > w.broadCount || (count == w.broadCount && start < w.broad)) {
            w.broad = start;
            w.broadCount = count;
        }
    }
    // The first six-letter start in file order that the fewest headwords share.
    w.rareCount = static_cast<int>(lines.size());
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string head = Headword(lines[i]);
        if (head.size() >= 6 && six[head.substr(0, 6)] < w.rareCount) {
            w.rare = head.substr(0, 6);
            w.rareCount = six[w.rare];
        }
    }
    for (std::size_t i = lines.size() / 2; i < lines.size(); ++i) {
        if (lines[i].find('@') == std::string::npos && lines[i].find('&') != std::string::npos) {
            w.word = lines[i].substr(0, lines[i].find('|'));
            break;
        }
    }
    return w;
}

// One typed character, as a keyboard with a Russian layout delivers it.
void Type(QWidget* widget, char cp1251)
{
    const QString text = ToQString(std::string(1, cp1251));
    const auto key = static_cast<Qt::Key>(text.toUpper().at(0).unicode());
    QTest::sendKeyEvent(QTest::Click, widget, key, text, Qt::NoModifier);
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The floor: what the machine needs to have the largest file's lines at all. One read of the
// file into one buffer (allocated once, so that no run pays for fresh memory) and an index of
// its lines by memchr.
std::vector<char> gFloorBuffer;
std::vector<std::size_t> gFloorStarts;

void BM_Floor(benchmark::State& state)
{
    std::vector<char>& buffer = gFloorBuffer;
    std::vector<std::size_t>& starts = gFloorStarts;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const int fd = ::open(gWork.file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st
        {
        };
        ::fstat(fd, &st);
        buffer.resize(static_cast<std::size_t>(st.st_size) + 1);
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        ::close(fd);
        starts.clear();
        const char* const begin = buffer.data();
        const char* const end = begin + (n > 0 ? n : 0);
        for (const char* line = begin; line < end;) {
            starts.push_back(static_cast<std::size_t>(line - begin));
            const auto* lf = static_cast<const char*>(std::memchr(line, '\n', end - line));
            line = lf != nullptr ? lf + 1 : end;
        }
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(starts.size());
        state.SetIterationTime(Seconds(t0, t1));
        if (n != st.st_size || starts.size() != gWork.lines) {
            state.SkipWithError("the floor did not read the file");
        }
    }
}

// Enter in the field holding a word of the largest file, until the result pane holds its
// entry.
void Enter(benchmark::State& state, bool changed)
{
    gForm->SetEditText(gWork.word);
    QTest::keyClick(gForm->Edit1, Qt::Key_Return);
    for (auto _ : state) {
        // Typing the word runs the auto-search, which loads the file.
        gForm->SetEditText(gWork.word);
        if (changed) {
            // A new modification time, long past, as an edit would give: the lookup must read
            // the file again.
            static long long seconds = 1'000'000'000;
            ++seconds;
            const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
            if (::utimensat(AT_FDCWD, gWork.file.c_str(), times, 0) != 0) {
                state.SkipWithError("cannot change the file's time");
            }
        }
        const auto t0 = Clock::now();
        QTest::keyClick(gForm->Edit1, Qt::Key_Return);
        // What the event loop runs next, before it paints: the pane letting its scroll bar go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        const auto t1 = Clock::now();
        state.SetIterationTime(Seconds(t0, t1));
    }
    const auto lines = gForm->OutList->Lines();
    if (lines.size() < 3 || !lines[1].text.startsWith(QStringLiteral("Значение 1:"))) {
        state.SkipWithError("the lookup did not show the entry");
    }
}

void BM_Lookup(benchmark::State& state)
{
    Enter(state, false);
}

void BM_LookupChanged(benchmark::State& state)
{
    Enter(state, true);
}

// The key press that makes the field hold `text`, typed after text less its last letter,
// with the file of its letter already in FileList as it is while typing.
void KeyPress(benchmark::State& state, const std::string& text, int expected)
{
    const std::string before = text.substr(0, text.size() - 1);
    gForm->ClBtnClick();
    gForm->SetEditText(text); // loads the file
    for (auto _ : state) {
        gForm->SetEditText(before);
        const auto t0 = Clock::now();
        Type(gForm->Edit1, text.back());
        const auto t1 = Clock::now();
        state.SetIterationTime(Seconds(t0, t1));
    }
    if (gForm->EditText() != text || gForm->WordList->Count() != expected) {
        state.SkipWithError("the word list does not hold the matching headwords");
    }
    state.counters["items"] = gForm->WordList->Count();
}

void BM_KeyPressBroad(benchmark::State& state)
{
    KeyPress(state, gWork.broad, gWork.broadCount);
}

void BM_KeyPressRare(benchmark::State& state)
{
    KeyPress(state, gWork.rare, gWork.rareCount);
}

// Prints the usual table and keeps the medians for the summary.
class MedianReporter : public benchmark::ConsoleReporter
{
public:
    // Colours only on a terminal.
    MedianReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" &&
                !run.error_occurred) {
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians; // milliseconds
};

void PrintSummary(const std::map<std::string, double>& medians)
{
    std::printf("\nLargest file %s: %ju bytes, %zu lines\n", gWork.file.c_str(), gWork.bytes,
                gWork.lines);
    std::printf(
        "Broad key press \"%s\": %d items; rare key press \"%s\": %d items; lookup \"%s\"\n",
        StrTool::ToUtf8(gWork.broad).c_str(), gWork.broadCount, StrTool::ToUtf8(gWork.rare).c_str(),
        gWork.rareCount, StrTool::ToUtf8(gWork.word).c_str());
    const auto floor = medians.find("BM_Floor");
    std::printf("\nMedians:\n");
    for (const auto& [name, ms] : medians) {
        std::printf("  %-18s %9.3f ms\n", name.c_str(), ms);
    }
    if (floor == medians.end() || floor->second <= 0) {
        return;
    }
    struct Target
    {
        const char* name;
        const char* label;
        double limit;    // times the floor
        double absolute; // milliseconds, 0 for none
    };
    const Target targets[] = {{"BM_Lookup", "lookup, file unchanged", 0.1, 0},
                              {"BM_LookupChanged", "lookup, file changed", 1.2, 0},
                              {"BM_KeyPressBroad", "broad key press", 3.0, 16.0},
                              {"BM_KeyPressRare", "rare key press", 0.05, 0}};
    std::printf("\nRatios to the floor (%.3f ms):\n", floor->second);
    for (const auto& t : targets) {
        const auto it = medians.find(t.name);
        if (it == medians.end()) {
            continue;
        }
        const double ratio = it->second / floor->second;
        const bool met = ratio <= t.limit && (t.absolute == 0 || it->second <= t.absolute);
        char limit[64];
        if (t.absolute > 0) {
            std::snprintf(limit, sizeof limit, "<= %.2f and <= %.0f ms", t.limit, t.absolute);
        } else {
            std::snprintf(limit, sizeof limit, "<= %.2f", t.limit);
        }
        std::printf("  %-22s / floor = %6.3f   target %-22s %s\n", t.label, ratio, limit,
                    met ? "met" : "MISSED");
    }
}

// The heap in use now, in bytes.
std::size_t HeapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The runs of the five benchmarks are interleaved, so that a change in the machine's load
    // touches the floor and the figures compared with it alike. A later option can turn it off.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    args.push_back(nullptr);
    int count = argc + 1;
    benchmark::Initialize(&count, args.data());
    QApplication application(count, args.data());

    const char* env = std::getenv("TALIVER_BENCH_DICTIONARY");
    const fs::path dir = env != nullptr && *env != '\0' ? fs::path(env) : TALIVER_BENCH_DICTIONARY;
    try {
        EnsureDictionary(dir);
        fs::current_path(dir);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "taliver-bench: %s\n", error.what());
        return 1;
    }

    RecordingPlatform platform;
    TForm1 form(platform);
    Form1 = gForm = &form;
    form.show();
    form.Edit1->setFocus();
    QApplication::processEvents();
    gWork = FindWorkload(BaseDir);

    for (const auto& [name, fn] :
         {std::pair{"BM_Floor", &BM_Floor}, std::pair{"BM_Lookup", &BM_Lookup},
          std::pair{"BM_LookupChanged", &BM_LookupChanged},
          std::pair{"BM_KeyPressBroad", &BM_KeyPressBroad},
          std::pair{"BM_KeyPressRare", &BM_KeyPressRare}}) {
        benchmark::RegisterBenchmark(name, fn)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(Runs())
            ->ReportAggregatesOnly(true);
    }
    MedianReporter reporter;
    const std::size_t heapBefore = HeapInUse();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintSummary(reporter.medians);

    // Everything the window holds after the runs beyond what it held before them: the files
    // held, their indexes, the kept collation keys and the word list.
    std::vector<char>().swap(gFloorBuffer);
    std::vector<std::size_t>().swap(gFloorStarts);
    gForm->ClBtnClick();
    gForm->SetEditText(gWork.broad);
    const std::size_t held = form.FileList.Cache().FileBytes();
    const std::size_t heapAfter = HeapInUse();
    const std::size_t grown = heapAfter - std::min(heapAfter, heapBefore); // none when it shrank
    if (held > 0) {
        std::printf("\nMemory: %.1f MB in the %zu files held, %.1f MB with their line places "
                    "and indexes; %.1f MB of heap grown with the word list of \"%s\" shown: "
                    "%.2f x the files   target <= 3   %s\n",
                    held / 1e6, form.FileList.Cache().size(),
                    form.FileList.Cache().MemoryBytes() / 1e6, grown / 1e6,
                    StrTool::ToUtf8(gWork.broad).c_str(), double(grown) / double(held),
                    grown <= 3 * held ? "met" : "MISSED");
    }

    if (platform.Count(RecordingPlatform::Kind::Error) > 0) {
        std::fprintf(stderr, "taliver-bench: the window reported an error\n");
        return 1;
    }
    Form1 = gForm = nullptr;
    EmptyStateStrings();
    return 0;
}
