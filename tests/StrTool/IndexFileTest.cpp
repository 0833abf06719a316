// SPDX-License-Identifier: GPL-3.0-or-later
// The index kept on disk: every field of it checked against the data file, its bytes read
// back, written through no link and past the files a killed write left; and the lists of a held
// file, from every first line, against the lines themselves.
#include "StrTool/IndexFile.h"

#include "Cp.h"
#include "Rows.h"
#include "StrTool/FileCache.h"
#include "StrTool/Text.h"
#include "TempDirTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace StrTool;
namespace fs = std::filesystem;

namespace {

// Heads that tie but for case, empty lines, words cut at a space, a head whose word is empty
// ("  кот"), phrases spaced unlike their normal form, lines without a separator, and heads of
// "-", which IgnoringDashes ranks with the empty text.
const std::vector<const char*> kLines = {"Слова на букву К.",
                                         "кот|1|1|1|&зверь",
                                         "",
                                         "Кот|1|1|1|&другой",
                                         "кот в мешке|1|",
                                         "  кот|2|",
                                         "",
                                         "котёл|1|2|2|&сосуд",
                                         "-|1|",
                                         "ко-т|1|",
                                         "кОТ  мешок|5",
                                         "без черты",
                                         "",
                                         "",
                                         "к|10|",
                                         "Ёж|1|",
                                         "кот|3|@кот",
                                         "-",
                                         "ко т|9",
                                         "",
                                         "котик|1|1|1|&малый"};

// Texts by their lowercased bytes with every "-" left out: "-" ranks with "" and "ко-т" with
// "кот", so that the empty lines have texts that tie with them.
class IgnoringDashes : public TextOrder
{
public:
    std::string Fingerprint() const override { return "ignoring dashes"; }
    std::vector<std::uint32_t> Ranks(std::span<const std::string_view> texts) const override
    {
        std::vector<std::string> bare;
        for (const std::string_view text : texts) {
            std::string lower = AnsiLowerCase(text);
            lower.erase(std::remove(lower.begin(), lower.end(), '-'), lower.end());
            bare.push_back(std::move(lower));
        }
        std::vector<std::string_view> views(bare.begin(), bare.end());
        return LowercaseOrder()->Ranks(views);
    }
};

// The lines from first on whose lowercased head begins with prefix (every one for an empty
// prefix), in the order of their texts of kind under order, equal texts by line: worked out from
// the lines alone.
std::vector<std::uint32_t> ExpectedList(const HeldFile& held, const std::string& prefix,
                                        std::size_t first, ItemText kind, const TextOrder& order)
{
    const FileLines lines = held.AllLines();
    std::vector<std::uint32_t> found;
    std::vector<std::string> texts;
    for (std::size_t line = first; line < lines.size(); ++line) {
        const std::string_view text = lines[line];
        const std::string_view head = text.substr(0, std::min(text.find('|'), text.size()));
        if (AnsiLowerCase(head).starts_with(prefix)) {
            found.push_back(static_cast<std::uint32_t>(line));
            texts.push_back(ItemTextOf(head, head.size() < text.size(), kind));
        }
    }
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    const std::vector<std::uint32_t> ranks = order.Ranks(views);
    std::vector<std::size_t> at(found.size());
    std::iota(at.begin(), at.end(), 0);
    std::stable_sort(at.begin(), at.end(),
                     [&](std::size_t a, std::size_t b) { return ranks[a] < ranks[b]; });
    std::vector<std::uint32_t> sorted(at.size());
    for (std::size_t i = 0; i < at.size(); ++i) {
        sorted[i] = found[at[i]];
    }
    return sorted;
}

constexpr ItemText kKinds[] = {ItemText::LowerHead, ItemText::StoredHead, ItemText::LowerWord,
                               ItemText::ListedPhrase, ItemText::PhraseWord};

// Expects every list of held, from each first of firsts, to be the one worked out from its lines.
// The firsts of one prefix and kind are asked one after the other, so that a kept list of
// another first would show.
void ExpectListsFromEveryFirst(const HeldFile& held, const std::vector<std::string>& prefixes,
                               const std::vector<std::size_t>& firsts, const TextOrder& order)
{
    for (const ItemText kind : kKinds) {
        for (const std::string& prefix : prefixes) {
            for (const std::size_t first : firsts) {
                SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)) + ", prefix \"" +
                             ToUtf8(prefix) + "\", first " + std::to_string(first));
                EXPECT_EQ(held.ListStartingWith(prefix, first, kind),
                          ExpectedList(held, prefix, first, kind, order));
            }
        }
    }
}

