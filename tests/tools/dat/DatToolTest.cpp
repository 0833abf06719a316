// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of taliver-dat's build and check, over small source folders and data directories.
#include "tools/dat/DatTool.h"
#include "FailingAllocations.h"

#include "FileSystemUser.h"
#include "Rows.h"
#include "StrTool/FileLines.h"
#include "StrTool/Text.h"
#include "TempDirTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using ::PrintTo; // the rows below print as their name

// A small complete data directory that checks clean: a few entries with references inside a
// file, across files and to a phrase, one phrase file with a phrase, and an index of a word
// and a phrase. Every other catalogue file holds its header only. Lines are UTF-8 here.
std::map<std::string, std::vector<std::string>> CleanData()
{
    // The map goes from file name to lines, so a test changes one file by its name before
    // WriteData puts the set on disk. Being returned by value, it can be altered without touching
    // another test's data.
    std::map<std::string, std::vector<std::string>> files;
    // The loop gives 30 word files (1 to 31 without 7) and 30 phrase files (101 to 131 without
    // 107). With the index file 33 that makes the 61 files the summaries below expect.
    for (int n = 1; n <= 31; ++n) {
        // Number 7 is left out of both series: no data file has it, which the test of a source
        // called "7.txt" also relies on.
        if (n != 7) {
            files[std::to_string(n)] = {"Слова на букву."};
            files[std::to_string(n + 100)] = {"Словосочетания на букву."};
        }
    }
    files["1"] = {"Таливер. Слова на букву А.", "абрикос|1|1|2|&Плод.&Дерево.",
                  "азбука|1|2|2|&Алфавит.", "алфавит|1|1|2|@азбука", "аква|1|2|2|@вода"};
    // Both words here are needed elsewhere: "вода" is the target of "аква" in file 1, and
    // "варенье" points to the phrase in file 101, so removing either side leaves a dangling
    // reference.
    files["3"] = {"Таливер. Слова на букву В.", "варенье|1|3|2|@абрикосовое варенье",
                  "вода|1|2|2|&Жидкость."};
    // A phrase line has no part-of-speech field: what follows the first "|" is already the text of
    // its senses.
    files["101"] = {"Таливер. Словосочетания на букву А.",
                    "абрикосовое варенье|Варенье из абрикосов.&Угощение."};
    // An index line is a key, "#" and a page name. One key is a word with senses and the other a
    // phrase, so both kinds of valid key are covered.
    files["33"] = {"Таливер. Указатель статей.", "абрикос#abrikos",
                   "абрикосовое варенье#abrikosovoe-varene"};
    return files;
}

// Fixture for the tests that run the tool in this process, with string streams in place of the
// console. The tests build their folders under dir_ and judge a run by its code, its two texts and
// the files it leaves.
class DatTest : public TempDirTest
{
protected:
    DatTest() : TempDirTest("taliver-dat") {}

    // Writes each file of files into dir as a data file.
    static void WriteData(const fs::path& dir,
                          const std::map<std::string, std::vector<std::string>>& files)
    {
        // An existing directory is no error here, so a test may create dir beforehand.
        fs::create_directories(dir);
        for (const auto& [name, lines] : files) {
            WriteDataFile(dir / name, lines);
        }
    }
    // Gives the exact bytes of a file. Binary mode matters because the tests compare CR LF ends
    // and Windows-1251 text byte for byte.
    static std::string ReadBytes(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // What one run leaves behind: code is compared with the DatTool constants, out holds the
    // summary and the reports of check, and err holds the messages about files and usage.
    struct Outcome
    {
        int code = 0;
        std::string out;
        std::string err;
    };
    // args begins with the command, as in {"check", dir}; the program's name is not part of it.
    // Separate streams let a test prove that a message went to the right one.
    static Outcome Run(const std::vector<std::string>& args)
    {
        std::ostringstream out;
        std::ostringstream err;
        const int code = DatTool::Run(args, out, err);
        return {code, out.str(), err.str()};
    }
    Outcome CheckDir(const fs::path& dir) const { return Run({"check", dir.string()}); }
};

// The report lines of an output that begin with prefix.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> found;
    std::istringstream in(text);
    // getline drops the "\n", so the lines found can be compared with text that has no line end. A
    // last line without an end is still returned.
    for (std::string line; std::getline(in, line);) {
        // rfind with position 0 can match only at the start of the line, so this is a prefix test
        // and text further along the line does not count.
        if (line.rfind(prefix, 0) == 0) {
            found.push_back(line);
        }
    }
    return found;
}

// The baseline for the fault and warning tests: they add to the same data, so a report they see
// comes from their own change. Comparing the whole output also fails on a stray warning.
TEST_F(DatTest, CleanDirectoryExitsZeroWithSummary)
{
    const fs::path dat = dir_ / "dat";
    WriteData(dat, CleanData());

    const Outcome result = CheckDir(dat);

    EXPECT_EQ(result.code, DatTool::kClean) << result.out << result.err;
    EXPECT_EQ(result.out,
              dat.string() + ": 0 problems; 61 files, 6 entries, 1 phrase, 2 index keys\n");
    EXPECT_EQ(result.err, "");
}

// One row of the fault table: a single bad line, where it goes and the one report it must cause.
struct Fault
{
    const char* name;
    const char* file; // the data file that receives the line
    const char* line; // UTF-8; appended, or put in place of the header when header is true
    bool header;
    // The place may carry a column too, counted in characters. In "аист|1|1|1|&Птица" with an
    // escape after "Пти", the "&" is character 12 and "Пти" takes 13 to 15, so the place is
    // "1:6:16".
    const char* where;   // "file:line" the report must name
    const char* message; // a part of the report's message
};

// Joins the directory helpers of DatTest to GoogleTest's parameter interface, so that a TEST_P
// body has both CheckDir and GetParam.
class DatFaultTest : public DatTest, public ::testing::WithParamInterface<Fault>
{
};

