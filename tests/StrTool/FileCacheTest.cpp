// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the cache of held files: files given again, read anew, kept in the index folder and
// refused.
#include "StrTool/FileCache.h"
#include "Cp.h"
#include "FileSystemUser.h"
#include "HeldAnswers.h"
#include "Rows.h"
#include "StrTool/Scan.h"
#include "StrTool/Search.h"
#include "StrTool/Text.h"
#include "TempDirTest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <numeric>
#include <random>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace StrTool;
using namespace HeldAnswers;
namespace fs = std::filesystem;

namespace {

// A time long past, with nanoseconds, so that a copy read now has long settled.
constexpr timespec kLongAgo{978307200, 123456789}; // 2001-01-01 00:00:00.123456789

// An hour from now, with nanoseconds: a copy of a file dated so is read within the settling
// time however late the read comes, and however far the file system's clock lags.
timespec AnHourAhead()
{
    return {::time(nullptr) + 3600, 987654321};
}

bool operator==(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

struct stat StatOf(const std::string& path)
{
    struct stat st
    {
    };
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

void SetModified(const std::string& path, timespec modified)
{
    const timespec times[2] = {{0, UTIME_OMIT}, modified};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

} // namespace

class FileCacheFiles : public TempDirTest
{
protected:
    FileCacheFiles() : TempDirTest("strtool-cache") {}
    // Writes the file in place (its inode stays) as Windows-1251 bytes.
    std::string Write(const std::string& name, const std::string& utf8)
    {
        return WriteBytes(name, Cp(utf8));
    }
    std::string WriteDated(const std::string& name, const std::string& utf8, timespec modified)
    {
        std::string path = Write(name, utf8);
        SetModified(path, modified);
        return path;
    }
    std::string WriteLongAgo(const std::string& name, const std::string& utf8)
    {
        return WriteDated(name, utf8, kLongAgo);
    }
};

TEST_F(FileCacheFiles, AnUnchangedSettledFileIsNotReadAgain)
{
    // Given a file last changed long ago, loaded once and still held by the caller
    const std::string path = WriteLongAgo("12", "кот|line zero\r\nкот|1|\r\n");
    FileCache cache;
    const std::shared_ptr<const HeldFile> first = cache.Load(path);

    // when it is loaded again, the same copy comes back (a copy read again while the caller
    // holds the old one would be a new object).
    const std::shared_ptr<const HeldFile> second = cache.Load(path);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->AllLines(), SplitLines(Cp("кот|line zero\nкот|1|")));
    EXPECT_EQ(cache.size(), 1u);
}

// A file of headwords that is also an index of articles, so that both indexes of a held copy
// are built; every change below makes it one of "кит".
constexpr const char* kCatFile = "кот|line zero\r\nкот|1|\r\nкот#kot\r\n";
constexpr const char* kWhaleFile = "кот|line zero\r\nкит|1|\r\nкит#kit\r\n";

struct ChangeCase
{
    const char* name;
    // Whether kCatFile is dated long ago; otherwise it is dated an hour ahead, so that its
    // first load is within the settling time.
    bool settled;
    // Changes the file at path, kCatFile as of the time first, so that it reads as after.
    void (*change)(const std::string& path, timespec first);
    const char* after;
};

class FileCacheChanges : public FileCacheFiles, public testing::WithParamInterface<ChangeCase>
{
};

TEST_P(FileCacheChanges, TheNextLoadReadsTheNewContent)
{
    // Given a file loaded and searched through both indexes, its copy no longer held by the
    // caller (so that its memory is reused)
    const std::string path = GetParam().settled ? WriteLongAgo("12", kCatFile)
                                                : WriteDated("12", kCatFile, AnHourAhead());
    const timespec first = StatOf(path).st_mtim;
    FileCache cache;
    EXPECT_TRUE(ExpectSameAnswers(Cp("кот"), *cache.Load(path)));

    // when the file changes
    GetParam().change(path, first);

    // the next load shows the new lines, and its indexes are those of the new lines.
    const std::shared_ptr<const HeldFile> reloaded = cache.Load(path);
    EXPECT_EQ(reloaded->AllLines(), SplitLines(Cp(GetParam().after)));
    EXPECT_TRUE(ExpectSameAnswers(Cp("кит"), *reloaded));
    ExpectSameAnswers(Cp("кот"), *reloaded);
    EXPECT_EQ(reloaded->Stamp().size, static_cast<std::uint64_t>(StatOf(path).st_size));
    EXPECT_EQ(cache.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    FileCache, FileCacheChanges,
    testing::Values(
        ChangeCase{"appended_bytes_same_time", true,
                   [](const std::string& path, timespec first) {
                       AppendFileBytes(path, Cp("кит|1|\r\nкит#kit\r\n"));
                       SetModified(path, first);
                   },
                   "кот|line zero\r\nкот|1|\r\nкот#kot\r\nкит|1|\r\nкит#kit\r\n"},
        ChangeCase{"same_size_new_time", true,
                   [](const std::string& path, timespec first) {
                       WriteFileBytes(path, Cp(kWhaleFile));
                       SetModified(path, {first.tv_sec + 1, first.tv_nsec});
                   },
                   kWhaleFile},
        // Another file of the same size and time put in its place: only the inode differs.
        ChangeCase{"renamed_over_same_size_same_time", true,
                   [](const std::string& path, timespec first) {
                       const std::string other = path + ".new";
                       WriteFileBytes(other, Cp(kWhaleFile));
                       SetModified(other, first);
                       const ino_t before = StatOf(path).st_ino;
                       fs::rename(other, path);
                       ASSERT_NE(StatOf(path).st_ino, before);
                   },
                   kWhaleFile},
        // Rewritten in place with the same size and its old modification time put back, as
        // "cp -p" or "touch -r" leave it: only the time of the change tells.
        ChangeCase{"same_size_modification_time_restored", true,
                   [](const std::string& path, timespec first) {
                       const timespec changed = StatOf(path).st_ctim;
                       // The clock of the file system ticks coarsely: rewrite until the change
                       // falls in a later tick than the first version's.
                       do {
                           WriteFileBytes(path, Cp(kWhaleFile));
                           SetModified(path, first);
                       } while (StatOf(path).st_ctim == changed);
                       ASSERT_TRUE(StatOf(path).st_mtim == first);
                   },
                   kWhaleFile},
        // Rewritten with the same size and dated back to the very nanosecond: the stamp is
        // unchanged, and only the copy having been read less than the settling time after the
        // date of the first version tells that it may be stale.
        ChangeCase{"same_stamp_read_within_settling_time", false,
                   [](const std::string& path, timespec first) {
                       WriteFileBytes(path, Cp(kWhaleFile));
                       SetModified(path, first);
                       ASSERT_TRUE(StatOf(path).st_mtim == first);
                   },
                   kWhaleFile}),
    RowName());

TEST_F(FileCacheFiles, ACopyHeldByTheCallerStaysAsItWasWhenItsFileIsReadAgain)
{
    // Given a copy of a file held by the caller, its index built
    const std::string path = WriteLongAgo("12", "кот|line zero\r\nкот|1|\r\n");
    FileCache cache;
    const std::shared_ptr<const HeldFile> old = cache.Load(path);
    ASSERT_EQ(HeadwordLines(Cp("кот"), *old), std::vector<std::size_t>{1});

    // when a longer version is put in its place (as the data tool replaces files) and loaded
    WriteLongAgo("12.new", "кот|line zero\r\nкит|1|\r\nкит|2|\r\n");
    fs::rename(PathOf("12.new"), path);
    const std::shared_ptr<const HeldFile> reloaded = cache.Load(path);

    // the new lines come in another copy, and the old one keeps its lines and its index.
    EXPECT_NE(reloaded, old);
    EXPECT_EQ(reloaded->AllLines(), SplitLines(Cp("кот|line zero\nкит|1|\nкит|2|")));
    EXPECT_EQ(old->AllLines(), SplitLines(Cp("кот|line zero\nкот|1|")));
    EXPECT_EQ(HeadwordLines(Cp("кот"), *old), std::vector<std::size_t>{1});
    EXPECT_TRUE(HeadwordLines(Cp("кит"), *old).empty());

    // A version written over the file itself leaves the old copy's heads as they were: the
    // auto-search goes on with the file it loaded.
    WriteLongAgo("12", "кот|line zero\r\nкит|1|\r\nкит|2|\r\n");
    EXPECT_EQ(Texts(*old, AutoSearchMatches(Cp("ко"), *old, false)), CpLines({"кот"}));
}

TEST_F(FileCacheFiles, ACopyHeldByTheCallerIsNotReusedForAnotherFile)
{
    // Given a cache of one file, whose copy the caller holds
    const std::string first = WriteLongAgo("1", "абак|line zero\r\nабак|1|\r\n");
    const std::string second = WriteLongAgo("2", "баран|line zero\r\nбаран|1|\r\nбарс|1|\r\n");
    FileCache cache(1);
    const std::shared_ptr<const HeldFile> old = cache.Load(first);

    // when another file takes its place
    const std::shared_ptr<const HeldFile> other = cache.Load(second);

    // the held copy keeps the first file's lines.
    EXPECT_NE(other, old);
    EXPECT_EQ(old->AllLines(), SplitLines(Cp("абак|line zero\nабак|1|")));
    EXPECT_EQ(other->AllLines(), SplitLines(Cp("баран|line zero\nбаран|1|\nбарс|1|")));
    EXPECT_EQ(cache.size(), 1u);
}

TEST_F(FileCacheFiles, HoldsAtMostItsCapacityDroppingTheFileUsedLongestAgo)
{
    // Given four settled files, each copy kept by the caller so that none is reused
    std::vector<std::string> paths;
    for (const char* name : {"1", "2", "3", "4"}) {
        paths.push_back(WriteLongAgo(name, std::string(name) + "|line zero\r\n"));
    }
    FileCache cache;
    const auto one = cache.Load(paths[0]);
    const auto two = cache.Load(paths[1]);
    const auto three = cache.Load(paths[2]);

    // when the first is used again and then a fourth is loaded
    EXPECT_EQ(cache.Load(paths[0]), one);
    const auto four = cache.Load(paths[3]);

    // three are held: the second was used longest ago and is read again, the others are not.
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(cache.Load(paths[0]), one);
    EXPECT_EQ(cache.Load(paths[3]), four);
    EXPECT_NE(cache.Load(paths[1]), two);
    EXPECT_EQ(cache.size(), 3u);
}

struct GoneCase
{
    const char* name;
    int error;
    const char* reason;
    void (*change)(const std::string& path);
};

class FileCacheErrors : public FileCacheFiles, public testing::WithParamInterface<GoneCase>
{
};

TEST_P(FileCacheErrors, AHeldFileThatCannotBeOpenedFailsWithItsPathAndReason)
{
    // Given a settled file held by the cache
    const std::string path = WriteLongAgo("12", "кот|line zero\r\nкот|1|\r\n");
    FileCache cache;
    const std::shared_ptr<const HeldFile> held = cache.Load(path);

    // when it goes or can no longer be read
    GetParam().change(path);
    FileSystemUser nobody;
    if (GetParam().error == EACCES) {
        // Another user passes through the folder, so that the file alone stops the read.
        fs::permissions(dir_, fs::perms::others_exec, fs::perm_options::add);
        if (::geteuid() == 0) {
            nobody.Become(kNobodyUid);
        }
        if (CanOpen(path)) {
            GTEST_SKIP() << "the file stays readable without its permissions";
        }
    }

    // loading it fails as it would without the copy.
    try {
        cache.Load(path);
        FAIL() << "no error for " << path;
    } catch (const FileError& e) {
        nobody.Restore();
        EXPECT_EQ(e.path(), path);
        EXPECT_EQ(e.code(), std::error_code(GetParam().error, std::generic_category()));
        EXPECT_EQ(std::string(e.what()), "Cannot read file \"" + path + "\": " + GetParam().reason);
    }
}

INSTANTIATE_TEST_SUITE_P(
    FileCache, FileCacheErrors,
    testing::Values(GoneCase{"deleted", ENOENT, "No such file or directory",
                             [](const std::string& path) { fs::remove(path); }},
                    GoneCase{
                        "unreadable", EACCES, "Permission denied",
                        [](const std::string& path) { fs::permissions(path, fs::perms::none); }},
                    GoneCase{"replaced_by_a_directory", EISDIR, "Is a directory",
                             [](const std::string& path) {
                                 fs::remove(path);
                                 fs::create_directory(path);
                             }}),
    RowName());

// ---------------------------------------------------------------------------------------------
// The ranks built away from the caller, and the index kept on disk.

namespace {

// A word file with many heads that begin "ко", so that listing them asks for ranks.
std::string ManyWords()
{
    std::string text = "ко|line zero\r\n";
    for (int i = 0; i < 600; ++i) {
        text += "ко" + std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i % 7) +
                "|1|\r\n";
    }
    return text + "кот в мешке|1|\r\nКот|2|\r\n";
}

// The one index file in folder.
fs::path IndexIn(const fs::path& folder)
{
    fs::path found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".index") {
            EXPECT_TRUE(found.empty()) << "two index files";
            found = entry.path();
        }
    }
    return found;
}

void Overwrite(const fs::path& file, std::size_t at, char byte)
{
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(at));
    out.put(byte);
}

} // namespace