// Lines and ranks are kept as Read gives them, so each way a list is made is asked in turn.
enum class Ranked { No, Made, Read };

} // namespace

// ---------------------------------------------------------------------------------------------

class IndexFileTest : public TempDirTest
{
protected:
    IndexFileTest() : TempDirTest("strtool-index") {}

    void SetUp() override
    {
        TempDirTest::SetUp();
        data_ = WriteLines("12", kLines);
    }

    // Writes lines (UTF-8) as a data file dated long ago, so that a copy read now has settled.
    std::string WriteLines(const std::string& name, const std::vector<const char*>& lines)
    {
        std::string bytes;
        for (const char* line : lines) {
            bytes += Cp(line) + "\r\n";
        }
        return WriteSettled(name, bytes);
    }
    std::string WriteSettled(const std::string& name, const std::string& bytes)
    {
        std::string path = WriteBytes(name, bytes);
        const timespec times[2] = {{0, UTIME_OMIT}, {978307200, 123456789}};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        return path;
    }

    // The file read through a cache without an index folder.
    std::shared_ptr<const HeldFile> Held(const std::string& path)
    {
        cache_ = std::make_unique<FileCache>(1, FileCache::OrderMaker(), std::nullopt);
        return cache_->Load(path);
    }

    IndexFile::Contents Good()
    {
        const auto held = Held(data_);
        return IndexFile::Of(*held, *held->MakeRanks(*LowercaseOrder()));
    }

    FileStamp StampOf(const std::string& path) { return OpenFile(path).stamp(); }

    std::unique_ptr<FileCache> cache_;
    std::string data_;
};

TEST_F(IndexFileTest, AnIndexReadBackAnswersAsTheFileItWasMadeFrom)
{
    // Given the index of a file, its ranks made
    const auto held = Held(data_);
    const auto ranks = held->MakeRanks(*LowercaseOrder());
    held->SetRanks(ranks);
    const std::string bytes = IndexFile::Encode(IndexFile::Of(*held, *ranks));

    // when its bytes are read back, checksum and all
    std::optional<IndexFile::Contents> decoded = IndexFile::Decode(bytes, true);
    ASSERT_TRUE(decoded);
    ASSERT_TRUE(IndexFile::Validate(*decoded, held->Stamp(), '|'));
    const auto read = IndexFile::Adopt(std::move(*decoded), std::make_unique<OpenFile>(data_), '|');
    ASSERT_NE(read, nullptr);

    // it holds the same lines, heads and lists as the file.
    EXPECT_EQ(read->AllLines(), CpLines(kLines));
    for (std::size_t line = 0; line < held->LineCount(); ++line) {
        EXPECT_EQ(read->Head(line), held->Head(line)) << line;
        EXPECT_EQ(read->HasSeparator(line), held->HasSeparator(line)) << line;
    }
    ASSERT_NE(read->CurrentRanks(), nullptr);
    for (const ItemText kind : kKinds) {
        for (const char* prefix : {"", "к", "кот"}) {
            EXPECT_EQ(read->ListStartingWith(Cp(prefix), 0, kind),
                      held->ListStartingWith(Cp(prefix), 0, kind));
        }
    }
}

// One field of a good index spoiled: Validate refuses it, whatever its checksum says.
struct SpoiledField
{
    const char* name;
    void (*spoil)(IndexFile::Contents& index, const FileStamp& stamp);
};

