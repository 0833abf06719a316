// SPDX-License-Identifier: GPL-3.0-or-later
// The full-text search of the senses: every word in any of its forms, best first, each hit with
// the sense that matched as the window shows it.
#include "StrTool/FullText.h"

#include "DatFixture.h"
#include "Generator.h"
#include "StrTool/Dictionary.h"
#include "StrTool/IrregularForms.h"
#include "StrTool/Text.h"
#include "StrTool/WordForms.h"
#include "TempDirTest.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

namespace fs = std::filesystem;
using StrTool::FromUtf8;
using StrTool::ToUtf8;

// Word forms of a few words, as a table.
class FewForms final : public StrTool::WordForms
{
public:
    std::vector<std::string> Stems(std::string_view word) override
    {
        const std::string w = ToUtf8(word);
        if (w == "домами" || w == "дома" || w == "дом") {
            return {FromUtf8("дом")};
        }
        if (w == "деревья") {
            return {FromUtf8("дерево")};
        }
        return {};
    }
    std::vector<std::string> Forms(std::string_view lemma) override
    {
        const std::string w = ToUtf8(lemma);
        std::vector<std::string> forms;
        if (w == "дом") {
            forms = {"дом", "дома", "домами", "дому", "кое-дом"};
        } else if (w == "дерево") {
            forms = {"дерево", "деревья", "деревьев"};
        }
        for (std::string& form : forms) {
            form = FromUtf8(form);
        }
        return forms;
    }
};

const DatFiles kData = {
    {"5",
     {"Слова на Д.", "дверь|1|2|2|&Проём в стене дома.&Створка.",
      "дача|1|2|2|&Загородный ДОМ с садом.", "дерево|1|3|2|&Растение со стволом.",
      "дом|1|1|2|@здание", "домовой|1|1|1|&Дух, живущий в доме.&Хозяин, что бережёт домами."}},
    {"12",
     {"Слова на К.", "крыша|1|2|2|&Верх дома.&Кров.",
      "кора|1|2|2|&Покров дерева; у "
      "деревьев бывает толстая."}},
    {"19",
     {"Слова на С.", "сад|1|1|2|&Деревья вокруг дома.", "сени|1|5|2|&Ёлка у двери; северо-запад."}},
    {"105", {"Словосочетания на Д.", "дом  отдыха|Пансионат у дома.&Деревья  у санатория."}},
    // The index has no senses: a word in it is never found.
    {"33", {"Указатель.", "дом#дом-и-сад"}},
};

class FullTextTest : public TempDirTest
{
protected:
    FullTextTest() : TempDirTest("taliver-fulltext") {}
    void SetUp() override
    {
        TempDirTest::SetUp();
        WriteDat(dir_ / "dat", kData);
        dictionary_ = std::make_unique<StrTool::Dictionary>((dir_ / "dat").string());
    }
    StrTool::TextSearch Search(const char* query, StrTool::WordForms* forms, std::size_t limit = 20)
    {
        return StrTool::SearchSenses(FromUtf8(query), *dictionary_, forms, limit);
    }
    // Each hit as "headword N: sense".
    static std::vector<std::string> Hits(const StrTool::TextSearch& search)
    {
        std::vector<std::string> hits;
        for (const StrTool::SenseHit& hit : search.hits) {
            hits.push_back(ToUtf8(hit.headword) + " " + std::to_string(hit.sense) + ": " +
                           ToUtf8(hit.text));
        }
        return hits;
    }
    std::unique_ptr<StrTool::Dictionary> dictionary_;
};

TEST_F(FullTextTest, AWordIsFoundInEachOfItsFormsShortestSenseFirst)
{
    FewForms forms;
    const StrTool::TextSearch search = Search("Домами", &forms);

    // The form as given first, then the other forms by the length of their sense; case and the
    // order of files aside.
    EXPECT_EQ(Hits(search), (std::vector<std::string>{
                                "домовой 2: Хозяин, что бережёт домами.", "крыша 1: Верх дома.",
                                "дом отдыха 1: Пансионат у дома.", "дверь 1: Проём в стене дома.",
                                "сад 1: Деревья вокруг дома.", "дача 1: Загородный ДОМ с садом."}));
    EXPECT_EQ(search.total, 6u);
    EXPECT_EQ(search.words, std::vector<std::string>{FromUtf8("домами")});
}

