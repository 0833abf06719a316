// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the searches over a held file, each against the plain scan of the same lines.
#include "StrTool/Search.h"
#include "Cp.h"
#include "Rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace StrTool;

namespace {

// A held file of lines written in UTF-8, made once for each case; its lists are ordered by
// lowercased bytes.
HeldFile Held(std::initializer_list<const char*> utf8, char separator = '|')
{
    return HeldFile(FileLines(CpLines(utf8)), separator);
}

// The texts that rows show.
Lines Shown(const HeldFile& file, const ListRows& rows)
{
    // Rows are turned into texts through a file, so this must be the same file that the search ran
    // on.
    return Texts(file, rows);
}

// Texts given in file order, as a list ordered by lowercased bytes shows them.
Lines Listed(const std::vector<const char*>& utf8)
{
    Lines texts = CpLines(utf8);
    // Sorting here lets the expected texts be written in any order; only items equal but for case
    // depend on the order given, since the sort keeps it.
    SortTexts(texts, *LowercaseOrder());
    return texts;
}

// The texts in the reverse of their lowercased bytes.
class ReverseOrder : public TextOrder
{
public:
    std::string Fingerprint() const override { return "reverse"; }
    std::vector<std::uint32_t> Ranks(std::span<const std::string_view> texts) const override
    {
        std::vector<std::uint32_t> ranks = LowercaseOrder()->Ranks(texts);
        // An empty list has no greatest rank to read, hence the check. Subtracting from the
        // greatest rank reverses the order without going below zero and leaves equal ranks equal:
        // 0, 1, 1, 2 becomes 2, 1, 1, 0.
        const std::uint32_t top = ranks.empty() ? 0 : *std::max_element(ranks.begin(), ranks.end());
        for (std::uint32_t& rank : ranks) {
            rank = top - rank;
        }
        return ranks;
    }
};

} // namespace

TEST(LowercaseOrder, SortsByLowercasedBytesAndKeepsEqualItemsInOrder)
{
    // The three spellings of "ель" are equal once lowercased, so they must come out in the order
    // they went in. Latin letters sort first because their bytes are lower than the Cyrillic ones.
    Lines lines = CpLines({"Яма", "b", "ель", "Ель", "A", "ель"});
    SortTexts(lines, *LowercaseOrder());
    EXPECT_EQ(lines, CpLines({"A", "b", "ель", "Ель", "ель", "Яма"}));
}

class FindPhraseTest : public testing::Test
{
protected:
    // The lines differ from the queries in case, runs of spaces, a space before the bar, a
    // repeated key and a missing bar, so each test can rely on one of these differences.
    const HeldFile file = Held({
        "Белая  ворона|Тот, кто не похож на других",
        "",
        "    ",
        "железная дорога |с пробелом перед чертой",
        "Бить   БАКЛУШИ|бездельничать",
        "бить баклуши|второй раз",
        "без черты",
    });
};

TEST_F(FindPhraseTest, FindsTheFirstLineWithTheKey)
{
    const PhraseSearch found = FindPhrase(Cp("бить баклуши"), file);
    EXPECT_EQ(found.found, 1);
    // The line comes back with its run of spaces folded to one but its capitals kept, and the
    // later line with the same key is not added.
    EXPECT_EQ(found.strList, CpLines({"Бить БАКЛУШИ|бездельничать"}));
}

TEST_F(FindPhraseTest, LineZeroIsSearched)
{
    EXPECT_EQ(FindPhrase(Cp("белая ворона"), file).found, 1);
}

TEST_F(FindPhraseTest, LineWithoutBarIsItsOwnKey)
{
    const PhraseSearch found = FindPhrase(Cp("без черты"), file);
    EXPECT_EQ(found.found, 1);
    EXPECT_EQ(found.strList, CpLines({"без черты"}));
}

TEST_F(FindPhraseTest, Misses)
{
    // The whole key has to match: the words in another order, a key whose line has a space before
    // the bar, and a mere beginning of a key all fail.
    for (const char* key : {"ворона белая", "железная дорога", "бить"}) {
        SCOPED_TRACE(key);
        const PhraseSearch missed = FindPhrase(Cp(key), file);
        EXPECT_EQ(missed.found, 0);
        EXPECT_TRUE(missed.strList.empty());
    }
    EXPECT_EQ(FindPhrase(Cp("а б"), HeldFile{}).found, 0);
}

struct PrefixCase
{
    const char* name;
    const char* query;
    std::vector<const char*> words;
};

class SuggestByPrefixTest : public testing::TestWithParam<PrefixCase>
{
};

