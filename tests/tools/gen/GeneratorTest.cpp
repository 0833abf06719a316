// SPDX-License-Identifier: GPL-3.0-or-later
// The made-up dictionary: the same seed gives the same bytes, the sizes are those of a real
// dictionary, and every line reads as the decoders expect.

#include "Generator.h"

#include "TempDir.h"

#include "StrTool/Catalogue.h"
#include "StrTool/Entry.h"
#include "StrTool/FileLines.h"
#include "StrTool/Query.h"
#include "StrTool/Text.h"
#include "tools/dat/DatTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

using TaliverGen::DataFile;

const TaliverGen::Sizes kSmall{3000, 600, 200};

std::vector<std::string_view> Fields(std::string_view line, char sep)
{
    std::vector<std::string_view> out;
    for (std::size_t start = 0;;) {
        const auto end = line.find(sep, start);
        out.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return out;
        }
        start = end + 1;
    }
}

bool IsNumberIn(std::string_view field, int lo, int hi)
{
    if (field.empty() || field.size() > 2 ||
        !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const int n = std::stoi(std::string(field));
    return n >= lo && n <= hi;
}

// Sense text holds none of the bytes that mean something in a line, and no digits (which the
// label decoder would gather).
bool IsPlainSense(std::string_view sense)
{
    return sense.size() >= 40 && sense.size() <= 400 &&
           sense.find_first_of("|&@#0123456789\r\n") == std::string_view::npos;
}

TEST(Generator, SameSeedSameBytesOtherSeedOtherBytes)
{
    const auto a = TaliverGen::Generate(7, kSmall);
    const auto b = TaliverGen::Generate(7, kSmall);
    const auto c = TaliverGen::Generate(8, kSmall);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].name, b[i].name);
        EXPECT_TRUE(a[i].bytes == b[i].bytes) << a[i].name;
    }
    EXPECT_FALSE(a[0].bytes == c[0].bytes);
}

// The bytes of one small dictionary, pinned: a platform, a compiler or a change of the code that
// gives other bytes for the same seed fails here (a change meant to do so raises kVersion and
// pins the new bytes).
TEST(Generator, ASeedGivesTheBytesItGaveBefore)
{
    std::uint64_t hash = 0xCBF2'9CE4'8422'2325u; // FNV-1a over every name, a NUL and its bytes
    const auto mix = [&hash](char c) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100'0000'01B3u;
    };
    for (const DataFile& f : TaliverGen::Generate(7, kSmall)) {
        std::for_each(f.name.begin(), f.name.end(), mix);
        mix('\0');
        std::for_each(f.bytes.begin(), f.bytes.end(), mix);
    }
    EXPECT_EQ(TaliverGen::kVersion, 3);
    EXPECT_EQ(hash, 0x6B00'DBAB'5317'B3DFu);
}

TEST(Generator, TooFewEntriesForEveryLetterIsRefused)
{
    EXPECT_THROW(TaliverGen::Generate(1, {29, 600, 10}), std::invalid_argument);
    EXPECT_THROW(TaliverGen::Generate(1, {3000, 600, 100000}), std::invalid_argument);
}

TEST(Generator, ScaledSizesKeepTheProportionsOfTheFullSize)
{
    const auto same = [](const TaliverGen::Sizes& a, const TaliverGen::Sizes& b) {
        return a.entries == b.entries && a.phrases == b.phrases && a.articles == b.articles;
    };
    EXPECT_TRUE(same(TaliverGen::ScaledSizes(250000), TaliverGen::Sizes{}));
    EXPECT_TRUE(same(TaliverGen::ScaledSizes(1000000), {1000000, 80000, 20000}));
    // A dictionary too small for the proportions still has a phrase and a key for every letter.
    EXPECT_TRUE(same(TaliverGen::ScaledSizes(TaliverGen::kMinEntries),
                     {TaliverGen::kMinEntries, TaliverGen::kMinEntries, TaliverGen::kMinEntries}));
    EXPECT_NO_THROW(TaliverGen::Generate(1, TaliverGen::ScaledSizes(TaliverGen::kMinEntries)));
}

// One generated dictionary per suite, split into lines. The line formats are checked on a
// tenth of the full size, which has every kind of line; the sizes on the full one.
template <int Entries, int Phrases, int Articles> class Dictionary : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        files_ = new std::vector<DataFile>(TaliverGen::Generate(1, {Entries, Phrases, Articles}));
        lines_ = new std::map<std::string, StrTool::Lines>;
        for (const auto& f : *files_) {
            (*lines_)[f.name] = StrTool::SplitLines(f.bytes);
        }
    }
    static void TearDownTestSuite()
    {
        delete files_;
        delete lines_;
        files_ = nullptr;
        lines_ = nullptr;
    }
    static int Number(const DataFile& f) { return std::stoi(f.name.substr(4)); }
    static const StrTool::Lines& LinesOf(const std::string& name) { return lines_->at(name); }

    static inline std::vector<DataFile>* files_ = nullptr;
    static inline std::map<std::string, StrTool::Lines>* lines_ = nullptr;
};

