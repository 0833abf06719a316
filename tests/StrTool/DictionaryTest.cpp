// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal program's reads of a data directory give what the window's searches give over the
// same files, in the same order, whether a file's index is made now, kept from an earlier run or
// made again after the file changed; and every file read keeps its index for the next run.
#include "StrTool/Dictionary.h"

#include "StrTool/Catalogue.h"

#include "DatFixture.h"
#include "FileSystemUser.h"
#include "StrTool/FileCache.h"
#include "StrTool/Scan.h"
#include "StrTool/Search.h"
#include "StrTool/TaliverConfig.h"
#include "StrTool/Text.h"
#include "StrTool/TextOrder.h"
#include "TempDirTest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <memory>
namespace {

namespace fs = std::filesystem;
using StrTool::FromUtf8;

// The file of д, with what makes lookups hard: homonyms in two cases, a reference, an empty head,
// lines without "|", heads with a space and with a digit, codes that continue a head, a head that
// is the start of others.
const std::vector<std::string> kWords = {
    "Слова на Д.",
    "дом|1|1|2|&Здание.&Семья.",
    "Дом|1|1|2|&Учреждение.",
    "дом|1|1|2|@здание",
    "домик|1|1|2|@дом",
    "до|9|&Предлог.",
    "|1|1|2|&Без головы.",
    "дом 2|1|1|2|&С пробелом.",
    "дым",
    "дом1|1|1|2|&С цифрой.",
    "дОмА|1|3|2|&Смесь букв.",
    "дома|4|&Наречие.",
    "д|10|&Буква.",
    "домище",
    "дом|&Без кодов.",
    "дно|1|3|2|&Низ.",
};

const std::vector<std::string> kIndex = {
    "Указатель.",
    "дом#dom",
    "Дом#second",
    "дома",
    "дома#doma",
    "#empty",
    "белый медведь#  Belyy-Medved  ",
};

const char* const kQueries[] = {
    "дом", "до",    "д",   "дома",  "домик", "дом1", "дом11", "дом112",  "1",     "11",
    "112", "дом 2", "до|", "дом|1", "дн",    "дом2", "",      "дыхание", "дымок", "д ",
};

// An order unlike the bytes': texts ranked from their last byte backwards. Every object made
// counts the texts it ranks in calls, which the orders of both threads of a dictionary share.
class BackwardsOrder final : public StrTool::TextOrder
{
public:
    explicit BackwardsOrder(std::atomic<std::size_t>& calls) : calls_(calls) {}
    std::string Fingerprint() const override { return "backwards"; }
    std::vector<std::uint32_t> Ranks(std::span<const std::string_view> texts) const override
    {
        std::vector<std::string> keys;
        for (const std::string_view text : texts) {
            keys.emplace_back(text.rbegin(), text.rend());
        }
        std::vector<std::string> sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        std::vector<std::uint32_t> ranks;
        ranks.reserve(keys.size());
        for (const std::string& key : keys) {
            ranks.push_back(static_cast<std::uint32_t>(
                std::lower_bound(sorted.begin(), sorted.end(), key) - sorted.begin()));
        }
        calls_ += texts.size();
        return ranks;
    }

private:
    std::atomic<std::size_t>& calls_;
};

class DictionaryTest : public TempDirTest
{
protected:
    DictionaryTest() : TempDirTest("taliver-dictionary") {}

