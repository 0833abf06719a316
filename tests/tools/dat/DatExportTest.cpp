// SPDX-License-Identifier: GPL-3.0-or-later
// export-stardict: the files a StarDict reader needs, in its order, and read back by sdcv.
#include "tools/dat/DatTool.h"

#include "RunProcess.h"
#include "StrTool/TaliverConfig.h"
#include "StrTool/Text.h"
#include "TempDirTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct IdxEntry
{
    std::string word;
    std::uint32_t offset;
    std::uint32_t size;
};

class DatExportTest : public TempDirTest
{
protected:
    DatExportTest() : TempDirTest("taliver-export") {}

    // A complete data directory: every catalogue file holds its header, and these hold more.
    // Lines are UTF-8 here and are written in Windows-1251 with CR LF.
    void WriteData(const std::map<std::string, std::vector<std::string>>& files)
    {
        fs::create_directories(dir_ / "dat");
        for (int n = 1; n <= 31; ++n) {
            if (n != 7) {
                Write(std::to_string(n), {"Слова."});
                Write(std::to_string(n + 100), {"Словосочетания."});
            }
        }
        Write("33", {"Указатель."});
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
        std::ofstream(dir_ / "dat" / name, std::ios::binary | std::ios::trunc) << bytes;
    }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(dir_ / "out" / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    int Export(std::string* report = nullptr)
    {
        std::ostringstream out;
        std::ostringstream err;
        const int code = DatTool::Run(
            {"export-stardict", (dir_ / "dat").string(), (dir_ / "out").string()}, out, err);
        if (report != nullptr) {
            *report = out.str() + err.str();
        }
        return code;
    }
    std::vector<IdxEntry> Idx() const
    {
        const std::string idx = Read("taliver.idx");
        std::vector<IdxEntry> entries;
        std::size_t i = 0;
        const auto number = [&](std::size_t at) {
            std::uint32_t v = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                v = (v << 8) | static_cast<unsigned char>(idx[at + k]);
            }
            return v;
        };
        while (i < idx.size()) {
            const std::size_t nul = idx.find('\0', i);
            EXPECT_NE(nul, std::string::npos);
            EXPECT_LE(nul + 9, idx.size());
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
        options.env = {{"HOME", (dir_ / "home").string()},
                       {"XDG_CACHE_HOME", (dir_ / "home" / "cache").string()},
                       {"LANG", "C.UTF-8"}};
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
    std::uint64_t end = 0;
    for (const IdxEntry& e : idx) {
        EXPECT_EQ(e.offset, end) << e.word << ": the articles lie one after another";
        end = std::uint64_t{e.offset} + e.size;
    }
    EXPECT_EQ(end, dict.size());
    const std::string idxBytes = Read("taliver.idx");
    EXPECT_EQ(Read("taliver.ifo"),
              "StarDict's dict ifo file\nversion=2.4.2\nwordcount=7\nidxfilesize=" +
                  std::to_string(idxBytes.size()) +
                  "\nbookname=Таливер\ndescription=Толковый словарь русского языка\n"
                  "sametypesequence=m\n");
    EXPECT_NE(report.find("7 articles (6 headwords, 1 phrases) written to " +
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
        article.replace(at, 5, std::string(StrTool::kSiteBaseUrl));
    }
    const std::size_t at = result.out.find(header);
    ASSERT_NE(at, std::string::npos) << result.out;
    EXPECT_EQ(result.out.substr(at + header.size()), article + "\n\n") << result.out;
}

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
    EXPECT_FALSE(fs::exists(dir_ / "out" / "taliver.ifo"));
}

TEST_F(DatExportTest, ADirectoryThatIsNoDataDirectoryExitsTwo)
{
    std::string report;
    EXPECT_EQ(Export(&report), DatTool::kCannotRead);
    EXPECT_EQ(report,
              (dir_ / "dat").string() + ": not a data directory: No such file or directory\n");
}

} // namespace