// Puts one fault into otherwise good data and expects a single report at the exact place. A fault
// that also sets off a second report, there or in another file, fails the test.
TEST_P(DatFaultTest, ReportsTheLineOnce)
{
    const Fault& fault = GetParam();
    auto files = CleanData();
    // A reference, so that the change below lands in the map that WriteData writes and not in a
    // copy.
    auto& lines = files[fault.file];
    if (fault.header) {
        // The header is replaced and not preceded by a new line, so the entries below keep their
        // line numbers and references to them still hold.
        lines[0] = fault.line;
    } else {
        lines.push_back(fault.line);
    }
    const fs::path dat = dir_ / "dat";
    WriteData(dat, files);

    const Outcome result = CheckDir(dat);

    EXPECT_EQ(result.code, DatTool::kProblems);
    const auto reports = LinesStartingWith(result.out, (dat / fault.where).string() + ": ");
    // ASSERT and not EXPECT, since the next line reads reports[0], which does not exist when
    // nothing was found.
    ASSERT_EQ(reports.size(), 1u) << result.out;
    EXPECT_NE(reports[0].find(fault.message), std::string::npos) << reports[0];
    // The summary counts problems over the whole directory, so this catches an extra report at
    // another place, which the search by prefix above would miss.
    EXPECT_NE(result.out.find(": 1 problem;"), std::string::npos) << result.out;
}

// The clean data has 5 lines in file 1, 3 in file 3, 2 in file 101 and 3 in file 33, so an
// appended line is line 6, 4, 3 and 4 of them.
const Fault kFaults[] = {
    {"word_header_looks_like_entry", "1", "Слова|на букву А.", true, "1:1",
     "the first line holds \"|\""},
    {"phrase_header_looks_like_entry", "101", "Словосочетания|на А.", true, "101:1",
     "the first line holds \"|\""},
    {"index_header_looks_like_entry", "33", "Указатель #статей", true, "33:1",
     "the first line holds \"#\""},
    {"word_line_without_bar", "1", "абзац", false, "1:6", "line without \"|\""},
    {"empty_line_in_word_file", "1", "", false, "1:6", "empty line"},
    {"phrase_line_without_bar", "101", "абрикосовый сок", false, "101:3", "line without \"|\""},
    {"part_of_speech_13", "1", "аист|13|&Птица.", false, "1:6",
     "part-of-speech code \"13\" is not a number 1-12"},
    {"part_of_speech_0", "1", "аист|0|&Птица.", false, "1:6", "code \"0\""},
    {"part_of_speech_letters", "1", "аист|сущ|&Птица.", false, "1:6", "code \"сущ\""},
    // A code is read only when the "|" after it is there.
    {"part_of_speech_not_closed", "1", "ахать|3&Охать.", false, "1:6", "code \"3\""},
    // An empty field keeps the number before it: the label would name a gender or animacy.
    {"noun_gender_empty", "1", "аист|1||&Птица.", false, "1:6", "noun gender \"\" is not 1-4"},
    {"noun_animacy_empty", "1", "аист|1|1||&Птица.", false, "1:6",
     "noun animacy \"\" is not 1 or 2"},
    {"noun_gender_5", "1", "аист|1|5|1|&Птица.", false, "1:6", "noun gender \"5\" is not 1-4"},
    {"noun_animacy_3", "1", "аист|1|1|3|&Птица.", false, "1:6", "animacy \"3\" is not 1 or 2"},
    // The digit of the headword joins the code: 21 labels nothing.
    {"headword_digit_changes_label", "1", "а2|1|1|1|&Буква.", false, "1:6",
     "the label reads \"\" instead of \" Существительное, мужской род, одушевлённое\""},
    {"headword_in_another_letters_file", "1", "вишня|1|2|2|&Ягода.", false, "1:6",
     "headword \"вишня\" belongs in file 3"},
    {"headword_letter_without_file", "1", "ъять|3|&Старое слово.", false, "1:6",
     "begins with a letter that has no file"},
    {"headword_latin", "1", "abc|1|1|2|&Азбука.", false, "1:6",
     "begins with a letter that has no file"},
    {"headword_with_space", "1", "а ну|6|&Побуждение.", false, "1:6", "holds a space"},
    // 128 letters of two bytes each in UTF-8.
    {"headword_over_255_bytes", "1",
     "аааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааа"
     "аааааааааааааааааааааааааааааааааааааааа|4|&Долго.",
     false, "1:6", "headword of 256 bytes in UTF-8, more than 255"},
    {"phrase_over_255_bytes", "101",
     "абрикосовое ааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааа"
     "ааааааааааааааааааааааааааааааааааааааааааааааааааа|Долго.",
     false, "101:3", "bytes in UTF-8, more than 255"},
    {"escape_in_a_sense", "1", "аист|1|1|1|&Пти\x1B[31mца.", false, "1:6:16",
     "control character U+001B in a sense"},
    {"bell_in_a_second_sense", "1", "аист|1|1|1|&Птица.&Звон\x07.", false, "1:6:24",
     "control character U+0007 in a sense"},
    {"backspace_in_a_phrase_sense", "101", "абрикосовый сок|Сок\x08\x08.", false, "101:3:20",
     "control character U+0008 in a sense"},
    {"tab_in_a_sense", "1", "аист|1|1|1|&Птица\tбелая.", false, "1:6:18",
     "control character U+0009 in a sense"},
    {"reference_to_missing_word", "1", "аист|1|1|1|@цапля", false, "1:6",
     "reference target \"цапля\" is in no file"},
    {"reference_to_missing_phrase", "1", "ананас|1|1|2|@ананасовый сок", false, "1:6",
     "reference target \"ананасовый сок\" is in no file"},
    {"reference_with_senses", "1", "аист|1|1|1|&Птица.@вода", false, "1:6",
     "the senses are never shown"},
    {"entry_without_senses", "1", "аист|1|1|1|", false, "1:6", "neither senses"},
    {"phrase_space_before_bar", "101", "абрикосовый джем |Джем.", false, "101:3",
     "ends with a space before \"|\""},
    {"phrase_of_one_word", "101", "абрикосы|Плоды.", false, "101:3", "is one word"},
    {"phrase_in_another_letters_file", "101", "вишнёвое варенье|Варенье.", false, "101:3",
     "belongs in file 103"},
    // Spacing and case do not make another phrase: the lookup never reaches this line.
    {"phrase_repeated", "101", "Абрикосовое  варенье|Ещё раз.", false, "101:3",
     "repeats line 2: only the first is shown"},
    {"index_line_without_hash", "33", "азбука", false, "33:4", "line without \"#\""},
    {"index_key_spaces_at_ends", "33", " азбука #azbuka", false, "33:4", "has spaces at its ends"},
    {"index_key_doubled_space", "33", "абрикосовое  варенье#x", false, "33:4",
     "holds doubled spaces"},
    {"index_key_held_by_nothing", "33", "слива#sliva", false, "33:4",
     "\"слива\" is held by no entry or phrase"},
    // Only an entry with senses consults the index; a reference never does.
    {"index_key_held_by_reference_only", "33", "алфавит#alfavit", false, "33:4",
     "held by no entry or phrase"},
    {"index_key_phrase_held_by_nothing", "33", "абрикосовый сок#sok", false, "33:4",
     "held by no entry or phrase"},
    {"index_key_repeated", "33", "Абрикос#abrikos-2", false, "33:4",
     "repeats line 2: only the first is used"},
    {"index_page_name_empty", "33", "азбука# ", false, "33:4", "has no page name"},
    {"index_page_name_with_question_mark", "33", "азбука#azbuka?x=1", false, "33:4",
     "page name \"azbuka?x=1\" holds \"?\""},
    {"index_page_name_with_hash", "33", "азбука#azbuka#top", false, "33:4", "holds \"#\""},
    {"index_page_name_with_slash", "33", "азбука#../azbuka", false, "33:4", "holds \"/\""},
    {"index_page_name_with_backslash", "33", "азбука#az\\buka", false, "33:4", "holds \"\\\""},
    {"index_page_name_with_tab", "33", "азбука#az\tbuka", false, "33:4",
     "page name of index key \"азбука\" holds the control character U+0009"},
    {"index_page_name_with_escape", "33",
     "азбука#az\x1B"
     "buka",
     false, "33:4", "holds the control character U+001B"},
    {"index_address_too_long", "33",
     "азбука#aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
     false, "33:4", "longer than 255"},
};

