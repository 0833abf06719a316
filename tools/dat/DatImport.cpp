// SPDX-License-Identifier: GPL-3.0-or-later
// import: dictionaries of other formats (and Taliver's own) written as one data directory,
// with a progress line on a terminal and a summary of each source.
#include "DatFiles.h"
#include "DatTexts.h"
#include "DatTool.h"

#include "formats/Formats.h"
#include "formats/Import.h"
#include "formats/Input.h"
#include "tools/i18n/Translation.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace DatTool {

namespace {

namespace fs = std::filesystem;
using Texts::Format;
using Texts::Tr;
using Texts::TrN;

// Carries out an import from choosing the target directory to printing the summaries. Import opens
// a reader for each source, pairs it with its name by position and hands them to Formats::Import
// with a progress callback and the address of stopAsked. The signal handler and the running import
// share that flag, and stopSignal keeps the signal's number for the exit status. The handlers are
// in place before the first source is opened and stay until Import returns. Each way out of the
// try block clears the progress line before anything else is printed.
std::atomic<bool> stopAsked{false};
// Read when an interrupted import ends, to form its exit status.
volatile std::sig_atomic_t stopSignal = 0;

// Only stores two values: a handler can interrupt the program anywhere, even inside an allocation,
// so printing and cleaning up are left to the code that sees the flag.
extern "C" void AskToStop(int signal)
{
    // The number is stored before the flag, so code that acts on the flag finds the number there.
    stopSignal = signal;
    stopAsked.store(true);
}

// Catches the signals that end a run from the terminal for as long as it lives, so that the
// import ends by removing its new directory rather than leaving it half written.
class StopOnSignals
{
public:
    StopOnSignals()
    {
        // Reset before the handlers go in: a signal kept from an earlier import in the same
        // process would stop this one at once.
        stopAsked.store(false);
        stopSignal = 0;
        // The empty braces zero every field, so sa_flags lacks SA_RESTART and a blocking system
        // call can return early when a signal comes.
        struct sigaction action
        {
        };
        action.sa_handler = AskToStop;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            // The previous action is kept at the signal's own index, where the destructor finds
            // it.
            sigaction(kSignals[i], &action, &old_[i]);
        }
    }
    ~StopOnSignals()
    {
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            sigaction(kSignals[i], &old_[i], nullptr);
        }
    }
    // A copy would put the old actions back when it died, while the original was still meant to be
    // catching signals.
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

private:
    static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
    std::array<struct sigaction, 3> old_{};
};

// Counts in millions of bytes, not in units of 1,048,576: 1,572,864 bytes give "1.6".
std::string Megabytes(std::uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
    return text;
}

// The progress line, written over itself at most ten times a second.
class ProgressLine
{
public:
    // The clock starts here, so time spent opening the sources counts in the rate.
    explicit ProgressLine(std::ostream& err) : err_(err), start_(Clock::now()) {}

    void Show(const Formats::ImportProgress& p)
    {
        const auto now = Clock::now();
        // The first call always draws, because last_ means nothing until shown_ is true. Later
        // calls within 100 ms of a drawn line are dropped.
        if (shown_ && now - last_ < std::chrono::milliseconds(100)) {
            return;
        }
        last_ = now;
        shown_ = true;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        // An average since the start, not the speed of the moment: 50,000,000 bytes after 4
        // seconds give 12.5. Zero elapsed time gives 0 instead of a division by zero.
        const double rate = seconds > 0 ? static_cast<double>(p.bytesRead) / 1e6 / seconds : 0;
        char speed[32];
        std::snprintf(speed, sizeof speed, "%.1f", rate);
        // The carriage return goes back over the last line and the closing escape erases what a
        // longer one left behind. Without a newline, the flush is what brings the text out.
        err_ << "\rtaliver-dat import: "
             << Format(TrN("%1$s of %2$s MB, %3$s article, %4$s MB/s",
                           "%1$s of %2$s MB, %3$s articles, %4$s MB/s", p.articles),
                       {Megabytes(p.bytesRead), Megabytes(p.bytesTotal), std::to_string(p.articles),
                        speed})
             << "\x1b[K" << std::flush;
    }