using FullDictionary = Dictionary<250000, 20000, 5000>;
using TenthDictionary = Dictionary<25000, 2000, 500>;

TEST_F(TenthDictionary, HasEveryDataFileWithCrLfLinesAndAHeader)
{
    std::set<std::string> expected{"dat/33"};
    for (int n = 1; n <= 31; ++n) {
        if (n != 7) {
            expected.insert("dat/" + std::to_string(n));
            expected.insert("dat/" + std::to_string(100 + n));
        }
    }
    std::set<std::string> names;
    for (const auto& f : *files_) {
        names.insert(f.name);
        const std::string_view bytes = f.bytes;
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n") << f.name;
        EXPECT_EQ(bytes.find('\0'), std::string_view::npos) << f.name;
        // Every CR is followed by LF and every LF follows a CR.
        std::size_t crs = std::count(bytes.begin(), bytes.end(), '\r');
        std::size_t pairs = 0;
        for (auto p = bytes.find("\r\n"); p != std::string_view::npos;
             p = bytes.find("\r\n", p + 2)) {
            ++pairs;
        }
        EXPECT_EQ(crs, pairs) << f.name;
        EXPECT_EQ(std::size_t(std::count(bytes.begin(), bytes.end(), '\n')), pairs) << f.name;
        // The header is no entry: it has no "|" and no "#".
        const auto& header = LinesOf(f.name).front();
        EXPECT_EQ(header.find_first_of("|#"), std::string::npos) << f.name;
    }
    EXPECT_EQ(names, expected);
}

TEST_F(FullDictionary, SizesAreThoseOfAFullDictionary)
{
    std::size_t words = 0;
    std::size_t phrases = 0;
    std::vector<std::pair<std::size_t, int>> bySize;
    for (const auto& f : *files_) {
        const auto n = Number(f);
        const auto entries = LinesOf(f.name).size() - 1;
        if (n <= 31) {
            words += entries;
            bySize.emplace_back(f.bytes.size(), n);
        } else if (n > 100) {
            phrases += entries;
        } else {
            EXPECT_EQ(entries, 5000u);
        }
    }
    EXPECT_EQ(words, 250000u);
    EXPECT_EQ(phrases, 20000u);

    std::sort(bySize.rbegin(), bySize.rend());
    // The seven largest files are those of с, п, н, к, о, р, в.
    std::set<int> biggest;
    for (int i = 0; i < 7; ++i) {
        biggest.insert(bySize[i].second);
    }
    EXPECT_EQ(biggest, (std::set<int>{19, 17, 15, 12, 16, 18, 3}));
    const auto& largest = LinesOf("dat/" + std::to_string(bySize[0].second));
    EXPECT_GE(largest.size(), 45000u);
    EXPECT_GE(bySize[0].first, 24u * 1024 * 1024);
}

TEST_F(TenthDictionary, EveryWordLineReadsAsAnEntryOfItsLetter)
{
    std::set<std::string> headwords;
    for (const auto& f : *files_) {
        if (Number(f) <= 31) {
            const auto& lines = LinesOf(f.name);
            for (std::size_t i = 1; i < lines.size(); ++i) {
                headwords.insert(StrTool::AnsiLowerCase(Fields(lines[i], '|')[0]));
            }
        }
    }
    std::size_t references = 0;
    std::size_t repeated = 0;
    for (const auto& f : *files_) {
        if (Number(f) > 31) {
            continue;
        }
        const auto& lines = LinesOf(f.name);
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            SCOPED_TRACE(f.name + ": " + StrTool::ToUtf8(line));
            const auto fields = Fields(line, '|');
            const auto head = StrTool::AnsiLowerCase(fields[0]);
            ASSERT_GE(fields.size(), 3u);
            ASSERT_GE(head.size(), 2u);
            EXPECT_EQ(head.find(' '), std::string::npos);
            EXPECT_EQ(StrTool::WordFileName(head[0], ""), f.name);
            EXPECT_EQ(StrTool::MatchHeadword(head, line), std::int32_t(head.size() + 1));
            ASSERT_TRUE(IsNumberIn(fields[1], 1, 12));
            EXPECT_FALSE(StrTool::GrammarLabel(line).empty());
            repeated += i > 1 && StrTool::AnsiLowerCase(Fields(lines[i - 1], '|')[0]) == head;

            // A noun has its gender and animacy before the senses or the reference alike.
            const bool noun = fields[1] == "1";
            ASSERT_EQ(fields.size(), noun ? 5u : 3u);
            if (noun) {
                EXPECT_TRUE(IsNumberIn(fields[2], 1, 4));
                EXPECT_TRUE(IsNumberIn(fields[3], 1, 2));
            }
            if (fields.back().substr(0, 1) == "@") {
                ++references;
                EXPECT_EQ(headwords.count(StrTool::ReferenceTarget(line)), 1u);
                continue;
            }
            const auto senses = Fields(fields.back(), '&');
            ASSERT_TRUE(senses[0].empty());
            EXPECT_GE(senses.size(), 3u);
            EXPECT_LE(senses.size(), 6u);
            for (std::size_t s = 1; s < senses.size(); ++s) {
                EXPECT_TRUE(IsPlainSense(senses[s])) << senses[s].size();
            }
        }
    }
    // About one entry in twenty refers to another; some headwords have several entries.
    EXPECT_GT(references, 800u);
    EXPECT_LT(references, 1700u);
    EXPECT_GT(repeated, 100u);
}

