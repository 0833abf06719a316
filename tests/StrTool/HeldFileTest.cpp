// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the held file: its answers against the plain scan of its lines for every byte, its heads
// sorted by lowercased head, its ranks and the broad lists taken from them.
#include "StrTool/HeldFile.h"
#include "Cp.h"
#include "FileSystemUser.h"
#include "HeldAnswers.h"
#include "Rows.h"
#include "StrTool/FileCache.h"
#include "StrTool/Scan.h"
#include "StrTool/Search.h"
#include "StrTool/Text.h"
#include "TempDirTest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <numeric>
#include <random>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace StrTool;
using namespace HeldAnswers;
namespace fs = std::filesystem;

struct HeldCase
{
    const char* name;
    std::vector<const char*> lines; // UTF-8, written into the file as Windows-1251
    std::vector<const char*> queries;
};

class HeldFileAnswers : public testing::TestWithParam<HeldCase>
{
};

TEST_P(HeldFileAnswers, EqualTheScanOfTheLines)
{
    const HeldFile held{FileLines(CpLines(GetParam().lines))};
    bool hit = false;
    for (const char* query : GetParam().queries) {
        hit = ExpectSameAnswersInBothCases(Cp(query), held) || hit;
    }
    EXPECT_TRUE(hit) << "no query of the row finds anything";
}

TEST_P(HeldFileAnswers, EqualTheScanOfTheLinesOfAFileRead)
{
    // The same lines in a file, read through the cache: the lines the searches show are read
    // from the file at the places of its index.
    const TempDir dir("strtool-held-read");
    const fs::path path = dir.PathOf("12");
    std::string bytes;
    for (const char* line : GetParam().lines) {
        bytes += Cp(line) + "\r\n";
    }
    WriteFileBytes(path, bytes);
    FileCache cache(3, {}, std::nullopt);
    const std::shared_ptr<const HeldFile> held = cache.Load(path.string());
    ASSERT_EQ(held->AllLines(), CpLines(GetParam().lines));
    for (const char* query : GetParam().queries) {
        ExpectSameAnswersInBothCases(Cp(query), *held);
    }
}

INSTANTIATE_TEST_SUITE_P(
    HeldFile, HeldFileAnswers,
    testing::Values(
        HeldCase{"mixed_case_and_yo",
                 {"КОТ|line zero", "КОТ|1|1|1|&кошка", "Кот|2|", "кот|1|", "кОт", "котёл|1|",
                  "КОТЁЛ|1|", "Ёж|1|", "ёжик|1|", "ЕЖ|1|", "Ђђ|1|", "ЉЊ|1|"},
                 {"кот", "КОТ", "ко", "к", "котёл", "котел", "ё", "ёж", "еж", "ёжик", "ђђ", "љњ"}},
        // The first eight bytes of a head are compared packed, the rest byte by byte.
        HeldCase{"heads_around_eight_bytes",
                 {"абвгдежз|line zero", "абвгдеж|1|", "абвгдежз|1|", "абвгдежзи|1|", "абвгдежзя|1|",
                  "АБВГДЕЖЗИ|2|", "абвгдежзийклмноп|1|", "абвгдежзийклмнопр", "абвгдежзи",
                  "бвгдежзи|1|"},
                 {"абвгдеж", "абвгдежз", "абвгдежзи", "абвгдежзю", "абвгдежзий", "абвгдежзийклмноп",
                  "абвгдежзийклмнопр", "абвгдежзийклмнопрс", "абвгд", "абвгде", "абвгдежи",
                  "бвгдежзи", "абвгдежз1", "абвгдежзи2"}},
        HeldCase{"lines_without_separators_and_empty_lines",
                 {"", "без черты", "|начало с черты", "||", "", "   ", "|", "#", "ключ#страница",
                  "без решётки", "  |после пробелов"},
                 {"", "без", "без черты", " ", "   ", "|", "||", "#", "ключ", "ключ#страница",
                  "начало", "|начало"}},
        HeldCase{"spaces_around_heads",
                 {"  кот|line zero", "  кот|1|", "кот  |1|", "кот   пёс|1|", "кот пёс |x",
                  " кот пёс", "кот пёс", "кот\tпёс|1|", "кот пёс  |y", "пёс кот  ", "собака   ",
                  "   кот   пёс   |z"},
                 {"кот", " кот", "кот ", "  кот", "кот пёс", "кот  пёс", "кот пёс ", "  ",
                  "кот\tпёс", "кот п", "пёс кот", "собака"}},
        // A headword query gathers the codes after the head: "ключ1" is carried by
        // "ключ|1|..." at its second bar.
        HeldCase{"queries_with_bars_and_digits",
                 {"ключ|line zero", "ключ|1|2|&замок", "ключ|1|", "ключ1|", "ключ|11|",
                  "Ключ|1|@замок", "к|люч|", "ключ", "1|ключ|"},
                 {"ключ1", "ключ11", "ключ12", "ключ|1", "ключ|", "ключ|1|", "ключ", "к|", "к|л",
                  "1", "1ключ", "ключ1|2", "клю"}},
        HeldCase{"article_index",
                 {"кот#line zero", "Кот#  Kot-Page ", "кот#второй", "ПЁС# Pyos ", "ёж", "ёж#ezh",
                  "#пустой ключ", "дом|1|#dom", "а б#x#y", "длинныйключ#dl"},
                 {"кот", "КОТ", "пёс", "ПЕС", "ёж", "", "дом", "дом|1|", "дом|1", "а б",
                  "длинныйключ", "длинныйклю"}}),
    RowName());

