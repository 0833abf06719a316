// SPDX-License-Identifier: GPL-3.0-or-later
// The main window on a made-up dictionary of full size and on one four times larger: how long
// the key presses and lookups take, each against the floors of having the largest data file's
// lines at all.
//
// Each figure is the median of repeated runs, the runs of every figure at both sizes interleaved
// at random, each after a pause as while typing; the ratios to the floors, the growth from one
// size to the other and the memory the window holds are printed at the end, each against its
// target. The dictionaries are generated below the build directory on the first run (or below
// $TALIVER_BENCH_DICTIONARY), and the window keeps the indexes of its data files below them too.

#include "Generator.h"
#include "MedianReporter.h"

#include "face/Face.h"
#include "face/Platform.h"
#include "face/QtText.h"
#include "face/ResultPane.h"

#include "StrTool/Catalogue.h"
#include "StrTool/Entry.h"
#include "StrTool/FileLines.h"
#include "StrTool/Text.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kSeed = 1;
constexpr int kRuns = 41;
constexpr int kPauseMs = 50;

// What the benchmarks type and look up, found in the largest single-word file of a dictionary.
struct Workload
{
    std::string file;         // native path of the largest single-word file
    std::uintmax_t bytes = 0; // its size
    std::size_t lines = 0;    // its lines
    std::string broad;        // the commonest two-letter start of its headwords
    int broadCount = 0;       // headwords with that start
    std::string longer;       // the commonest three-letter start that begins with broad
    std::string rare;         // a six-letter start that few headwords have
    int rareCount = 0;
    std::string word;    // a headword of one entry with senses, from the middle of the file
    std::string failed;  // a two-letter query of that letter that no line carries
    int failedCount = 0; // the lines it suggests: those that begin with its first letter
    std::array<std::string, 3> others; // two-letter texts of three other letters, which push
                                       // the file out
};

// One of the two dictionaries.
struct Size
{
    const char* name;
    int entries;
    std::string baseDir;        // its directory, ending with the path separator
    std::string changedBaseDir; // a copy of the files BM_LookupChanged dates anew
    Workload work;
};

Size gSizes[] = {{"1x", 250000, {}, {}, {}}, {"4x", 1000000, {}, {}, {}}};

// The runs of each benchmark: kRuns, or $TALIVER_BENCH_RUNS (to profile one of them at length).
int Runs()
{
    const char* runs = std::getenv("TALIVER_BENCH_RUNS");
    const int n = runs != nullptr ? std::atoi(runs) : 0;
    return n > 0 ? n : kRuns;
}

// The pause before each timed action: kPauseMs, or $TALIVER_BENCH_PAUSE_MS.
std::chrono::milliseconds Pause()
{
    const char* pause = std::getenv("TALIVER_BENCH_PAUSE_MS");
    return std::chrono::milliseconds(pause != nullptr ? std::atoi(pause) : kPauseMs);
}

TForm1* gForm = nullptr;

std::string Stamp(const TaliverGen::Sizes& sizes)
{
    std::ostringstream s;
    s << "taliver-gen " << TaliverGen::kVersion << " seed " << kSeed << " sizes " << sizes.entries
      << ' ' << sizes.phrases << ' ' << sizes.articles << '\n';
    return s.str();
}

// Generates the dictionary unless dir already holds the one this program expects.
void EnsureDictionary(const fs::path& dir, const TaliverGen::Sizes& sizes)
{
    const fs::path stampFile = dir / "generated";
    std::ifstream in(stampFile);
    std::string stamp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (stamp == Stamp(sizes)) {
        return;
    }
    std::printf("Generating the dictionary of %d entries in %s ...\n", sizes.entries,
                dir.string().c_str());
    std::fflush(stdout);
    TaliverGen::WriteDictionary(dir, TaliverGen::Generate(kSeed, sizes));
    std::ofstream(stampFile) << Stamp(sizes);
}

// The auto-search's headword: the lowercased line up to its first "|" or space.
std::string Headword(const std::string& line)
{
    return StrTool::AnsiLowerCase(line.substr(0, line.find_first_of("| ")));
}

