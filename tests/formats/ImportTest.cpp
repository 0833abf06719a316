// SPDX-License-Identifier: GPL-3.0-or-later
// The import on several threads: for any number of them the directory, the summaries, a
// failure and an interrupt are what one thread gives, over a DSL of many batches that holds
// every kind of card, read after a Taliver data directory.
#include "formats/Import.h"
#include "formats/Formats.h"

#include "DatFixture.h"
#include "ReaderTesting.h"
#include "StrTool/Text.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A Cyrillic word for n, so that every card has a headword of its own.
std::string Letters(std::size_t n)
{
    static const char* const kLetters[] = {"а", "б", "в", "г", "д", "е", "ж", "з"};
    std::string word;
    do {
        word += kLetters[n % 8];
        n /= 8;
    } while (n != 0);
    return word;
}

// A DSL of cards of every kind the mapping tells apart, many more than a batch holds; with
// unclosedAt (the last card: a later comment would close it), that card opens a comment that
// is never closed, on the line given back.
std::string ManyCards(std::size_t cards, std::size_t unclosedAt, std::size_t& unclosedLine)
{
    std::string dsl;
    const auto add = [&](std::initializer_list<std::string_view> pieces) {
        for (const std::string_view piece : pieces) {
            dsl += piece;
        }
    };
    add({"#NAME \"Проба\"\n\nстол\n\t[m1][p]м.[/p][/m]\n\t[m1]Предмет мебели.[/m]\n"});
    for (std::size_t i = 0; i < cards; ++i) {
        const std::string head = "слово" + Letters(i);
        if (i == unclosedAt) {
            unclosedLine = static_cast<std::size_t>(std::count(dsl.begin(), dsl.end(), '\n')) + 2;
            add({head, "\n\tТекст {{ без конца\n"});
            continue;
        }
        switch (i % 8) {
        case 0:
            add({head, "\n\t[m1][p]ж.[/p] [p]неодуш.[/p][/m]\n\t[m1]1. Первый [ex]пример[/ex].",
                 "[/m]\n\t[m2]Подробнее.[/m]\n\t[m1]2. Второй | смысл & ещё.[/m]\n"});
            break;
        case 1:
            add({head, "\n\t[m1]см. <<слово", Letters(i - 1), ">>[/m]\n"});
            break;
        case 2:
            add({head, "\n\t[p]прил.[/p] Красный [s]a.wav[/s] цвет.\n\t@ ", head,
                 "ик\n\tСмысл ~ подстатьи.\n\t@\n"});
            break;
        case 3:
            add({head, " дело\n\tСмысл {{комментарий}} фразы.\n"});
            break;
        case 4:
            add({"latin", std::to_string(i), "\n\tText.\n"});
            break;
        case 5:
            add({head, "\n\tI\n\t[p]ж.[/p] Первое.\n\tII\n\t[p]гл.[/p] Второе\xCC\x81.\n"});
            break;
        case 6:
            add({"ёж", Letters(i), "\n\t[p]м.[/p] Зверь с ё.\n"});
            break;
        default:
            add({head, "\n", head, "ка\n\t[p]сов.[/p] Два заголовка\t\xE2\x80\x94 один смысл.\n"});
            break;
        }
    }
    return dsl;
}

std::string FileBytes(const fs::path& path)
{
    return ReaderTesting::ReadFile(path);
}

// Every file of dat, by name, each as it is.
std::map<std::string, std::string> DirectoryBytes(const fs::path& dat)
{
    std::map<std::string, std::string> files;
    for (const auto& item : fs::directory_iterator(dat)) {
        files[item.path().filename().string()] = FileBytes(item.path());
    }
    return files;
}

// The names of the files that differ, so that a failure names them rather than printing them.
std::string Differing(const std::map<std::string, std::string>& a,
                      const std::map<std::string, std::string>& b)
{
    std::string names;
    for (const auto& [name, bytes] : a) {
        const auto other = b.find(name);
        if (other == b.end() || other->second != bytes) {
            names += name + " ";
        }
    }
    return a.size() == b.size() ? names : names + "(and the files are not the same ones)";
}

std::string Summaries(const Formats::ImportResult& result)
{
    std::ostringstream out;
    for (const Formats::SourceSummary& s : result.sources) {
        out << s.format << " " << s.name << ": " << s.articles << " " << s.words << " " << s.phrases
            << " " << s.references << "\n";
        for (const auto& [reason, count] : s.skipped) {
            out << "  skipped " << reason << " " << count << "\n";
        }
        for (const auto& [what, count] : s.changes.Counts()) {
            out << "  changed " << what << " " << count << "\n";
        }
        for (const auto& [what, count] : s.dropped.Counts()) {
            out << "  dropped " << what << " " << count << "\n";
        }
    }
    const Formats::WrittenCounts& w = result.written;
    out << w.words << " " << w.references << " " << w.phrases << " " << w.eSpellings << " "
        << w.links << "\n";
    return out.str();
}

