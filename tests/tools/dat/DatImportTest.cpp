// SPDX-License-Identifier: GPL-3.0-or-later
// taliver-dat's command line: help and versions, checked output, and the import and read
// commands over small data directories.
#include "tools/dat/DatTool.h"

#include "formats/DatWriter.h"
#include "formats/Mapping.h"
#include "formats/Reader.h"

#include "DatFixture.h"
#include "Rows.h"
#include "RunProcess.h"
#include "StrTool/Text.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ::PrintTo;

// Drives the tool as a user would and compares exit codes, output streams and the files left on
// disk with expected texts. Dat runs it inside the test process where string streams are enough;
// RunProcess starts the built program where the environment or a real standard output matters.
// WriteDat lays out the source directories, and FileText turns results into UTF-8 to stand beside
// the literals here. The parameterised test at the end goes a full circle: demo data to an export,
// through that format's reader and MapArticle into a DatWriter, then back to sorted entries that
// must match.
struct Outcome
{
    int code = 0;
    std::string out;
    std::string err;
};

// The arguments come without a program name, so the command is the first of them. Both streams are
// strings, never a terminal, which is why the import test can expect no progress line.
Outcome Dat(const std::vector<std::string>& args)
{
    std::ostringstream out;
    std::ostringstream err;
    const int code = DatTool::Run(args, out, err);
    return {code, out.str(), err.str()};
}

// Binary mode keeps the \r\n line ends that the import test compares. A path that cannot be opened
// gives no bytes and raises nothing, so a missing file shows only in what the caller compares.
std::string FileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return StrTool::ToUtf8(
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

TEST(DatCommandLine, HelpAndVersionOfTheToolAndEachCommand)
{
    for (const std::vector<std::string>& prefix : {std::vector<std::string>{},
                                                   {"build"},
                                                   {"check"},
                                                   {"export-stardict"},
                                                   {"import"},
                                                   {"read"}}) {
        std::vector<std::string> help = prefix;
        help.push_back("--help");
        const Outcome shown = Dat(help);
        EXPECT_EQ(shown.code, DatTool::kClean);
        EXPECT_NE(shown.out.find("Usage: taliver-dat"), std::string::npos) << shown.out;
        EXPECT_EQ(shown.err, "");
        std::vector<std::string> version = prefix;
        version.push_back("--version");
        const Outcome told = Dat(version);
        EXPECT_EQ(told.code, DatTool::kClean);
        // With position 0, rfind can match only at the start: this tests for a prefix and leaves
        // the version number free to change.
        EXPECT_EQ(told.out.rfind("taliver-dat ", 0), 0U) << told.out;
    }
    // No file x is made here: the option is refused before the source matters. The hint must name
    // the command's own help, not the tool's.
    const Outcome wrong = Dat({"import", "--format", "rtf", "x"});
    EXPECT_EQ(wrong.code, DatTool::kCannotRead);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.err,
              "taliver-dat: --format: \"rtf\" is none of dsl, stardict, xdxf, dictd, mythes, "
              "taliver\nTry 'taliver-dat import --help' for the options.\n");
}

TEST(DatCommandLine, AnOutputThatCannotBeWrittenExitsTwo)
{
    // The output goes to a device that is always full: the tool says so in one line.
    TempDir dir;
    WriteDat(dir.path() / "dat", {{"5", {"Д.", "дом|1|1|2|&Жилище."}}});
    for (const std::string command : {"check", "read"}) {
        ProcessOptions english;
        // The expected line ends in the system's error text, which follows the locale, so the
        // child needs an English environment.
        english.env = EnglishTexts();
        // Arguments after the script text become $0 and $1, here the tool and the directory, so
        // their paths need no quoting inside the script. exec puts the tool in the shell's place,
        // and the status is then its own. The command name is pasted into the script and must stay
        // a plain word.
        const ProcessResult result =
            RunProcess({"/bin/sh", "-c", "exec \"$0\" " + command + " \"$1\" > /dev/full",
                        TALIVER_DAT_TOOL, (dir.path() / "dat").string()},
                       english);
        EXPECT_EQ(result.status, 2) << command;
        EXPECT_EQ(result.err,
                  "taliver-dat: standard output: cannot write: No space left on device\n")
            << command;
    }
}