template <typename Map> std::string Commonest(const Map& counts, int& count)
{
    std::string best;
    count = 0;
    for (const auto& [start, n] : counts) {
        if (n > count || (n == count && start < best)) {
            best = start;
            count = n;
        }
    }
    return best;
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
    w.broad = Commonest(two, w.broadCount);
    std::unordered_map<std::string, int> three;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string head = Headword(lines[i]);
        if (head.size() >= 3 && head.compare(0, 2, w.broad) == 0) {
            ++three[head.substr(0, 3)];
        }
    }
    int longerCount = 0;
    w.longer = Commonest(three, longerCount);
    // The first six-letter start in file order that the fewest headwords share.
    w.rareCount = static_cast<int>(lines.size());
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string head = Headword(lines[i]);
        if (head.size() >= 6 && six[head.substr(0, 6)] < w.rareCount) {
            w.rare = head.substr(0, 6);
            w.rareCount = six[w.rare];
        }
    }
    // The word has one entry at every size (a word of many homonyms would measure the pane).
    std::unordered_map<std::string, int> entries;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        ++entries[lines[i].substr(0, lines[i].find('|'))];
    }
    for (std::size_t i = lines.size() / 2; i < lines.size(); ++i) {
        const std::string head = lines[i].substr(0, lines[i].find('|'));
        if (lines[i].find('@') == std::string::npos && lines[i].find('&') != std::string::npos &&
            entries[head] == 1) {
            w.word = head;
            break;
        }
    }
    // A two-letter query of the broad start's letter that no line carries; it suggests every
    // line that begins with that letter.
    for (int b = 0xE0; b <= 0xFF && w.failed.empty(); ++b) {
        const std::string query{w.broad[0], static_cast<char>(b)};
        bool carried = false;
        for (std::size_t i = 1; i < lines.size() && !carried; ++i) {
            carried = StrTool::MatchHeadword(query, lines[i]) != 0;
        }
        if (!carried) {
            w.failed = query;
        }
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        w.failedCount += StrTool::LowerChar(lines[i][0]) == w.failed[0] ? 1 : 0;
    }
    int other = 0;
    for (const auto& letter : TaliverGen::Letters()) {
        const char c = static_cast<char>(letter.byte);
        if (other < 3 && c != w.broad[0]) {
            const std::string start =
                StrTool::LoadLines(StrTool::WordFileName(c, baseDir)).at(1).substr(0, 2);
            w.others[other++] = StrTool::AnsiLowerCase(start);
        }
    }
    return w;
}

// A folder of its own for BM_LookupChanged: a copy of the largest file, which it dates anew,
// and links to the other files, so that the files of the other figures stay as they were.
std::string MakeChangedCopy(const Size& size)
{
    const fs::path dir = fs::path(size.baseDir) / "changed";
    fs::create_directories(dir / "dat");
    const fs::path word = StrTool::NativePath(size.work.file);
    for (const auto& entry : fs::directory_iterator(fs::path(size.baseDir) / "dat")) {
        const fs::path to = dir / "dat" / entry.path().filename();
        if (fs::exists(to) && fs::file_size(to) == entry.file_size()) {
            continue;
        }
        fs::remove(to);
        if (entry.path() == word) {
            fs::copy_file(entry.path(), to);
        } else {
            fs::create_hard_link(entry.path(), to);
        }
    }
    return (dir / "").string();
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

// Makes the window work on the dictionary of size: a reset, and its directory as the base.
void Use(const Size& size, bool changedCopy = false)
{
    gForm->ClBtnClick();
    BaseDir = changedCopy ? size.changedBaseDir : size.baseDir;
}

// The pause before a timed action, with the window idle as between two key presses.
void Rest()
{
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(Pause());
}

// Runs what the event loop has to do after an action until it has nothing left: the pane letting
// its scroll bar go, painting.
void Idle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
}

// Times action after setUp in every run of state: until the handlers have returned (the window
// paints afterwards, in the event loop: bench/replay-x.sh measures that too).
void Time(benchmark::State& state, const std::function<void()>& setUp,
          const std::function<void()>& action)
{
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the library's loop
        setUp();
        Rest();
        const auto t0 = Clock::now();
        action();
        const auto t1 = Clock::now();
        state.SetIterationTime(Seconds(t0, t1));
    }
}

// Waits for the ranks the window's files are being given, where the window builds them.
template <typename Cache> void WaitForRanks(const Cache& cache)
{
    if constexpr (requires { cache.WaitForRanks(); }) {
        cache.WaitForRanks();
    }
}