TEST_P(SuggestByPrefixTest, PrefixLengthFollowsQueryLength)
{
    // The first line is skipped, so "кот" is expected twice, from "кот|1|" and "Кот|1|", and not
    // three times. Heads are shown lowercased, and a line without a bar is a head as a whole.
    const HeldFile file = Held({"кот|line zero is never tested", "Кабан|1|", "кот|1|", "Кот|1|",
                                "котёл|1|", "котлета", "к", "ко", "лук|1|"});
    EXPECT_EQ(Shown(file, SuggestByPrefix(Cp(GetParam().query), file)), Listed(GetParam().words));
}

// Two letters are cut to one, three and five to two, six to three. So "которы" searches for "кот",
// which leaves out "ко" as too short, while "козёл" searches for "ко" and finds it.
INSTANTIATE_TEST_SUITE_P(
    Search, SuggestByPrefixTest,
    testing::Values(
        PrefixCase{
            "two_letters_use_one", "кы", {"кабан", "кот", "кот", "котёл", "котлета", "к", "ко"}},
        PrefixCase{"three_letters_use_two", "коз", {"кот", "кот", "котёл", "котлета", "ко"}},
        PrefixCase{"five_letters_use_two", "козёл", {"кот", "кот", "котёл", "котлета", "ко"}},
        PrefixCase{"six_letters_use_three", "которы", {"кот", "кот", "котёл", "котлета"}},
        PrefixCase{"nothing_begins_so", "щука", {}}),
    RowName());

TEST(SuggestByPrefix, NeedsTwoLines)
{
    // The only line is the first one, which is not tested, so even an exact match gives nothing.
    EXPECT_TRUE(SuggestByPrefix(Cp("кот"), Held({"кот|1|"})).lines.empty());
}

TEST(SuggestByFirstWord, MatchesFirstWordsInAnyCaseAndNormalisesHeads)
{
    // The first word counts only when a space follows it: "бить|..." and "битый час" are left out.
    // The first line is searched here, unlike in the prefix suggestions.
    const HeldFile file = Held({
        "Бить баклуши  |бездельничать",
        "бить   ключом|кипеть",
        "бить|одно слово перед чертой",
        "бить тревогу",
        "битый час|долго",
    });
    const FirstWordSuggestions s = SuggestByFirstWord(Cp("бить в набат"), file);
    EXPECT_EQ(s.found, 1);
    // Sorted: the run of spaces in "бить   ключом" sorts before the letter of "баклуши".
    EXPECT_EQ(s.strList,
              CpLines({"бить   ключом|кипеть", "Бить баклуши  |бездельничать", "бить тревогу"}));
    // The heads are listed in their own order.
    EXPECT_EQ(Shown(file, s.words), CpLines({"Бить баклуши", "бить ключом"}));
}

TEST(SuggestByFirstWord, UsesTheFileOrderAndKeepsEqualHeadsInTheOrderOfTheirLines)
{
    // With the file's own order reversed, "а в" comes before "а б"; a search that sorted by
    // lowercased bytes regardless would give the opposite.
    const HeldFile file(FileLines(CpLines({"а б|1", "а в|2"})), '|',
                        std::make_shared<ReverseOrder>());
    const FirstWordSuggestions s = SuggestByFirstWord(Cp("а г"), file);
    EXPECT_EQ(Shown(file, s.words), CpLines({"а в", "а б"}));
    // Heads equal but for case follow their lines, which rank by what follows them.
    const HeldFile same = Held({"а б|2", "А Б|1"});
    // Lowercased, the lines differ only after the bar, where 1 sorts before 2, so the second line
    // of the file comes first. The heads are equal and must follow that order, not the order of
    // the file.
    const FirstWordSuggestions t = SuggestByFirstWord(Cp("а г"), same);
    EXPECT_EQ(t.strList, CpLines({"А Б|1", "а б|2"}));
    EXPECT_EQ(Shown(same, t.words), CpLines({"А Б", "а б"}));
}

TEST(SuggestByFirstWord, FoundWithoutWordsWhenMatchesHaveNoBar)
{
    // A match without a bar still sets found but adds no head, so found does not promise that
    // words has rows.
    const FirstWordSuggestions s = SuggestByFirstWord(Cp("а г"), Held({"а б"}));
    EXPECT_EQ(s.found, 1);
    EXPECT_TRUE(s.words.lines.empty());
    EXPECT_EQ(SuggestByFirstWord(Cp("я г"), Held({"а б|x"})).found, 0);
    EXPECT_EQ(SuggestByFirstWord(Cp("я г"), HeldFile{}).found, 0);
}