TEST(DatImport, WritesTheDirectoryAndSummarisesEachSource)
{
    TempDir dir;
    WriteDat(dir.path() / "a", {{"5", {"Д.", "дом|1|1|2|&Жилище."}}});
    // Three articles count as read: дым, ёж and the damaged line, which has no | and is skipped.
    // That leaves the 2 words of the summary. The row in file 33 is an index key and counts as no
    // article.
    WriteDat(dir.path() / "b", {{"5", {"Д.", "дым|1|1|2|&Газ.", "плохая строка"}},
                                {"6", {"Е.", "ёж|1|1|1|&Зверь."}},
                                {"33", {"У.", "дым#dym"}}});
    // Neither out nor out/dat exists yet, so import has to make both.
    const fs::path dat = dir.path() / "out" / "dat";
    // The single --name belongs to the first source; the second has none and is reported under its
    // path.
    const Outcome result = Dat({"import", (dir.path() / "a").string(), (dir.path() / "b").string(),
                                "--name", "A", "-o", dat.string()});
    EXPECT_EQ(result.code, DatTool::kClean) << result.err;
    EXPECT_EQ(result.err, "") << "no progress line off a terminal";
    // The last line counts the whole directory: 1 + 2 words from the sources, and one reference
    // that neither source lists as its own because it is added on writing.
    EXPECT_EQ(result.out,
              (dir.path() / "a").string() +
                  ": taliver, \"A\"\n"
                  "  read: 1 article\n"
                  "  written: 1 word, 0 phrases, 0 references\n" +
                  (dir.path() / "b").string() + ": taliver, \"" + (dir.path() / "b").string() +
                  "\"\n"
                  "  read: 3 articles\n"
                  "  written: 2 words, 0 phrases, 0 references\n"
                  "  skipped: 1 headword\n"
                  "  skipped by reason: 1 damaged article\n" +
                  dat.string() +
                  ": written, 61 files: 3 words, 0 phrases, 1 reference (1 of them from an е "
                  "spelling to its ё), 1 index key\n");
    // The header is the tool's own, not the Е. of the source. The added reference repeats the
    // codes 1|1|1 of ёж and has @ before its target, where an article has & before a sense.
    EXPECT_EQ(FileText(dat / "6"),
              "Таливер — толковый словарь. Слова на буквы Е и Ё.\r\nёж|1|1|1|&Зверь.\r\n"
              "еж|1|1|1|@ёж\r\n");
    const Outcome checked = Dat({"check", dat.string()});
    EXPECT_EQ(checked.code, DatTool::kClean) << checked.out;
}

TEST(DatImport, WithoutADirectoryWritesTheReadersOwn)
{
    // XDG_DATA_HOME's taliver/dat; one that is not an absolute path is passed over for HOME's.
    TempDir dir;
    WriteDat(dir.path() / "a", {{"5", {"Д.", "дом|1|1|2|&Жилище."}}});
    for (const auto& [dataHome, written] : std::vector<std::pair<std::string, fs::path>>{
             {(dir.path() / "share").string(), dir.path() / "share" / "taliver" / "dat"},
             {"relative", dir.path() / ".local" / "share" / "taliver" / "dat"}}) {
        ProcessOptions options;
        options.env = EnglishTexts();
        // insert leaves a key that is already present as it was, so these values take effect only
        // as long as EnglishTexts sets neither variable.
        options.env.insert({{"XDG_DATA_HOME", dataHome}, {"HOME", dir.path().string()}});
        const ProcessResult result =
            RunProcess({TALIVER_DAT_TOOL, "import", (dir.path() / "a").string()}, options);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find(written.string() + ": written"), std::string::npos) << result.out;
        EXPECT_NE(FileText(written / "5").find("дом|1|1|2|"), std::string::npos);
    }
}

