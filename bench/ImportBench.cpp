// SPDX-License-Identifier: GPL-3.0-or-later
// taliver-import-bench: `taliver-dat import` of a full-size Russian DSL (the generated dictionary
// of taliver-bench written as a DSL in UTF-16, some 345 MB) against the floor of reading and
// decoding the same file, against pyglossary converting it to a tab file, and its peak memory
// against the file's size, all measured in one run.
//
// The import and pyglossary run as whole processes: their times are wall-clock from start to
// exit, their memory the kernel's peak resident size of the child. The floor runs in this
// process: the file read in pieces and decoded from UTF-16 to UTF-8 by ICU, what any importer
// must do before it reads a card.

#include "Generator.h"

#include "StrTool/Catalogue.h"
#include "StrTool/CodePage.h"
#include "StrTool/Entry.h"
#include "StrTool/FileLines.h"
#include "StrTool/Text.h"

#include <unicode/ucnv.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kSeed = 1;
constexpr int kRuns = 5;
// Raised whenever the DSL written from a dictionary changes, so that a saved one is remade.
constexpr int kDslVersion = 1;

int Runs()
{
    const char* runs = std::getenv("TALIVER_BENCH_RUNS");
    const int n = runs != nullptr ? std::atoi(runs) : 0;
    return n > 0 ? n : kRuns;
}