    void SetUp() override
    {
        TempDirTest::SetUp();
        dat_ = dir_ / "dat";
        WriteDat(dat_, {{"5", kWords}, {"33", kIndex}});
        Settle();
    }
    // The files changed an hour ago: their indexes may be kept.
    void Settle()
    {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
        for (const auto& entry : fs::directory_iterator(dat_)) {
            ::utimensat(AT_FDCWD, entry.path().c_str(), times, 0);
        }
    }
    std::string Path(const std::string& name) const { return (dat_ / name).string(); }
    fs::path Folder() const { return dir_ / "cache"; }
    StrTool::FileCache::OrderMaker Backwards()
    {
        return [this] { return std::make_unique<BackwardsOrder>(ranked_); };
    }
    // The indexes kept in the folder.
    std::vector<fs::path> Kept() const
    {
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(Folder(), ec)) {
            // A run that still builds its ranks may be writing an index under a new name.
            if (entry.path().extension() == ".index") {
                files.push_back(entry.path());
            }
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    // Every search answers as the reference scans over the file's lines, each list in the
    // window's order: by the order's ranks, equal texts as the scan found them.
    void ExpectAsTheWindow(StrTool::Dictionary& dictionary, const StrTool::TextOrder& order)
    {
        const StrTool::FileLines words = StrTool::LoadFileLines(Path("5"));
        const StrTool::FileLines index = StrTool::LoadFileLines(Path("33"));
        for (const char* utf8 : kQueries) {
            const std::string query = FromUtf8(utf8);
            SCOPED_TRACE(utf8);
            // A query whose first letter no file serves is never looked for.
            StrTool::Lines carrying;
            if (!query.empty() && StrTool::FileNumber(query[0]) != 0) {
                for (const std::size_t line : StrTool::Scan::HeadwordLines(query, words)) {
                    carrying.emplace_back(words[line]);
                }
            }
            EXPECT_EQ(dictionary.WordLines(query), carrying);
            if (query.size() >= 2 && StrTool::FileNumber(query[0]) != 0) {
                StrTool::Lines suggested = StrTool::Scan::SuggestByPrefix(query, words);
                StrTool::SortTexts(suggested, order);
                EXPECT_EQ(dictionary.SuggestByPrefix(query), suggested);
                StrTool::Lines listed = StrTool::Scan::AutoSearchMatches(query, words, false);
                StrTool::SortTexts(listed, order);
                EXPECT_EQ(dictionary.ListWords(query), listed);
            }
        }
        for (const char* utf8 : {"дом", "ДОМ", "дома", "", "белый медведь", "нет", "дом#dom"}) {
            SCOPED_TRACE(utf8);
            const StrTool::ArticleLink expected = StrTool::Scan::FindArticleLink(
                FromUtf8(utf8), index, FromUtf8(StrTool::kSiteBaseUrl));
            const StrTool::ArticleLink link = dictionary.FindArticleLink(FromUtf8(utf8));
            EXPECT_EQ(link.found, expected.found);
            EXPECT_EQ(link.caption, expected.caption);
            EXPECT_EQ(link.url, expected.url);
        }
    }

    fs::path dat_;
    std::atomic<std::size_t> ranked_{0};
};

TEST_F(DictionaryTest, AnswersAsTheWindowWithAndWithoutAnOrder)
{
    {
        StrTool::Dictionary dictionary(dat_.string());
        ExpectAsTheWindow(dictionary, *StrTool::LowercaseOrder());
    }
    StrTool::Dictionary dictionary(dat_.string(), Backwards());
    ExpectAsTheWindow(dictionary, BackwardsOrder(ranked_));
}

TEST_F(DictionaryTest, EveryFileReadKeepsItsIndexAndALaterRunReadsIt)
{
    // Given a run that only looks a word up (no list asks for the order)
    {
        StrTool::Dictionary first(dat_.string(), Backwards(), Folder());
        ASSERT_EQ(first.WordLines(FromUtf8("дом")).size(), 4u);
        ASSERT_TRUE(first.FindArticleLink(FromUtf8("дом")).found);
    }
    // the indexes of the word file and of the article index are kept, ranked,
    ASSERT_EQ(Kept().size(), 2u);

    // and a later run lists from them without ranking any text again.
    ranked_ = 0;
    StrTool::Dictionary second(dat_.string(), Backwards(), Folder());
    EXPECT_EQ(second.ListWords(FromUtf8("до")).size(), 11u);
    EXPECT_EQ(second.SuggestByPrefix(FromUtf8("дом")).size(), 11u);
    EXPECT_EQ(ranked_, 0u) << "the kept ranks are used, not made again";
    ExpectAsTheWindow(second, BackwardsOrder(ranked_));
}

TEST_F(DictionaryTest, AChangedFileIsReadAgainAndItsIndexReplaced)
{
    std::vector<fs::path> before;
    {
        StrTool::Dictionary dictionary(dat_.string(), {}, Folder());
        ASSERT_EQ(dictionary.WordLines(FromUtf8("дно")).size(), 1u);
        {
            StrTool::Dictionary kept(dat_.string(), {}, Folder());
            kept.WordLines(FromUtf8("дно"));
        }
        before = Kept();
        ASSERT_EQ(before.size(), 1u);

        auto changed = kWords;
        changed.push_back("дно|1|3|2|&Второе дно.");
        WriteDatFile(dat_, "5", changed);
        Settle();

        // The run that held the file sees the change, and so does a later one.
        EXPECT_EQ(dictionary.WordLines(FromUtf8("дно")).size(), 2u);
        ExpectAsTheWindow(dictionary, *StrTool::LowercaseOrder());
        StrTool::Dictionary later(dat_.string(), {}, Folder());
        EXPECT_EQ(later.WordLines(FromUtf8("дно")).size(), 2u);
    }
    // Once both runs have ended (each waits for the ranks it builds, which are kept with the
    // index), the indexes of the word file and of the article index are there.
    const auto after = Kept();
    EXPECT_EQ(std::count(after.begin(), after.end(), before.front()), 1)
        << "the same name, replaced";
    EXPECT_EQ(after.size(), 2u) << "the word file's and the index's";
    StrTool::Dictionary fromKept(dat_.string(), {}, Folder());
    ExpectAsTheWindow(fromKept, *StrTool::LowercaseOrder());
}

TEST_F(DictionaryTest, AFileJustWrittenIsNeverKept)
{
    // Within the file system's tick of a change, a second change of the same size would leave
    // the stamp as it was.
    WriteDatFile(dat_, "5", kWords);
    {
        StrTool::Dictionary dictionary(dat_.string(), {}, Folder());
        EXPECT_EQ(dictionary.WordLines(FromUtf8("дом")).size(), 4u);
        EXPECT_TRUE(dictionary.FindArticleLink(FromUtf8("дом")).found);
    }
    EXPECT_EQ(Kept().size(), 1u) << "the settled index's alone";
}

TEST_F(DictionaryTest, AFolderThatCannotBeWrittenLeavesTheAnswersAsTheyAre)
{
    std::ofstream(Folder()) << "a file where the folder would be";
    StrTool::Dictionary dictionary(dat_.string(), {}, Folder());
    ExpectAsTheWindow(dictionary, *StrTool::LowercaseOrder());
}

TEST_F(DictionaryTest, APhraseFileIsSearchedAsTheWindowSearchesIt)
{
    WriteDatFile(dat_, "105",
                 {"Словосочетания.", "детский  дом|Учреждение.", "дом культуры|Клуб.",
                  "дом отдыха|Пансионат.", "Дом Советов|Здание."});
    StrTool::Dictionary dictionary(dat_.string());
    EXPECT_EQ(dictionary.FindPhrase(FromUtf8("детский дом")).strList,
              StrTool::Lines{FromUtf8("детский дом|Учреждение.")});
    EXPECT_EQ(dictionary.SuggestPhrases(FromUtf8("дом престарелых")),
              (StrTool::Lines{FromUtf8("дом культуры"), FromUtf8("дом отдыха"),
                              FromUtf8("Дом Советов")}));
    EXPECT_EQ(dictionary.SuggestPhrases(FromUtf8("дача дружбы")).size(), 4u);
    EXPECT_EQ(dictionary.ListPhrases(FromUtf8("дом о")), StrTool::Lines{FromUtf8("дом отдыха")});
    EXPECT_EQ(dictionary.ListPhrases(FromUtf8("дыра в")).size(), 4u);
}

TEST_F(DictionaryTest, EachHeadwordIsVisitedOnceInTheOrderOfItsBytes)
{
    StrTool::Dictionary dictionary(dat_.string());
    std::vector<std::string> heads;
    dictionary.ForEachHeadword(
        5, [&](std::string_view head) { heads.push_back(StrTool::ToUtf8(head)); });
    // Lowercased, the empty head included; lines without "|" and the first line are none.
    EXPECT_EQ(heads, (std::vector<std::string>{"", "д", "дно", "до", "дом", "дом 2", "дом1", "дома",
                                               "домик"}));
}

TEST_F(DictionaryTest, ADataDirectoryIsOneWithEveryFile)
{
    EXPECT_FALSE(StrTool::Dictionary::Check(dat_.string()));

    fs::remove(dat_ / "17");
    const auto missing = StrTool::Dictionary::Check(dat_.string());
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->path(), Path("17"));
    EXPECT_EQ(missing->code(), std::errc::no_such_file_or_directory);

