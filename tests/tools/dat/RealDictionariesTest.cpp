// SPDX-License-Identifier: GPL-3.0-or-later
// Real dictionaries of other programs, as Debian installs them: taliver-dat read gives as many
// articles as each file holds, and a Russian thesaurus imported is answered by taliver-lookup.
// Each case is skipped when its package is not installed (the test command installs them).
#include "Rows.h"
#include "RunProcess.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using ::PrintTo;

struct RealFile
{
    const char* name;
    const char* package;
    const char* path;
    // The articles the file holds, counted by its own means where it has one (StarDict's
    // wordcount, the MyThes index's count) and found equal to what pyglossary reads from it:
    // 148,730 entries of the WordNet DSL (the tab file it writes), 18,259 of the Czech StarDict.
    // pyglossary joins the dictd articles of keys that have two each: its 1,684 entries are the
    // 1,684 distinct keys of freedict's 1,693 articles.
    std::size_t articles;
};

class RealDictionary : public testing::TestWithParam<RealFile>
{
};

// What the file says of its own count: StarDict's wordcount, the first number of a MyThes
// index, dictd's index lines less its 00-database entries; 0 where it says nothing.
std::size_t OwnCount(const fs::path& path)
{
    const std::string extension = path.extension().string();
    std::ifstream in(extension == ".dat" ? fs::path(path).replace_extension(".idx") : path);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) {
        if (extension == ".ifo" && line.rfind("wordcount=", 0) == 0)
            return std::stoul(line.substr(10));
        if (extension == ".dat" && !line.empty() && line[0] >= '0' && line[0] <= '9')
            return std::stoul(line);
        if (extension == ".index" && line.rfind("00-database", 0) != 0 &&
            line.rfind("00database", 0) != 0)
            ++count;
    }
    return count;
}

TEST_P(RealDictionary, ReadGivesEveryArticle)
{
    const RealFile& file = GetParam();
    if (!fs::exists(file.path))
        GTEST_SKIP() << file.path << " is not installed (sudo apt-get install " << file.package
                     << ")";
    // Given the file, when taliver-dat reads it
    ProcessOptions options;
    options.timeout = std::chrono::minutes(5);
    const ProcessResult read = RunProcess({TALIVER_DAT_TOOL, "read", file.path}, options);
    ASSERT_EQ(read.status, 0) << read.err;
    // then every article is one line of JSON, none damaged
    std::istringstream lines(read.out);
    std::size_t articles = 0;
    std::size_t damaged = 0;
    for (std::string line; std::getline(lines, line); ++articles) {
        const nlohmann::json article = nlohmann::json::parse(line);
        damaged += article.contains("damage") ? 1 : 0;
    }
    EXPECT_EQ(articles, file.articles);
    EXPECT_EQ(damaged, 0u);
    if (const std::size_t own = OwnCount(file.path); own != 0) {
        EXPECT_EQ(articles, own);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Debian, RealDictionary,
    testing::Values(RealFile{"wordnet_dsl", "goldendict-wordnet",
                             "/usr/share/goldendict-wordnet/goldendict-wordnet.dsl.dz", 148730},
                    RealFile{"czech_stardict", "stardict-czech",
                             "/usr/share/stardict/dic/czech-cizi.ifo", 18259},
                    RealFile{"freedict_dictd", "dict-freedict-eng-rus",
                             "/usr/share/dictd/freedict-eng-rus.index", 1693},
                    RealFile{"russian_mythes", "mythes-ru", "/usr/share/mythes/th_ru_RU_v2.dat",
                             11383}),
    RowName());

TEST(RealDictionary, RussianThesaurusImportedIsAnsweredWithItsSynonyms)
{
    const char* const thesaurus = "/usr/share/mythes/th_ru_RU_v2.dat";
    if (!fs::exists(thesaurus))
        GTEST_SKIP() << thesaurus << " is not installed (sudo apt-get install mythes-ru)";
    // Given the thesaurus imported as a dictionary of its own
    const TempDir dir;
    ProcessOptions english;
    english.env = EnglishTexts();
    const ProcessResult import = RunProcess(
        {TALIVER_DAT_TOOL, "import", "--quiet", thesaurus, "-o", (dir.path() / "dat").string()},
        english);
    ASSERT_EQ(import.status, 0) << import.err;
    EXPECT_NE(import.out.find("read: 11383 articles"), std::string::npos) << import.out;
    // when a headword is looked up
    const ProcessResult lookup = RunProcess(
        {TALIVER_LOOKUP, "--data", (dir.path() / "dat").string(), "--color=never", "дом"});
    ASSERT_EQ(lookup.status, 0) << lookup.err;
    // then its meanings are its senses, each with its tag and synonyms
    EXPECT_NE(lookup.out.find("Запрос: дом\n"), std::string::npos) << lookup.out;
    EXPECT_NE(lookup.out.find("1. "), std::string::npos) << lookup.out;
    EXPECT_NE(lookup.out.find("синоним"), std::string::npos) << lookup.out;
    EXPECT_NE(lookup.out.find("здание, дворец, изба"), std::string::npos) << lookup.out;
}

} // namespace