class RefusedIndex : public IndexFileTest, public testing::WithParamInterface<SpoiledField>
{
};

TEST_P(RefusedIndex, IsRefusedWithoutAChecksum)
{
    IndexFile::Contents index = Good();
    const FileStamp stamp = StampOf(data_);
    ASSERT_TRUE(IndexFile::Validate(index, stamp, '|'));
    GetParam().spoil(index, stamp);
    EXPECT_FALSE(IndexFile::Validate(index, stamp, '|'));
    // Encoded again, with a checksum of the spoiled arrays, it is still refused when adopted.
    std::optional<IndexFile::Contents> decoded =
        IndexFile::Decode(IndexFile::Encode(std::move(index)), true);
    if (decoded) {
        EXPECT_EQ(IndexFile::Adopt(std::move(*decoded), std::make_unique<OpenFile>(data_), '|'),
                  nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    IndexFile, RefusedIndex,
    testing::Values(
        // The places of the lines: each in the file, after the one before, its head within it.
        SpoiledField{"a_line_past_the_end_of_the_file",
                     [](IndexFile::Contents& i, const FileStamp& s) {
                         i.places.back().offset = static_cast<std::uint32_t>(s.size);
                     }},
        SpoiledField{"a_line_longer_than_what_is_left_of_the_file",
                     [](IndexFile::Contents& i, const FileStamp& s) {
                         i.places[3].length += static_cast<std::uint32_t>(s.size);
                     }},
        SpoiledField{"a_line_over_the_one_before",
                     [](IndexFile::Contents& i, const FileStamp&) {
                         i.places[2].offset = i.places[1].offset + 1;
                     }},
        SpoiledField{
            "lines_out_of_order",
            [](IndexFile::Contents& i, const FileStamp&) { std::swap(i.places[4], i.places[5]); }},
        SpoiledField{"a_line_of_no_bytes_among_those_with_bytes",
                     [](IndexFile::Contents& i, const FileStamp&) {
                         i.places[1].length &= HeldFile::kSeparatorBit;
                     }},
        SpoiledField{"a_head_longer_than_its_line",
                     [](IndexFile::Contents& i, const FileStamp&) {
                         i.places[1].length = 2 | HeldFile::kSeparatorBit; // "кот" has 3 bytes
                     }},
        SpoiledField{"heads_out_of_order",
                     [](IndexFile::Contents& i, const FileStamp&) {
                         std::swap(i.headStarts[2], i.headStarts[3]);
                     }},
        SpoiledField{"heads_ending_past_their_bytes",
                     [](IndexFile::Contents& i, const FileStamp&) { ++i.headStarts.back(); }},
        // The numbers of lines and texts.
        SpoiledField{
            "a_sorted_line_past_the_last",
            [](IndexFile::Contents& i, const FileStamp&) { i.sorted[0] = i.header.lines; }},
        SpoiledField{"a_sorted_line_that_is_empty",
                     [](IndexFile::Contents& i, const FileStamp&) { i.sorted[0] = 2; }},
        SpoiledField{"a_position_past_the_texts",
                     [](IndexFile::Contents& i, const FileStamp&) {
                         i.positions[0] = static_cast<std::uint32_t>(
                             i.positions.size() + i.words.size() + i.listed.size());
                     }},
        SpoiledField{"words_out_of_order",
                     [](IndexFile::Contents& i, const FileStamp&) {
                         std::swap(i.words[0].line, i.words[1].line);
                     }},
        SpoiledField{"a_listed_text_of_an_empty_line",
                     [](IndexFile::Contents& i, const FileStamp&) { i.listed[0].line = 2; }},
        SpoiledField{
            "a_tied_line_past_the_last",
            [](IndexFile::Contents& i, const FileStamp&) { i.tied.push_back(i.header.lines); }},
        SpoiledField{"a_line_with_bytes_past_the_last",
                     [](IndexFile::Contents& i, const FileStamp&) {
                         i.filled.back() |= std::uint64_t{1} << 63;
                     }},
        SpoiledField{"more_lines_with_bytes_than_it_counts",
                     [](IndexFile::Contents& i, const FileStamp&) { i.filled[0] |= 4; }},
        // The data file it is of.
        SpoiledField{"another_change_time",
                     [](IndexFile::Contents& i, const FileStamp&) { ++i.header.changed; }},
        SpoiledField{"another_modification_time",
                     [](IndexFile::Contents& i, const FileStamp&) { ++i.header.modified; }},
        SpoiledField{"another_size",
                     [](IndexFile::Contents& i, const FileStamp&) { ++i.header.size; }},
        SpoiledField{"another_inode",
                     [](IndexFile::Contents& i, const FileStamp&) { ++i.header.inode; }},
        SpoiledField{"another_device",
                     [](IndexFile::Contents& i, const FileStamp&) { ++i.header.device; }},
        SpoiledField{"read_before_the_file_had_settled",
                     [](IndexFile::Contents& i, const FileStamp& s) {
                         i.header.readAt = s.modified + FileCache::kSettleNanoseconds - 1;
                     }},
        SpoiledField{"read_before_the_file_was_written",
                     [](IndexFile::Contents& i, const FileStamp&) {
                         i.header.readAt = std::numeric_limits<std::int64_t>::min();
                     }},
        SpoiledField{"another_separator",
                     [](IndexFile::Contents& i, const FileStamp&) { i.header.separator = '#'; }},
        // The format and the sizes.
        SpoiledField{"an_older_version",
                     [](IndexFile::Contents& i, const FileStamp&) {
                         i.header.version = IndexFile::kVersion - 1;
                     }},
        SpoiledField{"a_newer_version",
                     [](IndexFile::Contents& i, const FileStamp&) {
                         i.header.version = IndexFile::kVersion + 1;
                     }},
        SpoiledField{"another_byte_order",
                     [](IndexFile::Contents& i, const FileStamp&) { i.header.byteOrder = 0; }},
        SpoiledField{"another_magic",
                     [](IndexFile::Contents& i, const FileStamp&) { i.header.magic[0] = 'X'; }},
        SpoiledField{"more_lines_than_a_file_may_have",
                     [](IndexFile::Contents& i, const FileStamp&) {
                         i.header.lines = static_cast<std::uint32_t>(kMaxLines + 1);
                     }},
        SpoiledField{"heads_of_more_bytes_than_the_file",
                     [](IndexFile::Contents& i, const FileStamp& s) {
                         i.heads.resize(s.size + 1, 'x');
                         i.headStarts.back() = static_cast<std::uint32_t>(s.size + 1);
                         i.header.headBytes = static_cast<std::uint32_t>(s.size + 1);
                     }},
        SpoiledField{"an_array_shorter_than_its_count",
                     [](IndexFile::Contents& i, const FileStamp&) { i.positions.pop_back(); }}),
    RowName());

TEST_F(IndexFileTest, TheBytesOfAnIndexAreReadOnlyAtTheSizeTheirCountsGive)
{
    const std::string bytes = IndexFile::Encode(Good());
    ASSERT_TRUE(IndexFile::Decode(bytes, true));

    // A byte short, a byte more, nothing but the header, nothing at all.
    EXPECT_FALSE(IndexFile::Decode(std::string_view(bytes).substr(0, bytes.size() - 1), false));
    EXPECT_FALSE(IndexFile::Decode(bytes + '\0', false));
    EXPECT_FALSE(
        IndexFile::Decode(std::string_view(bytes).substr(0, sizeof(IndexFile::Header)), false));
    EXPECT_FALSE(IndexFile::Decode({}, false));

    // A count that does not agree with the bytes: one more line with bytes.
    IndexFile::Header header{};
    std::string counted = bytes;
    std::memcpy(&header, counted.data(), sizeof header);
    ++header.filled;
    std::memcpy(counted.data(), &header, sizeof header);
    EXPECT_FALSE(IndexFile::Decode(counted, false));

    // A byte of a head changed: the checksum tells, Validate alone cannot and need not (the
    // index still fits its file).
    std::string changed = bytes;
    changed[changed.size() - changed.size() / 3] ^= 0x20;
    EXPECT_FALSE(IndexFile::Decode(changed, true));
    const std::optional<IndexFile::Contents> unchecked = IndexFile::Decode(changed, false);
    ASSERT_TRUE(unchecked);
}

TEST_F(IndexFileTest, ADataFileRewrittenWithItsTimesRestoredIsReadAgain)
{
    // Given an index kept of a file
    const fs::path folder = dir_ / "cache";
    {
        FileCache cache(1, {}, folder);
        cache.RankEveryFile(true);
        cache.Load(data_);
        cache.WaitForRanks();
    }
    {
        FileCache cache(1, {}, folder);
        cache.Load(data_);
        ASSERT_EQ(cache.IndexesRead(), 1u);
    }

    // when the file is rewritten in place with as many bytes and its modification time put back
    // (only its change time then differs)
    struct stat before
    {
    };
    ASSERT_EQ(::stat(data_.c_str(), &before), 0);
    std::string bytes = ReadFileBytes(data_);
    std::replace(bytes.begin(), bytes.end(), Cp("т")[0], Cp("м")[0]);
    struct stat after
    {
    };
    do {
        WriteSettled("12", bytes);
        ASSERT_EQ(::stat(data_.c_str(), &after), 0);
    } while (after.st_ctim.tv_sec == before.st_ctim.tv_sec &&
             after.st_ctim.tv_nsec == before.st_ctim.tv_nsec);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    // the next load reads the file, not the index.
    FileCache cache(1, {}, folder);
    const auto held = cache.Load(data_);
    EXPECT_EQ(cache.IndexesRead(), 0u);
    EXPECT_EQ(cache.FilesRead(), 1u);
    EXPECT_EQ(held->Line(1), Cp("ком|1|1|1|&зверь"));
}

TEST_F(IndexFileTest, ListsFromEveryFirstLineAreThoseOfTheLines)
{
    // Given the file held without ranks, with ranks made, and with ranks read from its index,
    // under an order that ranks some heads and words with the empty lines
    const std::shared_ptr<const TextOrder> order = std::make_shared<IgnoringDashes>();
    const FileCache::OrderMaker makeOrder = [] {
        return std::unique_ptr<TextOrder>(std::make_unique<IgnoringDashes>());
    };
    const std::vector<std::string> prefixes = {"",        Cp("к"), Cp("ко"), Cp("кот"),
                                               Cp("ко-"), Cp("-"), Cp("ё"),  "x"};
    std::vector<std::size_t> firsts(kLines.size() + 2);
    std::iota(firsts.begin(), firsts.end(), 0);
    const fs::path folder = dir_ / "cache";
    for (const Ranked ranked : {Ranked::No, Ranked::Made, Ranked::Read}) {
        SCOPED_TRACE("ranked " + std::to_string(static_cast<int>(ranked)));
        FileCache cache(1, makeOrder, folder);
        cache.RankEveryFile(ranked == Ranked::Made);
        const std::shared_ptr<const HeldFile> held = cache.Load(data_);
        if (ranked == Ranked::Made) {
            cache.WaitForRanks();
        }
        if (ranked == Ranked::Read) {
            ASSERT_EQ(cache.IndexesRead(), 1u);
        }
        if (ranked == Ranked::No) {
            ASSERT_EQ(held->CurrentRanks(), nullptr);
        } else {
            ASSERT_NE(held->CurrentRanks(), nullptr);
            ASSERT_FALSE(held->CurrentRanks()->tied.empty());
        }
        // each list from each first is the one its lines give.
        ExpectListsFromEveryFirst(*held, prefixes, firsts, *order);
    }
}

TEST_F(IndexFileTest, AFileOfEmptyLinesCostsABitALine)
{
    // Given a file of 100,000 empty lines and a few words among them
    std::string bytes;
    for (int i = 0; i < 100000; ++i) {
        bytes += i % 25000 == 1 ? Cp("кот|1|\n") : "\n";
    }
    const std::string path = WriteSettled("12", bytes);
    const fs::path folder = dir_ / "cache";
    {
        FileCache cache(1, {}, folder);
        cache.RankEveryFile(true);
        const auto held = cache.Load(path);
        cache.WaitForRanks();
        // it is held in less than twice its size
        EXPECT_LT(held->MemoryBytes(), 2 * bytes.size());
    }
    // and so is its index, which gives its lines and lists.
    const fs::path index = IndexFile::PathOf(folder, path, '|');
    EXPECT_LT(fs::file_size(index), 2 * bytes.size());
    FileCache cache(1, {}, folder);
    const auto held = cache.Load(path);
    EXPECT_EQ(cache.IndexesRead(), 1u);
    EXPECT_EQ(held->LineCount(), 100000u);
    EXPECT_EQ(held->Line(25001), Cp("кот|1|"));
    EXPECT_EQ(held->Line(25002), "");
    EXPECT_EQ(held->ListStartingWith(Cp("ко"), 50000, ItemText::LowerHead),
              (std::vector<std::uint32_t>{50001, 75001}));
    const std::vector<std::uint32_t> all = held->ListStartingWith("", 99990, ItemText::LowerHead);
    EXPECT_EQ(all.size(), 10u);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
}

namespace {

// The files in folder whose names end with ".tmp".
std::vector<fs::path> Temporaries(const fs::path& folder)
{
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".tmp") {
            found.push_back(it->path());
        }
    }
    return found;
}

} // namespace