std::string Stamp()
{
    const TaliverGen::Sizes sizes;
    std::ostringstream s;
    s << "taliver-gen " << TaliverGen::kVersion << " seed " << kSeed << " sizes " << sizes.entries
      << ' ' << sizes.phrases << ' ' << sizes.articles << " dsl " << kDslVersion << '\n';
    return s.str();
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Windows-1251 text as UTF-16LE bytes.
void AppendUtf16(std::string& out, std::string_view cp1251)
{
    for (const char c : cp1251) {
        const char32_t cp = StrTool::Cp1251ToCodePoint(static_cast<unsigned char>(c));
        out.push_back(static_cast<char>(cp & 0xFF));
        out.push_back(static_cast<char>(cp >> 8));
    }
}

// Text as a DSL card holds it: the characters of the markup escaped.
std::string Escaped(std::string_view cp1251)
{
    std::string out;
    out.reserve(cp1251.size());
    for (const char c : cp1251) {
        if (std::string_view("[]{}()\\~@<>#^").find(c) != std::string_view::npos)
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// The grammar of a word line as a Russian dictionary marks it: [p] labels.
std::string Labels(const StrTool::Grammar& g)
{
    static const char* const kParts[] = {"",      "",      "прил.",  "гл.",   "нареч.",
                                         "прич.", "межд.", "мест.",  "числ.", "предл.",
                                         "част.", "союз",  "собств."};
    static const char* const kGenders[] = {"сущ.", "м.", "ж.", "ср.", "м. и ж."};
    static const char* const kAnimacy[] = {"", "одуш.", "неодуш."};
    std::string utf8;
    const auto label = [&utf8](const char* text) {
        if (*text != '\0')
            utf8 += std::string("[p]") + text + "[/p] ";
    };
    if (g.partOfSpeech == 1) {
        label(kGenders[g.gender >= 1 && g.gender <= 4 ? g.gender : 0]);
        label(kAnimacy[g.animacy >= 1 && g.animacy <= 2 ? g.animacy : 0]);
    } else if (g.partOfSpeech >= 2 && g.partOfSpeech <= 12) {
        label(kParts[g.partOfSpeech]);
    }
    return StrTool::FromUtf8(utf8);
}

// The senses of a line: the text after each "&" up to the next.
std::vector<std::string_view> Senses(std::string_view text)
{
    std::vector<std::string_view> senses;
    std::size_t at = text.find('&');
    while (at != std::string_view::npos) {
        const std::size_t next = text.find('&', at + 1);
        senses.push_back(
            text.substr(at + 1, next == std::string_view::npos ? next : next - at - 1));
        at = next;
    }
    return senses;
}

// One card of a word line or a phrase line, in Windows-1251 with the DSL's markup.
std::string Card(std::string_view line, bool phrase)
{
    const std::size_t bar = line.find('|');
    if (bar == std::string_view::npos || bar == 0)
        return {};
    std::string card = Escaped(line.substr(0, bar)) + "\r\n";
    if (phrase) {
        const std::vector<std::string_view> senses =
            Senses("&" + std::string(line.substr(bar + 1)));
        for (std::size_t i = 0; i < senses.size(); ++i)
            card += "\t[m1]" + std::to_string(i + 1) + ". " + Escaped(senses[i]) + "[/m]\r\n";
        return card;
    }
    card += "\t[m1]" + Labels(StrTool::GrammarCodes(line)) + "[/m]\r\n";
    if (line.find('@') != std::string_view::npos) {
        card += "\t[m1]" + StrTool::FromUtf8("см. ") + "<<" +
                Escaped(StrTool::ReferenceTarget(line)) + ">>[/m]\r\n";
        return card;
    }
    const std::vector<std::string_view> senses = Senses(line.substr(bar + 1));
    for (std::size_t i = 0; i < senses.size(); ++i)
        card += "\t[m1]" + std::to_string(i + 1) + ". " + Escaped(senses[i]) + "[/m]\r\n";
    return card;
}

// The dictionary of dir/dat written as one DSL in UTF-16LE with its byte-order mark.
void WriteDsl(const fs::path& dat, const fs::path& dsl)
{
    std::ofstream out(dsl, std::ios::binary | std::ios::trunc);
    std::string bytes = "\xFF\xFE";
    AppendUtf16(bytes, StrTool::FromUtf8("#NAME \"Таливер: полный словарь\"\r\n"
                                         "#INDEX_LANGUAGE \"Russian\"\r\n"
                                         "#CONTENTS_LANGUAGE \"Russian\"\r\n\r\n"));
    // The word files, then the phrase files, each in the catalogue's order.
    for (const int offset : {0, StrTool::kPhraseFileOffset}) {
        for (const int number : StrTool::WordFileNumbers()) {
            const fs::path file = dat / std::to_string(number + offset);
            if (!fs::exists(file))
                continue;
            const StrTool::FileLines lines = StrTool::LoadFileLines(file.string());
            for (std::size_t i = 1; i < lines.size(); ++i) {
                AppendUtf16(bytes, Card(lines[i], offset > 0));
                if (bytes.size() > (std::size_t{8} << 20)) {
                    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                    bytes.clear();
                }
            }
        }
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        throw std::runtime_error("cannot write " + dsl.string());
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The floor: the file read in pieces of 1 MiB and decoded from UTF-16LE to UTF-8 by ICU.
double DecodeFloor(const fs::path& dsl, std::uint64_t& utf8Bytes)
{
    const auto start = std::chrono::steady_clock::now();
    UErrorCode status = U_ZERO_ERROR;
    UConverter* from = ucnv_open("UTF-16LE", &status);
    UConverter* to = ucnv_open("UTF-8", &status);
    if (U_FAILURE(status))
        throw std::runtime_error("ICU cannot convert UTF-16LE");
    const int fd = ::open(dsl.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> in(std::size_t{1} << 20);
    std::vector<char> out(in.size() * 2);
    std::vector<UChar> pivot(4096);
    UChar* pivotSource = pivot.data();
    UChar* pivotTarget = pivot.data();
    utf8Bytes = 0;
    for (;;) {
        const ssize_t n = ::read(fd, in.data(), in.size());
        if (n < 0)
            throw std::runtime_error("cannot read " + dsl.string());
        const char* source = in.data();
        const char* sourceEnd = in.data() + n;
        do {
            char* target = out.data();
            status = U_ZERO_ERROR;
            ucnv_convertEx(to, from, &target, out.data() + out.size(), &source, sourceEnd,
                           pivot.data(), &pivotSource, &pivotTarget, pivot.data() + pivot.size(),
                           false, n == 0, &status);
            utf8Bytes += static_cast<std::uint64_t>(target - out.data());
        } while (status == U_BUFFER_OVERFLOW_ERROR);
        if (n == 0)
            break;
    }
    ::close(fd);
    ucnv_close(from);
    ucnv_close(to);
    return Seconds(start);
}

struct Child
{
    double seconds = 0;
    long peakKiB = 0;
    int status = -1;
};

// Runs argv to its end with its output thrown away: its wall-clock time and peak memory.
Child Run(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    Child child;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return child;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage
    {
    };
    ::wait4(pid, &status, 0, &usage);
    child.seconds = Seconds(start);
    child.peakKiB = usage.ru_maxrss;
    child.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return child;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void Verdict(const char* figure, double value, const char* relation, double target, bool met)
{
    std::printf("%-46s %10.3f %s %-8.3f %s\n", figure, value, relation, target,
                met ? "met" : "MISSED");
}

} // namespace

int main(int /*argc*/, char** argv)
{
    try {
        const char* env = std::getenv("TALIVER_BENCH_DICTIONARY");
        const fs::path dictionary =
            (env != nullptr && *env != '\0' ? fs::path(env) : fs::path(TALIVER_BENCH_DICTIONARY)) /
            "1x";
        const fs::path work = fs::path(TALIVER_IMPORT_BENCH_WORK);
        fs::create_directories(work);
        bool wrote = false;
        if (ReadText(dictionary / "generated").rfind(Stamp().substr(0, Stamp().find(" dsl")), 0) !=
            0) {
            wrote = true;
            std::printf("Generating the dictionary in %s ...\n", dictionary.string().c_str());
            TaliverGen::WriteDictionary(dictionary, TaliverGen::Generate(kSeed));
            std::ofstream(dictionary / "generated")
                << Stamp().substr(0, Stamp().find(" dsl")) << '\n';
        }
        const fs::path dsl = work / "full.dsl";
        if (ReadText(work / "written") != Stamp()) {
            std::printf("Writing it as a DSL in %s ...\n", dsl.string().c_str());
            WriteDsl(dictionary / "dat", dsl);
            std::ofstream(work / "written") << Stamp();
            wrote = true;
        }
        if (wrote) {
            // A child's peak memory as the kernel gives it is at least this process's peak
            // when it was started (posix_spawn shares the memory until the exec), and writing
            // the files took some hundreds of megabytes: the runs start again from a process
            // that has held little.
            std::fflush(stdout);
            ::execv("/proc/self/exe", argv);
            throw std::runtime_error("cannot start again after writing the files");
        }
        const double sourceMiB = static_cast<double>(fs::file_size(dsl)) / (1 << 20);
        std::printf("The source: %s, %.1f MiB of UTF-16\n", dsl.string().c_str(), sourceMiB);

        const int runs = Runs();
        std::vector<double> floors;
        std::vector<double> imports;
        long peakKiB = 0;
        std::uint64_t utf8Bytes = 0;
        for (int run = 0; run < runs; ++run) {
            floors.push_back(DecodeFloor(dsl, utf8Bytes));
            const Child child = Run(
                {TALIVER_DAT, "import", "--quiet", dsl.string(), "-o", (work / "dat").string()});
            if (child.status != 0)
                throw std::runtime_error("taliver-dat import failed (status " +
                                         std::to_string(child.status) + ")");
            imports.push_back(child.seconds);
            peakKiB = std::max(peakKiB, child.peakKiB);
        }
        const double floor = Median(floors);
        const double import = Median(imports);
        std::printf("Medians of %d runs each, interleaved:\n", runs);
        std::printf("  read and decode floor  %8.3f s (%.0f MiB of UTF-8)\n", floor,
                    static_cast<double>(utf8Bytes) / (1 << 20));
        std::printf("  taliver-dat import     %8.3f s, peak %.1f MiB\n", import,
                    static_cast<double>(peakKiB) / 1024);

        double peer = 0;
        const char* skip = std::getenv("TALIVER_BENCH_NO_PEER");
        if ((skip == nullptr || *skip == '\0') && fs::exists("/usr/bin/pyglossary")) {
            std::printf("  pyglossary to a tab file (one run, some minutes) ...\n");
            std::fflush(stdout);
            const Child child = Run({"/usr/bin/python3", "/usr/bin/pyglossary", dsl.string(),
                                     (work / "full.txt").string(), "--read-format=ABBYYLingvoDSL",
                                     "--write-format=Tabfile", "-v0"});
            if (child.status == 0)
                peer = child.seconds;
            std::printf("  pyglossary             %8.3f s%s\n", peer,
                        child.status == 0 ? "" : " (failed)");
        }

        std::printf("\n%-46s %10s   %-8s\n", "figure", "value", "target");
        Verdict("import / read and decode floor", import / floor, "<=", 3.0, import <= 3 * floor);
        if (peer > 0)
            Verdict("pyglossary / import (times faster)", peer / import, ">=", 20.0,
                    peer >= 20 * import);
        else
            std::printf("%-46s %10s\n", "pyglossary / import (times faster)", "not run");
        const double memory = static_cast<double>(peakKiB) / 1024 / sourceMiB;
        Verdict("import's peak memory / source size", memory, "<=", 0.5, memory <= 0.5);
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "taliver-import-bench: %s\n", failure.what());
        return 1;
    }
}