class IndexFolder : public FileCacheFiles
{
protected:
    void SetUp() override
    {
        FileCacheFiles::SetUp();
        folder_ = dir_ / "cache";
        data_ = WriteLongAgo("12", ManyWords());
    }

    // A run of the program: loads the file, lists the broad start and waits for the ranks.
    Lines Run(std::size_t& filesRead, std::size_t& indexesRead,
              const FileCache::OrderMaker& order = {})
    {
        FileCache cache(3, order, folder_);
        const std::shared_ptr<const HeldFile> held = cache.Load(data_);
        Lines listed = Texts(*held, AutoSearchMatches(Cp("ко"), *held, false));
        cache.WaitForRanks();
        EXPECT_NE(held->CurrentRanks(), nullptr);
        EXPECT_EQ(Texts(*held, AutoSearchMatches(Cp("ко"), *held, false)), listed);
        EXPECT_TRUE(ExpectSameAnswers(Cp("кот"), *held));
        filesRead = cache.FilesRead();
        indexesRead = cache.IndexesRead();
        return listed;
    }

    fs::path folder_;
    std::string data_;
};

TEST_F(IndexFolder, RanksAreBuiltAwayAndTheIndexIsKeptForTheNextRun)
{
    std::size_t read = 0, indexes = 0;
    const Lines first = Run(read, indexes);
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(indexes, 0u);
    ASSERT_FALSE(IndexIn(folder_).empty());

    // A later run reads the index, ranks and all, and not the data file.
    EXPECT_EQ(Run(read, indexes), first);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(indexes, 1u);
}

