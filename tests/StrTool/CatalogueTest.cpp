// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the catalogue: every byte's word and phrase file, and the names it builds.
#include "StrTool/Catalogue.h"
#include "Cp.h"

#include <gtest/gtest.h>

#include <map>

using namespace StrTool;

namespace {

// The file number of every small letter that has data files.
std::map<unsigned char, int> ExpectedNumbers()
{
    // Two pairs share or skip a number: е and ё both give 6, and no letter gives 7. The letters ъ
    // and ь have no row, so the test below expects 0 and "error" for them, as for capitals, digits
    // and Latin letters.
    const std::pair<const char*, int> letters[] = {
        {"а", 1},  {"б", 2},  {"в", 3},  {"г", 4},  {"д", 5},  {"е", 6},  {"ё", 6},  {"ж", 8},
        {"з", 9},  {"и", 10}, {"й", 11}, {"к", 12}, {"л", 13}, {"м", 14}, {"н", 15}, {"о", 16},
        {"п", 17}, {"р", 18}, {"с", 19}, {"т", 20}, {"у", 21}, {"ф", 22}, {"х", 23}, {"ц", 24},
        {"ч", 25}, {"ш", 26}, {"щ", 27}, {"ы", 28}, {"э", 29}, {"ю", 30}, {"я", 31},
    };
    std::map<unsigned char, int> numbers;
    for (auto [letter, number] : letters) {
        // The key is the letter's single Windows-1251 byte; at(0) throws if the conversion gave
        // nothing.
        numbers[static_cast<unsigned char>(Cp(letter).at(0))] = number;
    }
    return numbers;
}

} // namespace

TEST(Catalogue, EveryByteNamesItsFileOrError)
{
    const auto numbers = ExpectedNumbers();
    // Two letters converted to the same byte would overwrite each other and leave fewer than 31
    // keys, so a broken conversion stops the test here.
    ASSERT_EQ(numbers.size(), 31u);
    const std::string base = "/opt/taliver/";
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // never end.
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const char letter = static_cast<char>(b);
        const auto it = numbers.find(static_cast<unsigned char>(b));
        EXPECT_EQ(FileNumber(letter), it == numbers.end() ? 0 : it->second);
        if (it == numbers.end()) {
            EXPECT_EQ(WordFileName(letter, base), "error");
            EXPECT_EQ(PhraseFileName(letter, base), "error");
        } else {
            EXPECT_EQ(WordFileName(letter, base), base + "dat/" + std::to_string(it->second));
            // A phrase file's number is the word file's plus 100, so д gives dat/5 and dat/105.
            EXPECT_EQ(PhraseFileName(letter, base),
                      base + "dat/" + std::to_string(it->second + 100));
        }
    }
}

TEST(Catalogue, ErrorIsNeverPrefixedAndBaseIsJoinedDirectly)
{
    EXPECT_EQ(WordFileName(Cp("ъ")[0], "/base/"), "error");
    // A capital has no file of its own, so a caller must lowercase the letter first.
    EXPECT_EQ(PhraseFileName(Cp("Ж")[0], "/base/"), "error");
    EXPECT_EQ(WordFileName(Cp("а")[0], "/base/"), "/base/dat/1");
    // No separator is added between base and "dat/": a base must bring its own trailing slash, and
    // an empty one gives a relative path.
    EXPECT_EQ(WordFileName(Cp("а")[0], ""), "dat/1");
    EXPECT_EQ(ArticleIndexFileName("/base/"), "/base/dat/33");
}