// Times a floor in every run of state, after the same pause.
void Floor(benchmark::State& state, const std::function<void()>& floor)
{
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the library's loop
        Rest();
        const auto t0 = Clock::now();
        floor();
        const auto t1 = Clock::now();
        state.SetIterationTime(Seconds(t0, t1));
    }
}

// The read floor: one read of the largest file into one buffer (allocated once, so that no run
// pays for fresh memory) and an index of its lines by memchr.
std::vector<char> gFloorBuffer;
std::vector<std::size_t> gFloorStarts;

std::size_t IndexLines(const char* begin, const char* end)
{
    gFloorStarts.clear();
    for (const char* line = begin; line < end;) {
        gFloorStarts.push_back(static_cast<std::size_t>(line - begin));
        const auto* lf = static_cast<const char*>(std::memchr(line, '\n', end - line));
        line = lf != nullptr ? lf + 1 : end;
    }
    return gFloorStarts.size();
}

void ReadFloor(benchmark::State& state, const Size& size)
{
    Floor(state, [&] {
        const int fd = ::open(size.work.file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st
        {
        };
        ::fstat(fd, &st);
        gFloorBuffer.resize(static_cast<std::size_t>(st.st_size) + 1);
        const ssize_t n = ::read(fd, gFloorBuffer.data(), gFloorBuffer.size());
        ::close(fd);
        const std::size_t lines =
            IndexLines(gFloorBuffer.data(), gFloorBuffer.data() + (n > 0 ? n : 0));
        if (n != st.st_size || lines != size.work.lines) {
            state.SkipWithError("the floor did not read the file");
        }
    });
}

// The mmap floor: the largest file mapped (its pages in the page cache) and an index of its
// lines by memchr over the mapping.
void MapFloor(benchmark::State& state, const Size& size)
{
    Floor(state, [&] {
        const int fd = ::open(size.work.file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st
        {
        };
        ::fstat(fd, &st);
        const auto length = static_cast<std::size_t>(st.st_size);
        void* map = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (map == MAP_FAILED) {
            state.SkipWithError("cannot map the file");
            return;
        }
        const char* begin = static_cast<const char*>(map);
        const std::size_t lines = IndexLines(begin, begin + length);
        ::munmap(map, length);
        if (lines != size.work.lines) {
            state.SkipWithError("the floor did not index the file");
        }
    });
}

// Enter in the field, until the result pane holds its lines and the event loop has run what it
// runs next before it paints (the pane letting its scroll bar go).
void Enter()
{
    QTest::keyClick(gForm->Edit1, Qt::Key_Return);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

bool ShowsEntry()
{
    const auto lines = gForm->OutList->Lines();
    return lines.size() >= 3 && lines[1].text.startsWith(QStringLiteral("Значение 1:"));
}

// Enter on a word whose file is held, unchanged since it was read.
void Lookup(benchmark::State& state, const Size& size)
{
    Use(size);
    gForm->SetEditText(size.work.word);
    Enter();
    Time(
        state, [&] { gForm->SetEditText(size.work.word); }, Enter);
    if (!ShowsEntry()) {
        state.SkipWithError("the lookup did not show the entry");
    }
}

// The same after the file's modification time changed, so that the file is read again.
void LookupChanged(benchmark::State& state, const Size& size)
{
    Use(size, true);
    const std::string file =
        size.changedBaseDir + "dat/" + fs::path(size.work.file).filename().string();
    gForm->SetEditText(size.work.word);
    Enter();
    Time(
        state,
        [&] {
            // Typing the word runs the auto-search, which loads the file.
            gForm->SetEditText(size.work.word);
            // A new modification time, long past, as an edit would give.
            static long long seconds = 1'000'000'000;
            ++seconds;
            const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
            if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) {
                state.SkipWithError("cannot change the file's time");
            }
        },
        Enter);
    if (!ShowsEntry()) {
        state.SkipWithError("the lookup did not show the entry");
    }
}

void ExpectList(benchmark::State& state, const std::string& text, int expected)
{
    if (gForm->EditText() != text || gForm->WordList->Count() != expected) {
        state.SkipWithError("the word list does not hold the matching headwords");
    }
    state.counters["items"] = gForm->WordList->Count();
}

// The key press that makes the field hold `text`, typed after text less its last letter,
// with the file of its letter already held as it is while typing.
void KeyPress(benchmark::State& state, const Size& size, const std::string& text, int expected)
{
    Use(size);
    gForm->SetEditText(text); // loads the file
    Time(
        state, [&] { gForm->SetEditText(text.substr(0, text.size() - 1)); },
        [&] { Type(gForm->Edit1, text.back()); });
    ExpectList(state, text, expected);
}

// Backspace from a longer start to the broad one.
void Backspace(benchmark::State& state, const Size& size)
{
    Use(size);
    gForm->SetEditText(size.work.broad);
    Time(
        state, [&] { gForm->SetEditText(size.work.longer); },
        [] { QTest::keyClick(gForm->Edit1, Qt::Key_Backspace); });
    ExpectList(state, size.work.broad, size.work.broadCount);
}

// The broad key press on a letter whose file the window no longer holds: three other letters
// were typed since.
void FirstKeyPress(benchmark::State& state, const Size& size)
{
    Use(size);
    gForm->SetEditText(size.work.broad);
    Time(
        state,
        [&] {
            gForm->ClBtnClick();
            for (const std::string& other : size.work.others) {
                gForm->SetEditText(other);
            }
            gForm->SetEditText(size.work.broad.substr(0, 1));
        },
        [&] { Type(gForm->Edit1, size.work.broad[1]); });
    ExpectList(state, size.work.broad, size.work.broadCount);
}

// Enter on a two-letter query that no line carries: every line of the letter is suggested.
void FailedLookup(benchmark::State& state, const Size& size)
{
    Use(size);
    Time(
        state, [&] { gForm->SetEditText(size.work.failed); }, Enter);
    if (gForm->WordList->Count() != size.work.failedCount) {
        state.SkipWithError("the word list does not hold every line of the letter");
    }
    state.counters["items"] = gForm->WordList->Count();
}

// A key press into a line edit of its own that nothing is connected to, after the same pause:
// what Qt's handling of the key costs before any handler of the window runs, the floor of every
// key press figure.
QLineEdit* gField = nullptr;

void FieldKeyPress(benchmark::State& state, const Size& size)
{
    const QString text = ToQString(size.work.rare);
    Time(
        state, [&] { gField->setText(text.chopped(1)); },
        [&] { Type(gField, size.work.rare.back()); });
    if (gField->text() != text) {
        state.SkipWithError("the field does not hold the text typed");
    }
}

// The answer of the unchanged Enter written into a result pane of its own, of the window's pane's
// size and font, after the same pause: what showing the entry costs Qt's text layout, the floor
// of the lookup figures.
TRichPane* gPane = nullptr;

void PaneAnswer(benchmark::State& state, const Size& size)
{
    Use(size);
    gForm->SetEditText(size.work.word);
    Enter();
    const std::vector<TRichPane::Line> answer = gForm->OutList->Lines();
    gPane->setFont(gForm->OutList->font());
    gPane->resize(gForm->OutList->size());
    const auto show = [&] {
        gPane->ClearText();
        for (const TRichPane::Line& line : answer) {
            gPane->SetFontName(line.font);
            gPane->SetHeight(static_cast<int>(std::lround(line.pt * gPane->Dpi() / 72)));
            gPane->SetStyle(line.bold, line.italic);
            gPane->SetColor(line.color);
            gPane->AddLine(FromQString(line.text));
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    };
    show();
    Time(
        state, [] {}, show);
    if (gPane->Lines().size() != answer.size()) {
        state.SkipWithError("the pane does not hold the answer");
    }
}

// The figures, by name, and how each is compared: against which floor and within what ratio at
// each size, and within what growth from the full size to four times that.
struct Target
{
    const char* name;
    const char* label;
    const char* floor; // "BM_ReadFloor" or "BM_MapFloor"; nullptr for none
    double at1x;       // the most ratio to the floor at 1x; 0 for none
    double at4x;       // at 4x; 0 for none
    double growth;     // the most ratio of the 4x median to the 1x one; 0 for none
};

const Target kTargets[] = {
    {"BM_ReadFloor", "read floor", nullptr, 0, 0, 0},
    {"BM_MapFloor", "mmap floor", nullptr, 0, 0, 0},
    {"BM_KeyPressBroad", "broad key press again", "BM_ReadFloor", 0.5, 0, 2},
    {"BM_Backspace", "Backspace to the broad start", "BM_ReadFloor", 0.5, 0, 2},
    {"BM_FirstKeyPress", "first key press on a letter", "BM_MapFloor", 1.5, 1.5, 0},
    {"BM_FailedLookup", "failed two-letter lookup", "BM_ReadFloor", 0.5, 0, 2},
    {"BM_Lookup", "Enter, file unchanged", "BM_ReadFloor", 0.05, 0.05, 0},
    {"BM_KeyPressRare", "rare six-letter start", "BM_ReadFloor", 0.01, 0.01, 0},
    {"BM_FieldKeyPress", "key press, bare field", "BM_ReadFloor", 0, 0, 0},
    {"BM_PaneAnswer", "the answer, bare pane", "BM_ReadFloor", 0, 0, 0},
    {"BM_LookupChanged", "Enter, file changed", "BM_ReadFloor", 1.2, 1.2, 0},
};

const char* Verdict(bool met)
{
    return met ? "met" : "MISSED";
}

void PrintSummary(const std::map<std::string, double>& medians)
{
    for (const Size& size : gSizes) {
        const Workload& w = size.work;
        std::printf("\n%s: largest file %s: %ju bytes, %zu lines\n", size.name, w.file.c_str(),
                    w.bytes, w.lines);
        std::printf("  broad \"%s\": %d items (from \"%s\"); rare \"%s\": %d; lookup \"%s\"; "
                    "failed \"%s\": %d suggestions\n",
                    StrTool::ToUtf8(w.broad).c_str(), w.broadCount,
                    StrTool::ToUtf8(w.longer).c_str(), StrTool::ToUtf8(w.rare).c_str(), w.rareCount,
                    StrTool::ToUtf8(w.word).c_str(), StrTool::ToUtf8(w.failed).c_str(),
                    w.failedCount);
    }
    const auto median = [&](const std::string& name, const char* size) {
        const auto it = medians.find(name + "/" + size);
        return it == medians.end() ? -1.0 : it->second;
    };
    std::printf("\n%-30s %10s %10s %8s %8s   %s\n", "figure (medians, ms)", "1x", "4x", "growth",
                "", "targets");
    for (const Target& t : kTargets) {
        const double one = median(t.name, "1x");
        const double four = median(t.name, "4x");
        if (one < 0 || four < 0) {
            continue;
        }
        const double growth = four / one;
        std::printf("%-30s %10.3f %10.3f %7.2fx", t.label, one, four, growth);
        if (t.floor == nullptr) {
            std::printf("\n");
            continue;
        }
        const double ratio1 = one / median(t.floor, "1x");
        const double ratio4 = four / median(t.floor, "4x");
        const char* floorName = std::strcmp(t.floor, "BM_MapFloor") == 0 ? "mmap" : "read";
        std::printf("   / %s floor: 1x %.3f", floorName, ratio1);
        if (t.at1x > 0) {
            std::printf(" (<= %.2f %s)", t.at1x, Verdict(ratio1 <= t.at1x));
        }
        std::printf(", 4x %.3f", ratio4);
        if (t.at4x > 0) {
            std::printf(" (<= %.2f %s)", t.at4x, Verdict(ratio4 <= t.at4x));
        }
        if (t.growth > 0) {
            std::printf("; growth <= %.1f %s", t.growth, Verdict(growth <= t.growth));
        }
        std::printf("\n");
    }
}

// The heap in use now, in bytes.
std::size_t HeapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The memory a fresh window holds beyond its start once it has shown the broad list, looked a
// word up and suggested every line of the letter, against the size of the files it holds.
void PrintMemory(Platform& platform)
{
    std::printf("\nMemory of a fresh window beyond its start, against the files it holds "
                "(target <= 0.5 x):\n");
    for (const Size& size : gSizes) {
        ::malloc_trim(0);
        {
            TForm1 form(platform);
            Form1 = gForm = &form;
            form.show();
            QApplication::processEvents();
            const std::size_t start = HeapInUse();
            BaseDir = size.baseDir;
            form.SetEditText(size.work.failed);
            Enter();
            Idle();
            form.SetEditText(size.work.word);
            Enter();
            Idle();
            form.SetEditText(size.work.broad);
            QApplication::processEvents();
            WaitForRanks(form.FileList.Cache());
            const std::size_t held = form.FileList.Cache().FileBytes();
            const std::size_t now = HeapInUse();
            const std::size_t grown = now - std::min(now, start);
            std::printf("  %s: %.1f MB in the %zu files held (%.1f MB with their indexes); "
                        "%.1f MB of heap grown: %.3f x the files   %s\n",
                        size.name, held / 1e6, form.FileList.Cache().size(),
                        form.FileList.Cache().MemoryBytes() / 1e6, grown / 1e6,
                        held > 0 ? double(grown) / double(held) : 0.0,
                        Verdict(held > 0 && 2 * grown <= held));
            Form1 = gForm = nullptr;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The runs of every benchmark are interleaved, so that a change in the machine's load
    // touches the floors and the figures compared with them alike. A later option can turn it
    // off.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    args.push_back(nullptr);
    int count = argc + 1;
    benchmark::Initialize(&count, args.data());

    const char* env = std::getenv("TALIVER_BENCH_DICTIONARY");
    const fs::path root = env != nullptr && *env != '\0' ? fs::path(env) : TALIVER_BENCH_DICTIONARY;
    // The window keeps the indexes of its data files in a cache of the bench's own.
    qputenv("XDG_CACHE_HOME", (root / "cache").string().c_str());
    QApplication application(count, args.data());
    try {
        for (Size& size : gSizes) {
            const fs::path dir = root / size.name;
            EnsureDictionary(dir, TaliverGen::ScaledSizes(size.entries));
            size.baseDir = (fs::absolute(dir) / "").string();
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "taliver-bench: %s\n", error.what());
        return 1;
    }

    RecordingPlatform platform;
    {
        TForm1 form(platform);
        Form1 = gForm = &form;
        form.show();
        form.Edit1->setFocus();
        QLineEdit field;
        gField = &field;
        field.show();
        TRichPane pane;
        gPane = &pane;
        pane.show();
        QApplication::processEvents();
        for (Size& size : gSizes) {
            size.work = FindWorkload(size.baseDir);
            size.changedBaseDir = MakeChangedCopy(size);
            // The broad list once, so that the file's ranks are built and its index kept, as
            // after the first use of the letter.
            Use(size);
            form.SetEditText(size.work.broad);
            WaitForRanks(form.FileList.Cache());
        }

        using Figure = void (*)(benchmark::State&, const Size&);
        const std::pair<const char*, Figure> figures[] = {
            {"BM_ReadFloor", ReadFloor},
            {"BM_MapFloor", MapFloor},
            {"BM_KeyPressBroad",
             [](benchmark::State& s, const Size& z) {
                 KeyPress(s, z, z.work.broad, z.work.broadCount);
             }},
            {"BM_Backspace", Backspace},
            {"BM_FirstKeyPress", FirstKeyPress},
            {"BM_FailedLookup", FailedLookup},
            {"BM_Lookup", Lookup},
            {"BM_KeyPressRare",
             [](benchmark::State& s, const Size& z) {
                 KeyPress(s, z, z.work.rare, z.work.rareCount);
             }},
            {"BM_LookupChanged", LookupChanged},
            {"BM_FieldKeyPress", FieldKeyPress},
            {"BM_PaneAnswer", PaneAnswer},
        };
        for (const auto& [name, figure] : figures) {
            for (const Size& size : gSizes) {
                benchmark::RegisterBenchmark(
                    (std::string(name) + "/" + size.name).c_str(),
                    [figure = figure, &size](benchmark::State& state) { figure(state, size); })
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(1)
                    ->Repetitions(Runs())
                    ->ReportAggregatesOnly(true);
            }
        }
        MedianReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        PrintSummary(reporter.medians);
        std::vector<char>().swap(gFloorBuffer);
        std::vector<std::size_t>().swap(gFloorStarts);
        Form1 = gForm = nullptr;
        gField = nullptr;
        gPane = nullptr;
    }
    PrintMemory(platform);

    if (platform.Count(RecordingPlatform::Kind::Error) > 0) {
        for (const RecordingPlatform::Event& event : platform.Events()) {
            if (event.kind == RecordingPlatform::Kind::Error) {
                std::fprintf(stderr, "taliver-bench: the window reported an error: %s\n",
                             event.text.toUtf8().constData());
            }
        }
        return 1;
    }
    EmptyStateStrings();
    return 0;
}