// Makes one test of each row, so a fault added to kFaults is tested without further code.
INSTANTIATE_TEST_SUITE_P(Faults, DatFaultTest, ::testing::ValuesIn(kFaults), RowName());

// A line that a user sees as it is meant, if with less than the format can say: one warning,
// and check passes.
struct Lack
{
    // A row differs from a Fault in having no place: the line goes to the end of file 1, and the
    // test expects it at 1:6.
    const char* name;
    const char* line;  // UTF-8, appended to file 1 of the clean data (as its line 6)
    // Must be the start of the message, because the test looks for it directly after ": warning:
    // ".
    const char* label; // the part of the warning's message
};

class DatLackTest : public DatTest, public ::testing::WithParamInterface<Lack>
{
};

// Holds the line between the two severities: the entry is reported once, as a warning, yet the
// result is still kClean with 0 problems.
TEST_P(DatLackTest, IsAWarningNotAProblem)
{
    auto files = CleanData();
    files["1"].push_back(GetParam().line);
    const fs::path dat = dir_ / "dat";
    WriteData(dat, files);

    const Outcome result = CheckDir(dat);

    EXPECT_EQ(result.code, DatTool::kClean) << result.out;
    const auto reports = LinesStartingWith(result.out, (dat / "1:6").string() + ": ");
    ASSERT_EQ(reports.size(), 1u) << result.out;
    EXPECT_NE(reports[0].find(std::string(": warning: ") + GetParam().label), std::string::npos)
        << reports[0];
    // 7 entries are the 6 of the clean data and the appended one: a line with a warning still
    // counts as an entry. The "\n" in the text makes sure that the count of warnings ends the
    // line.
    EXPECT_NE(result.out.find(": 0 problems; 61 files, 7 entries, 1 phrase, 2 index keys; 1 "
                              "warning\n"),
              std::string::npos)
        << result.out;
}

// Imported dictionaries often name no part of speech, or no animacy of a noun.
const Lack kLacks[] = {
    {"no_part_of_speech", "аист|&Птица.", "entry without a part of speech"},
    {"empty_part_of_speech", "аист||&Птица.", "entry without a part of speech"},
    {"reference_without_a_part_of_speech", "аква|@вода", "entry without a part of speech"},
    {"noun_without_animacy", "аист|1|1|&Птица.", "noun without animacy"},
    {"noun_without_gender_or_animacy", "аист|1|&Птица.", "noun without gender or animacy"},
};

INSTANTIATE_TEST_SUITE_P(Lacks, DatLackTest, ::testing::ValuesIn(kLacks), RowName());

