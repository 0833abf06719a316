// SPDX-License-Identifier: GPL-3.0-or-later
// A Taliver data directory as a source: read back into the same entries, merged with another
// in the order given, and its damaged lines counted.
#include "formats/Import.h"
#include "formats/Input.h"
#include "formats/Reader.h"

#include "DatFixture.h"
#include "StrTool/Text.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Opens Taliver data directories with Formats::OpenTaliver, either directly or through
// Formats::Import into a new directory, and checks what comes out. ReadLines and Pages turn the
// files into UTF-8 lines and a map of index keys, so that written data can be compared with the
// demo's or with literals. ImportDirs opens one source for each directory and keeps their order,
// on which the result of a merge depends. The tests without an import read the articles
// themselves, or expect the opening to fail.
std::vector<std::string> ReadLines(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A line counts when its "\r\n" is found, so text after the last one is not returned, while
    // two in a row give an empty line: "a\r\n\r\nb" yields "a" and "".
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(StrTool::ToUtf8(bytes.substr(start, end - start)));
    }
    return lines;
}

// Puts the sources in the order of dirs; with the same key in two directories, that order decides
// whose page stands first in the index.
Formats::ImportResult ImportDirs(const std::vector<fs::path>& dirs, const fs::path& target)
{
    std::vector<Formats::ImportSource> sources;
    sources.reserve(dirs.size());
    for (const fs::path& dir : dirs) {
        sources.push_back({Formats::OpenTaliver(dir), {}});
    }
    return Formats::Import(sources, target);
}

// The index as keys without case and their pages.
std::map<std::string, std::string> Pages(const fs::path& index)
{
    std::map<std::string, std::string> pages;
    const std::vector<std::string> lines = ReadLines(index);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t hash = lines[i].find('#');
        // try_emplace keeps the first page of a key and ignores later ones, so of "дом#dom" and a
        // following "дом#other" the map holds "dom". Being a map, it also makes the comparison
        // blind to the order of the index lines.
        pages.try_emplace(
            StrTool::ToUtf8(StrTool::AnsiLowerCase(StrTool::FromUtf8(lines[i].substr(0, hash)))),
            lines[i].substr(hash + 1));
    }
    return pages;
}

TEST(TaliverDat, TheDemoDictionaryReadsBackIntoTheSameEntries)
{
    TempDir dir;
    const fs::path demo = TALIVER_DEMO_DATA;
    const Formats::ImportResult result = ImportDirs({demo}, dir.path() / "dat");
    ASSERT_EQ(result.sources.size(), 1U);
    EXPECT_EQ(result.sources[0].format, "taliver");
    EXPECT_TRUE(result.sources[0].skipped.empty());
    EXPECT_TRUE(result.sources[0].changes.Counts().empty());
    EXPECT_TRUE(result.sources[0].dropped.Counts().empty());
    EXPECT_EQ(result.written.eSpellings, 0U) << "the demo has its е spellings";
    for (const auto& item : fs::directory_iterator(demo)) {
        const std::string name = item.path().filename().string();
        // File 33 is the index and is compared as a map; the other files must match line for line
        // and in order.
        if (name == "33") {
            EXPECT_EQ(Pages(dir.path() / "dat" / name), Pages(item.path()));
            continue;
        }
        std::vector<std::string> original = ReadLines(item.path());
        std::vector<std::string> written = ReadLines(dir.path() / "dat" / name);
        // Both must have a line before the erase below, which is undefined on an empty vector. A
        // file that was not written reads as empty and stops the test here.
        ASSERT_FALSE(original.empty());
        ASSERT_FALSE(written.empty());
        // The title line goes from both sides, since the import writes its own, as the merge test
        // shows.
        original.erase(original.begin());
        written.erase(written.begin());
        EXPECT_EQ(written, original) << name;
    }
}

TEST(TaliverDat, MergedDirectoriesKeepTheOrderGivenAndEveryPage)
{
    TempDir dir;
    // Both directories hold "дом" in file 5 and in the index, with different entries and pages.
    WriteDat(dir.path() / "a", {{"5", {"Д.", "дом|1|1|2|&Жилище.", "дуб|1|1|2|&Дерево."}},
                                {"33", {"Указатель.", "дом#dom"}}});
    WriteDat(dir.path() / "b", {{"5", {"Д.", "дом|3|&Домовничать.", "дым|1|1|2|&Газ."}},
                                {"105", {"Д.", "дом отдыха|Санаторий."}},
                                {"33", {"Указатель.", "дом отдыха#dom-otdyha", "дом#other"}}});
    const Formats::ImportResult result =
        ImportDirs({dir.path() / "a", dir.path() / "b"}, dir.path() / "dat");
    // All entries of "a" come before those of "b", and the two for "дом" stay apart: they are
    // neither joined nor sorted together.
    EXPECT_EQ(ReadLines(dir.path() / "dat" / "5"),
              (std::vector<std::string>{"Таливер — толковый словарь. Слова на букву Д.",
                                        "дом|1|1|2|&Жилище.", "дуб|1|1|2|&Дерево.",
                                        "дом|3|&Домовничать.", "дым|1|1|2|&Газ."}));
    EXPECT_EQ(Pages(dir.path() / "dat" / "33"),
              (std::map<std::string, std::string>{{"дом", "dom"}, {"дом отдыха", "dom-otdyha"}}));
    ASSERT_EQ(result.sources.size(), 2U);
    // The 2 words are "дом" and "дым" from file 5, and the phrase is "дом отдыха" from file 105.
    EXPECT_EQ(result.sources[1].words, 2U);
    EXPECT_EQ(result.sources[1].phrases, 1U);
}

TEST(TaliverDat, DamagedLinesAndUnheldKeysAreCounted)
{
    TempDir dir;
    WriteDat(dir.path() / "a", {{"5", {"Д.", "", "дом", "дым|1|1|2|", "дуб|1|1|2|&Дерево."}},
                                {"33", {"Указатель.", "дуб#dub", "клен#klen", "ясень"}}});
    const auto reader = Formats::OpenTaliver(dir.path() / "a");
    std::vector<std::string> found;
    Formats::Article article;
    while (reader->Next(article)) {
        found.push_back(article.place + ": " + (article.damage.empty() ? "ok" : article.damage));
    }
    EXPECT_EQ(found, (std::vector<std::string>{
                         "file 5 line 2: empty line", "file 5 line 3: line without \"|\"",
                         "file 5 line 4: entry with neither senses nor a reference",
                         "file 5 line 5: ok"}));
    // Asked for after the loop, when the whole source has been read.
    EXPECT_EQ(reader->Dropped().Count("index key held by no entry dropped"), 1U);
    EXPECT_EQ(reader->Dropped().Count("index key without a page dropped"), 1U);
    EXPECT_EQ(reader->BytesRead(), reader->BytesTotal());
}

TEST(TaliverDat, AMissingFileIsNamed)
{
    TempDir dir;
    WriteDat(dir.path() / "a", {});
    // Removed after WriteDat has made the directory; the error must come from opening it, before
    // any article is asked for.
    fs::remove(dir.path() / "a" / "12");
    try {
        Formats::OpenTaliver(dir.path() / "a");
        FAIL();
    } catch (const Formats::FormatError& e) {
        EXPECT_EQ(e.file(), (dir.path() / "a" / "12").string());
        // rfind with position 0 tests the start of the reason; the words after the prefix are left
        // open.
        EXPECT_EQ(e.reason().rfind("cannot read: ", 0), 0U) << e.reason();
    }
}

} // namespace
