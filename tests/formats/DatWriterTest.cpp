// SPDX-License-Identifier: GPL-3.0-or-later
// The data directory writer: every file with its header, the е spellings, the index, and a
// directory replaced whole or not at all.
#include "formats/DatWriter.h"

#include "StrTool/Text.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Formats::Entry;
using Formats::EntryKind;

// The lines of a data file in UTF-8, split at CR LF.
std::vector<std::string> ReadLines(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each line is converted only after the split, and start then moves past the two bytes of CR
    // LF. For the bytes "a\r\nb\r\n" the ends are 1 and 4, and start goes 0, 3, 6, which equals
    // the size.
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(StrTool::ToUtf8(bytes.substr(start, end - start)));
    }
    // Bytes after the last CR LF leave start short of the size. An empty or unreadable file gives
    // no lines and passes this check, so callers have to compare the lines themselves.
    EXPECT_EQ(start, bytes.size()) << path << " ends without CR LF";
    return lines;
}

// A set, because a directory is iterated in no fixed order. Subdirectories are listed by name but
// not entered, so a leftover working directory shows up too.
std::set<std::string> Names(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(dir)) {
        names.insert(item.path().filename().string());
    }
    return names;
}

// Takes UTF-8 text and converts it as the writer expects. Codes given as {} leave the code fields
// out of the written line, as in "дом|&Жилище.".
Entry Word(const std::string& head, int file, Formats::Codes codes, const std::string& sense)
{
    Entry entry;
    entry.kind = EntryKind::Word;
    entry.file = file;
    entry.head = StrTool::FromUtf8(head);
    entry.codes = codes;
    entry.senses = {StrTool::FromUtf8(sense)};
    return entry;
}

void WriteOld(const fs::path& dat)
{
    fs::create_directories(dat);
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // writer looks at the directory.
    std::ofstream(dat / "5", std::ios::binary) << "old\r\n";
}

TEST(DatWriter, WritesEveryFileWithTheDemoHeaders)
{
    TempDir dir;
    // Neither "share" nor "dat" exists yet: the writer has to make the parent too.
    const fs::path dat = dir.path() / "share" / "dat";
    {
        Formats::DatWriter writer(dat);
        writer.Commit();
    }
    std::set<std::string> expected;
    for (const auto& item : fs::directory_iterator(TALIVER_DEMO_SOURCES)) {
        const std::string name = item.path().stem().string();
        expected.insert(name);
        std::ifstream in(item.path());
        std::string header;
        std::getline(in, header);
        // A demo file without entries says so after its header; the rest is the same.
        const std::size_t note = header.find(". ", header.find("букв"));
        if (note != std::string::npos) {
            // The search starts at "букв" to pass over the earlier full stop after "словарь".
            // Erasing from note + 1 keeps the stop that ends the header itself.
            header.erase(note + 1);
        }
        EXPECT_EQ(ReadLines(dat / name), std::vector<std::string>{header}) << name;
    }
    // The fixed count keeps the comparison below from passing on a source directory that has lost
    // files.
    EXPECT_EQ(expected.size(), 61U);
    EXPECT_EQ(Names(dat), expected);
    EXPECT_EQ(Names(dat.parent_path()), std::set<std::string>{"dat"}) << "nothing left beside";
}

TEST(DatWriter, AddsTheESpellingOfAYoHeadwordUnlessItIsAHeadword)
{
    TempDir dir;
    const fs::path dat = dir.path() / "dat";
    Formats::DatWriter writer(dat);
    writer.Write(Word("берёза", 2, {1, 2, 2}, "Дерево."));
    writer.Write(Word("берёза", 2, {1, 2, 2}, "Роща.")); // the same codes: one reference
    writer.Write(Word("Ёж", 6, {1, 1, 1}, "Зверь."));
    writer.Write(Word("всё", 3, {7, 0, 0}, "Целое."));
    // Comes after "всё" on purpose: whether an е spelling is needed can't be settled while the ё
    // headword is being written.
    writer.Write(Word("Все", 3, {7, 0, 0}, "Люди.")); // a headword of its own, in any case
    Entry phrase;
    phrase.kind = EntryKind::Phrase;
    phrase.file = 106;
    phrase.head = StrTool::FromUtf8("ёлки зелёные");
    phrase.senses = {StrTool::FromUtf8("Возглас.")};
    writer.Write(phrase);
    writer.Write(Formats::PageLink{StrTool::FromUtf8("берёза"), "bereza"});
    // Differs from the link before it only in case, so the first target stays and one link is
    // counted.
    writer.Write(Formats::PageLink{StrTool::FromUtf8("БЕРЁЗА"), "other"});
    writer.Commit();

    // The added line follows the file's own entries, carries the codes of its headword and points
    // back to it after @.
    EXPECT_EQ(ReadLines(dat / "2"),
              (std::vector<std::string>{"Таливер — толковый словарь. Слова на букву Б.",
                                        "берёза|1|2|2|&Дерево.", "берёза|1|2|2|&Роща.",
                                        "береза|1|2|2|@берёза"}));
    EXPECT_EQ(ReadLines(dat / "6").back(), "Еж|1|1|1|@Ёж");
    // The header and the two headwords; an added "все" would make four.
    EXPECT_EQ(ReadLines(dat / "3").size(), 3U);
    EXPECT_EQ(ReadLines(dat / "106").size(), 2U) << "a phrase gets no е spelling";
    EXPECT_EQ(ReadLines(dat / "33").back(), "берёза#bereza");
    // The five entries made by Word; the added lines for "береза" and "Еж" are not among them.
    EXPECT_EQ(writer.Counts().words, 5U);
    EXPECT_EQ(writer.Counts().references, 2U);
    EXPECT_EQ(writer.Counts().eSpellings, 2U);
    EXPECT_EQ(writer.Counts().phrases, 1U);
    EXPECT_EQ(writer.Counts().links, 1U);
}