TEST(DatImport, ASourceThatCannotBeReadLeavesTheOldDirectory)
{
    TempDir dir;
    const fs::path dat = dir.path() / "dat";
    WriteDat(dat, {{"5", {"Д.", "дом|1|1|2|&Жилище."}}});
    const std::string before = FileText(dat / "5");
    // Even without rows the fixture makes the numbered files. Removing 17 leaves one definite gap,
    // which the error message must name.
    WriteDat(dir.path() / "broken", {});
    fs::remove(dir.path() / "broken" / "17");
    const Outcome result = Dat({"import", (dir.path() / "broken").string(), "-o", dat.string()});
    EXPECT_EQ(result.code, DatTool::kCannotRead);
    EXPECT_EQ(result.out, "");
    // The cause comes first, with the path of the file, then the state of the target. The
    // comparison below holds the tool to that second line.
    EXPECT_EQ(result.err, (dir.path() / "broken" / "17").string() +
                              ": cannot read: No such file or directory\n"
                              "taliver-dat import: nothing written; " +
                              dat.string() + " is as it was\n");
    EXPECT_EQ(FileText(dat / "5"), before);
}

TEST(DatRead, OneObjectPerArticleAsImportWouldWriteIt)
{
    TempDir dir;
    WriteDat(dir.path() / "a",
             {{"12", {"К.", "ключ|1|1|2|&Стержень.&Родник.", "кабы|11|@если", "без черты"}},
              {"112", {"К.", "как по маслу|Легко."}},
              {"33", {"У.", "ключ#klyuch"}}});
    const Outcome result = Dat({"read", (dir.path() / "a").string()});
    EXPECT_EQ(result.code, DatTool::kClean) << result.err;
    std::istringstream lines(result.out);
    std::vector<nlohmann::json> objects;
    // Each line has to be a complete JSON value by itself; parse throws on anything else and the
    // test fails.
    for (std::string line; std::getline(lines, line);) {
        objects.push_back(nlohmann::json::parse(line));
    }
    ASSERT_EQ(objects.size(), 4U);
    EXPECT_EQ(objects[0], nlohmann::json::parse(R"({
        "place": "file 12 line 2", "headwords": ["ключ"], "page": "klyuch", "skipped": [],
        "entries": [{"headword": "ключ", "kind": "word", "file": 12,
                     "codes": {"part_of_speech": 1, "gender": 1, "animacy": 2},
                     "label": "Существительное, мужской род, неодушевлённое",
                     "senses": ["Стержень.", "Родник."]}]})"));
    EXPECT_EQ(objects[1]["entries"][0]["kind"], "reference");
    EXPECT_EQ(objects[1]["entries"][0]["reference"], "если");
    EXPECT_EQ(objects[1]["entries"][0]["label"], "Союз");
    // A damaged line still gets its object, with the reason in it, and the exit code above stays
    // kClean.
    EXPECT_EQ(objects[2]["damage"], "line without \"|\"");
    EXPECT_EQ(objects[2]["skipped"][0]["reason"], "damaged article");
    EXPECT_EQ(objects[3]["entries"][0]["kind"], "phrase");
    EXPECT_EQ(objects[3]["entries"][0]["file"], 112);
    EXPECT_FALSE(objects[3]["entries"][0].contains("codes"));
}

