// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the word list's Russian order: every byte and pair of bytes, tricky words, the demo
// dictionary's heads, and ranks.
#include "collation/RussianOrder.h"

#include "StrTool/FileLines.h"
#include "StrTool/Text.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

namespace {

QString Screen(const std::string& cp1251)
{
    const std::string utf8 = StrTool::ToUtf8(cp1251);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Ranks the texts with the module and checks them against QCollator as the window set it up: the
// texts sorted by rank are in QCollator's order, and two neighbours have one rank exactly when
// QCollator holds them equal.
void ExpectSameOrder(const std::vector<std::string>& texts)
{
    const RussianOrder order;
    std::vector<std::string_view> views(texts.begin(), texts.end());
    const std::vector<std::uint32_t> ranks = order.Ranks(views);
    ASSERT_EQ(ranks.size(), texts.size());

    QCollator collator{QLocale(QLocale::Russian, QLocale::Russia)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Holds positions in texts, so that ranks and texts can both be looked up after sorting. Texts
    // of one rank may come out in either order, which does no harm because QCollator must hold
    // them equal.
    std::vector<std::size_t> sorted(texts.size());
    std::iota(sorted.begin(), sorted.end(), std::size_t{0});
    std::sort(sorted.begin(), sorted.end(),
              [&](std::size_t a, std::size_t b) { return ranks[a] < ranks[b]; });
    std::uint32_t expectedRank = 0;
    // Neighbours are enough as long as QCollator's order is transitive, which keeps a list of
    // 65280 texts to 65279 comparisons.
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        const std::string& a = texts[sorted[i - 1]];
        const std::string& b = texts[sorted[i]];
        const int qt = collator.compare(Screen(a), Screen(b));
        const bool equal = ranks[sorted[i - 1]] == ranks[sorted[i]];
        // Goes up by one at each change of rank. Sorted ranks 0, 0, 1 pass; 0, 2 fail because 1 is
        // expected, and a list starting at 1 fails at its second text.
        expectedRank += equal ? 0 : 1;
        ASSERT_EQ(ranks[sorted[i]], expectedRank) << "ranks are dense from 0";
        if (equal) {
            ASSERT_EQ(qt, 0) << "«" << StrTool::ToUtf8(a) << "» and «" << StrTool::ToUtf8(b)
                             << "» share a rank but QCollator tells them apart";
        } else {
            ASSERT_LT(qt, 0) << "«" << StrTool::ToUtf8(a) << "» ranks before «"
                             << StrTool::ToUtf8(b) << "» but QCollator does not sort it so";
        }
    }
}

} // namespace

TEST(RussianOrder, EverySingleByteAndEveryPairOfBytesSortAsTheWindowSorts)
{
    std::vector<std::string> texts;
    // Starts at 1, so no text holds a NUL. There are 255 single bytes and 255 * 255 pairs, 65280
    // texts in all.
    for (int a = 1; a < 256; ++a) {
        texts.emplace_back(1, static_cast<char>(a));
        for (int b = 1; b < 256; ++b) {
            texts.push_back(std::string{static_cast<char>(a), static_cast<char>(b)});
        }
    }
    ExpectSameOrder(texts);
}

TEST(RussianOrder, TrickyWordsSortAsTheWindowSorts)
{
    // ё and е, capitals, hyphens and spaces, Latin beside Cyrillic, digits, the quotes and dashes
    // of the code page, and texts that differ only after a long common start.
    const char* const words[] = {
        "ёлка",
        "елка",
        "Ёлка",
        "Елка",
        "ель",
        "еж",
        "ёж",
        "ежевика",
        "как-то",
        "както",
        "как то",
        "как  то",
        "как",
        "Как",
        "кот",
        "кот ",
        " кот",
        "кот-",
        "-кот",
        "котик",
        "cat",
        "Cat",
        "кот1",
        "кот2",
        "кот10",
        "10",
        "9",
        "№ 5",
        "«кот»",
        "—кот",
        "кот…",
        "кот...",
        "электрический автомат",
        "электрический автомобиль",
        "Электрический",
        "Ђ",
        "ђ",
        "Ў",
        "ў",
        "Ї",
        "ї",
        "Є",
        "є",
        "І",
        "і",
        "Ґ",
        "ґ",
        "",
    };
    std::vector<std::string> texts;
    for (const char* word : words) {
        texts.push_back(StrTool::FromUtf8(word));
    }
    ExpectSameOrder(texts);
}

TEST(RussianOrder, TheDemoDictionarysHeadsSortAsTheWindowSorts)
{
    std::vector<std::string> heads;
    for (const auto& entry : std::filesystem::directory_iterator(TALIVER_DATA_DIR)) {
        for (const std::string& line : StrTool::LoadLines(entry.path().string())) {
            // A line without | or # is taken whole, as find_first_of then gives npos. Repeated
            // heads stay in and must share a rank.
            heads.push_back(line.substr(0, line.find_first_of("|#")));
        }
    }
    // Without this, a directory with little in it would let the test pass having compared next to
    // nothing.
    ASSERT_GT(heads.size(), 1000u);
    ExpectSameOrder(heads);
}

TEST(RussianOrder, RanksOfNothingAreNothingAndEqualTextsShareARank)
{
    const RussianOrder order;
    EXPECT_TRUE(order.Ranks({}).empty());
    const std::string a = StrTool::FromUtf8("Дом");
    const std::string b = StrTool::FromUtf8("дом");
    const std::string c = StrTool::FromUtf8("дым");
    const std::vector<std::string_view> texts{c, a, b};
    EXPECT_EQ(order.Ranks(texts), (std::vector<std::uint32_t>{1, 0, 0}));
    // Runs of one text, side by side and apart, rank as the text does alone.
    const std::vector<std::string_view> runs{b, b, c, c, c, a, b, c, b};
    EXPECT_EQ(order.Ranks(runs), (std::vector<std::uint32_t>{0, 0, 1, 1, 1, 0, 0, 1, 0}));
    EXPECT_FALSE(order.Fingerprint().empty());
}

TEST(RussianOrder, TextsThatDifferOnlyInCaseRankAlike)
{
    // A word list shows heads lowercased and ranks them as stored: every byte and its lowercase,
    // alone and inside a word, share a rank.
    const RussianOrder order;
    for (int b = 1; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const char lower = StrTool::LowerChar(c);
        if (lower == c) {
            continue;
        }
        // The bytes EA EE are ко, so the capital К is ranked once alone against к and once as
        // коКко against кокко.
        for (const std::string& around : {std::string(), std::string("\xEA\xEE")}) {
            std::string stored = around;
            stored.append(1, c).append(around);
            std::string lowered = around;
            lowered.append(1, lower).append(around);
            const std::vector<std::string_view> texts{stored, lowered};
            const std::vector<std::uint32_t> ranks = order.Ranks(texts);
            EXPECT_EQ(ranks[0], ranks[1]) << "byte " << b;
        }
    }
}
