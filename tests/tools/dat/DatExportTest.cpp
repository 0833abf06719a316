// SPDX-License-Identifier: GPL-3.0-or-later
// export-stardict and export-dictd: the files a StarDict reader needs, in its order, read back
// by sdcv, by the format layer's readers and, for dictd, served by dictd to dict; all files or
// none, with no control character in them.
#include "tools/dat/DatTool.h"

#include "FormatsTest.h"
#include "RunProcess.h"
#include "StrTool/TaliverConfig.h"
#include "StrTool/Text.h"
#include "TempDirTest.h"

#include <gtest/gtest.h>

#include <csignal>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Writes a small data directory, runs the two exports on it and checks the files written, both as
// raw bytes and through programs that read them. The fixture keeps the input in "dat" and takes
// the result from "out" under one temporary directory, so a test writes its data, exports and then
// reads back. Idx takes the binary index apart into entries of this type, whose offset and size
// point into the .dict file. Further tests make the export fail halfway, in a child process with a
// limit on file size, and serve its result from a real dictd on a loopback port.
struct IdxEntry
{
    std::string word;
    std::uint32_t offset;
    std::uint32_t size;
};

// The export runs inside the test process through DatTool::Run, the entry point that takes a
// command line, so the exit code and both output streams can be checked without starting a
// program.
class DatExportTest : public TempDirTest
{
protected:
    DatExportTest() : TempDirTest("taliver-export") {}

