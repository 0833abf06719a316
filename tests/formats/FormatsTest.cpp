// SPDX-License-Identifier: GPL-3.0-or-later
// The registry of the formats, and the whole import through it and through a reader of the
// test's own.
#include "formats/Formats.h"
#include "formats/Import.h"
#include "formats/Input.h"

#include "DatFixture.h"
#include "StrTool/Text.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Tests how a source's format is detected and opened, and what a whole import writes, reports and
// leaves untouched when it fails. The tests build files and data directories in a temporary
// folder, then call the Formats functions on them. An in-memory reader stands beside the real
// ones, so that the counts and failures an import meets are known in advance. Written files are
// read back through a conversion to UTF-8, which lets them be compared with plain literals.
// Fixtures have to be on disk before a detection or an import runs.
void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Binary mode leaves the line ends as they are, so the expected strings spell out each CR LF.
std::string FileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return StrTool::ToUtf8(
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

TEST(Formats, DetectedFromTheNameThenTheFirstBytes)
{
    TempDir dir;
    // The default content "x" matches no format, as lone.dat shows, so for a file made without
    // bytes the name and its neighbours decide.
    const auto file = [&](const std::string& name, const std::string& bytes = "x") {
        WriteFile(dir.path() / name, bytes);
        return dir.path() / name;
    };
    WriteDat(dir.path() / "dat", {});
    fs::create_directory(dir.path() / "empty");
    // Companions come first: th.idx makes th.dat a mythes file, book.ifo makes book.idx and
    // book.dict.dz stardict, and free.index makes free.dict.dz dictd.
    file("th.idx");
    file("book.ifo");
    file("free.index");
    // Building the table also creates its files, so all of them exist before the first detection.
    // The UTF-16 samples pass their length, 6, because a plain literal would end at its first NUL.
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {file("a.dsl"), "dsl"},
        {file("A.DSL.DZ"), "dsl"},
        {dir.path() / "book.ifo", "stardict"},
        {file("book.dict.dz"), "stardict"}, // the .ifo beside it
        {file("book.idx"), "stardict"},
        {file("a.xdxf"), "xdxf"},
        {file("a.xdxf.dz"), "xdxf"},
        {dir.path() / "free.index", "dictd"},
        {file("free.dict.dz"), "dictd"},
        {file("th.dat"), "mythes"},
        {file("lone.dat"), ""}, // no .idx beside it
        {dir.path() / "dat", "taliver"},
        {dir.path() / "empty", ""},
        {file("u16", std::string("\xFF\xFE#\0N\0", 6)), "dsl"},
        {file("u16nobom", std::string("#\0N\0A\0", 6)), "dsl"},
        {file("u8", "\xEF\xBB\xBF#NAME \"x\"\n"), "dsl"},
        {file("ifo", "StarDict's dict ifo file\nversion=2.4.2\n"), "stardict"},
        {file("x", "<?xml version=\"1.0\"?>\n<xdxf revision=\"34\">"), "xdxf"},
        {file("text", "hello"), ""},
    };
    for (const auto& [path, format] : cases) {
        EXPECT_EQ(Formats::DetectFormat(path), format) << path;
    }
}

TEST(Formats, OpeningSaysWhyItCannot)
{
    TempDir dir;
    WriteFile(dir.path() / "a.dsl", "#NAME \"x\"\n");
    WriteFile(dir.path() / "text", "hello");
    const std::vector<std::tuple<fs::path, std::string, std::string>> cases = {
        {dir.path() / "text", "",
         "no format recognised from its name or its first bytes: name one with --format"},
        {dir.path() / "text", "rtf",
         "unknown format \"rtf\": one of dsl, stardict, xdxf, dictd, mythes, taliver"},
        {dir.path() / "text", "taliver", "not a data directory"},
    };
    for (const auto& [path, format, reason] : cases) {
        try {
            // An empty format asks for detection, a given one is taken by name. The line after
            // this call is reached only when nothing was thrown, which is itself a failure.
            Formats::OpenReader(path, format);
            ADD_FAILURE() << format;
        } catch (const Formats::FormatError& e) {
            EXPECT_EQ(e.reason(), reason);
            EXPECT_EQ(e.file(), path.string());
        }
    }
}

// A reader of the test's own: the articles it is given, then a failure when one is set.
class ListReader : public Formats::Reader
{
public:
    // The dropped count is set to 2 before anything is read, a known figure to look for in the
    // import's summary.
    ListReader(std::string name, std::vector<Formats::Article> articles, bool failAtEnd = false)
        : articles_(std::move(articles)), failAtEnd_(failAtEnd)
    {
        info_.format = "list";
        info_.name = std::move(name);
        dropped_.Add("media dropped", 2);
    }
    bool Next(Formats::Article& article) override
    {
        // The failure comes only after the last article was handed out, so an import has already
        // taken in good articles when it meets the exception.
        if (next_ == articles_.size()) {
            if (failAtEnd_) {
                throw Formats::FormatError("list", "entry 3", "damaged beyond reading");
            }
            return false;
        }
        article = articles_[next_++];
        return true;
    }
    const Formats::SourceInfo& Info() const override { return info_; }
    // An article counts as 10 bytes, so read equals total exactly when all were given: with four
    // articles, 40 of 40.
    std::uint64_t BytesRead() const override { return next_ * 10; }
    std::uint64_t BytesTotal() const override { return articles_.size() * 10; }
    const Formats::Tally& Dropped() const override { return dropped_; }

private:
    Formats::SourceInfo info_;
    std::vector<Formats::Article> articles_;
    std::size_t next_ = 0;
    bool failAtEnd_;
    Formats::Tally dropped_;
};

