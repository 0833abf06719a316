// SPDX-License-Identifier: GPL-3.0-or-later
// The index of the full-text search: the same whatever pieces the files are read in, kept in the
// cache and read back, made again when a file's stamp or the kept file does not hold, written
// as a new file that never goes through a link.
#include "StrTool/SenseIndex.h"

#include "DatFixture.h"
#include "StrTool/Dictionary.h"
#include "StrTool/FullText.h"
#include "StrTool/Text.h"
#include "StrTool/Workers.h"
#include "TempDirTest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;
using StrTool::FromUtf8;
using StrTool::SenseIndex;
using StrTool::SenseSource;

// Everything the index tells: its entries and their lines, its senses, and for every word of
// the files its senses.
std::string Dump(const SenseIndex& index, const std::vector<std::string>& words)
{
    std::string out;
    for (std::uint32_t e = 0; e < index.Entries(); ++e) {
        const SenseIndex::Place place = index.LineOf(e);
        out += std::to_string(e) + " file " + std::to_string(place.file) + " at " +
               std::to_string(place.offset) + " size " + std::to_string(place.length) + ":";
        for (std::uint32_t s = index.FirstSense(e); s < index.FirstSense(e + 1); ++s) {
            out += " " + std::to_string(index.SenseBytes(s));
            EXPECT_EQ(index.EntryOf(s), e);
        }
        out += "\n";
    }
    std::vector<std::uint32_t> senses;
    for (const std::string& word : words) {
        const SenseIndex::WordId id = index.Find(word);
        out += StrTool::ToUtf8(word) + ":";
        if (id != SenseIndex::kNoWord) {
            EXPECT_TRUE(index.SensesOf(id, senses));
            for (const std::uint32_t s : senses) {
                out += " " + std::to_string(s);
            }
        }
        out += "\n";
    }
    return out;
}

// Raw bytes as a data file holds them.
void WriteUtf8(const fs::path& path, const std::string& utf8)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << FromUtf8(utf8);
}