TEST(DatWriter, ReplacesTheOldDirectoryWholeOrLeavesIt)
{
    TempDir dir;
    const fs::path dat = dir.path() / "dat";
    WriteOld(dat);
    {
        Formats::DatWriter writer(dat);
        writer.Write(Word("дом", 5, {}, "Жилище."));
        // Written entries stay out of the target directory until Commit.
        EXPECT_EQ(ReadLines(dat / "5"), std::vector<std::string>{"old"});
        // Gone without a commit, as after a failed source.
    }
    EXPECT_EQ(ReadLines(dat / "5"), std::vector<std::string>{"old"});
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"dat"});

    Formats::DatWriter writer(dat);
    writer.Write(Word("дом", 5, {}, "Жилище."));
    writer.Commit();
    EXPECT_EQ(ReadLines(dat / "5").back(), "дом|&Жилище.");
    EXPECT_EQ(Names(dat).size(), 61U);
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"dat"});
}

TEST(DatWriter, ReplacesALinkAsANameNeverItsTarget)
{
    TempDir dir;
    WriteOld(dir.path() / "elsewhere");
    // The link's target is relative, so it resolves against the directory holding the link, not
    // the working directory.
    fs::create_directory_symlink("elsewhere", dir.path() / "dat");
    Formats::DatWriter writer(dir.path() / "dat");
    writer.Commit();
    EXPECT_FALSE(fs::is_symlink(dir.path() / "dat"));
    EXPECT_EQ(Names(dir.path() / "dat").size(), 61U);
    EXPECT_EQ(Names(dir.path() / "elsewhere"), std::set<std::string>{"5"});
}

TEST(DatWriter, RefusesToReplaceWhatIsNoDataDirectory)
{
    TempDir dir;
    const fs::path home = dir.path() / "home";
    fs::create_directories(home / "Documents");
    std::ofstream(dir.path() / "file") << "x";
    for (const auto& [target, message] : std::vector<std::pair<fs::path, std::string>>{
             {home, "not replaced: it holds \"Documents\", which is no data file"},
             {dir.path() / "file", "not replaced: it is there and is no directory"}}) {
        try {
            Formats::DatWriter writer(target);
            // Reached only if the constructor accepts the target: the refusal must come before any
            // entry is written.
            ADD_FAILURE() << target;
        } catch (const Formats::WriteError& e) {
            EXPECT_EQ(std::string(e.what()), target.string() + ": " + message);
        }
    }
    EXPECT_TRUE(fs::exists(home / "Documents"));
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"file", "home"}));
}

TEST(DatWriter, FullDiskLeavesTheOldDirectory)
{
    // A limit on the size of a file fails a write as a full disk does; the child takes it so
    // that the test's own files are free of it.
    TempDir dir;
    const fs::path dat = dir.path() / "dat";
    WriteOld(dat);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal would kill the child; ignored, it lets the write fail with an
        // error that the writer can report.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100'000, 100'000};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            Formats::DatWriter writer(dat);
            // 10,000 senses of 100 characters come to at least 1,000,000 bytes, ten times the
            // limit, so the failure does not depend on buffering.
            for (int i = 0; i < 10'000; ++i) {
                writer.Write(Word("дом", 5, {}, std::string(100, 'x')));
            }
            writer.Commit();
        } catch (const Formats::WriteError& e) {
            const std::string what = e.what();
            // The writer is already destroyed when the handler runs, so its cleanup is done. _exit
            // then skips the exit handlers and the buffers copied from the parent, and the child
            // never returns into the test, where its TempDir would be destroyed as well. Exit code
            // 3 means the expected message, 4 another one, 0 no failure.
            _exit(what.find("/5: cannot write: File too large") != std::string::npos ? 3 : 4);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal gives 0 here, so it fails the check as well.
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(ReadLines(dat / "5"), std::vector<std::string>{"old"});
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"dat"});
}

} // namespace
