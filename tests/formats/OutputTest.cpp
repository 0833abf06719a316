// SPDX-License-Identifier: GPL-3.0-or-later
// A set of output files: all put in place or none, links replaced and never written through,
// what a killed export left removed, and text cleaned of control characters.
#include "formats/Output.h"

#include "FormatsTest.h"
#include "TempDirTest.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using FormatsTest::ReadFile;
using FormatsTest::WriteFile;

// Gives each test a folder of its own, dir_, to which the output sets write.
class OutputTest : public TempDirTest
{
protected:
    OutputTest() : TempDirTest("taliver-output") {}

    // The names in the folder.
    std::set<std::string> Names() const
    {
        // A set, because the order in which a directory is listed is not fixed. Names that begin
        // with a dot are listed too, so a temporary file left behind shows up in the comparisons.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.insert(entry.path().filename().string());
        return names;
    }
};

TEST_F(OutputTest, CommitPutsEveryFileInPlaceAndLeavesNoOtherName)
{
    WriteFile(dir_ / "a", "old a");
    Formats::OutputSet set(dir_);
    set.Add("a").Write("new a");
    // The reference is kept past the commit, where the size is asked of it.
    Formats::OutputFile& b = set.Add("b");
    // 3 << 20 is 3145728 bytes. The "!" written after them shows that the order holds across a
    // flush, and makes the size 3145729.
    b.Write(std::string(3 << 20, 'b')); // more than the buffer
    b.Write("!");

    set.Commit();

    EXPECT_EQ(ReadFile(dir_ / "a"), "new a");
    EXPECT_EQ(ReadFile(dir_ / "b"), std::string(3 << 20, 'b') + "!");
    EXPECT_EQ(b.Size(), (3u << 20) + 1);
    EXPECT_EQ(Names(), (std::set<std::string>{"a", "b"}));
}

TEST_F(OutputTest, ASetNotCommittedLeavesTheOldFilesAsTheyWere)
{
    WriteFile(dir_ / "a", "old a");
    {
        Formats::OutputSet set(dir_);
        set.Add("a").Write("new a");
        set.Add("b").Write("new b");
        // Gone before its commit, as when a writer throws.
    }
    EXPECT_EQ(ReadFile(dir_ / "a"), "old a");
    EXPECT_EQ(Names(), (std::set<std::string>{"a"}));
}

TEST_F(OutputTest, ALinkAtATargetIsReplacedNeverWrittenThrough)
{
    WriteFile(dir_ / "elsewhere", "kept");
    fs::create_symlink(dir_ / "elsewhere", dir_ / "symlink");
    // A hard link is a second name of the same file, so opening "hardlink" for writing would
    // change "elsewhere" as well. Putting a new file in the name's place leaves the old contents
    // alone.
    fs::create_hard_link(dir_ / "elsewhere", dir_ / "hardlink");
    Formats::OutputSet set(dir_);
    set.Add("symlink").Write("new");
    set.Add("hardlink").Write("new");

    set.Commit();

    EXPECT_EQ(ReadFile(dir_ / "elsewhere"), "kept");
    EXPECT_FALSE(fs::is_symlink(dir_ / "symlink"));
    EXPECT_EQ(ReadFile(dir_ / "symlink"), "new");
    EXPECT_EQ(ReadFile(dir_ / "hardlink"), "new");
}

TEST_F(OutputTest, ADirectoryAtATargetFailsTheCommitAndChangesNothing)
{
    WriteFile(dir_ / "a", "old a");
    fs::create_directory(dir_ / "b");
    Formats::OutputSet set(dir_);
    // The file that could be put in place is added first, so a commit that worked through the list
    // and stopped at "b" would already have changed "a".
    set.Add("a").Write("new a");
    set.Add("b").Write("new b");

    try {
        set.Commit();
        ADD_FAILURE() << "committed";
    } catch (const Formats::OutputError& error) {
        EXPECT_EQ(error.what(), (dir_ / "b").string() + ": a directory stands at the file's name");
    }

    EXPECT_EQ(ReadFile(dir_ / "a"), "old a");
    EXPECT_TRUE(fs::is_directory(dir_ / "b"));
}

TEST_F(OutputTest, RemoveTakesAnOldFileAwayWithTheCommitOnly)
{
    WriteFile(dir_ / "stale", "old");
    {
        Formats::OutputSet set(dir_);
        set.Remove("stale");
        // Removing a name that does not exist is allowed and must not fail the commit.
        set.Remove("never-there");
    }
    EXPECT_EQ(ReadFile(dir_ / "stale"), "old");

    Formats::OutputSet set(dir_);
    set.Add("new").Write("x");
    set.Remove("stale");
    set.Remove("never-there");
    set.Commit();

    EXPECT_EQ(Names(), (std::set<std::string>{"new"}));
}

TEST_F(OutputTest, TheTemporaryFilesOfAKilledExportAreRemoved)
{
    // A process that has ended, whose number no process has (until reused; then it stays).
    const pid_t child = ::fork();
    // _exit leaves the child at once, without running the exit handlers or flushing the buffers it
    // shares in copy with the test process.
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    // The name holds the target, the number of the process that writes and a counter. The child
    // has been waited for by now, so its number no longer belongs to a process. The parent's
    // number belongs to one that is running, and that file must stay.
    const std::string left = ".a." + std::to_string(child) + ".0.tmp";
    const std::string running = ".a." + std::to_string(::getppid()) + ".0.tmp";
    WriteFile(dir_ / left, "half");
    WriteFile(dir_ / running, "another export's");
    WriteFile(dir_ / ".b.1x.0.tmp", "not one of ours");

    Formats::OutputSet set(dir_);
    set.Add("a").Write("new a");
    set.Commit();

    EXPECT_EQ(Names(), (std::set<std::string>{"a", running, ".b.1x.0.tmp"}));
}

TEST(PrintableText, LeavesOutControlsAndMakesTabsSpaces)
{
    struct Case
    {
        const char* text;
        const char* printable;
        // Counts characters and not bytes: in the last row DEL is one byte and the two C1 controls
        // are two bytes each, which makes three. A tab turned into a space is not counted.
        std::uint64_t dropped;
    };
    for (const Case& c : {
             Case{"дом\n2", "дом\n2", 0},
             Case{"a\x1B[31mb\x07"
                  "c\x08",
                  "a[31mbc", 3},
             Case{"a\tb\r", "a b", 1},
             Case{"\x7F\xC2\x85\xC2\x9F\xC2\xA0", "\xC2\xA0", 3}, // DEL, C1, then a no-break space
         }) {
        std::uint64_t dropped = 0;
        EXPECT_EQ(Formats::PrintableText(c.text, dropped), c.printable) << c.text;
        EXPECT_EQ(dropped, c.dropped) << c.text;
    }
}

} // namespace