void SetModified(const fs::path& path, timespec modified)
{
    const timespec times[2] = {{0, UTIME_OMIT}, modified};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

constexpr timespec kLongAgo{978307200, 123456789}; // 2001-01-01, long settled

class SenseIndexTest : public TempDirTest
{
protected:
    SenseIndexTest() : TempDirTest("taliver-senses") {}

    // Files of every kind of line end, lines that hold no senses, and a last line without
    // its end.
    std::vector<SenseSource> WriteFiles()
    {
        const fs::path dat = dir_ / "dat";
        fs::create_directories(dat);
        WriteUtf8(dat / "5", "Слова на Д.\r\nдом|1|1|2|&Здание для жилья.&Семья, род.\r\n"
                             "\r\nдым|1|1|2|@газ\rдуб|1|1|2|&Дерево с крепкой древесиной."
                             "\nдело|1|3|2|&Занятие, работа.&&Дело в шляпе.\r\r\n"
                             "длинное|2|&" +
                                 std::string(70, 'x') + " слово&Конец без перевода строки");
        WriteUtf8(dat / "105", "Словосочетания на Д.\r\nдом отдыха|Пансионат.&Отдых в доме.\r\n");
        WriteUtf8(dat / "12", "Слова на К.\r\n");
        WriteUtf8(dat / "19", "Слова на С.");
        std::vector<SenseSource> sources;
        for (const char* name : {"5", "12", "19", "105"}) {
            const int number = std::stoi(name);
            sources.push_back({number, (dat / name).string(), number > 100});
        }
        return sources;
    }
    std::vector<std::string> Words(const std::vector<SenseSource>& sources)
    {
        std::set<std::string> words;
        for (const SenseSource& source : sources) {
            for (const std::string& word :
                 StrTool::SearchWords(StrTool::ReadFileBytes(source.path))) {
                words.insert(word);
            }
        }
        words.insert(FromUtf8("нет-такого"));
        return {words.begin(), words.end()};
    }
    void Settle(const std::vector<SenseSource>& sources)
    {
        for (const SenseSource& source : sources) {
            SetModified(source.path, kLongAgo);
        }
    }
};

TEST_F(SenseIndexTest, ThePiecesTheFilesAreReadInChangeNothing)
{
    const std::vector<SenseSource> sources = WriteFiles();
    const std::vector<std::string> words = Words(sources);
    const std::unique_ptr<SenseIndex> whole = SenseIndex::Make(sources);
    ASSERT_TRUE(whole->Validate());
    const std::string wanted = Dump(*whole, words);
    // The entries: дом, дуб, дело (its empty sense counted), длинное; the phrase.
    EXPECT_EQ(whole->Entries(), 5u);
    EXPECT_EQ(whole->Senses(), 10u);
    EXPECT_EQ(whole->Find(FromUtf8("газ")), SenseIndex::kNoWord) << "a reference has no senses";
    EXPECT_EQ(whole->Find(FromUtf8("дом")), SenseIndex::kNoWord) << "nor has a head";
    EXPECT_EQ(whole->Find(std::string(70, 'x')), SenseIndex::kNoWord) << "too long a word";
    // A piece may end anywhere: inside a word, between CR and LF, on an empty line.
    for (const std::size_t piece : {1, 2, 3, 5, 8, 13, 40, 64}) {
        const std::unique_ptr<SenseIndex> pieces = SenseIndex::Make(sources, piece);
        EXPECT_TRUE(pieces->Validate()) << piece;
        EXPECT_EQ(Dump(*pieces, words), wanted) << piece;
    }
}

TEST_F(SenseIndexTest, AFileWithANulIsReadAsItsTextEndsThere)
{
    std::vector<SenseSource> sources = WriteFiles();
    std::string bytes = FromUtf8("Слова на К.\r\nкот|1|1|1|&Зверь.\r\nкит|1|1|1|&Живёт");
    bytes += '\0';
    bytes += FromUtf8(" в море.\r\nкрот|1|1|1|&Роет землю.\r\n");
    std::ofstream(sources[1].path, std::ios::binary | std::ios::trunc) << bytes;
    for (const std::size_t piece : {3, 4096}) {
        const std::unique_ptr<SenseIndex> index = SenseIndex::Make(sources, piece);
        EXPECT_NE(index->Find(FromUtf8("живет")), SenseIndex::kNoWord) << piece;
        EXPECT_EQ(index->Find(FromUtf8("море")), SenseIndex::kNoWord) << piece;
        EXPECT_EQ(index->Find(FromUtf8("роет")), SenseIndex::kNoWord) << piece;
    }
}

TEST_F(SenseIndexTest, AKeptIndexIsReadBackWhileTheFilesKeepTheirStamps)
{
    const std::vector<SenseSource> sources = WriteFiles();
    Settle(sources);
    const std::vector<std::string> words = Words(sources);
    const fs::path cache = dir_ / "cache";
    std::string made;
    {
        StrTool::SenseIndexKeeper keeper(sources, cache);
        made = Dump(*keeper.Current(), words);
        EXPECT_EQ(keeper.Current(), keeper.Current()) << "held between searches";
        EXPECT_EQ(keeper.Made(), 1u);
    }
    ASSERT_TRUE(fs::exists(SenseIndex::PathOf(cache, sources)));
    for (const fs::directory_entry& entry : fs::directory_iterator(cache)) {
        EXPECT_EQ(entry.path().extension(), ".senses") << "no file left behind";
    }
    StrTool::SenseIndexKeeper again(sources, cache);
    EXPECT_EQ(Dump(*again.Current(), words), made);
    EXPECT_EQ(again.ReadFromFolder(), 1u);
    EXPECT_EQ(again.Made(), 0u);
}

TEST_F(SenseIndexTest, AnIndexIsMadeAgainWhenAStampMoves)
{
    struct Case
    {
        const char* name;
        void (*change)(const std::string& path);
    };
    const Case cases[] = {
        {"rewritten",
         [](const std::string& path) { WriteUtf8(path, "Слова на К.\r\nкит|1|1|1|&Зверь.\r\n"); }},
        {"modified_time_moved",
         [](const std::string& path) {
             SetModified(path, {978307300, 0});
         }},
        // chmod moves the change time alone: a file put back with its old modification time
        // shows there.
        {"change_time_moved",
         [](const std::string& path) {
             fs::permissions(path, fs::perms::owner_read, fs::perm_options::remove);
             fs::permissions(path, fs::perms::owner_read, fs::perm_options::add);
         }},
        {"replaced",
         [](const std::string& path) {
             const std::string bytes = StrTool::ReadFileBytes(path);
             fs::remove(path);
             std::ofstream(path, std::ios::binary) << bytes;
             SetModified(path, kLongAgo);
         }},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir_);
        const std::vector<SenseSource> sources = WriteFiles();
        Settle(sources);
        const fs::path cache = dir_ / "cache";
        {
            StrTool::SenseIndexKeeper keeper(sources, cache);
            keeper.Current();
        }
        c.change(sources[1].path);
        StrTool::SenseIndexKeeper keeper(sources, cache);
        const std::shared_ptr<const SenseIndex> index = keeper.Current();
        EXPECT_EQ(keeper.Made(), 1u) << c.name;
        EXPECT_EQ(keeper.ReadFromFolder(), 0u) << c.name;
        EXPECT_TRUE(index->Current()) << c.name;
    }
}