TEST_F(IndexFileTest, AWriteEndedByATerminationLeavesAFileThatTheNextWriteRemoves)
{
    // Given an index large enough to take a while to write, written again and again by another
    // process
    std::string bytes;
    for (int i = 0; i < 150000; ++i) {
        bytes += Cp("кот") + std::to_string(i) + "|1|\r\n";
    }
    const std::string path = WriteSettled("12", bytes);
    const fs::path folder = dir_ / "cache";
    const auto held = Held(path);
    const auto ranks = held->MakeRanks(*LowercaseOrder());
    ASSERT_TRUE(IndexFile::Write(folder, *held, *ranks));

    // when that process is ended by SIGTERM while one of its files is being written
    std::vector<fs::path> left;
    for (int attempt = 0; attempt < 50 && left.empty(); ++attempt) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) {
                IndexFile::Write(folder, *held, *ranks);
            }
        }
        while (Temporaries(folder).empty()) {
            std::this_thread::yield();
        }
        ::kill(child, SIGTERM);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        left = Temporaries(folder);
    }
    ASSERT_EQ(left.size(), 1u) << "no write was caught in the middle";

    // the file it left is removed by the next write of that index.
    ASSERT_TRUE(IndexFile::Write(folder, *held, *ranks));
    EXPECT_TRUE(Temporaries(folder).empty());
    EXPECT_TRUE(fs::is_regular_file(IndexFile::PathOf(folder, path, '|')));
}

TEST_F(IndexFileTest, AnIndexIsWrittenThroughNoLink)
{
    // Given a link where the index goes, to a file of someone else's
    const fs::path folder = dir_ / "cache";
    fs::create_directories(folder);
    const std::string other = WriteBytes("other", "not an index");
    const fs::path index = IndexFile::PathOf(folder, data_, '|');
    fs::create_symlink(other, index);
    const auto held = Held(data_);

    // when the index is written, the link is replaced and the file it led to is as it was.
    ASSERT_TRUE(IndexFile::Write(folder, *held, *held->MakeRanks(*LowercaseOrder())));
    EXPECT_FALSE(fs::is_symlink(index));
    EXPECT_EQ(ReadFileBytes(other), "not an index");
    FileCache cache(1, {}, folder);
    cache.Load(data_);
    EXPECT_EQ(cache.IndexesRead(), 1u);
}