TEST_F(FullTextTest, WithoutFormsOnlyTheWordItselfCounts)
{
    EXPECT_EQ(
        Hits(Search("дома", nullptr)),
        (std::vector<std::string>{"крыша 1: Верх дома.", "дом отдыха 1: Пансионат у дома.",
                                  "дверь 1: Проём в стене дома.", "сад 1: Деревья вокруг дома."}));
}

TEST_F(FullTextTest, EveryWordMustBeThereAndOneSenseHoldingAllComesFirst)
{
    FewForms forms;
    const StrTool::TextSearch search = Search("дом, деревья!", &forms);

    // сад has both in one sense; the phrase has them in two senses and shows the one with the
    // word as given (its text normalised as the window shows it); кора has a form of деревья
    // alone and is left out.
    ASSERT_EQ(search.hits.size(), 2u);
    EXPECT_EQ(ToUtf8(search.hits[0].headword), "сад");
    EXPECT_TRUE(search.hits[0].inOneSense);
    EXPECT_EQ(ToUtf8(search.hits[1].headword), "дом отдыха");
    EXPECT_TRUE(search.hits[1].phrase);
    EXPECT_FALSE(search.hits[1].inOneSense);
    EXPECT_EQ(search.hits[1].sense, 2u);
    EXPECT_EQ(ToUtf8(search.hits[1].text), "Деревья у санатория.");
}

TEST_F(FullTextTest, YoAndCaseAreIgnoredAndReferencesAndTheIndexHoldNoSenses)
{
    EXPECT_EQ(Hits(Search("елка", nullptr)),
              std::vector<std::string>{"сени 1: Ёлка у двери; северо-запад."});
    EXPECT_EQ(Search("ЗАПАД", nullptr).hits.size(), 1u) << "a hyphen parts words";
    EXPECT_TRUE(Search("здание", nullptr).hits.empty()) << "a reference's target is no sense";
    EXPECT_TRUE(Search("!!!", nullptr).hits.empty());
    EXPECT_TRUE(Search("", nullptr).words.empty());
}

TEST_F(FullTextTest, TheLimitCutsTheHitsNotTheCount)
{
    FewForms forms;
    const StrTool::TextSearch search = Search("дом", &forms, 2);
    EXPECT_EQ(search.hits.size(), 2u);
    EXPECT_EQ(search.total, 6u);
    EXPECT_EQ(Hits(search)[0], "дача 1: Загородный ДОМ с садом.") << "the word as given first";
}

TEST_F(FullTextTest, AWordWithYoFindsTheFormsOfItsDictionaryFormWrittenEitherWay)
{
    // A form known only with ё is asked for as typed and with ё for е: «ёлки» and «елки» both
    // lead to «ёлка», whose form «ёлка» the sense holds.
    class YoForms final : public StrTool::WordForms
    {
    public:
        std::vector<std::string> Stems(std::string_view word) override
        {
            return ToUtf8(word) == "ёлки" ? std::vector<std::string>{FromUtf8("ёлка")}
                                          : std::vector<std::string>{};
        }
        std::vector<std::string> Forms(std::string_view lemma) override
        {
            return ToUtf8(lemma) == "ёлка" ? std::vector<std::string>{FromUtf8("ёлка")}
                                           : std::vector<std::string>{};
        }
    };
    YoForms forms;
    for (const char* query : {"ёлки", "елки", "ЕЛКИ"}) {
        EXPECT_EQ(Hits(Search(query, &forms)),
                  std::vector<std::string>{"сени 1: Ёлка у двери; северо-запад."})
            << query;
    }
}

TEST_F(FullTextTest, AFileThatCannotBeReadFailsTheSearch)
{
    fs::remove(dir_ / "dat" / "19");
    EXPECT_THROW(Search("дом", nullptr), StrTool::FileError);
}