TEST(HeldFile, EveryByteAgreesAtEveryHeadLength)
{
    // Heads of one, eight and nine copies of each byte (every byte but NUL, CR and LF
    // included), behind "|" and behind "#".
    Lines lines{"line zero"};
    for (int b = 1; b < 256; ++b) {
        const char c = static_cast<char>(b);
        lines.push_back(std::string(1, c) + "|1|");
        lines.push_back(std::string(8, c) + "|1|2|");
        lines.push_back(std::string(9, c) + "#page");
    }
    const HeldFile held{FileLines(lines)};
    for (int b = 1; b < 256; ++b) {
        const char c = static_cast<char>(b);
        for (const std::string& query :
             {std::string(1, c), std::string(8, c), std::string(8, c) + "12", std::string(9, c)}) {
            ExpectSameAnswersInBothCases(query, held);
        }
    }
}

// A file for the sort of heads: its lines, and how often a head begins with a long start.
struct SortedCase
{
    const char* name;
    int lines;
    int longEvery;
};

class HeadsSorted : public testing::TestWithParam<SortedCase>
{
};

TEST_P(HeadsSorted, ByLowercasedHeadThenLine)
{
    // Given heads of up to nine letters of few in both cases (many ties, many common starts,
    // some that differ only past their fifth byte), heads that agree in a long start, heads
    // that are starts of others, empty lines and lines without a separator, in a fixed random
    // order
    std::mt19937 random(7);
    const std::string letters = Cp("аАбБвВ") + "aB-";
    const std::string longStart(300, 'x');
    Lines lines;
    for (int i = 0; i < GetParam().lines; ++i) {
        std::string head = i % GetParam().longEvery == 0 ? longStart : "";
        for (int n = static_cast<int>(random() % 10); n > 0; --n) {
            head += letters[random() % letters.size()];
        }
        lines.push_back(i % 50 == 0 ? "" : i % 7 == 0 ? head : head + "|" + std::to_string(i));
    }
    const HeldFile held{FileLines(lines)};

    // the sorted lines are every non-empty line, by lowercased head and then by line.
    std::vector<std::uint32_t> expected;
    for (std::uint32_t line = 0; line < lines.size(); ++line) {
        if (!lines[line].empty()) {
            expected.push_back(line);
        }
    }
    const auto lowered = [&](std::uint32_t line) { return AnsiLowerCase(held.Head(line)); };
    std::stable_sort(expected.begin(), expected.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return lowered(a) < lowered(b); });
    const std::span<const std::uint32_t> sorted = held.HeadsStartingWith({});
    EXPECT_TRUE(std::equal(sorted.begin(), sorted.end(), expected.begin(), expected.end()));
}