TEST_F(DatTest, UndefinedByteAndNulAreReportedWithTheirPlace)
{
    auto files = CleanData();
    // File 3 is taken out of the map because the test writes it as raw bytes, with a byte and a
    // NUL that the lines of CleanData do not have.
    files.erase("3");
    const fs::path dat = dir_ / "dat";
    WriteData(dat, files);
    // Byte 98 at column 5 of line 2; a NUL at the start of line 4 hides that line and the rest.
    WriteFileBytes(dat / "3",
                   StrTool::FromUtf8("Слова на В.\r\nвода") + "\x98" +
                       StrTool::FromUtf8("|1|2|2|&Жидкость.\r\nварить|3|&Готовить.\r\n") +
                       std::string(1, '\0') + StrTool::FromUtf8("вата|1|2|2|&Пух."));

    const Outcome result = CheckDir(dat);

    EXPECT_EQ(result.code, DatTool::kProblems);
    const std::string file = (dat / "3").string();
    EXPECT_NE(result.out.find(file + ":2:5: byte 0x98"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(file + ":4: NUL byte"), std::string::npos) << result.out;
    // The byte is part of the headword as the program reads it, so "вода" is no longer found.
    EXPECT_NE(result.out.find("reference target \"вода\" is in no file"), std::string::npos)
        << result.out;
}

TEST_F(DatTest, MissingCatalogueFileIsAProblem)
{
    auto files = CleanData();
    // File 6 holds only its header, so nothing refers to a word in it and its loss causes no
    // report about references.
    files.erase("6");
    files.erase("33");
    const fs::path dat = dir_ / "dat";
    WriteData(dat, files);

    const Outcome result = CheckDir(dat);

    EXPECT_EQ(result.code, DatTool::kProblems);
    EXPECT_NE(result.out.find((dat / "6").string() + ": missing: words beginning with ё, е"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find((dat / "33").string() + ": missing: the article index"),
              std::string::npos)
        << result.out;
    // Exactly two problems, one for each file removed. The entries and phrases are not reported
    // for lacking an index, since a key is not required of them.
    EXPECT_NE(result.out.find(": 2 problems;"), std::string::npos) << result.out;
}

// Three ways for check to get no usable input, all with the code kCannotRead: a directory that
// does not exist, entries that are not regular files, and a missing argument.
TEST_F(DatTest, UnreadableInputExitsTwo)
{
    const fs::path dat = dir_ / "dat";
    WriteData(dat, CleanData());
    fs::remove(dat / "12");
    fs::create_directory(dat / "12"); // a directory where a file should be
    fs::remove(dat / "13");
    // A plain open of a FIFO for reading waits for a writer. None comes here, so a tool that
    // opened it that way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dat / "13").c_str(), 0644), 0); // a FIFO, refused without waiting

    const Outcome missingDir = CheckDir(dir_ / "nowhere");
    // Files 12 and 13 are both bad in the same run, and both must be named: one unreadable file
    // may not end the reading of the rest.
    const Outcome unreadable = CheckDir(dat);
    const Outcome usage = Run({"check"});

    EXPECT_EQ(missingDir.code, DatTool::kCannotRead);
    EXPECT_NE(missingDir.err.find((dir_ / "nowhere").string()), std::string::npos);
    EXPECT_EQ(unreadable.code, DatTool::kCannotRead);
    EXPECT_NE(unreadable.err.find((dat / "12").string()), std::string::npos) << unreadable.err;
    // The expected text is made with the library's own FileError, so the test checks that the tool
    // passes that message on and does not repeat its wording here.
    EXPECT_NE(unreadable.err.find(std::string(StrTool::FileError((dat / "13").string(),
                                                                 StrTool::FileProblem::NotRegular)
                                                  .what()) +
                                  "\n"),
              std::string::npos)
        << unreadable.err;
    EXPECT_EQ(usage.code, DatTool::kCannotRead);
    // Compared in full, so a usage error prints these two lines and nothing else to the error
    // stream.
    EXPECT_EQ(usage.err, "taliver-dat: DIR is missing\n"
                         "Try 'taliver-dat check --help' for the options.\n");
}

// One bad source must not hold up the good ones: file 12 is built, file 5 keeps its older content
// and the code still tells of the failure.
TEST_F(DatTest, UnreadableSourceExitsTwoAndTheOthersAreBuilt)
{
    const fs::path src = dir_ / "src";
    const fs::path dst = dir_ / "dat";
    // Creates src as well, being its parent, so the lines after this can write into it.
    fs::create_directories(src / "5.txt"); // a directory where a source should be
    WriteFileBytes(src / "12.txt", "Кот|1|1|1|&Зверь.\n");
    fs::create_directories(dst);
    WriteFileBytes(dst / "5", "an older build");

    const Outcome result = Run({"build", src.string(), dst.string()});

    EXPECT_EQ(result.code, DatTool::kCannotRead);
    // The path and the system's reason, in the words check uses for a file it cannot read.
    const std::string report = StrTool::FileError((src / "5.txt").string(),
                                                  std::make_error_code(std::errc::is_a_directory))
                                   .what();
    EXPECT_NE(result.err.find(report + "\n"), std::string::npos) << result.err;
    // Checks the expected text itself. The comparison above would also pass if FileError left out
    // the system's reason, as both sides would lack it.
    EXPECT_NE(report.find(": Is a directory"), std::string::npos) << report;
    EXPECT_EQ(ReadBytes(dst / "5"), "an older build");
    EXPECT_EQ(ReadBytes(dst / "12"), StrTool::FromUtf8("Кот|1|1|1|&Зверь.\r\n"));
    // The total includes the source that could not be read, so a partial build shows in the
    // summary too.
    EXPECT_NE(result.out.find("1 of 2 files written"), std::string::npos) << result.out;

    // A FIFO where a source should be is refused at once, as the directory is.
    const fs::path fifoSrc = dir_ / "fifo-src";
    // A folder of its own keeps the FIFO out of the "1 of 2" count checked above.
    fs::create_directories(fifoSrc);
    ASSERT_EQ(::mkfifo((fifoSrc / "13.txt").c_str(), 0644), 0);
    const Outcome fifo = Run({"build", fifoSrc.string(), dst.string()});
    EXPECT_EQ(fifo.code, DatTool::kCannotRead);
    EXPECT_NE(fifo.err.find(std::string(StrTool::FileError((fifoSrc / "13.txt").string(),
                                                           StrTool::FileProblem::NotRegular)
                                            .what()) +
                            "\n"),
              std::string::npos)
        << fifo.err;
}

// The output directory is not made beforehand, so the test also shows that build creates it.
TEST_F(DatTest, BuildWritesWindows1251WithCrLf)
{
    const fs::path src = dir_ / "src";
    fs::create_directories(src);
    // A byte-order mark, LF, CR LF, a lone CR and a last line without an end.
    WriteFileBytes(src / "12.txt",
                   "\xEF\xBB\xBFКот|1|1|1|&Зверь «домашний» — ёж…\nкит\r\nкума\rконь");
    // Not a number with ".txt", so build passes over it without a complaint: the code is kClean
    // and no such file appears in the output.
    WriteFileBytes(src / "notes.md", "ignored");

    const Outcome result = Run({"build", src.string(), (dir_ / "dat").string()});

    EXPECT_EQ(result.code, DatTool::kClean) << result.err;
    // Four lines with four different ends all come out with CR LF, the last one included, and the
    // byte-order mark is gone. The quotes, the dash, the ellipsis and "ё" each have a byte in
    // Windows-1251, so the text survives whole.
    EXPECT_EQ(ReadBytes(dir_ / "dat" / "12"),
              StrTool::FromUtf8("Кот|1|1|1|&Зверь «домашний» — ёж…\r\nкит\r\nкума\r\nконь\r\n"));
    EXPECT_FALSE(fs::exists(dir_ / "dat" / "notes.md"));
}

// One row of source text that cannot be turned into Windows-1251: either a valid character without
// a byte there, or bytes that are not UTF-8.
struct Refusal
{
    const char* name;
    // Given without a line end, which the test adds. In the row of the cut sequence the lead byte
    // is therefore followed by "\n" and not by the byte it needs.
    const char* secondLine; // UTF-8 bytes of line 2
    // Begins with line and column, as in "2:3: byte 0xFF is not UTF-8". The two letters before
    // that byte take four bytes in UTF-8 but count as two columns.
    const char* report;     // after "<file>:"
};

class DatRefusalTest : public DatTest, public ::testing::WithParamInterface<Refusal>
{
};

TEST_P(DatRefusalTest, NamesFileLineAndColumnAndLeavesTheOlderBuild)
{
    const fs::path src = dir_ / "src";
    const fs::path dst = dir_ / "dat";
    fs::create_directories(src);
    fs::create_directories(dst);
    WriteFileBytes(dst / "1", "an older build");
    WriteFileBytes(src / "1.txt",
                   std::string("Слова на букву А.\n") + GetParam().secondLine + "\n");

    const Outcome result = Run({"build", src.string(), dst.string()});

    EXPECT_EQ(result.code, DatTool::kProblems);
    EXPECT_NE(result.err.find((src / "1.txt").string() + ":" + GetParam().report),
              std::string::npos)
        << result.err;
    EXPECT_EQ(ReadBytes(dst / "1"), "an older build");
}

// Columns count characters, so the Cyrillic letters before the fault count one each.
const Refusal kRefusals[] = {
    {"emoji_after_cyrillic", "абв\xF0\x9F\x98\x80|", "2:4: character U+1F600 has no byte"},
    {"combining_stress_mark", "до\xCC\x81м|", "2:3: character U+0301 has no byte"},
    {"c1_control_of_the_undefined_byte", "а\xC2\x98", "2:2: character U+0098 has no byte"},
    {"stray_byte", "аб\xFF", "2:3: byte 0xFF is not UTF-8"},
    {"overlong_slash", "\xC0\xAF", "2:1: byte 0xC0 is not UTF-8"},
    {"cut_sequence_at_end", "аб\xD0", "2:3: byte 0xD0 is not UTF-8"},
};

INSTANTIATE_TEST_SUITE_P(Refusals, DatRefusalTest, ::testing::ValuesIn(kRefusals), RowName());

TEST_F(DatTest, BuildRefusesNumbersOutsideTheCatalogueAndMissingSources)
{
    const fs::path src = dir_ / "src";
    fs::create_directories(src);
    // The content is sound and 7 lies between valid numbers, so the number alone is the reason for
    // the refusal.
    WriteFileBytes(src / "7.txt", "Заголовок.\n");

    const Outcome seven = Run({"build", src.string(), (dir_ / "dat").string()});
    const Outcome missing = Run({"build", (dir_ / "nowhere").string(), (dir_ / "d").string()});

    // The two failures have different codes: a bad name is a problem in the input, while a folder
    // that does not exist is kCannotRead.
    EXPECT_EQ(seven.code, DatTool::kProblems);
    EXPECT_NE(seven.err.find("7.txt: no data file has the number 7"), std::string::npos);
    EXPECT_EQ(missing.code, DatTool::kCannotRead);
    EXPECT_NE(missing.err.find((dir_ / "nowhere").string()), std::string::npos);
}

// Names are compared by their number, so leading zeros do not make another file. Which source
// would win is left to nobody: the build stops before it writes.
TEST_F(DatTest, BuildRefusesTwoSourcesOfOneFileNamingBoth)
{
    // Given a folder in which "01.txt" and "000001.txt" name the file of "1.txt"
    const fs::path src = dir_ / "src";
    const fs::path dst = dir_ / "dat";
    fs::create_directories(src);
    fs::create_directories(dst);
    WriteFileBytes(src / "1.txt", "Слова на букву А.\n");
    WriteFileBytes(src / "01.txt", "Другие слова на букву А.\n");
    WriteFileBytes(src / "000001.txt", "Третьи.\n");
    // A sound source with no rival, there to show that the refusal covers the whole folder.
    WriteFileBytes(src / "2.txt", "Слова на букву Б.\n");
    WriteFileBytes(dst / "1", "an older build");

    const Outcome result = Run({"build", src.string(), dst.string()});

    // the folder is refused with both names of each pair, and nothing is written.
    EXPECT_EQ(result.code, DatTool::kProblems);
    // In plain string order "000001.txt" comes before "01.txt" and "1.txt", so it is the first to
    // take number 1 and both others are reported against it.
    const std::string first = (src / "000001.txt").string();
    EXPECT_NE(result.err.find((src / "01.txt").string() + ": gives data file 1 as " + first),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find((src / "1.txt").string() + ": gives data file 1 as " + first),
              std::string::npos)
        << result.err;
    EXPECT_EQ(ReadBytes(dst / "1"), "an older build");
    // Unlike a source that cannot be read, which leaves the others to be built, a clash of names
    // stops file 2 as well.
    EXPECT_FALSE(fs::exists(dst / "2"));
}

TEST_F(DatTest, BuildKeepsTheModeOfTheFileItReplaces)
{
    // Given built files whose modes were set by hand, one through a link
    const fs::path src = dir_ / "src";
    const fs::path dst = dir_ / "dat";
    fs::create_directories(src);
    fs::create_directories(dst);
    for (const char* name : {"1", "2", "3"}) {
        WriteFileBytes(src / (std::string(name) + ".txt"), "Слова.\n");
    }
    WriteFileBytes(dst / "1", "older");
    ASSERT_EQ(::chmod((dst / "1").c_str(), 0640), 0);
    WriteFileBytes(dir_ / "elsewhere", "older");
    ASSERT_EQ(::chmod((dir_ / "elsewhere").c_str(), 0600), 0);
    // File 2 is reached through a link, so the mode to keep is the 0600 of its target and not that
    // of the link itself.
    fs::create_symlink(dir_ / "elsewhere", dst / "2");
    // The mask can be read only by setting one, so a value is set here and the old one put back by
    // the next call.
    const mode_t mask = ::umask(022);
    ::umask(mask);

    ASSERT_EQ(Run({"build", src.string(), dst.string()}).code, DatTool::kClean);

    // each new file has the mode of the one it replaced, a new one the usual mode.
    const auto mode = [](const fs::path& path) {
        // The word struct is needed because stat is also the name of a function. The empty braces
        // zero it, so a failed lstat yields mode 0 and not leftover memory.
        struct stat st
        {
        };
        // EXPECT is required here: ASSERT returns without a value, which a lambda that returns a
        // mode does not allow.
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        // Drops the bits for the file type and keeps the permissions with setuid, setgid and
        // sticky.
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode(dst / "1"), 0640u);
    EXPECT_EQ(mode(dst / "2"), 0600u);
    // No older file gives a mode here, so the mask decides: with 022 it is 0644.
    EXPECT_EQ(mode(dst / "3"), 0666u & ~mask);
    EXPECT_EQ(ReadBytes(dst / "1"), StrTool::FromUtf8("Слова.\r\n"));
}

// Ties the two commands together: what build writes from UTF-8 sources must be what check accepts
// as clean.
TEST_F(DatTest, BuiltSourcesCheckClean)
{
    const fs::path src = dir_ / "src";
    fs::create_directories(src);
    for (const auto& [name, lines] : CleanData()) {
        std::string text;
        for (const auto& line : lines) {
            // The lines end in a bare LF, as in a hand-edited source; the CR LF ends in the data
            // files come from build.
            text += line + "\n";
        }
        WriteFileBytes(src / (name + ".txt"), text);
    }

    const Outcome built = Run({"build", src.string(), (dir_ / "dat").string()});
    const Outcome checked = CheckDir(dir_ / "dat");

    EXPECT_EQ(built.code, DatTool::kClean) << built.err;
    EXPECT_EQ(checked.code, DatTool::kClean) << checked.out;
}

// The names in a directory.
std::set<std::string> Names(const fs::path& dir)
{
    // A directory listing has no fixed order, so a set makes the comparison independent of it.
    std::set<std::string> names;
    // The listing leaves out "." and ".." but not other names that begin with a dot, so a hidden
    // temporary file would be seen too.
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// One row of things that may already stand at an output path. The row holds a function, because a
// link or FIFO has to be made inside the test's own directory.
struct Standing
{
    const char* name;
    // Puts something at path that a write through it would harm; victim is a file beside it.
    void (*make)(const fs::path& path, const fs::path& victim);
};

// GoogleTest finds this overload through the namespace of Standing. Without it a failed test would
// print the row as raw bytes.
void PrintTo(const Standing& standing, std::ostream* os)
{
    *os << standing.name;
}

class DatOutputPathTest : public DatTest, public ::testing::WithParamInterface<Standing>
{
};

// Replacing the name and writing through it look alike in the output directory, so the test also
// checks the victim's bytes, the file type and the number of links.
TEST_P(DatOutputPathTest, IsReplacedByARegularFileAndTheVictimIsUntouched)
{
    const fs::path src = dir_ / "src";
    const fs::path dst = dir_ / "dat";
    fs::create_directories(src);
    fs::create_directories(dst);
    WriteFileBytes(src / "12.txt", "Кот|1|1|1|&Зверь.\n");
    // Lies outside dst so that Names(dst) lists only what build left there, yet under dir_, since
    // a hard link cannot cross file systems.
    const fs::path victim = dir_ / "victim";
    WriteFileBytes(victim, "not the tool's to write");
    GetParam().make(dst / "12", victim);

    const Outcome result = Run({"build", src.string(), dst.string()});

    EXPECT_EQ(result.code, DatTool::kClean) << result.err;
    EXPECT_EQ(ReadBytes(victim), "not the tool's to write");
    // symlink_status does not follow a link, so a link still in place would show as one even if
    // its target were regular.
    EXPECT_EQ(fs::symlink_status(dst / "12").type(), fs::file_type::regular);
    // A count of 2 would mean that the output still shares its content with the victim.
    EXPECT_EQ(fs::hard_link_count(dst / "12"), 1u);
    EXPECT_EQ(ReadBytes(dst / "12"), StrTool::FromUtf8("Кот|1|1|1|&Зверь.\r\n"));
    EXPECT_EQ(Names(dst), std::set<std::string>{"12"}) << "no temporary file is left";
}

// The lambdas capture nothing, which lets them convert to the plain function pointer of the row. A
// failed ASSERT inside one ends only that lambda, and the test is still marked as failed.
const Standing kStandings[] = {
    {"symlink_to_a_file",
     [](const fs::path& path, const fs::path& victim) { fs::create_symlink(victim, path); }},
    {"hard_link_to_a_file",
     [](const fs::path& path, const fs::path& victim) { fs::create_hard_link(victim, path); }},
    // Opening a FIFO to write waits for a reader that never comes.
    {"fifo",
     [](const fs::path& path, const fs::path&) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
};

// The lambda gives each test its suffix. GoogleTest requires suffixes that are unique and made of
// ASCII letters, digits and underscores, so row names must keep to that.
INSTANTIATE_TEST_SUITE_P(Standings, DatOutputPathTest, ::testing::ValuesIn(kStandings),
                         [](const auto& info) { return std::string(info.param.name); });

// Lets no file of this process grow past limit bytes while it lives, as a full disk would stop
// it: a write past the limit fails with EFBIG instead of raising SIGXFSZ. Root is held to it
// too.
class FileSizeLimit
{
public:
    // The steps are in order: the old limit is saved, the signal is ignored, and only then is the
    // limit lowered. By default SIGXFSZ ends the process, so the signal has to be out of the way
    // first.
    explicit FileSizeLimit(rlim_t limit)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // signal returns the handler it replaces, which is kept for the destructor.
        handler_ = std::signal(SIGXFSZ, SIG_IGN);
        // Starting from the old values keeps the hard limit as it was. Only the soft limit is
        // lowered, and a process may raise that again up to the hard one without being root.
        rlimit lowered = old_;
        lowered.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Undoes the steps in reverse: the limit goes back up before the signal gets its old handler,
    // so there is no moment with a low limit and the default action.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, handler_);
    }
    // A copy would put the old limit and handler back a second time, perhaps while the first
    // object still needs them changed.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*handler_)(int) = nullptr;
};

TEST_F(DatTest, AWriteThatFailsLeavesTheOlderBuildWhole)
{
    const fs::path src = dir_ / "src";
    const fs::path dst = dir_ / "dat";
    fs::create_directories(src);
    fs::create_directories(dst);
    std::string source = "Слова на букву К.\n";
    // Each line becomes 19 bytes with its CR LF, and so does the header, so the file is 20 * 19 +
    // 19 = 399 bytes and breaks the limit of 100. File 13 has one line of 19 bytes and fits.
    for (int i = 0; i < 20; ++i) {
        source += "кот|1|1|1|&Зверь.\n";
    }
    WriteFileBytes(src / "12.txt", source);
    WriteFileBytes(src / "13.txt", "Слова на букву Л.\n");
    WriteFileBytes(dst / "12", "an older build");

    Outcome result;
    {
        // The limit holds for the whole process, including a file that the test's own output may
        // go to, so the block ends right after the build and the checks come later.
        const FileSizeLimit full(100);
        result = Run({"build", src.string(), dst.string()});
    }

    // A failed write gives the same code as a failed read.
    EXPECT_EQ(result.code, DatTool::kCannotRead);
    // The reason is taken from the error code, so the test does not depend on how the system words
    // EFBIG.
    EXPECT_NE(result.err.find((dst / "12").string() + ": cannot write the file: " +
                              std::make_error_code(std::errc::file_too_large).message() + "\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(ReadBytes(dst / "12"), "an older build");
    EXPECT_EQ(ReadBytes(dst / "13"), StrTool::FromUtf8("Слова на букву Л.\r\n"));
    // The extra parentheses are for the macro: without them the comma inside the braces would
    // split the argument in two.
    EXPECT_EQ(Names(dst), (std::set<std::string>{"12", "13"})) << "no temporary file is left";
    EXPECT_NE(result.out.find("1 of 2 files written"), std::string::npos) << result.out;
}

TEST_F(DatTest, ADirectoryAtTheOutputPathIsReportedAndKept)
{
    const fs::path src = dir_ / "src";
    const fs::path dst = dir_ / "dat";
    fs::create_directories(src);
    // The directory is not empty, and its content lets the test show that nothing in it was
    // removed to make room.
    fs::create_directories(dst / "12" / "inside");
    WriteFileBytes(src / "12.txt", "Кот|1|1|1|&Зверь.\n");

    const Outcome result = Run({"build", src.string(), dst.string()});

    EXPECT_EQ(result.code, DatTool::kCannotRead);
    // The new file can be written here and fails only when it takes the place of the old one, so
    // this message differs from that of a failed write.
    EXPECT_NE(result.err.find((dst / "12").string() + ": cannot put the new file in place: " +
                              std::make_error_code(std::errc::is_a_directory).message() + "\n"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(fs::is_directory(dst / "12" / "inside"));
    // The finished temporary file has to be removed after the failed replacement, or it would be
    // listed beside "12".
    EXPECT_EQ(Names(dst), std::set<std::string>{"12"}) << "no temporary file is left";
}

TEST_F(DatTest, AnOutputDirectoryNotToBeWrittenKeepsItsFiles)
{
    const fs::path src = dir_ / "src";
    const fs::path dst = dir_ / "dat";
    fs::create_directories(src);
    fs::create_directories(dst);
    WriteFileBytes(src / "12.txt", "Кот|1|1|1|&Зверь.\n");
    WriteFileBytes(dst / "12", "an older build");
    // Read and execute without write, for everyone: files in dst can still be opened and listed,
    // but no name can be added or replaced.
    fs::permissions(dst, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    // The user the build runs as must reach the sources through the test's own folder.
    fs::permissions(dir_, fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
    FileSystemUser nobody;
    // Root is not held to permission bits, so a run as root takes on another user for file access.
    // For other users the bits are enough.
    if (::geteuid() == 0) {
        nobody.Become(kNobodyUid);
    }
    // Tries the directory before relying on it. O_EXCL makes sure that success means a new file
    // was created, which is what the build needs to do.
    const int probe = ::open((dst / "probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (probe >= 0) {
        ::close(probe);
        ::unlink((dst / "probe").c_str());
        // The user comes back first, because only the owner of dst or root may change its
        // permissions.
        nobody.Restore();
        // Write permission is returned so that the files inside can be deleted when the test's
        // folder is cleaned up.
        fs::permissions(dst, fs::perms::owner_all, fs::perm_options::add);
        GTEST_SKIP() << "the directory stays writable without its permissions";
    }

    const Outcome result = Run({"build", src.string(), dst.string()});
    // Restored before the checks and in the same order as above: first the user, then the
    // permissions.
    nobody.Restore();
    fs::permissions(dst, fs::perms::owner_all, fs::perm_options::add);

    EXPECT_EQ(result.code, DatTool::kCannotRead);
    EXPECT_NE(result.err.find((dst / "12").string() + ": cannot create a new file beside it: " +
                              std::make_error_code(std::errc::permission_denied).message() + "\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(ReadBytes(dst / "12"), "an older build");
    EXPECT_EQ(Names(dst), std::set<std::string>{"12"});
}

// One row for words with "ё": lines added to one file, and the places where a warning is due. An
// empty warned list means that the lines must pass in silence.
struct YoCase
{
    const char* name;
    // The length of this name also tells the test whether its lines are phrases: three digits mean
    // a phrase file.
    const char* file;
    std::vector<const char*> lines;  // UTF-8, appended to the clean data's file
    std::vector<const char*> warned; // "file:line" of each warning, in order
};

// Prints the name alone, so a failed test does not list the whole row with its vectors.
void PrintTo(const YoCase& yo, std::ostream* os)
{
    *os << yo.name;
}

class DatYoTest : public DatTest, public ::testing::WithParamInterface<YoCase>
{
};

// A reader may type "е" for "ё", so a headword with "ё" needs a line spelled with "е" too. The
// test expects a warning for each headword without one, in order, and no change of the exit code.
TEST_P(DatYoTest, WarnsOfAYoHeadwordWithoutItsESpelling)
{
    const YoCase& yo = GetParam();
    auto files = CleanData();
    for (const char* line : yo.lines) {
        files[yo.file].push_back(line);
    }
    const fs::path dat = dir_ / "dat";
    WriteData(dat, files);

    const Outcome result = CheckDir(dat);

    EXPECT_EQ(result.code, DatTool::kClean) << result.out << result.err;
    std::vector<std::string> expected;
    for (const char* where : yo.warned) {
        // The prefix has no message, so a row fixes the place and severity of its warnings but not
        // their wording.
        expected.push_back((dat / where).string() + ": warning: ");
    }
    // Joining an empty name adds a slash at the end. Reports begin with the directory and "/",
    // while the summary has ": " after the directory, so it is left out.
    std::vector<std::string> warnings = LinesStartingWith(result.out, (dat / "").string());
    std::erase_if(warnings, [](const std::string& line) {
        return line.find(": warning: ") == std::string::npos;
    });
    // ASSERT, as the loop below indexes warnings by the length of expected.
    ASSERT_EQ(warnings.size(), expected.size()) << result.out;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(warnings[i].rfind(expected[i], 0), 0u) << warnings[i];
    }
    // The summary line ends with the count of warnings, when there are any.
    const bool phrases = std::string(yo.file).size() == 3;
    const std::size_t count = expected.size();
    // With no warnings the summary says nothing of them, and the singular is used for one: the
    // three forms are "", "; 1 warning" and "; 2 warnings".
    const std::string counted = count == 0   ? ""
                                : count == 1 ? "; 1 warning"
                                             : "; " + std::to_string(count) + " warnings";
    const std::size_t phraseCount = 1 + (phrases ? yo.lines.size() : 0);
    // Comparing a whole list also proves that there is one summary line only. For the two homonyms
    // of "бельё" it reads 6 + 2 = 8 entries, 1 phrase and "; 2 warnings".
    EXPECT_EQ(LinesStartingWith(result.out, dat.string() + ": "),
              std::vector<std::string>{dat.string() + ": 0 problems; 61 files, " +
                                       std::to_string(6 + (phrases ? 0 : yo.lines.size())) +
                                       " entries, " + std::to_string(phraseCount) +
                                       (phraseCount == 1 ? " phrase" : " phrases") +
                                       ", 2 index keys" + counted});
}

// File 2 of the clean data holds its header only, file 6 too, so appended lines start at 2.
const YoCase kYoCases[] = {
    {"yo_inside_without_e_line", "2", {"берёза|1|2|2|&Дерево."}, {"2:2"}},
    {"yo_first_without_e_line", "6", {"ёж|1|1|1|&Зверёк."}, {"6:2"}},
    {"capital_yo_of_a_proper_name", "6", {"Ёлкино|12|&Село."}, {"6:2"}},
    // A reference with ё reaches nobody typing е either.
    {"yo_reference_line", "6", {"ёжик|1|1|1|@ёж", "ёж|1|1|1|&Зверёк.", "еж|1|1|1|@ёж"}, {"6:2"}},
    {"every_homonym_is_warned",
     "2",
     {"бельё|1|3|2|&Одежда.", "бельё|1|3|2|&Ткань."},
     {"2:2", "2:3"}},
    {"e_reference_before_the_yo_word", "2", {"береза|1|2|2|@берёза", "берёза|1|2|2|&Дерево."}, {}},
    // The lookup compares letters without regard to case.
    {"e_line_in_other_case", "6", {"Ёлкино|12|&Село.", "ЕЛКИНО|12|@Ёлкино"}, {}},
    // An е word of its own serves the reader too.
    {"e_spelling_with_senses_of_its_own", "3", {"всё|7|&Целое.", "все|7|&Каждый."}, {}},
    {"yo_in_a_phrase_is_not_checked", "102", {"берёзовая роща|Роща."}, {}},
};

INSTANTIATE_TEST_SUITE_P(Yo, DatYoTest, ::testing::ValuesIn(kYoCases),
                         [](const auto& info) { return std::string(info.param.name); });

#ifdef TALIVER_DEMO_DATA
// Compiled only when the build defines TALIVER_DEMO_DATA, a string literal with the path of a data
// directory. It checks that data where it lies and writes nothing there.
TEST_F(DatTest, DemoDictionaryChecksWithoutProblemsOrWarnings)
{
    const Outcome result = CheckDir(TALIVER_DEMO_DATA);

    EXPECT_EQ(result.code, DatTool::kClean) << result.out << result.err;
    // Warnings do not change the code, so they are ruled out here: both kinds of report begin with
    // the directory and a slash.
    EXPECT_EQ(LinesStartingWith(result.out, std::string(TALIVER_DEMO_DATA) + "/").size(), 0u)
        << result.out;
    EXPECT_NE(result.out.find(": 0 problems; "), std::string::npos) << result.out;
}
#endif

TEST_F(DatTest, RunningOutOfMemoryIsReportedWithTheFileAndExitsTwo)
{
    // A file of 256 KiB (some 180 KiB in Windows-1251), whose buffer alone passes the 128 KiB
    // that may be had.
    constexpr std::size_t kKiB = 1024;
    std::string big = "Слова на букву К.\n";
    // One line takes 26 bytes in UTF-8 and 18 in Windows-1251, so the loop's 256 KiB stay near 177
    // KiB after conversion. Both build's source and check's data file are thus larger than the
    // limit.
    while (big.size() < 256 * kKiB) {
        big += "кот|1|1|1|&Зверь.\n";
    }
    const fs::path src = dir_ / "src";
    const fs::path dst = dir_ / "out";
    fs::create_directories(src);
    fs::create_directories(dst);
    WriteFileBytes(src / "12.txt", big);
    // The small file after the big one shows that the tool goes on with its work once an
    // allocation has failed.
    WriteFileBytes(src / "13.txt", "Слова на букву Л.\n");
    WriteFileBytes(dst / "12", "an older build");
    const fs::path dat = dir_ / "dat";
    WriteData(dat, CleanData());
    // Replaces the small file 12 that WriteData has just written, so the order of these two calls
    // matters.
    WriteFileBytes(dat / "12", StrTool::FromUtf8(big));

    // Both results are declared outside the block because they are read after the limit is gone.
    Outcome built;
    Outcome checked;
    {
        // The limit lives only as long as this block, so the checks below can allocate what their
        // messages need.
        const AllocationsFail fail(128 * kKiB);
        built = Run({"build", src.string(), dst.string()});
        checked = CheckDir(dat);
    }

    EXPECT_EQ(built.code, DatTool::kCannotRead);
    EXPECT_NE(built.err.find((src / "12.txt").string() + ": out of memory\n"), std::string::npos)
        << built.err;
    EXPECT_EQ(ReadBytes(dst / "12"), "an older build");
    EXPECT_EQ(ReadBytes(dst / "13"), StrTool::FromUtf8("Слова на букву Л.\r\n"));
    EXPECT_EQ(checked.code, DatTool::kCannotRead);
    EXPECT_NE(checked.err.find((dat / "12").string() + ": out of memory\n"), std::string::npos)
        << checked.err;
    // The summary is still printed, and says that it does not cover the whole directory.
    EXPECT_NE(checked.out.find("; some files unreadable"), std::string::npos) << checked.out;
}

} // namespace
