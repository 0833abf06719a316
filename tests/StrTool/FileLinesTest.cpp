#include "StrTool/FileLines.h"
#include "Cp.h"
#include "FileSystemUser.h"
#include "Rows.h"
#include "TempDirTest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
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
    bytes += std::string(kPiece + 5, 'z');
    const std::string path = WriteBytes("large", bytes);

    FileLines lines;
    lines.Load(path);

    EXPECT_TRUE(lines == SplitLines(bytes));
    EXPECT_EQ(lines.size(), SplitLines(bytes).size());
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

struct LoadErrorCase
{
    const char* name;
    int error;
    const char* reason;
};

class LoadErrorTest : public LoaderFiles, public testing::WithParamInterface<LoadErrorCase>
{
};

TEST_P(LoadErrorTest, NamesTheFileAndTheReason)
{
    const LoadErrorCase& c = GetParam();
    std::string path;
    if (c.error == ENOENT) {
        path = (dir_ / "missing").string();
    } else if (c.error == EISDIR) {
        path = dir_.string();
    } else {
        path = WriteBytes("locked", "x");
        fs::permissions(path, fs::perms::none);
        // Another user passes through the folder, so that the file alone stops the read.
        fs::permissions(dir_, fs::perms::others_exec, fs::perm_options::add);
    }
    FileSystemUser nobody;
    if (c.error == EACCES) {
        if (::geteuid() == 0) {
            nobody.Become(kNobodyUid);
        }
        if (CanOpen(path)) {
            GTEST_SKIP() << "the file stays readable without its permissions";
        }
    }
    try {
        LoadLines(path);
        FAIL() << "no error for " << path;
    } catch (const FileError& e) {
        nobody.Restore();
        EXPECT_EQ(e.path(), path);
        EXPECT_EQ(e.code(), std::error_code(c.error, std::generic_category()));
        EXPECT_EQ(std::string(e.what()), "Cannot read file \"" + path + "\": " + c.reason);
    }
}

INSTANTIATE_TEST_SUITE_P(Loader, LoadErrorTest,
                         testing::Values(LoadErrorCase{"missing", ENOENT,
                                                       "No such file or directory"},
                                         LoadErrorCase{"directory", EISDIR, "Is a directory"},
                                         LoadErrorCase{"unreadable", EACCES, "Permission denied"}),
                         RowName());