// The smallest article an import can use here: one headword and one body line holding a single
// Text span. Labels such as "м." or "см." are therefore plain text that the import has to
// recognise itself.
Formats::Article Card(const std::string& head, const std::string& text)
{
    Formats::Article article;
    article.headwords.push_back({head, {}});
    article.body.push_back({0, false, {{Formats::SpanKind::Text, text, {}}}});
    return article;
}

TEST(Formats, ImportOfTwoSourcesNamesEachAndCountsWhatItGave)
{
    TempDir dir;
    WriteDat(dir.path() / "old", {{"5", {"Д.", "дом|1|1|2|&Жилище."}}});
    std::vector<Formats::ImportSource> sources;
    sources.push_back({Formats::OpenReader(dir.path() / "old"), {}});
    // Four cards with four outcomes: "дом" becomes a word, "house" is skipped for its Latin
    // headword, "ёж" becomes a reference and "белый гриб" a phrase. The title "Свой" takes
    // precedence over the reader's own name "Малый", both in the written tags and in the summary.
    sources.push_back(
        {std::make_unique<ListReader>(
             "Малый",
             std::vector<Formats::Article>{Card("дом", "м. Здание."), Card("house", "Дом."),
                                           Card("ёж", "см. ежик"), Card("белый гриб", "Боровик.")}),
         "Свой"});
    std::vector<Formats::ImportProgress> seen;
    const auto result = Formats::Import(
        sources, dir.path() / "dat", [&](const Formats::ImportProgress& p) { seen.push_back(p); });
    // The old directory's entry comes through unchanged and without a tag, ahead of the second
    // source's. In the new entry the leading "м." has turned into the codes 1|1 and is gone from
    // the text.
    EXPECT_EQ(FileText(dir.path() / "dat" / "5"),
              "Таливер — толковый словарь. Слова на букву Д.\r\n"
              "дом|1|1|2|&Жилище.\r\n"
              "дом|1|1|&[Свой] Здание.\r\n");
    // The card gives only the "ёж" line; the "еж" line pointing to it is added by the import and
    // is what eSpellings counts below.
    EXPECT_EQ(FileText(dir.path() / "dat" / "6"),
              "Таливер — толковый словарь. Слова на буквы Е и Ё.\r\n"
              "ёж|@ежик\r\nеж|@ёж\r\n");
    EXPECT_EQ(FileText(dir.path() / "dat" / "102"),
              "Таливер — словосочетания на букву Б.\r\nбелый гриб|[Свой] Боровик.\r\n");
    // An assertion rather than an expectation, since the next line indexes the second summary.
    ASSERT_EQ(result.sources.size(), 2U);
    const Formats::SourceSummary& own = result.sources[1];
    EXPECT_EQ(own.format, "list");
    EXPECT_EQ(own.name, "Свой");
    EXPECT_EQ(own.articles, 4U);
    EXPECT_EQ(own.words, 1U);
    EXPECT_EQ(own.references, 1U);
    EXPECT_EQ(own.phrases, 1U);
    EXPECT_EQ(own.skipped, (std::map<std::string, std::uint64_t>{{"Latin headword", 1}}));
    EXPECT_EQ(own.dropped.Count("media dropped"), 2U);
    EXPECT_EQ(result.written.eSpellings, 1U);
    // Calling back() on an empty vector is undefined, so the test must stop here if no progress
    // was reported. The last report covers both sources: 1 article and 4 make 5.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().articles, 5U);
    EXPECT_EQ(seen.back().bytesRead, seen.back().bytesTotal);
}

TEST(Formats, AFailedSourceOrAnInterruptChangesNothing)
{
    TempDir dir;
    const fs::path dat = dir.path() / "dat";
    WriteDat(dat, {{"5", {"Д.", "дом|1|1|2|&Жилище."}}});
    const std::string before = FileText(dat / "5");
    std::vector<Formats::ImportSource> sources;
    // The card's headword starts with the same letter as the entry in file 5, so a partly written
    // result would show when that file is compared.
    sources.push_back({std::make_unique<ListReader>(
                           "a", std::vector<Formats::Article>{Card("дым", "Газ.")}, true),
                       {}});
    EXPECT_THROW(Formats::Import(sources, dat), Formats::FormatError);
    EXPECT_EQ(FileText(dat / "5"), before);

    // The import has used up the first reader, so a fresh one is needed; this one does not fail,
    // which leaves the interrupt as the only cause to stop.
    sources.clear();
    sources.push_back(
        {std::make_unique<ListReader>("a", std::vector<Formats::Article>{Card("дым", "Газ.")}),
         {}});
    // Set before the import starts, so the outcome does not depend on timing.
    const std::atomic<bool> stop{true};
    EXPECT_THROW(Formats::Import(sources, dat, {}, &stop), Formats::Interrupted);
    EXPECT_EQ(FileText(dat / "5"), before);
    // Only "dat" may remain: a working directory left behind by either import would raise the
    // count to 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

} // namespace