TEST(ListAllPhrases, EveryLineWithABarFromLineZero)
{
    const HeldFile file = Held({"Белая  ворона |x", "", "без черты", "  бить   баклуши|y|z"});
    // The head ends at the first bar. Leading spaces go and inner runs become one, but a single
    // space before the bar stays, as in "Белая ворона ".
    EXPECT_EQ(Shown(file, ListAllPhrases(file)), Listed({"Белая ворона ", "бить баклуши"}));
}

TEST(AutoSearchMatches, SingleWordHeadsEndAtBarOrSpace)
{
    const HeldFile file = Held(
        {"кот|line zero", "Кот|1|", "кот в сапогах|3|", "котлета", "ко", "котёл|1|", "лук|1|"});
    // A single-word head stops at a space too, so "кот в сапогах" is shown as "кот" and makes the
    // second of the two. The head only has to begin with the query, hence "котлета"; "ко" is too
    // short.
    EXPECT_EQ(Shown(file, AutoSearchMatches(Cp("кот"), file, false)),
              Listed({"кот", "кот", "котлета", "котёл"}));
    EXPECT_TRUE(AutoSearchMatches(Cp("кот"), Held({"кот|1|"}), false).lines.empty());
}

TEST(AutoSearchMatches, PhraseHeadsKeepTheirSpaces)
{
    const HeldFile file =
        Held({"бить баклуши|line zero", "Бить Баклуши|1", "бить  ключом|2", "бить", "битьё|3"});
    // The space at the end of the query is part of what must match, which rules out "бить" and
    // "битьё". Heads are lowercased but their spaces are not folded, so "бить  ключом" keeps both.
    EXPECT_EQ(Shown(file, AutoSearchMatches(Cp("бить "), file, true)),
              Listed({"бить баклуши", "бить  ключом"}));
}

TEST(AllPhraseHeads, EveryLineFromTheSecondAsStored)
{
    const HeldFile file = Held({"Нулевая|x", "Белая ворона|x", "", "без черты", " бить |y"});
    // Nothing is filtered or changed after the first line: the empty line gives an empty head, a
    // line without a bar is shown whole, and the spaces around " бить " stay.
    EXPECT_EQ(Shown(file, AllPhraseHeads(file)),
              Listed({"Белая ворона", "", "без черты", " бить "}));
    EXPECT_TRUE(AllPhraseHeads(HeldFile{}).lines.empty());
}

class FindArticleLinkTest : public testing::Test
{
protected:
    const std::string base = "https://taliver.example/";
    // The file is split at '#' instead of the bar. Its first line is a decoy that must not be
    // read, and the repeated keys show that the first match decides.
    const HeldFile index = Held(
        {
            "первая#never-read",
            "Дом#  Dom-Page \t",
            "дом#second",
            "кот #cat",
            "без решётки",
            "без решётки#too-late",
            "а б#x#y",
        },
        '#');
};

TEST_F(FindArticleLinkTest, FirstLineWithTheKeyGivesCaptionAndTrimmedLowercasePage)
{
    const ArticleLink link = FindArticleLink(Cp("ДоМ"), index, base);
    EXPECT_TRUE(link.found);
    // The caption has the word in capitals, while the page loses its outer spaces and tab and is
    // lowercased before ".html" is added.
    EXPECT_EQ(link.caption, Cp("Статья: ДОМ"));
    EXPECT_EQ(link.url, base + "dom-page.html");
}

TEST_F(FindArticleLinkTest, FurtherHashesBelongToThePage)
{
    // Only the first '#' separates key from page, so "а б#x#y" gives the page "x#y".
    EXPECT_EQ(FindArticleLink(Cp("А б"), index, base).url, base + "x#y.html");
}

TEST_F(FindArticleLinkTest, NoLink)
{
    // "первая" stands only on the skipped first line, and the key "кот " keeps its space. "без
    // решётки" meets a line without '#' first, which ends the search before the later line that
    // has a page.
    for (const char* word : {"первая", "кот", "без решётки", "лук", ""}) {
        SCOPED_TRACE(word);
        const ArticleLink link = FindArticleLink(Cp(word), index, base);
        EXPECT_FALSE(link.found);
        EXPECT_TRUE(link.caption.empty());
        EXPECT_TRUE(link.url.empty());
    }
}

TEST_F(FindArticleLinkTest, LongAddressIsReturnedWhole)
{
    const std::string page(300, 'p');
    const ArticleLink link =
        FindArticleLink("w", HeldFile(FileLines(Lines{"", "w#" + page}), '#'), base);
    EXPECT_EQ(link.url, base + page + ".html");
    // This proves that the page is long enough for the test to mean something: the address exceeds
    // the limit and is still not cut.
    EXPECT_GT(link.url.size(), kMaxAddressLength);
}