struct Imported
{
    Formats::ImportResult result;
    std::map<std::string, std::string> files;
    Formats::ImportProgress last;
};

// A Taliver data directory, then the DSL: a reader that follows another finds its articles
// as its own format gives them.
Imported ImportBoth(const TempDir& dir, const fs::path& dsl, unsigned threads)
{
    const fs::path dat = dir.path() / ("dat" + std::to_string(threads));
    std::vector<Formats::ImportSource> sources;
    sources.push_back({Formats::OpenReader(dir.path() / "own"), {}});
    sources.push_back({Formats::OpenReader(dsl), {}});
    Imported imported;
    imported.result = Formats::Import(
        sources, dat, [&](const Formats::ImportProgress& p) { imported.last = p; }, nullptr,
        threads);
    imported.files = DirectoryBytes(dat);
    return imported;
}

class ImportThreads : public testing::TestWithParam<unsigned>
{
};

TEST_P(ImportThreads, WriteWhatOneThreadWrites)
{
    const TempDir dir;
    WriteDat(dir.path() / "own", {{"5", {"Д.", "дом|1|1|2|&Жилище.", "дым|&Газ."}}});
    std::size_t unused = 0;
    const fs::path dsl = dir.path() / "many.dsl";
    ReaderTesting::WriteFile(
        dsl, ReaderTesting::Encode(ManyCards(3000, std::string::npos, unused), "UTF-16LE", true));

    const Imported one = ImportBoth(dir, dsl, 1);
    const Imported many = ImportBoth(dir, dsl, GetParam());

    EXPECT_EQ(Differing(many.files, one.files), "");
    EXPECT_EQ(Summaries(many.result), Summaries(one.result));
    EXPECT_EQ(many.last.articles, one.last.articles);
    EXPECT_EQ(many.last.bytesRead, many.last.bytesTotal);
    // The DSL's card after the Taliver directory's entries has the codes of its own grammar.
    EXPECT_NE(StrTool::ToUtf8(FileBytes(dir.path() / "dat1" / "19"))
                  .find("\r\nстол|1|1|&[Проба] Предмет мебели.\r\n"),
              std::string::npos);
    EXPECT_EQ(one.result.sources.at(1).articles, 3000U + 1 + 3000 / 8);
}

// A failure far into the source is the first one met, named as one thread names it, and an
// interrupt ends the import; either leaves the old directory as it was.
TEST_P(ImportThreads, FailOrStopAsOneThreadDoes)
{
    const TempDir dir;
    const fs::path dat = dir.path() / "dat";
    WriteDat(dat, {{"5", {"Д.", "дом|1|1|2|&Жилище."}}});
    const std::map<std::string, std::string> before = DirectoryBytes(dat);
    std::size_t line = 0;
    const fs::path dsl = dir.path() / "broken.dsl";
    ReaderTesting::WriteFile(dsl, ManyCards(2000, 1999, line));

    std::vector<Formats::ImportSource> sources;
    sources.push_back({Formats::OpenReader(dsl), {}});
    try {
        Formats::Import(sources, dat, {}, nullptr, GetParam());
        ADD_FAILURE() << "the import of a broken source ended well";
    } catch (const Formats::FormatError& error) {
        EXPECT_EQ(std::string(error.what()), Formats::PathText(dsl) + ": line " +
                                                 std::to_string(line) +
                                                 ": a comment {{ that is never closed");
    }
    EXPECT_EQ(Differing(DirectoryBytes(dat), before), "");

    std::size_t unused = 0;
    ReaderTesting::WriteFile(dsl, ManyCards(2000, std::string::npos, unused));
    sources.clear();
    sources.push_back({Formats::OpenReader(dsl), {}});
    std::atomic<bool> stop{false};
    EXPECT_THROW(Formats::Import(
                     sources, dat, [&](const Formats::ImportProgress&) { stop.store(true); }, &stop,
                     GetParam()),
                 Formats::Interrupted);
    EXPECT_EQ(Differing(DirectoryBytes(dat), before), "");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

INSTANTIATE_TEST_SUITE_P(Import, ImportThreads, testing::Values(1U, 2U, 3U, 8U),
                         [](const testing::TestParamInfo<unsigned>& info) {
                             return std::to_string(info.param) + "_threads";
                         });

} // namespace
