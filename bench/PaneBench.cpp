// SPDX-License-Identifier: GPL-3.0-or-later
// The result pane on huge answers: one Enter on a headword whose entry is one huge line, or that
// has very many entries, until the pane shows the answer, and how long the event loop is kept
// busy afterwards while the rest of the answer is laid out.
//
// For every shape, each run measures, from the Enter:
// - "enter": the handler returns (and the event loop has run what it posted);
// - "shown": the pane has painted its first screen of the answer;
// - "laid out": the last line of the answer is laid out (counter "laid_out_ms");
// and, between "shown" and "laid out", the longest time one turn of the event loop took, which
// is how long a key typed meanwhile waits at most (counter "stall_ms").
// Each figure is the median of the runs ($TALIVER_BENCH_RUNS, 5 by default). An answer of millions
// of entries of one headword is measured while it fills for its first seconds (kFillSeconds) at
// most, and printed at the end against its targets: the first screen within 0.5 s of the Enter,
// and no turn of the event loop longer than 0.15 s while it fills; then, with no target, the time
// the Enter's handler took and the time to the pane's last line, and the lines it holds (the
// pane's bound ends such an answer).

#include "face/Face.h"
#include "face/Platform.h"

#include "MedianReporter.h"

#include "StrTool/Text.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QWheelEvent>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Cp(const char* utf8)
{
    return StrTool::FromUtf8(utf8);
}

// The bytes of dat/12 (words on К) for one shape; the headword looked up is «кот». A shape with a
// fill time is measured while it fills for that long, and has the targets of a huge answer.
struct Shape
{
    const char* name;
    std::string (*bytes)();
    int fillSeconds = 0;
};

constexpr int kFillSeconds = 10;

std::string Header()
{
    return Cp("Слова на букву К\r\n");
}

