// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the file layer: what is refused, what is read, and how lines are split.
#include "StrTool/FileLines.h"
#include "Cp.h"
#include "FileSystemUser.h"
#include "Rows.h"
#include "TempDirTest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace StrTool;
namespace fs = std::filesystem;

struct SplitCase
{
    const char* name;
    std::string bytes;
    Lines lines;
};

class SplitLinesTest : public testing::TestWithParam<SplitCase>
{
};

TEST_P(SplitLinesTest, Splits)
{
    EXPECT_EQ(SplitLines(GetParam().bytes), GetParam().lines);
    EXPECT_EQ(FileLines::OfBytes(GetParam().bytes).ToLines(), GetParam().lines);
    // A file is split while it is read: however its bytes arrive, the lines are the same.
    for (const std::size_t piece : {1, 2, 3, 7}) {
        EXPECT_EQ(FileLines::OfPieces(GetParam().bytes, piece).ToLines(), GetParam().lines)
            << "pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Loader, SplitLinesTest,
    testing::Values(SplitCase{"empty", "", {}}, SplitCase{"one_line_no_end", "a", {"a"}},
                    SplitCase{"crlf_final_end_adds_nothing", "a\r\nb\r\n", {"a", "b"}},
                    SplitCase{"lf", "a\nb", {"a", "b"}}, SplitCase{"lone_cr", "a\rb\r", {"a", "b"}},
                    SplitCase{"lf_cr_is_two_ends", "a\n\rb", {"a", "", "b"}},
                    // An LF ends its line alone: the LF after it is the next line's end.
                    SplitCase{"lf_lf_is_two_ends", "a\n\nb\n\n", {"a", "", "b", ""}},
                    SplitCase{"cr_cr_lf", "a\r\r\nb", {"a", "", "b"}},
                    SplitCase{"empty_lines_kept", "\r\n\r\nx\r\n\r\n", {"", "", "x", ""}},
                    SplitCase{"nul_ends_text", std::string("a\nb\0c\nd", 7), {"a", "b"}},
                    SplitCase{"nul_first", std::string("\0a\n", 3), {}},
                    SplitCase{"nul_after_line_end", std::string("a\r\n\0b", 5), {"a"}},
                    SplitCase{"no_trim_no_bom", "\xEF\xBB\xBF a \t\n", {"\xEF\xBB\xBF a \t"}}),
    RowName());

// The lines of bytes, one byte at a time: CR, LF and CR LF end a line, a NUL ends the text.
Lines SplitByteByByte(const std::string& bytes)
{
    Lines lines;
    std::string line;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\0') {
            if (!line.empty())
                lines.push_back(line);
            return lines;
        }
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

TEST(SplitLinesBlocks, EveryByteAtEveryPlaceOfLongLines)
{
    // Lines of bytes above 0x7F (signed negative) with one byte of each value put at each place
    // of the blocks the search compares at once, and a line end after them.
    for (int value = 0; value < 256; ++value) {
        for (std::size_t at = 0; at < 70; ++at) {
            std::string bytes(70, '\xE0');
            bytes[at] = static_cast<char>(value);
            bytes += "\n\xE0\xE0";
            ASSERT_EQ(SplitLines(bytes), SplitByteByByte(bytes))
                << "byte " << value << " at " << at;
        }
    }
}

class LoaderFiles : public TempDirTest
{
protected:
    LoaderFiles() : TempDirTest("strtool-loader") {}
};

TEST_F(LoaderFiles, LinesAcrossTheReadsOfALargeFileAreWhole)
{
    // The loader reads a large file in pieces of 256 KiB: a CR LF, a lone CR and a NUL-free
    // long line fall on the borders between them.
    constexpr std::size_t kPiece = std::size_t{256} * 1024;
    std::string bytes;
    for (int i = 0; bytes.size() < 3 * kPiece; ++i) {
        bytes += "line " + std::to_string(i) + " " + std::string(i % 700, 'x') + "\r\n";
    }
    bytes.replace(kPiece - 1, 2, "\r\n");
    bytes.replace(2 * kPiece - 1, 2, "\ry");
    bytes += std::string(2 * kPiece + 5, 'z'); // longer than the reader's buffer
    const std::string path = WriteBytes("large", bytes);

    FileLines lines;
    lines.Load(path);

    EXPECT_TRUE(lines == SplitLines(bytes));
    EXPECT_EQ(lines.size(), SplitLines(bytes).size());

    // Read through a buffer smaller than the file (and than its longest line), the lines and
    // their places are the same.
    OpenFile file(path);
    std::vector<char> scratch;
    Lines scanned;
    std::size_t misplaced = 0;
    file.ScanText(scratch, [&](std::size_t offset, std::string_view line) {
        scanned.emplace_back(line);
        misplaced += bytes.compare(offset, line.size(), line) != 0 ? 1 : 0;
    });
    EXPECT_EQ(scanned, SplitLines(bytes));
    EXPECT_EQ(misplaced, 0u);
}

TEST_F(LoaderFiles, LoadsTheFileThroughAUtf8Path)
{
    // A Cyrillic directory name passes as UTF-8 bytes, never as the dictionary's code page.
    const std::string path = WriteBytes("данные", "first\r\n\xE0\xE1|1|\r\n\r\nlast");
    EXPECT_EQ(LoadLines(path), (Lines{"first", "\xE0\xE1|1|", "", "last"}));
    EXPECT_EQ(NativePath(path), dir_ / fs::u8path("данные"));
}

TEST_F(LoaderFiles, LoadsAFileOfSeveralMegabytesWhole)
{
    std::string bytes;
    for (int i = 0; i < 200000; ++i) {
        bytes += "line " + std::to_string(i) + "|1|&sense\r\n";
    }
    const Lines lines = LoadLines(WriteBytes("big", bytes));
    ASSERT_EQ(lines.size(), 200000u);
    EXPECT_EQ(lines.front(), "line 0|1|&sense");
    EXPECT_EQ(lines.back(), "line 199999|1|&sense");
}

TEST_F(LoaderFiles, ReloadingReplacesEveryLineAndAFileThatCannotBeOpenedChangesNothing)
{
    // Given lines loaded from a long file
    FileLines lines;
    lines.Load(WriteBytes("long", "one\r\ntwo\r\nthree\r\n"));

    // when a shorter file is read into the same memory, only its lines remain
    lines.Load(WriteBytes("short", "\xE0\xE1|1|"));
    EXPECT_EQ(lines, (Lines{"\xE0\xE1|1|"}));

    // and a missing file or a directory leaves them as they were.
    EXPECT_THROW(lines.Load((dir_ / "missing").string()), FileError);
    EXPECT_THROW(lines.Load(dir_.string()), FileError);
    EXPECT_EQ(lines, (Lines{"\xE0\xE1|1|"}));

    lines.Clear();
    EXPECT_TRUE(lines.empty());
}

TEST_F(LoaderFiles, ReadsAFileThatReportsNoSize)
{
    // Files of /proc report a size of 0 and still have content.
    if (!fs::exists("/proc/self/status")) {
        GTEST_SKIP() << "no /proc";
    }
    const std::string bytes = ReadFileBytes("/proc/self/status");
    EXPECT_NE(bytes.find("Name:"), std::string::npos);
}

TEST_F(LoaderFiles, ReadsNoMoreThanTheSizeTheFileHadWhenOpened)
{
    // Given a file opened while it is still being written
    const std::string path = WriteBytes("growing", "one\r\ntwo\r\n");
    OpenFile file(path);

    // when more is written before it is read
    AppendFileBytes(path, "three\r\n" + std::string(std::size_t{1024} * 1024, 'x'));
    FileLines lines;
    file.ReadInto(lines);

    // only what it held when opened is read.
    EXPECT_EQ(lines, (Lines{"one", "two"}));
    EXPECT_EQ(file.stamp().size, 10u);
}

TEST_F(LoaderFiles, TheTextEndsAtItsFirstNulAndNothingAfterItIsRead)
{
    std::string bytes = std::string("a\r\nb", 4) + '\0' + "c\r\n";
    bytes += std::string(std::size_t{3} * 1024 * 1024, 'z');
    const std::string path = WriteBytes("nul", bytes);

    FileLines lines;
    lines.Load(path);

    EXPECT_EQ(lines, (Lines{"a", "b"}));
    // The NUL is the last byte kept (a checker reports where it stands).
    EXPECT_EQ(lines.Bytes(), std::string_view(bytes.data(), 5));
    // Every byte is read when the bytes themselves are asked for.
    EXPECT_EQ(ReadFileBytes(path), bytes);
}

TEST_F(LoaderFiles, FollowsASymlinkToARegularFile)
{
    const std::string target = WriteBytes("target", "a|1|\r\n");
    fs::create_symlink(target, dir_ / "link");
    EXPECT_EQ(LoadLines((dir_ / "link").string()), (Lines{"a|1|"}));
}

// A file that is refused: how to make it, and the reason given. Each row is bounded by the
// test's timeout: a reader that waited on a FIFO or read a device for ever would not end.
struct RefusedCase
{
    const char* name;
    std::string (*make)(const fs::path& dir);
    std::error_code code;
    const char* reason;
    bool unreadable = false; // the file is there but may not be read (tried as another user)
};

class RefusedFile : public LoaderFiles, public testing::WithParamInterface<RefusedCase>
{
};

TEST_P(RefusedFile, NamesTheFileAndTheReason)
{
    const RefusedCase& c = GetParam();
    const std::string path = c.make(dir_);
    FileSystemUser nobody;
    if (c.unreadable) {
        // Another user passes through the folder, so that the file alone stops the read.
        fs::permissions(dir_, fs::perms::others_exec, fs::perm_options::add);
        if (::geteuid() == 0) {
            nobody.Become(kNobodyUid);
        }
        if (CanOpen(path)) {
            GTEST_SKIP() << "the file stays readable without its permissions";
        }
    }
    using Read = std::function<void(const std::string&)>;
    const Read reads[] = {[](const std::string& p) { LoadLines(p); },
                          [](const std::string& p) { ReadFileBytes(p); }};
    for (const Read& read : reads) {
        try {
            read(path);
            ADD_FAILURE() << "no error for " << path;
        } catch (const FileError& e) {
            EXPECT_EQ(e.path(), path);
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(std::string(e.what()), "Cannot read file \"" + path + "\": " + c.reason);
        }
    }
}

namespace {

std::string LinkTo(const fs::path& dir, const char* device)
{
    const fs::path link = dir / "link";
    fs::create_symlink(device, link);
    return link.string();
}

std::string MakeSocket(const fs::path& dir)
{
    const fs::path path = dir / "socket";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    return path.string();
}

const std::error_code kNotRegular = FileProblem::NotRegular;

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Loader, RefusedFile,
    testing::Values(
        RefusedCase{"missing", [](const fs::path& dir) { return (dir / "missing").string(); },
                    std::make_error_code(std::errc::no_such_file_or_directory),
                    "No such file or directory"},
        RefusedCase{"directory", [](const fs::path& dir) { return dir.string(); },
                    std::make_error_code(std::errc::is_a_directory), "Is a directory"},
        RefusedCase{"unreadable",
                    [](const fs::path& dir) {
                        const fs::path path = dir / "locked";
                        WriteFileBytes(path, "x");
                        fs::permissions(path, fs::perms::none);
                        return path.string();
                    },
                    std::make_error_code(std::errc::permission_denied), "Permission denied", true},
        RefusedCase{"fifo",
                    [](const fs::path& dir) {
                        const fs::path path = dir / "fifo";
                        EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
                        return path.string();
                    },
                    kNotRegular, "Not a regular file"},
        RefusedCase{"link_to_dev_zero",
                    [](const fs::path& dir) { return LinkTo(dir, "/dev/zero"); }, kNotRegular,
                    "Not a regular file"},
        RefusedCase{"link_to_dev_urandom",
                    [](const fs::path& dir) { return LinkTo(dir, "/dev/urandom"); }, kNotRegular,
                    "Not a regular file"},
        RefusedCase{"dev_full", [](const fs::path&) { return std::string("/dev/full"); },
                    kNotRegular, "Not a regular file"},
        // A socket cannot be opened at all (ENXIO): it is refused for what it is, as a FIFO.
        RefusedCase{"socket", MakeSocket, kNotRegular, "Not a regular file"},
        RefusedCase{"link_to_a_socket",
                    [](const fs::path& dir) {
                        const std::string socket = MakeSocket(dir);
                        const fs::path link = dir / "link";
                        fs::create_symlink(socket, link);
                        return link.string();
                    },
                    kNotRegular, "Not a regular file"},
        // A sparse file of one byte more than the limit: refused before a byte is read.
        RefusedCase{"sparse_file_above_the_limit",
                    [](const fs::path& dir) {
                        const fs::path path = dir / "sparse";
                        WriteFileBytes(path, "a|1|\r\n");
                        fs::resize_file(path, kMaxFileBytes + 1);
                        return path.string();
                    },
                    FileProblem::TooLarge, "File too large"}),
    RowName());