    // A complete data directory: every catalogue file holds its header, and these hold more.
    // Lines are UTF-8 here and are written in Windows-1251 with CR LF.
    void WriteData(const std::map<std::string, std::vector<std::string>>& files)
    {
        fs::create_directories(dir_ / "dat");
        // This gives 1 to 31 and 101 to 131 without 7 and 107, 60 files in all, to which 33 is
        // added below. A test that drops one of them gets a refusal instead of an export.
        for (int n = 1; n <= 31; ++n) {
            if (n != 7) {
                Write(std::to_string(n), {"Слова."});
                Write(std::to_string(n + 100), {"Словосочетания."});
            }
        }
        Write("33", {"Указатель."});
        // Written last, so that a given file replaces its header-only version as a whole. Its list
        // must therefore begin with a header line of its own.
        for (const auto& [name, lines] : files) {
            Write(name, lines);
        }
    }
    void Write(const std::string& name, const std::vector<std::string>& lines)
    {
        std::string bytes;
        for (const std::string& line : lines) {
            bytes += StrTool::FromUtf8(line) + "\r\n";
        }
        // Binary mode keeps the CR LF as built, and trunc makes a second Write to the same name
        // replace the first instead of adding to it.
        std::ofstream(dir_ / "dat" / name, std::ios::binary | std::ios::trunc) << bytes;
    }
    // A file that cannot be opened reads as an empty string, so a test that needs the file to
    // exist has to check its content or ask the file system.
    std::string Read(const std::string& name) const
    {
        std::ifstream in(dir_ / "out" / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    int Export(std::string* report = nullptr, const std::string& command = "export-stardict")
    {
        std::ostringstream out;
        std::ostringstream err;
        const int code =
            DatTool::Run({command, (dir_ / "dat").string(), (dir_ / "out").string()}, out, err);
        // Standard output comes first and the errors after it, so one string serves both for
        // searching and for the failure message.
        if (report != nullptr) {
            *report = out.str() + err.str();
        }
        return code;
    }
    // Each entry of the index is the word, a zero byte, then offset and size as four bytes each,
    // highest byte first. From the zero byte to the next entry it is therefore 1 + 4 + 4 = 9
    // bytes.
    std::vector<IdxEntry> Idx() const
    {
        const std::string idx = Read("taliver.idx");
        std::vector<IdxEntry> entries;
        std::size_t i = 0;
        const auto number = [&](std::size_t at) {
            std::uint32_t v = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                // The cast matters where char is signed: a byte from 0x80 up would otherwise
                // become negative and set all the higher bits. The bytes 00 00 01 2C give 1 * 256
                // + 44 = 300.
                v = (v << 8) | static_cast<unsigned char>(idx[at + k]);
            }
            return v;
        };
        while (i < idx.size()) {
            const std::size_t nul = idx.find('\0', i);
            EXPECT_NE(nul, std::string::npos);
            EXPECT_LE(nul + 9, idx.size());
            // The two expectations above record a cut entry but do not stop, so the loop has to
            // leave by itself before number reads past the end.
            if (nul == std::string::npos || nul + 9 > idx.size()) {
                break;
            }
            entries.push_back({idx.substr(i, nul - i), number(nul + 1), number(nul + 5)});
            i = nul + 9;
        }
        return entries;
    }
    // What sdcv prints for word, reading only the exported dictionary, with a home of its own
    // (it keeps a history and a cache there).
    ProcessResult Sdcv(const std::string& word) const
    {
        ProcessOptions options;
        // The UTF-8 locale lets sdcv take the Cyrillic word from its arguments.
        options.env = {{"HOME", (dir_ / "home").string()},
                       {"XDG_CACHE_HOME", (dir_ / "home" / "cache").string()},
                       {"LANG", "C.UTF-8"}};
        // -x keeps dictionaries installed on the machine out of the answer, -n stops sdcv from
        // asking which match to show, and -e rules out similar words, so a missing headword cannot
        // be covered by a near one.
        return RunProcess({"/usr/bin/sdcv", "-x", "-n", "-e", "--utf8-output", "--data-dir",
                           (dir_ / "out").string(), word},
                          options);
    }
};

// Homonyms, a reference, a proper name with its capital, a phrase written with extra spaces and
// one that no query finds, links of a word and a phrase, and heads whose StarDict order differs
// from their byte order (ASCII capitals sort among the small letters).
const std::map<std::string, std::vector<std::string>> kData = {
    {"12",
     {"Слова на К.", "ключ|1|1|2|&Стержень для замка.&Разгадка.", "ключ|1|1|2|&Родник.",
      "ключик|1|1|2|@ключ", "КПД|1|1|2|&Коэффициент полезного действия."}},
    {"14", {"Слова на М.", "Москва|12|&Столица России."}},
    {"112",
     {"Словосочетания на К.", "красная   строка|Отступ в начале абзаца.&Начало.",
      // A space before "|" hides a phrase from the window, and from the export.
      "кривое зеркало |Искажённое отражение."}},
    {"33", {"Указатель.", "ключ#klyuch", "красная строка#krasnaya-stroka"}},
    {"1", {"Слова на А.", "abc|1|1|2|&Латинские буквы.", "ABD|1|1|2|&Латинские буквы."}},
};

TEST_F(DatExportTest, WritesAnIfoAndAnIdxThatStarDictReads)
{
    WriteData(kData);
    std::string report;

    ASSERT_EQ(Export(&report), DatTool::kClean) << report;

    const std::vector<IdxEntry> idx = Idx();
    std::vector<std::string> words;
    words.reserve(idx.size());
    for (const IdxEntry& e : idx) {
        words.push_back(e.word);
    }
    // "abc" < "ABD" without case although "A" < "a" as bytes; Cyrillic bytes as they are.
    EXPECT_EQ(words, (std::vector<std::string>{"abc", "ABD", "КПД", "Москва", "ключ", "ключик",
                                               "красная строка"}));
    const std::string dict = Read("taliver.dict");
    // Wider than the 32-bit fields, so that offset plus size cannot wrap round to a value that
    // happens to fit.
    std::uint64_t end = 0;
    for (const IdxEntry& e : idx) {
        EXPECT_EQ(e.offset, end) << e.word << ": the articles lie one after another";
        end = std::uint64_t{e.offset} + e.size;
    }
    // The last article ends where the file ends, so no bytes are left that the index does not
    // reach.
    EXPECT_EQ(end, dict.size());
    const std::string idxBytes = Read("taliver.idx");
    // Eight lines of words and phrases would be exported, but the two for "ключ" share one
    // article, which leaves 7. StarDict readers rely on idxfilesize being the exact size in bytes,
    // so it is taken from the file just read.
    EXPECT_EQ(Read("taliver.ifo"),
              "StarDict's dict ifo file\nversion=2.4.2\nwordcount=7\nidxfilesize=" +
                  std::to_string(idxBytes.size()) +
                  "\nbookname=Таливер\ndescription=Толковый словарь русского языка\n"
                  "sametypesequence=x\n");
    const fs::path verify = "/usr/lib/stardict-tools/stardict-verify";
    // An extra check where the tool is installed; without it the test goes on and rests on its own
    // comparisons.
    if (fs::exists(verify)) {
        const ProcessResult verified =
            RunProcess({verify.string(), (dir_ / "out" / "taliver.ifo").string()});
        EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
    }
    EXPECT_NE(report.find("7 articles (6 headwords, 1 phrase) written to " +
                          (dir_ / "out" / "taliver").string() +
                          ".{ifo,idx,dict}; 1 phrase left out, hidden by a space before \"|\"\n"),
              std::string::npos)
        << report;
}

struct Lookup
{
    const char* name;
    const char* word;
    const char* article; // what sdcv prints after the header lines
};

// GoogleTest finds this overload through the type's namespace and uses it for the parameter in its
// messages, instead of a dump of the struct's bytes.
void PrintTo(const Lookup& lookup, std::ostream* os)
{
    *os << lookup.name;
}

class SdcvReadsTheExport : public DatExportTest, public testing::WithParamInterface<Lookup>
{
};

TEST_P(SdcvReadsTheExport, ShowsTheEntriesAsTheWindowShowsThem)
{
    WriteData(kData);
    ASSERT_EQ(Export(), DatTool::kClean);

    const ProcessResult result = Sdcv(GetParam().word);

    ASSERT_EQ(result.status, 0) << result.err;
    const std::string header = std::string("-->") + "Таливер\n-->" + GetParam().word + "\n\n";
    std::string article = GetParam().article;
    // The address is the site's, a build setting.
    for (std::size_t at = article.find("SITE/"); at != std::string::npos;
         at = article.find("SITE/")) {
        // Five characters go, the slash included, so the address has to bring its own slash at the
        // end. The search begins again at the front each time and therefore relies on the address
        // not containing "SITE/".
        article.replace(at, 5, std::string(StrTool::kSiteBaseUrl));
    }
    const std::size_t at = result.out.find(header);
    ASSERT_NE(at, std::string::npos) << result.out;
    // The comparison runs to the end of the output, so a second article or any text after the
    // first one fails the test as well.
    EXPECT_EQ(result.out.substr(at + header.size()), article + "\n\n") << result.out;
}

// Homonyms are numbered by "Значение" and their senses start again at 1, while the link stands
// once, after the last of them. "ключик" has no link because the index file 33 does not list it.
const Lookup kLookups[] = {
    {"homonyms_numbered_with_the_link", "ключ",
     "Значение 1:   Существительное, мужской род, неодушевлённое\n1. Стержень для замка.\n"
     "2. Разгадка.\nЗначение 2:   Существительное, мужской род, неодушевлённое\n1. Родник.\n"
     "Статья: SITE/klyuch.html\n"},
    {"reference_names_its_target", "ключик",
     "Значение 1:   Существительное, мужской род, неодушевлённое\nПо значению: ключ\n"},
    {"proper_name_keeps_its_capital", "Москва",
     "Значение 1:   Имя собственное\n1. Столица России.\n"},
    {"phrase_normalised_with_its_link", "красная строка",
     "Значение:\n1. Отступ в начале абзаца.\n2. Начало.\n"
     "Статья: SITE/krasnaya-stroka.html\n"},
};

INSTANTIATE_TEST_SUITE_P(Export, SdcvReadsTheExport, testing::ValuesIn(kLookups),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DatExportTest, AMissingDataFileWritesNothingAndExitsTwo)
{
    WriteData(kData);
    fs::remove(dir_ / "dat" / "20");
    std::string report;

    EXPECT_EQ(Export(&report), DatTool::kCannotRead);

    EXPECT_NE(report.find((dir_ / "dat" / "20").string()), std::string::npos) << report;
    // The .ifo is what a reader opens first, so without it nothing here passes for a dictionary.
    EXPECT_FALSE(fs::exists(dir_ / "out" / "taliver.ifo"));
}

TEST_F(DatExportTest, ADirectoryThatIsNoDataDirectoryExitsTwo)
{
    // WriteData is left out on purpose: the fixture's directory then has no "dat" in it, which is
    // the case to be refused.
    std::string report;
    EXPECT_EQ(Export(&report), DatTool::kCannotRead);
    EXPECT_EQ(report,
              (dir_ / "dat").string() + ": not a data directory: No such file or directory\n");
}

// The address of the site in an expected article, a build setting.
std::string WithSite(std::string text)
{
    // The loop starts from the front after each replacement, so it goes on until no "SITE/" is
    // left and needs an address that does not contain it.
    for (std::size_t at = text.find("SITE/"); at != std::string::npos; at = text.find("SITE/"))
        text.replace(at, 5, std::string(StrTool::kSiteBaseUrl));
    return text;
}

// What the format layer's readers give back of each export: the texts written, the reference
// a link in StarDict and its target's text in dictd, so that an import of an export gives the
// same entries.
TEST_F(DatExportTest, TheReadersGiveBackTheTextsOfBothExports)
{
    WriteData(kData);
    ASSERT_EQ(Export(nullptr, "export-stardict"), DatTool::kClean);
    // Both commands write to "out", so the first result is moved aside before the second is made.
    // Reading it from its new place also shows that the files do not depend on where they were
    // written.
    fs::rename(dir_ / "out", dir_ / "stardict");
    ASSERT_EQ(Export(nullptr, "export-dictd"), DatTool::kClean);

    const auto stardict =
        FormatsTest::RenderAll(*Formats::OpenStarDict(dir_ / "stardict" / "taliver.ifo"));
    const auto dictd = FormatsTest::RenderAll(*Formats::OpenDictd(dir_ / "out" / "taliver.index"));

    const std::string key =
        WithSite("ключ: Значение 1:   Существительное, мужской род, неодушевлённое / 1. Стержень "
                 "для замка. / 2. Разгадка. / Значение 2:   Существительное, мужской род, "
                 "неодушевлённое / 1. Родник. / Статья: SITE/klyuch.html");
    // This text stops before the target, because there the two exports differ: the link is
    // rendered as "[R:ключ]" for StarDict and as the bare word for dictd.
    const std::string reference =
        "ключик: Значение 1:   Существительное, мужской род, неодушевлённое / По значению: ";
    const std::string phrase = WithSite("красная строка: Значение: / 1. Отступ в начале абзаца. "
                                        "/ 2. Начало. / Статья: SITE/krasnaya-stroka.html");
    // The articles that hold no reference must come out the same from both formats, so one set of
    // expected texts serves for the two.
    for (const auto* articles : {&stardict, &dictd}) {
        EXPECT_EQ(articles->size(), 7u);
        EXPECT_NE(std::find(articles->begin(), articles->end(), key), articles->end())
            << testing::PrintToString(*articles);
        EXPECT_NE(std::find(articles->begin(), articles->end(), phrase), articles->end());
    }
    EXPECT_NE(std::find(stardict.begin(), stardict.end(), reference + "[R:ключ]"), stardict.end());
    EXPECT_NE(std::find(dictd.begin(), dictd.end(), reference + "ключ"), dictd.end());
}

TEST_F(DatExportTest, AReferenceLinksTheHeadwordTheWindowFindsForIt)
{
    // One reference is written in small letters although its headword has a capital, the other has
    // blanks after the "@" and names a word that is not in the data.
    WriteData({{"14",
                {"Слова на М.", "Москва|12|&Столица России.", "мск|12|@москва",
                 "мосгорсуд|1|1|2|@  мосгорсовет"}}});
    std::string report;

    ASSERT_EQ(Export(&report), DatTool::kClean);

    const std::string dict = Read("taliver.dict");
    // The link carries the headword's own spelling, "Москва", and not the "москва" of the data,
    // since a reader follows it by the text inside.
    EXPECT_NE(dict.find("По значению: <kref>Москва</kref>\n"), std::string::npos) << dict;
    // The blanks are gone from the link, and the unknown target is still linked; the report counts
    // it as 1, and the export succeeds all the same.
    EXPECT_NE(dict.find("По значению: <kref>мосгорсовет</kref>\n"), std::string::npos) << dict;
    EXPECT_NE(report.find("; 1 reference names a word the dictionary does not hold\n"),
              std::string::npos)
        << report;
}

TEST_F(DatExportTest, NoControlCharacterReachesAReadersTerminal)
{
    // An escape sequence, a bell and a backspace in a sense, a tab in another.
    WriteData({{"12", {"Слова на К.", "ключ|1|1|2|&Стер\x1B[31mжень\x07\x08.&Раз\tгадка."}}});
    std::string report;

    ASSERT_EQ(Export(&report), DatTool::kClean);
    const ProcessResult result = Sdcv("ключ");

    // The files and the printed text are searched separately, so a character that sdcv itself
    // might drop or change would still be found in what was exported.
    for (const std::string& bytes : {Read("taliver.dict"), Read("taliver.idx"), result.out})
        for (const char c : {'\x1B', '\x07', '\x08', '\t'})
            EXPECT_EQ(bytes.find(c), std::string::npos) << static_cast<int>(c);
    // Without its escape character the rest of the sequence, "[31m", is ordinary text and stays.
    // The tab became a blank, so the two parts of the word do not run together.
    EXPECT_NE(result.out.find("1. Стер[31mжень.\n2. Раз гадка.\n"), std::string::npos)
        << result.out;
    // The escape, the bell and the backspace make 3; the tab was replaced and not left out, so it
    // is not in the count.
    EXPECT_NE(report.find("; 3 control characters left out\n"), std::string::npos) << report;
}

// A full disk under an export, faked in a child process whose files may not grow past limit
// bytes (SIGXFSZ ignored, so that a write fails with EFBIG instead of ending the process).
int ExportOnAFullDisk(const std::vector<std::string>& args, rlim_t limit)
{
    // The limit cannot be raised again by an ordinary process once the hard value is lowered, so
    // it is set in a child and the test process keeps its own. The child leaves through _exit,
    // which runs none of the test program's exit handlers and does not flush its buffers a second
    // time.
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &small);
        std::ostringstream out;
        std::ostringstream err;
        ::_exit(DatTool::Run(args, out, err));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal gives 128 plus the signal's number, 139 for signal 11, which keeps
    // a crash apart from the tool's own exit codes.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class FullDisk : public DatExportTest, public testing::WithParamInterface<const char*>
{
};

TEST_P(FullDisk, LeavesTheOldExportExactlyAsItWas)
{
    const std::string command = GetParam();
    WriteData(kData);
    ASSERT_EQ(Export(nullptr, command), DatTool::kClean);
    // The files' bytes are kept by name, so the comparison at the end also notices a file that was
    // added, such as a temporary one left behind, or one that is gone.
    std::map<std::string, std::string> before;
    for (const auto& entry : fs::directory_iterator(dir_ / "out"))
        before[entry.path().filename().string()] = Read(entry.path().filename().string());
    // A dictionary grown to some hundred kilobytes, whose files pass the limit.
    std::vector<std::string> many = {"Слова на Д."};
    // The entries get distinct headwords, "дом0" to "дом2999"; equal ones would be gathered into a
    // single article as homonyms.
    for (int i = 0; i < 3000; ++i)
        many.push_back("дом" + std::to_string(i) + "|1|1|2|&Здание, строение для жилья номер " +
                       std::to_string(i) + ".");
    Write("5", many);

    // The limit is 16 * 1024 = 16384 bytes for each file. The small first export was made without
    // it, in this process, and so is not affected.
    EXPECT_EQ(ExportOnAFullDisk({command, (dir_ / "dat").string(), (dir_ / "out").string()},
                                rlim_t{16} * 1024),
              DatTool::kCannotRead);

    std::map<std::string, std::string> after;
    for (const auto& entry : fs::directory_iterator(dir_ / "out"))
        after[entry.path().filename().string()] = Read(entry.path().filename().string());
    // The maps are compared inside EXPECT_TRUE so that a failure does not print whole binary
    // files.
    EXPECT_TRUE(after == before) << "a file changed or was added: " << after.size() << " files";
    // sdcv reads the StarDict format, so this check is for that command alone. The old article
    // must still be found through the old index, and no new word may show.
    if (command == "export-stardict") {
        const ProcessResult result = Sdcv("ключ");
        EXPECT_NE(result.out.find("1. Родник.\n"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("дом1"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Export, FullDisk, testing::Values("export-stardict", "export-dictd"),
                         [](const auto& info) {
                             std::string name = info.param;
                             // GoogleTest accepts letters, digits and underscores in the name of a
                             // parameter, so "export-dictd" becomes "export_dictd".
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A port of the loopback interface that no server listens on now.
int FreePort()
{
    // The port in the address stays 0, which asks the system to choose a free one; getsockname
    // then tells which it was. The socket is closed before returning, because dictd has to bind
    // the port itself.
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(sock);
        return -1;
    }
    ::close(sock);
    return ntohs(address.sin_port);
}

bool Listening(int port)
{
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // A connection succeeds once the server has begun to listen, which makes it a test of
    // readiness; it is closed at once without a request.
    const bool connected =
        ::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(sock);
    return connected;
}

TEST_F(DatExportTest, DictdServesTheExportToDictOnTheLoopback)
{
    const fs::path dictd = "/usr/sbin/dictd";
    const fs::path dict = "/usr/bin/dict";
    if (!fs::exists(dictd) || !fs::exists(dict))
        GTEST_SKIP() << "dictd or dict is not installed (Debian packages dictd, dict)";
    WriteData(kData);
    std::string report;
    ASSERT_EQ(Export(&report, "export-dictd"), DatTool::kClean) << report;
    // Started by root, the server reads as a user of its own.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    const fs::path conf = dir_ / "dictd.conf";
    // The stream is a temporary that ends with this statement, so the file is written out and
    // closed before dictd is started to read it.
    std::ofstream(conf) << "access { allow 127.0.0.1 }\n"
                           "database taliver {\n  data \""
                        << (dir_ / "out" / "taliver.dict.dz").string() << "\"\n  index \""
                        << (dir_ / "out" / "taliver.index").string() << "\"\n}\n";
    const int port = FreePort();
    ASSERT_GT(port, 0);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // The server's output and errors both go to this file, which is shown if the first query
    // fails.
    const int log = ::open((dir_ / "dictd.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    pid_t server = -1;
    // With "nodetach" dictd stays in the foreground, so the process id received here is the server
    // itself and the kill and waitpid below reach it. A detached one would go on under another id.
    ASSERT_EQ(
        SpawnProcess({dictd.string(), "-d", "nodetach", "-c", conf.string(), "-p",
                      std::to_string(port), "--listen-to", "127.0.0.1", "--locale", "C.UTF-8"},
                     {}, in, log, log, "", server),
        0);
    ::close(in);
    ::close(log);
    // At most 200 tries with 50 ms between them, about 10 seconds. If the server never answers,
    // the loop still ends and the queries below fail with their own messages.
    for (int tries = 0; tries < 200 && !Listening(port); ++tries)
        ::usleep(50'000);
    const auto query = [&](std::vector<std::string> args) {
        // The client is told the host and port for each query, so neither its configuration nor
        // another server on the usual port can answer.
        args.insert(args.begin(), {dict.string(), "-h", "127.0.0.1", "-p", std::to_string(port)});
        return RunProcess(args);
    };

    // The four queries run before the first expectation, and the server is stopped in between, so
    // a failed check cannot leave it running.
    const ProcessResult word = query({"ключ"});
    const ProcessResult proper = query({"москва"});
    const ProcessResult phrase = query({"красная строка"});
    const ProcessResult databases = query({"-D"});

    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    EXPECT_EQ(word.status, 0) << word.err << FormatsTest::ReadFile(dir_ / "dictd.log");
    EXPECT_NE(word.out.find("  ключ\n     Значение 1:   Существительное, мужской род, "
                            "неодушевлённое\n     1. Стержень для замка.\n     2. Разгадка.\n"
                            "     Значение 2:   Существительное, мужской род, неодушевлённое\n"
                            "     1. Родник.\n"),
              std::string::npos)
        << word.out;
    // The query was in small letters, yet the answer shows the headword's capital. The whole
    // output is compared, which also proves that there is exactly one definition.
    EXPECT_EQ(proper.out, "1 definition found\n\nFrom Таливер [taliver]:\n\n  Москва\n"
                          "     Значение 1:   Имя собственное\n     1. Столица России.\n");
    EXPECT_NE(phrase.out.find(WithSite("  красная строка\n     Значение:\n     1. Отступ в "
                                       "начале абзаца.\n     2. Начало.\n     Статья: "
                                       "SITE/krasnaya-stroka.html\n")),
              std::string::npos)
        << phrase.out;
    EXPECT_NE(databases.out.find(" taliver    Таливер\n"), std::string::npos) << databases.out;
}

} // namespace