std::string Senses(int count)
{
    std::string line = Cp("кот|1|1|1|");
    const std::string sense = Cp("&смысл");
    line.reserve(line.size() + sense.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        line += sense;
    return Header() + line + "\r\n";
}

std::string Unbroken(std::size_t letters)
{
    return Header() + Cp("кот|1|1|1|&") + std::string(letters, Cp("ж")[0]) + "\r\n";
}

// count lines, each utf8Line followed by its number when numbered.
std::string Entries(int count, const char* utf8Line, bool numbered = false)
{
    const std::string line = Cp(utf8Line);
    std::string bytes = Header();
    bytes.reserve(bytes.size() + (line.size() + 8) * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        bytes += line + (numbered ? std::to_string(i) : std::string()) + "\r\n";
    return bytes;
}

const Shape kShapes[] = {
    {"senses_500000", [] { return Senses(500'000); }},
    {"unbroken_1MB", [] { return Unbroken(1'000'000); }},
    {"unbroken_4MB", [] { return Unbroken(4'000'000); }},
    {"spaced_4MB",
     [] {
         std::string text;
         while (text.size() < 4'000'000)
             text += Cp("очень длинное толкование без конца ");
         return Header() + Cp("кот|1|1|1|&") + text + "\r\n";
     }},
    {"entries_50000", [] { return Entries(50'000, "кот|1|1|1|&домашний зверь с усами"); }},
    {"entries_100000", [] { return Entries(100'000, "кот|1|1|1|&домашний зверь с усами"); }},
    {"references_1000_latin", [] { return Entries(1'000, "кот|1|1|1|@cat", true); }},
    {"one_headword_1000000", [] { return Entries(1'000'000, "кот|10|&x"); }, kFillSeconds},
    {"one_headword_16000000", [] { return Entries(16'000'000, "кот|10|&x"); }, kFillSeconds},
};

int Runs()
{
    const char* runs = std::getenv("TALIVER_BENCH_RUNS");
    const int n = runs != nullptr ? std::atoi(runs) : 0;
    return n > 0 ? n : 5;
}

fs::path gRoot;

fs::path ShapeDir(const Shape& shape)
{
    return gRoot / shape.name;
}

// The article index of a shape: its header alone.
void WriteIndex(const fs::path& dat)
{
    const std::string index = Cp("Статьи\r\n");
    std::ofstream(dat / "33", std::ios::binary).write(index.data(), std::streamsize(index.size()));
}

void WriteShape(const Shape& shape)
{
    const fs::path dat = ShapeDir(shape) / "dat";
    fs::create_directories(dat);
    const std::string bytes = shape.bytes();
    std::ofstream(dat / "12", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    WriteIndex(dat);
}

// Every line of the answer is in the document and laid out.
bool LaidOut(const TRichPane& pane)
{
    if (pane.HasQueued())
        return false;
    const QTextBlock last = pane.document()->lastBlock();
    return last.isValid() && last.layout() != nullptr && last.layout()->lineCount() > 0;
}

double Ms(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Runs body(form, platform) in a window shown over the dat/ of dir, as the program starts there,
// with the state a window keeps emptied before and after it.
template <class Body> void InWindow(benchmark::State& state, const fs::path& dir, Body body)
{
    const fs::path start = fs::current_path();
    fs::current_path(dir);
    RecordingPlatform platform;
    EmptyStateStrings();
    {
        TForm1 form(platform);
        Form1 = &form;
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            state.SkipWithError("the window was not shown");
        body(form, platform);
        if (platform.Count(RecordingPlatform::Kind::Error) > 0)
            state.SkipWithError("the window reported an error");
        Form1 = nullptr;
    }
    EmptyStateStrings();
    fs::current_path(start);
}

void BM_Pane(benchmark::State& state, const Shape* shape)
{
    InWindow(state, ShapeDir(*shape), [&](TForm1& form, const RecordingPlatform& platform) {
        QTextDocument& document = *form.OutList->document();
        double enterSum = 0;
        double stallSum = 0;
        double laidOutSum = 0;
        for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the library's loop
            form.OutList->ClearText();
            QApplication::processEvents();
            form.SetEditText(Cp("кот"));
            QApplication::processEvents();

            QElapsedTimer timer;
            timer.start();
            QTest::keyClick(form.Edit1, Qt::Key_Return);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            enterSum += Ms(timer);
            benchmark::DoNotOptimize(form.OutList->viewport()->grab());
            state.SetIterationTime(Ms(timer) / 1e3);

            double stall = 0;
            const qint64 limit =
                shape->fillSeconds > 0 ? qint64{1000} * shape->fillSeconds : 600'000;
            while (!LaidOut(*form.OutList) && timer.elapsed() < limit) {
                QElapsedTimer turn;
                turn.start();
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
                stall = std::max(stall, Ms(turn));
            }
            laidOutSum += Ms(timer);
            stallSum += stall;
            if (!LaidOut(*form.OutList) && shape->fillSeconds == 0)
                state.SkipWithError("the answer was not laid out within ten minutes");
        }
        state.counters["enter_ms"] = enterSum / double(state.iterations());
        state.counters["stall_ms"] = stallSum / double(state.iterations());
        state.counters["laid_out_ms"] = laidOutSum / double(state.iterations());
        state.counters["lines"] = double(document.blockCount());
        state.counters["messages"] = platform.Count(RecordingPlatform::Kind::Message);
    });
}

// ---------------------------------------------------------------------------------------------
// The word list of a start that millions of lines share: dat/5 (words on Д) of lines
// «да|10|&x», and the keys typed into the field with the auto-search on.
//
// Each run, after a run that has made the file's index and kept lists, measures from the key
// until the handler has returned and the window has painted:
// - "first_ms": «д», «а» after a reset, the list of every line;
// - "again_ms": «т», «а» typed again after no match;
// - "none_ms": «т» after «да»: no line begins with «дат»;
// - "backspace_ms": Backspace from «дат» to «да»;
// - "end_ms": End in the list, to its last item;
// - "wheel_ms": a turn of the wheel over the list;
// and, with no target (the file or its kept index is read), the first key of each window:
// - "cold_load_ms": the file read and indexed (the first repetition);
// - "kept_load_ms": its index read from the cache (the later ones).
// The floor is the same keys on a file of 1,000 such lines, in the same run.

std::map<std::string, std::map<std::string, std::vector<double>>> gListFigures;
std::map<std::string, int> gListLoaded; // the windows that have loaded each shape's file

struct ListShape
{
    const char* name;
    int lines;
};

const ListShape kListShapes[] = {
    {"list_1000", 1'000},
    {"list_1000000", 1'000'000},
    {"list_4000000", 4'000'000},
    {"list_16000000", 16'000'000},
};

void WriteListShape(const ListShape& shape)
{
    const fs::path dat = gRoot / shape.name / "dat";
    fs::create_directories(dat);
    std::ofstream words(dat / "5", std::ios::binary);
    const std::string header = Cp("Слова на букву Д\r\n");
    words.write(header.data(), std::streamsize(header.size()));
    const std::string line = Cp("да|10|&x\r\n");
    std::string block;
    for (int i = 0; i < 4096; ++i)
        block += line;
    int left = shape.lines;
    for (; left >= 4096; left -= 4096)
        words.write(block.data(), std::streamsize(block.size()));
    words.write(block.data(), std::streamsize(line.size() * std::size_t(left)));
    WriteIndex(dat);
}

// One key typed into widget, then what the event loop has for it (the list's paint).
double TimedKey(QWidget* widget, int key, const QString& text = QString())
{
    QElapsedTimer timer;
    timer.start();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
    QApplication::processEvents();
    return Ms(timer);
}

double TimedWheel(QWidget* widget)
{
    QElapsedTimer timer;
    timer.start();
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
    QApplication::processEvents();
    return Ms(timer);
}

void BM_WordList(benchmark::State& state, const ListShape* shape)
{
    // Written when first run; a file changed within two seconds of its reading is read again
    // at every load.
    if (!fs::exists(gRoot / shape->name)) {
        WriteListShape(*shape);
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    }
    InWindow(state, gRoot / shape->name, [&](TForm1& form, const RecordingPlatform& /*platform*/) {
        const QString de = QString::fromUtf8("д");
        const QString a = QString::fromUtf8("а");
        const QString te = QString::fromUtf8("т");
        std::map<std::string, double> sums;
        const auto run = [&](bool timed) {
            form.ClBtn->click();
            QApplication::processEvents();
            TimedKey(form.Edit1, 0x414, de);
            const double first = TimedKey(form.Edit1, 0x410, a);
            const double none = TimedKey(form.Edit1, 0x422, te);
            const double backspace = TimedKey(form.Edit1, Qt::Key_Backspace);
            TimedKey(form.Edit1, 0x422, te);
            const double again = TimedKey(form.Edit1, Qt::Key_Backspace);
            form.WordList->setFocus();
            const double end = TimedKey(form.WordList, Qt::Key_End);
            const double wheel = TimedWheel(form.WordList->viewport());
            form.Edit1->setFocus();
            if (form.WordList->Count() != shape->lines)
                state.SkipWithError("the list does not hold every line");
            if (timed) {
                for (const auto& [name, ms] : {std::pair{"first_ms", first},
                                               {"none_ms", none},
                                               {"backspace_ms", backspace},
                                               {"again_ms", again},
                                               {"end_ms", end},
                                               {"wheel_ms", wheel}}) {
                    sums[name] += ms;
                    gListFigures[shape->name][name].push_back(ms);
                }
            }
            return first;
        };
        // The first key of a window reads the file: its index made in the first repetition,
        // read from the cache in the later ones.
        const double load = run(false);
        gListFigures[shape->name][gListLoaded[shape->name]++ == 0 ? "cold_load_ms" : "kept_load_ms"]
            .push_back(load);
        for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the library's loop
            state.SetIterationTime(run(true) / 1e3);
        }
        for (const auto& [name, sum] : sums)
            state.counters[name] = sum / double(state.iterations());
    });
}

// Each figure of each list: its median against the target of 100 ms and against the floor.
void PrintWordListFigures()
{
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    const auto& floor = gListFigures[kListShapes[0].name];
    std::printf("\nThe word list of one start: medians in ms, target 100 ms\n");
    for (const ListShape& shape : kListShapes) {
        for (const auto& [name, values] : gListFigures[shape.name]) {
            const double ms = median(values);
            const double base = floor.count(name) ? median(floor.at(name)) : 0.0;
            const bool load = name.find("load") != std::string::npos;
            const char* verdict = load ? "no target" : ms <= 100 ? "met" : "MISSED";
            if (base > 0)
                std::printf("%-14s %-13s %9.3f  %7.1f x the floor  %s\n", shape.name, name.c_str(),
                            ms, ms / base, verdict);
            else // the floor was not run
                std::printf("%-14s %-13s %9.3f  %s\n", shape.name, name.c_str(), ms, verdict);
        }
    }
}

void RegisterWordListShapes()
{
    for (const ListShape& shape : kListShapes) {
        benchmark::RegisterBenchmark(shape.name, BM_WordList, &shape)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(Runs())
            ->ReportAggregatesOnly(true);
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    QApplication application(argc, argv);

    gRoot = fs::temp_directory_path() / ("taliver-bench-pane-" + std::to_string(::getpid()));
    fs::remove_all(gRoot);
    // The indexes of the made-up files are kept with them, never in the user's cache.
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((gRoot / "cache").string()));
    for (const Shape& shape : kShapes) {
        WriteShape(shape);
        benchmark::RegisterBenchmark(shape.name, BM_Pane, &shape)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(Runs())
            ->ReportAggregatesOnly(true)
            ->ComputeStatistics("max", [](const std::vector<double>& v) {
                return *std::max_element(v.begin(), v.end());
            });
    }
    RegisterWordListShapes();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintWordListFigures();
    benchmark::Shutdown();
    fs::remove_all(gRoot);

    std::printf("\nAnswers of millions of entries, against the targets (medians):\n");
    for (const Shape& shape : kShapes) {
        const auto shown = reporter.medians.find(shape.name);
        if (shape.fillSeconds == 0 || shown == reporter.medians.end()) {
            continue;
        }
        auto& counters = reporter.counterMedians[shape.name];
        const double stall = counters["stall_ms"];
        char stallLabel[64];
        std::snprintf(stallLabel, sizeof stallLabel, "longest stall, first %d s",
                      shape.fillSeconds);
        char lastLabel[64];
        std::snprintf(lastLabel, sizeof lastLabel, "to the last line, at most %d s",
                      shape.fillSeconds);
        std::printf("  %-24s %-32s %9.1f ms  target <= 500  %s\n", shape.name,
                    "Enter to the first screen", shown->second,
                    shown->second <= 500 ? "met" : "MISSED");
        std::printf("  %-24s %-32s %9.1f ms  target <= 150  %s\n", "", stallLabel, stall,
                    stall <= 150 ? "met" : "MISSED");
        std::printf("  %-24s %-32s %9.1f ms  no target\n", "", "the Enter's handler",
                    counters["enter_ms"]);
        std::printf("  %-24s %-32s %9.1f ms  %.0f lines, no target\n", "", lastLabel,
                    counters["laid_out_ms"], counters["lines"]);
    }
    return 0;
}