// The index gives what the plain scan of every file gives: the same hits in the same order,
// the same counts.
void ExpectAsTheScan(StrTool::Dictionary& dictionary, const std::vector<std::string>& queries,
                     StrTool::WordForms* forms)
{
    for (const std::string& query : queries) {
        for (const std::size_t limit : {std::size_t{0}, std::size_t{3}, std::size_t{1000}}) {
            const StrTool::TextSearch index =
                StrTool::SearchSenses(query, dictionary, forms, limit);
            const StrTool::TextSearch scan =
                StrTool::Scan::SearchSenses(query, dictionary, forms, limit);
            ASSERT_EQ(index.words, scan.words) << ToUtf8(query);
            ASSERT_EQ(index.total, scan.total) << ToUtf8(query);
            ASSERT_EQ(index.hits.size(), scan.hits.size()) << ToUtf8(query);
            for (std::size_t i = 0; i < index.hits.size(); ++i) {
                const StrTool::SenseHit& a = index.hits[i];
                const StrTool::SenseHit& b = scan.hits[i];
                EXPECT_EQ(std::tie(a.headword, a.phrase, a.label, a.sense, a.text, a.inOneSense),
                          std::tie(b.headword, b.phrase, b.label, b.sense, b.text, b.inOneSense))
                    << ToUtf8(query) << " hit " << i;
            }
        }
    }
}

// Queries from the senses of dat: single words, pairs and triples of the words of one sense
// and of two senses far apart, a word with ё, a word in capitals and one no sense holds.
std::vector<std::string> QueriesFrom(const fs::path& dat, std::size_t count)
{
    std::vector<std::string> words;
    for (const auto& entry : fs::directory_iterator(dat)) {
        const StrTool::Lines lines = StrTool::LoadLines(entry.path().string());
        for (std::size_t i = 1; i < lines.size(); i += 7) {
            const std::size_t start = lines[i].find_first_of("&|");
            for (const std::string& word : StrTool::SearchWords(
                     lines[i].substr(start == std::string::npos ? lines[i].size() : start))) {
                words.push_back(word);
            }
        }
    }
    std::sort(words.begin(), words.end());
    std::mt19937 random(7);
    std::vector<std::string> queries = {FromUtf8("ЁЛКА"), FromUtf8("шмыргазявка"),
                                        FromUtf8("и в на"), FromUtf8("который")};
    for (std::size_t q = 0; q < count && !words.empty(); ++q) {
        std::string query = words[random() % words.size()];
        for (std::size_t more = q % 3; more > 0; --more) {
            query += ' ' + words[random() % words.size()];
        }
        queries.push_back(query);
    }
    return queries;
}

// Forms of a few words of the made-up dictionary's senses, the way a dictionary of forms gives
// them: «человек» with «человека» and a made-up form, and one that no sense holds.
class MadeUpForms final : public StrTool::WordForms
{
public:
    std::vector<std::string> Stems(std::string_view word) override
    {
        const std::string w = ToUtf8(word);
        if (w == "человека" || w == "предметы") {
            return {FromUtf8(w == "человека" ? "человек" : "предмет")};
        }
        return {};
    }
    std::vector<std::string> Forms(std::string_view lemma) override
    {
        const std::string w = ToUtf8(lemma);
        std::vector<std::string> forms;
        if (w == "человек") {
            forms = {"человек", "человека", "человеком"};
        } else if (w == "предмет") {
            forms = {"предмет", "предметы", "предмета-предмета", "действие"};
        }
        for (std::string& form : forms) {
            form = FromUtf8(form);
        }
        return forms;
    }
};

TEST_F(FullTextTest, TheIndexAnswersAsTheScanOnAMadeUpDictionary)
{
    const fs::path made = dir_ / "made";
    TaliverGen::WriteDictionary(made, TaliverGen::Generate(3, TaliverGen::ScaledSizes(600)));
    StrTool::Dictionary dictionary((made / "dat").string());
    std::vector<std::string> queries = QueriesFrom(made / "dat", 60);
    queries.push_back(FromUtf8("человека предметы"));
    ExpectAsTheScan(dictionary, queries, nullptr);
    MadeUpForms forms;
    ExpectAsTheScan(dictionary, queries, &forms);
    StrTool::IrregularForms table(std::make_unique<MadeUpForms>());
    ExpectAsTheScan(dictionary, queries, &table);
}

#ifdef TALIVER_DEMO_DATA
TEST(FullTextDemo, TheIndexAnswersAsTheScanOnTheDemoDictionary)
{
    StrTool::Dictionary dictionary(TALIVER_DEMO_DATA);
    std::vector<std::string> queries = QueriesFrom(TALIVER_DEMO_DATA, 80);
    for (const char* query : {"ёж", "людей", "лучше", "дерево кора", "шёл по улице"}) {
        queries.push_back(FromUtf8(query));
    }
    StrTool::IrregularForms table;
    ExpectAsTheScan(dictionary, queries, nullptr);
    ExpectAsTheScan(dictionary, queries, &table);
}
#endif

} // namespace