struct SpoiledCase
{
    const char* name;
    // Spoils the index file of the data file at data.
    void (*spoil)(const fs::path& index, const std::string& data);
    FileCache::OrderMaker order; // of the second run; the first's when empty
};

class SpoiledIndex : public IndexFolder, public testing::WithParamInterface<SpoiledCase>
{
};

TEST_P(SpoiledIndex, IsIgnoredAndReplaced)
{
    // Given an index kept by a first run, then spoiled
    std::size_t read = 0, indexes = 0;
    const Lines first = Run(read, indexes);
    GetParam().spoil(IndexIn(folder_), data_);

    // the next run reads the data file and answers as the first did
    EXPECT_EQ(Run(read, indexes, GetParam().order), first);
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(indexes, 0u);

    // and keeps a good index again.
    EXPECT_EQ(Run(read, indexes, GetParam().order), first);
    EXPECT_EQ(indexes, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    IndexFile, SpoiledIndex,
    testing::Values(
        SpoiledCase{"cut_short",
                    [](const fs::path& index, const std::string&) {
                        fs::resize_file(index, fs::file_size(index) / 2);
                    },
                    {}},
        SpoiledCase{"empty",
                    [](const fs::path& index, const std::string&) { fs::resize_file(index, 0); },
                    {}},
        SpoiledCase{"a_byte_of_the_arrays_changed",
                    [](const fs::path& index, const std::string&) {
                        Overwrite(index, fs::file_size(index) - 3, '\x7F');
                    },
                    {}},
        SpoiledCase{"another_version",
                    [](const fs::path& index, const std::string&) { Overwrite(index, 8, '\x63'); },
                    {}},
        // The data file changed: the index is of another version of it.
        SpoiledCase{"of_another_version_of_the_data_file",
                    [](const fs::path&, const std::string& data) {
                        SetModified(data, {kLongAgo.tv_sec + 60, 0});
                    },
                    {}},
        SpoiledCase{"a_directory",
                    [](const fs::path& index, const std::string&) {
                        fs::remove(index);
                        fs::create_directory(index);
                    },
                    {}}),
    RowName());

TEST_F(IndexFolder, AnIndexOfAnotherOrderGivesItsLinesButNotItsRanks)
{
    // Given an index kept by a run with the lowercased bytes' order
    std::size_t read = 0, indexes = 0;
    const Lines first = Run(read, indexes);
    const FileCache::OrderMaker counting = [] {
        return std::unique_ptr<TextOrder>(std::make_unique<CountingOrder>());
    };

    // when a run with another order loads the file
    {
        FileCache cache(3, counting, folder_);
        const std::shared_ptr<const HeldFile> held = cache.Load(data_);
        // its lines and heads come from the index, and not the data file, but its ranks are
        // dropped at their first use
        EXPECT_EQ(cache.FilesRead(), 0u);
        EXPECT_EQ(cache.IndexesRead(), 1u);
        EXPECT_EQ(held->CurrentRanks(), nullptr);
        EXPECT_TRUE(ExpectSameAnswers(Cp("кот"), *held));
        // and the first long list asks for ranks of the new order.
        EXPECT_EQ(Texts(*held, AutoSearchMatches(Cp("ко"), *held, false)), first);
        cache.WaitForRanks();
        ASSERT_NE(held->CurrentRanks(), nullptr);
        EXPECT_EQ(held->CurrentRanks()->fingerprint, "counting");
    }

    // which are kept with the index for the next run.
    EXPECT_EQ(Run(read, indexes, counting), first);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(indexes, 1u);
}

TEST_F(IndexFolder, EveryFileReadIsRankedAndKeptWhenAsked)
{
    // Given a cache that ranks every file it reads, and a run that lists nothing
    {
        FileCache cache(3, {}, folder_);
        cache.RankEveryFile(true);
        const std::shared_ptr<const HeldFile> held = cache.Load(data_);
        HeadwordLines(Cp("кот"), *held);
        cache.WaitForRanks();
        EXPECT_NE(held->CurrentRanks(), nullptr);
    }
    // the file's index is kept all the same, ranks and all.
    ASSERT_FALSE(IndexIn(folder_).empty());
    std::size_t read = 0, indexes = 0;
    Run(read, indexes);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(indexes, 1u);
}

TEST_F(IndexFolder, NoIndexIsKeptOfAFileReadWithinTheSettlingTime)
{
    // A file dated ahead may still change within the same tick of the clock: its index would
    // not be trusted, so none is written.
    SetModified(data_, AnHourAhead());
    std::size_t read = 0, indexes = 0;
    Run(read, indexes);
    EXPECT_TRUE(!fs::exists(folder_) || IndexIn(folder_).empty());
}