TEST_F(SenseIndexTest, AFileChangedJustBeforeItWasReadIsNotKept)
{
    const std::vector<SenseSource> sources = WriteFiles(); // modified now
    const fs::path cache = dir_ / "cache";
    {
        StrTool::SenseIndexKeeper keeper(sources, cache);
        keeper.Current();
    }
    EXPECT_FALSE(fs::exists(SenseIndex::PathOf(cache, sources)));
}

TEST_F(SenseIndexTest, AKeptFileThatDoesNotHoldIsMadeAgain)
{
    const std::vector<SenseSource> sources = WriteFiles();
    Settle(sources);
    const fs::path cache = dir_ / "cache";
    {
        StrTool::SenseIndexKeeper keeper(sources, cache);
        keeper.Current();
    }
    const fs::path kept = SenseIndex::PathOf(cache, sources);
    const std::string bytes = StrTool::ReadFileBytes(kept.string());
    // Every byte changed in turn, and the file cut short: each is refused or read as it was.
    const std::vector<std::string> words = Words(sources);
    const std::string wanted = Dump(*SenseIndex::Make(sources), words);
    // Every byte of the header and the records of the files, then bytes all through the rest.
    for (std::size_t at = 0; at <= bytes.size(); at += at < 512 ? 3 : bytes.size() / 97 + 1) {
        std::string broken = bytes;
        if (at < bytes.size()) {
            broken[at] = static_cast<char>(broken[at] ^ 0x5A);
        } else {
            broken.resize(bytes.size() / 2);
        }
        std::ofstream(kept, std::ios::binary | std::ios::trunc) << broken;
        const std::unique_ptr<SenseIndex> read = SenseIndex::Read(cache, sources);
        if (read) {
            std::vector<std::uint32_t> senses;
            std::string dump;
            // A word's senses are checked when it is looked up: a changed byte there shows.
            for (const std::string& word : words) {
                const SenseIndex::WordId id = read->Find(word);
                if (id != SenseIndex::kNoWord && !read->SensesOf(id, senses)) {
                    dump = "refused";
                }
            }
            if (dump.empty()) {
                EXPECT_EQ(Dump(*read, words), wanted) << at;
            }
        }
    }
}

TEST_F(SenseIndexTest, TheIndexIsWrittenAsANewFileNeverThroughALink)
{
    const std::vector<SenseSource> sources = WriteFiles();
    Settle(sources);
    const fs::path cache = dir_ / "cache";
    fs::create_directories(cache);
    const fs::path target = SenseIndex::PathOf(cache, sources);
    const fs::path elsewhere = dir_ / "elsewhere";
    std::ofstream(elsewhere) << "not an index";
    fs::create_symlink(elsewhere, target);

    // A link in the index's place is not read through...
    EXPECT_EQ(SenseIndex::Read(cache, sources), nullptr);
    // ...and is replaced, not written through.
    ASSERT_TRUE(SenseIndex::Make(sources)->Write(cache));
    EXPECT_EQ(StrTool::ReadFileBytes(elsewhere.string()), "not an index");
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_NE(SenseIndex::Read(cache, sources), nullptr);
}

TEST_F(SenseIndexTest, TheSearchOfAnIndexThatBreaksIsAnsweredFromTheFiles)
{
    // A kept index whose words' senses were changed after its checksum: the search finds it
    // broken when it reads them, and makes it again.
    WriteDat(dir_ / "dat",
             {{"5", {"Слова на Д.", "дом|1|1|2|&Здание для жилья.", "дуб|1|1|2|&Дерево."}}});
    StrTool::Dictionary first((dir_ / "dat").string(), {}, dir_ / "cache");
    for (const SenseSource& source : first.SenseFiles()) {
        SetModified(source.path, kLongAgo);
    }
    first.SenseIndexes().Current();
    first.SenseIndexes().WaitForWrite();
    const fs::path kept = SenseIndex::PathOf(dir_ / "cache", first.SenseFiles());
    std::string bytes = StrTool::ReadFileBytes(kept.string());
    bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 1); // a posting
    std::ofstream(kept, std::ios::binary | std::ios::trunc) << bytes;

    StrTool::Dictionary second((dir_ / "dat").string(), {}, dir_ / "cache");
    std::set<std::string> found;
    for (const char* word : {"здание", "дерево", "для", "жилья"}) {
        for (const StrTool::SenseHit& hit :
             StrTool::SearchSenses(FromUtf8(word), second, nullptr, 10).hits) {
            found.insert(StrTool::ToUtf8(hit.headword));
        }
    }
    EXPECT_EQ(found, (std::set<std::string>{"дом", "дуб"}));
}

} // namespace