// Lines long enough on the whole are sorted with a second buffer; many short ones in place.
INSTANTIATE_TEST_SUITE_P(HeldFile, HeadsSorted,
                         testing::Values(SortedCase{"long_lines_sorted_fast", 6000, 9},
                                         SortedCase{"short_lines_sorted_in_place", 70000, 997}),
                         RowName());

// The texts that order ranks, and how many times each: an order that counts what it is asked.
TEST(HeldFile, AListIsInTheSameOrderBeforeAndAfterTheRanksAreMade)
{
    // Given heads that tie but for case, words cut at a space, phrases whose normal spacing
    // differs from the stored one, empty lines and lines without a separator
    const auto order = std::make_shared<CountingOrder>();
    const HeldFile held(FileLines(CpLines({"Кот|0", "кот в мешке|1", "КОТ|2", "", "  кот  |3",
                                           "кот|4", "кот  мешок|5", "котёл", "", "кот в|6",
                                           "Кот в мешке|7", "кот в  мешке |8", "ко т|9"})),
                        '|', order);
    std::vector<std::uint32_t> all(held.LineCount());
    std::iota(all.begin(), all.end(), 0u);
    const std::vector<std::vector<std::uint32_t>> lists = {
        all, {12, 3, 0, 7}, {10, 1, 5, 2}, {}, {4}};
    const ItemText kinds[] = {ItemText::LowerHead, ItemText::StoredHead, ItemText::LowerWord,
                              ItemText::ListedPhrase, ItemText::PhraseWord};

    // the lists ordered by ranking their own texts
    std::vector<std::vector<std::uint32_t>> before;
    for (const ItemText kind : kinds) {
        for (std::vector<std::uint32_t> lines : lists) {
            held.ToListOrder(lines, kind);
            before.push_back(lines);
            // are sorted by their texts, equal ones by line
            Lines texts = Texts(held, {kind, lines});
            Lines sorted = texts;
            SortTexts(sorted, *LowercaseOrder());
            EXPECT_EQ(texts, sorted);
        }
    }
    // are the lists ordered by the ranks of the file.
    held.SetRanks(held.MakeRanks(*order));
    ASSERT_NE(held.CurrentRanks(), nullptr);
    const std::size_t rankedBefore = order->ranked;
    std::size_t i = 0;
    for (const ItemText kind : kinds) {
        for (std::vector<std::uint32_t> lines : lists) {
            held.ToListOrder(lines, kind);
            EXPECT_EQ(lines, before[i++]) << "kind " << static_cast<int>(kind);
        }
    }
    // Only the heads normalised for phrase suggestions are still ranked when listed (a list of
    // one line needs no ranking).
    EXPECT_EQ(order->ranked - rankedBefore, all.size() + 4 + 4);
}

TEST(HeldFile, RanksOfAnotherOrderAreNotTaken)
{
    const HeldFile held(FileLines(CpLines({"б|1", "а|2"})));
    held.SetRanks(held.MakeRanks(CountingOrder()));
    EXPECT_EQ(held.CurrentRanks(), nullptr);
}

// Ranks with the texts' places of made, as an index kept on disk gives them: the head order
// is made from the positions at its first use.
std::shared_ptr<HeldFile::Ranks> AsRead(const HeldFile::Ranks& made)
{
    auto read = std::make_shared<HeldFile::Ranks>();
    read->fingerprint = made.fingerprint;
    read->positions = made.positions;
    read->words = made.words;
    read->listed = made.listed;
    read->emptyAt = made.emptyAt;
    read->tied = made.tied;
    return read;
}