    EXPECT_EQ(StrTool::Dictionary::Check(Path("5"))->code(), std::errc::not_a_directory);
    EXPECT_EQ(StrTool::Dictionary::Check(Path("none"))->code(),
              std::errc::no_such_file_or_directory);
}

TEST_F(DictionaryTest, ADirectoryInPlaceOfAFileFailsOnlyTheLookupsThatNeedIt)
{
    // Given a directory where the file of п should be
    fs::remove(dat_ / "17");
    fs::create_directory(dat_ / "17");

    // the dictionary is one, a lookup of п names the file and the reason, and other letters
    // are answered.
    EXPECT_FALSE(StrTool::Dictionary::Check(dat_.string()));
    StrTool::Dictionary dictionary(dat_.string());
    try {
        dictionary.WordLines(FromUtf8("пол"));
        ADD_FAILURE() << "no FileError";
    } catch (const StrTool::FileError& error) {
        EXPECT_EQ(error.path(), Path("17"));
        EXPECT_EQ(error.code(), std::errc::is_a_directory);
    }
    EXPECT_FALSE(dictionary.WordLines(FromUtf8("дом")).empty());
}

TEST_F(DictionaryTest, AFileThatCannotBeReadIsAFileErrorNamingIt)
{
    // The other user may pass through the folders but not read the file.
    ::chmod(dir_.c_str(), 0755);
    ::chmod(Path("5").c_str(), 0);
    FileSystemUser nobody;
    nobody.Become(kNobodyUid);
    if (CanOpen(Path("5"))) {
        GTEST_SKIP() << "this file system keeps no permissions";
    }
    StrTool::Dictionary dictionary(dat_.string());
    try {
        dictionary.WordLines(FromUtf8("дом"));
        ADD_FAILURE() << "no FileError";
    } catch (const StrTool::FileError& error) {
        EXPECT_EQ(error.path(), Path("5"));
        EXPECT_EQ(error.code(), std::errc::permission_denied);
    }
}

} // namespace