TEST_F(TenthDictionary, EveryPhraseLineReadsAsAPhraseOfItsLetter)
{
    for (const auto& f : *files_) {
        if (Number(f) <= 100) {
            continue;
        }
        const auto& lines = LinesOf(f.name);
        std::set<std::string> phrases;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            SCOPED_TRACE(f.name + ": " + StrTool::ToUtf8(lines[i]));
            const auto bar = lines[i].find('|');
            ASSERT_NE(bar, std::string::npos);
            const std::string phrase = lines[i].substr(0, bar);
            EXPECT_EQ(StrTool::NormalizeQuery(phrase), phrase);
            EXPECT_GE(StrTool::CountWords(phrase), 2);
            EXPECT_EQ(StrTool::PhraseFileName(StrTool::LowerChar(phrase[0]), ""), f.name);
            EXPECT_TRUE(phrases.insert(StrTool::AnsiLowerCase(phrase)).second);
            const auto senses = Fields(std::string_view(lines[i]).substr(bar + 1), '&');
            EXPECT_LE(senses.size(), 3u);
            for (const auto& s : senses) {
                EXPECT_TRUE(IsPlainSense(s)) << s.size();
            }
        }
    }
}

TEST_F(TenthDictionary, ArticleKeysAreFoundWordsOrPhrasesWithPlainPageNames)
{
    std::set<std::string> findable;
    for (const auto& f : *files_) {
        const auto n = Number(f);
        if (n == 33) {
            continue;
        }
        const auto& lines = LinesOf(f.name);
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const bool senses = n > 100 || lines[i].find('@') == std::string::npos;
            if (senses) {
                findable.insert(StrTool::AnsiLowerCase(lines[i].substr(0, lines[i].find('|'))));
            }
        }
    }
    const auto& index = LinesOf("dat/33");
    std::set<std::string> keys;
    std::set<std::string> pages;
    std::size_t phraseKeys = 0;
    for (std::size_t i = 1; i < index.size(); ++i) {
        SCOPED_TRACE(StrTool::ToUtf8(index[i]));
        const auto fields = Fields(index[i], '#');
        ASSERT_EQ(fields.size(), 2u);
        // Keys keep the case of their headword (a capital for names); the lookup lowercases.
        const std::string key = StrTool::AnsiLowerCase(fields[0]);
        EXPECT_EQ(findable.count(key), 1u);
        EXPECT_TRUE(keys.insert(key).second);
        EXPECT_TRUE(pages.insert(std::string(fields[1])).second);
        EXPECT_FALSE(fields[1].empty());
        EXPECT_TRUE(std::all_of(fields[1].begin(), fields[1].end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        }));
        phraseKeys += key.find(' ') != std::string::npos;
    }
    EXPECT_GT(phraseKeys, 0u);
}

// The dictionary author's check reads the dictionary as the program does and finds nothing.
TEST_F(TenthDictionary, ChecksClean)
{
    const TempDir dir("taliver-gen-check");
    TaliverGen::WriteDictionary(dir.path(), *files_);
    std::ostringstream out;
    std::ostringstream err;

    const int code = DatTool::Check(dir.PathOf("dat"), out, err);

    EXPECT_EQ(code, DatTool::kClean) << out.str().substr(0, 2000) << err.str();
    EXPECT_NE(out.str().find(": 0 problems; 61 files, 25000 entries, 2000 phrases, 500 index keys"),
              std::string::npos)
        << out.str().substr(0, 2000);
}

// Two letters typed give thousands of headwords; six letters can narrow them to a handful.
TEST_F(FullDictionary, TwoLetterPrefixesAreBroadAndSixLetterOnesCanBeRare)
{
    const auto& lines = LinesOf("dat/17");
    std::map<std::string, int> two;
    std::map<std::string, int> six;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto head = StrTool::AnsiLowerCase(lines[i].substr(0, lines[i].find('|')));
        ++two[head.substr(0, 2)];
        if (head.size() >= 6) {
            ++six[head.substr(0, 6)];
        }
    }
    const auto broadest = std::max_element(two.begin(), two.end(),
                                           [](auto& a, auto& b) { return a.second < b.second; });
    EXPECT_GE(broadest->second, 5000);
    const auto rare = std::count_if(six.begin(), six.end(), [](auto& p) { return p.second <= 3; });
    EXPECT_GT(rare, 100);
}

} // namespace