// Senses after the heads: none, or enough that the head order is made by the line at each place
// rather than by a bit for each.
struct BroadCase
{
    const char* name;
    const char* senses;
};

class BroadList : public testing::TestWithParam<BroadCase>
{
};

TEST_P(BroadList, TakenFromTheRanksHeadOrderIsTheSortedOne)
{
    // Given a file broad enough that a list of most of it is taken from the head order: heads
    // that tie but for case, phrases, lines without a separator, empty lines
    const std::string senses = GetParam().senses;
    Lines lines = {"#"};
    for (int i = 0; i < 9000; ++i) {
        std::string head = Cp(i % 7 == 0 ? "Ко" : "ко");
        head += static_cast<char>('\xE0' + (i * 37) % 32);
        head += static_cast<char>('\xE0' + (i * 11) % 32);
        if (i % 5 == 0) {
            head += " т";
        }
        if (i % 97 != 0 && i % 13 != 0) {
            head += "|" + std::to_string(i);
            head += senses;
        }
        lines.push_back(i % 97 == 0 ? "" : head);
    }
    for (int i = 0; i < 1000; ++i) {
        lines.push_back(Cp("ба") + std::to_string(i) + "|x");
    }
    const auto order = std::make_shared<CountingOrder>();
    const auto cases = [](const HeldFile& held) {
        std::vector<std::vector<std::uint32_t>> lists;
        for (const ItemText kind : {ItemText::LowerHead, ItemText::StoredHead, ItemText::LowerWord,
                                    ItemText::ListedPhrase}) {
            for (const std::string prefix : {"", "к", "ко", "б", "коя"}) {
                for (const std::size_t first : {0, 1, 5000}) {
                    lists.push_back(held.ListStartingWith(Cp(prefix), first, kind));
                }
            }
        }
        return lists;
    };
    const HeldFile sorted(FileLines(lines), '|', order);
    const auto expected = cases(sorted);
    ASSERT_GT(expected[3].size(), 8000u); // "к" from line 0: most of the file, not all
    const auto made = sorted.MakeRanks(*order);

    // the lists are the same with the ranks made, and with those ranks read from an index
    const HeldFile withMade(FileLines(lines), '|', order);
    withMade.SetRanks(made);
    EXPECT_EQ(cases(withMade), expected);
    const HeldFile withRead(FileLines(lines), '|', order);
    withRead.SetRanks(AsRead(*made));
    const std::span<const std::uint32_t> readOrder = withRead.HeadOrder();
    const std::span<const std::uint32_t> madeOrder = withMade.HeadOrder();
    // (the head order is every line with bytes in the order of its head)
    std::vector<std::uint32_t> heads = expected[0];
    std::erase_if(heads, [&](std::uint32_t line) { return lines[line].empty(); });
    EXPECT_EQ(std::vector<std::uint32_t>(madeOrder.begin(), madeOrder.end()), heads);
    EXPECT_TRUE(std::equal(readOrder.begin(), readOrder.end(), madeOrder.begin(), madeOrder.end()));
    EXPECT_EQ(cases(withRead), expected);

    // and positions that are not all different give no head order: lists are then sorted.
    const auto damaged = AsRead(*made);
    damaged->positions[2] = damaged->positions[1];
    const HeldFile withDamaged(FileLines(lines), '|', order);
    withDamaged.SetRanks(damaged);
    EXPECT_TRUE(withDamaged.HeadOrder().empty());
}

INSTANTIATE_TEST_SUITE_P(HeldFile, BroadList,
                         testing::Values(BroadCase{"short_lines_order_by_bits", ""},
                                         BroadCase{"long_lines_order_by_places",
                                                   "&a sense long enough for that"}),
                         RowName());

TEST(HeldFile, IndexesOfAnEmptyFileFindNothing)
{
    const HeldFile held{FileLines{}};
    EXPECT_FALSE(ExpectSameAnswers("", held));
    EXPECT_FALSE(ExpectSameAnswers("a", held));
}