// The lines of each data file but its header, sorted: the entries, whatever their order.
std::map<std::string, std::vector<std::string>> SortedEntries(const fs::path& dat)
{
    std::map<std::string, std::vector<std::string>> files;
    for (const auto& item : fs::directory_iterator(dat)) {
        std::istringstream text(FileText(item.path()));
        // The key is made before any line is read, so a file with only a header still counts when
        // the two maps are compared.
        std::vector<std::string>& lines = files[item.path().filename().string()];
        std::string line;
        std::getline(text, line); // the header
        while (std::getline(text, line)) {
            // Without a \r, find returns npos and substr keeps the whole line, so the kind of line
            // end makes no difference.
            lines.push_back(line.substr(0, line.find('\r')));
        }
        std::sort(lines.begin(), lines.end());
    }
    return files;
}

struct ExportCase
{
    const char* name;
    // Takes the data directory, the target directory, then the streams for the report and the
    // errors; returns the exit code.
    int (*exporter)(const std::filesystem::path&, const std::filesystem::path&, std::ostream&,
                    std::ostream&);
    std::unique_ptr<Formats::Reader> (*open)(const std::filesystem::path&);
    const char* file; // the file its reader is given
};

class ExportReadBack : public testing::TestWithParam<ExportCase>
{
};

TEST_P(ExportReadBack, GivesTheSameEntries)
{
    // The demo dictionary exported for other programs, read back by the format's reader, mapped
    // and written again.
    const ExportCase& c = GetParam();
    TempDir dir;
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(c.exporter(TALIVER_DEMO_DATA, dir.path() / "export", out, err), DatTool::kClean)
        << err.str();
    // MapArticle records here what it had to alter. It must still be empty after the loop, or the
    // round trip has changed an entry.
    Formats::Tally changes;
    {
        const std::unique_ptr<Formats::Reader> reader = c.open(dir.path() / "export" / c.file);
        Formats::DatWriter writer(dir.path() / "dat");
        Formats::Article article;
        while (reader->Next(article)) {
            // ASSERT leaves the test at once, before a damaged article can be mapped and confuse
            // the later comparison.
            ASSERT_TRUE(article.damage.empty()) << article.damage;
            const Formats::MappedArticle mapped = Formats::MapArticle(article, {}, changes);
            EXPECT_TRUE(mapped.skipped.empty()) << article.headwords[0].shown;
            for (const Formats::Entry& entry : mapped.entries) {
                writer.Write(entry);
            }
            // Links are separate from entries and have to be written too, or the index in file 33
            // would come back without them.
            for (const Formats::PageLink& link : mapped.links) {
                writer.Write(link);
            }
        }
        // Asked only after the loop, when the reader has gone through the whole export.
        EXPECT_TRUE(reader->Dropped().Counts().empty());
        writer.Commit();
        // Read after Commit. A count above zero would mean the writer had added a reference from
        // an е spelling to its ё that did not come through the export.
        EXPECT_EQ(writer.Counts().eSpellings, 0U);
    }
    EXPECT_TRUE(changes.Counts().empty());
    std::map<std::string, std::vector<std::string>> expected = SortedEntries(TALIVER_DEMO_DATA);
    std::map<std::string, std::vector<std::string>> found = SortedEntries(dir.path() / "dat");
    // The index holds the keys the export links, as their headwords are spelled.
    const auto lower = [](std::vector<std::string>& lines) {
        // Lowering changes the byte order, hence the second sort: Яма stands before ад, but яма
        // after it.
        for (std::string& line : lines) {
            line = StrTool::ToUtf8(StrTool::AnsiLowerCase(StrTool::FromUtf8(line)));
        }
        std::sort(lines.begin(), lines.end());
    };
    lower(expected["33"]);
    lower(found["33"]);
    EXPECT_EQ(found, expected);
}

// Each format is opened through one file of its export, the .ifo or the .index. A further format
// needs only a row here, with a name that gtest accepts: unique, of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(DatImport, ExportReadBack,
                         testing::Values(ExportCase{"stardict", DatTool::ExportStarDict,
                                                    Formats::OpenStarDict, "taliver.ifo"},
                                         ExportCase{"dictd", DatTool::ExportDictd,
                                                    Formats::OpenDictd, "taliver.index"}),
                         RowName());

} // namespace