    void Clear()
    {
        // When no line was drawn, no escape codes are written, so output without progress stays
        // plain text.
        if (shown_) {
            err_ << "\r\x1b[K" << std::flush;
            shown_ = false;
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    std::ostream& err_;
    Clock::time_point start_;
    Clock::time_point last_;
    bool shown_ = false;
};

// A line of counts by kind, each kind as the format layer names it, in the reader's language.
template <class Counts> void WriteCounts(std::ostream& out, const char* title, const Counts& counts)
{
    // No title is printed for a kind without counts, so callers need not test first.
    if (counts.empty()) {
        return;
    }
    out << "  " << title << ":";
    const char* separator = " ";
    for (const auto& [what, count] : counts) {
        // TRANSLATORS: one count of a summary line, "310 stress mark dropped from a headword";
        // %2$s: %1$s puts the kind first.
        out << separator << Format(Tr("%1$s %2$s"), {std::to_string(count), FormatLayerText(what)});
        separator = "; ";
    }
    out << "\n";
}

void WriteSummary(std::ostream& out, const fs::path& path, const Formats::SourceSummary& s)
{
    // Adds up the reasons for one total: 3 Latin headwords and 2 empty ones are reported as 5,
    // with the breakdown further down.
    std::uint64_t skipped = 0;
    for (const auto& [reason, count] : s.skipped) {
        skipped += count;
    }
    out << PathText(path) << ": " << s.format << ", \"" << s.name << "\"\n"
        << "  " << Tr("read") << ": "
        << Counted(TrN("%s article", "%s articles", s.articles), s.articles) << "\n"
        << "  " << Tr("written") << ": " << Counted(TrN("%s word", "%s words", s.words), s.words)
        << ", " << Counted(TrN("%s phrase", "%s phrases", s.phrases), s.phrases) << ", "
        << Counted(TrN("%s reference", "%s references", s.references), s.references) << "\n";
    if (skipped > 0) {
        out << "  " << Tr("skipped") << ": "
            << Counted(TrN("%s headword", "%s headwords", skipped), skipped) << "\n";
    }
    WriteCounts(out, Tr("skipped by reason"), s.skipped);
    WriteCounts(out, Tr("changed"), s.changes.Counts());
    WriteCounts(out, Tr("dropped"), s.dropped.Counts());
}

} // namespace

// Gives an empty path when neither variable helps, which Import takes as having nowhere to write.
fs::path OwnDictionary()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative or empty value is passed over and HOME is tried, so the result does not depend on
    // the current directory.
    if (data != nullptr && data[0] == '/') {
        return fs::path(data) / "taliver" / "dat";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return fs::path(home) / ".local" / "share" / "taliver" / "dat";
    }
    return {};
}

int Import(const ImportRequest& request, std::ostream& out, std::ostream& err)
{
    const fs::path target = request.target.empty() ? OwnDictionary() : request.target;
    // Refused before any handler is installed or any source opened.
    if (target.empty()) {
        err << "taliver-dat import: " << Tr("no directory to write: name one with -o, or set HOME")
            << "\n";
        return kCannotRead;
    }
    // Stands outside the try block so that the handlers are still in place while a catch clause
    // reports.
    const StopOnSignals signals;
    ProgressLine progress(err);
    try {
        std::vector<Formats::ImportSource> sources;
        for (std::size_t i = 0; i < request.sources.size(); ++i) {
            // With three sources and one name, the first source gets the name and the others an
            // empty one.
            sources.push_back({Formats::OpenReader(request.sources[i], request.format),
                               i < request.names.size() ? request.names[i] : std::string()});
        }
        // Stays an empty function when no progress is wanted.
        std::function<void(const Formats::ImportProgress&)> show;
        if (request.progress) {
            show = [&](const Formats::ImportProgress& p) { progress.Show(p); };
        }
        const Formats::ImportResult result = Formats::Import(sources, target, show, &stopAsked);
        progress.Clear();
        for (std::size_t i = 0; i < result.sources.size(); ++i) {
            // Relies on the summaries coming back in the order of the requested sources, as only
            // the index joins them.
            WriteSummary(out, request.sources[i], result.sources[i]);
        }
        const Formats::WrittenCounts& w = result.written;
        out << PathText(target) << ": "
            << Format(Tr("written, 61 files: %1$s, %2$s, %3$s (%4$s), %5$s"),
                      {Counted(TrN("%s word", "%s words", w.words), w.words),
                       Counted(TrN("%s phrase", "%s phrases", w.phrases), w.phrases),
                       Counted(TrN("%s reference", "%s references", w.references), w.references),
                       Counted(TrN("%s of them from an е spelling to its ё",
                                   "%s of them from an е spelling to its ё", w.eSpellings),
                               w.eSpellings),
                       Counted(TrN("%s index key", "%s index keys", w.links), w.links)})
            << "\n";
        return kClean;
    } catch (const Formats::Interrupted&) {
        progress.Clear();
        err << "taliver-dat import: "
            << Format(Tr("interrupted; %s is as it was"), {PathText(target)}) << "\n";
        // The shell's convention for a run ended by a signal: SIGINT, 2, gives 130 and SIGTERM,
        // 15, gives 143.
        return 128 + static_cast<int>(stopSignal);
    } catch (const std::exception& failure) {
        progress.Clear();
        err << FailureReason(failure) << "\n"
            << "taliver-dat import: "
            << Format(Tr("nothing written; %s is as it was"), {PathText(target)}) << "\n";
        return kCannotRead;
    }
}

} // namespace DatTool
