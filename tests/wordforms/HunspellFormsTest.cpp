// SPDX-License-Identifier: GPL-3.0-or-later
// Word forms from a Hunspell dictionary, crossing as Windows-1251.
#include "wordforms/HunspellForms.h"

#include "StrTool/Dictionary.h"
#include "StrTool/FullText.h"
#include "StrTool/IrregularForms.h"
#include "StrTool/Spelling.h"
#include "StrTool/Text.h"
#include "TempDirTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

using StrTool::FromUtf8;
using StrTool::ToUtf8;

// These two files come from the system's Russian Hunspell package. The shared instance below and
// the second one made for the index test both read them.
constexpr const char* kRussianAffixes = "/usr/share/hunspell/ru_RU.aff";
constexpr const char* kRussianWords = "/usr/share/hunspell/ru_RU.dic";

// Turns Windows-1251 words into UTF-8, so that they compare with the literals of this source, and
// sorts them by bytes, so that a whole-list comparison does not hang on the order Hunspell gives.
// Duplicates stay.
std::vector<std::string> Utf8(const std::vector<std::string>& texts)
{
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const std::string& text : texts) {
        out.push_back(ToUtf8(text));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A skip in SetUp keeps the test body from running, so on a machine without the dictionary Forms()
// is never reached.
class RussianForms : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(kRussianWords)) {
            GTEST_SKIP() << "hunspell-ru is not installed";
        }
    }
    static HunspellForms& Forms()
    {
        // Made at the first call and kept for the rest of the process, so the tests share one
        // instance instead of each making its own.
        static HunspellForms forms(kRussianAffixes, kRussianWords);
        return forms;
    }
};

TEST_F(RussianForms, AnInflectedWordHasItsDictionaryForm)
{
    struct Case
    {
        const char* word;
        const char* stem;
    };
    // "дом" is its own stem, and "берёзы" shows that ё survives the crossing to Windows-1251 and
    // back.
    const Case cases[] = {{"домами", "дом"},  {"бежал", "бежать"},  {"красивая", "красивый"},
                          {"кошек", "кошка"}, {"берёзы", "берёза"}, {"дом", "дом"}};
    for (const Case& c : cases) {
        const std::vector<std::string> stems = Utf8(Forms().Stems(FromUtf8(c.word)));
        // Looks for the stem among those returned, as a word may have further stems.
        EXPECT_NE(std::find(stems.begin(), stems.end(), c.stem), stems.end()) << c.word;
    }
    // An unknown word and an empty one both give an empty list, not an error.
    EXPECT_TRUE(Forms().Stems(FromUtf8("шмыргазявка")).empty());
    EXPECT_TRUE(Forms().Stems("").empty());
}

TEST_F(RussianForms, ADictionaryFormHasTheFormsItsRulesMake)
{
    const std::vector<std::string> forms = Utf8(Forms().Forms(FromUtf8("кошка")));
    for (const char* form : {"кошка", "кошки", "кошке", "кошку", "кошкой", "кошек", "кошками"}) {
        EXPECT_NE(std::find(forms.begin(), forms.end(), form), forms.end()) << form;
    }
    // Every form is one that Hunspell takes back to the lemma.
    for (const std::string& form : forms) {
        // The forms were turned into UTF-8 above, so each goes back to Windows-1251 before it is
        // looked up.
        const std::vector<std::string> stems = Utf8(Forms().Stems(FromUtf8(form)));
        EXPECT_NE(std::find(stems.begin(), stems.end(), "кошка"), stems.end()) << form;
    }
    EXPECT_TRUE(Forms().Forms(FromUtf8("шмыргазявка")).empty());
}

TEST_F(RussianForms, FormsAmongAreTheFormsThatPass)
{
    for (const char* lemma : {"кошка", "который", "бежать"}) {
        const std::vector<std::string> forms = Forms().Forms(FromUtf8(lemma));
        // An arbitrary test that splits the forms: Windows-1251 has one byte a letter, so "кошка"
        // (5) fails and "кошкой" (6) passes.
        const auto present = [](std::string_view form) { return form.size() % 2 == 0; };
        std::vector<std::string> passing;
        std::copy_if(forms.begin(), forms.end(), std::back_inserter(passing),
                     [&](const std::string& form) { return present(form); });
        // Both lists are compared unsorted, so FormsAmong must also keep the order and the repeats
        // of Forms.
        EXPECT_EQ(Forms().FormsAmong(FromUtf8(lemma), present), passing) << lemma;
    }
}

// The table of irregular forms holds what Hunspell cannot give: every form one that Hunspell
// does not lead back to its dictionary form, but those kept for the commonest words, which it
// does; and every form a word Hunspell knows, so that a misspelt one shows.
TEST_F(RussianForms, TheIrregularFormsAreThoseHunspellDoesNotLeadBack)
{
    for (const StrTool::IrregularRow& row : StrTool::IrregularTable()) {
        // ё is folded here and in each stem below, so that a spelling with е on one side still
        // counts as the same lemma.
        const std::string lemma = StrTool::FoldYo(row.lemma);
        for (const StrTool::IrregularForm& form : row.forms) {
            const std::vector<std::string> stems = Forms().Stems(form.form);
            // A misspelt form has no stems, so back would be false and agree with a form not
            // marked kept; only this check shows it.
            EXPECT_FALSE(stems.empty()) << ToUtf8(form.form) << " is no word Hunspell knows";
            const bool back = std::any_of(stems.begin(), stems.end(), [&](const std::string& s) {
                return StrTool::FoldYo(s) == lemma;
            });
            EXPECT_EQ(back, form.kept)
                << ToUtf8(form.form) << " of " << ToUtf8(row.lemma)
                << (back ? ": Hunspell leads it back, so it is marked kept or left out"
                         : ": Hunspell does not lead it back, so it is not marked kept");
        }
    }
}

#ifdef TALIVER_DEMO_DATA
// With Hunspell's forms, asked only for those the index holds, the search gives what the scan
// of every file gives with all of them.
TEST_F(RussianForms, TheIndexAnswersAsTheScanWithHunspellsForms)
{
    StrTool::Dictionary dictionary(TALIVER_DEMO_DATA);
    // Hunspell alone, and after the table of irregular forms, as the terminal program asks.
    StrTool::IrregularForms both(std::make_unique<HunspellForms>(kRussianAffixes, kRussianWords));
    for (const char* query : {"дерево", "деревьями кора", "идти", "шёл", "берёзы", "красивая",
                              "ежа", "птицы летают", "человек", "хорошая погода"}) {
        // The casts give both pointers one type, without which the braced list could not be
        // deduced.
        for (StrTool::WordForms* forms : {static_cast<StrTool::WordForms*>(&Forms()),
                                          static_cast<StrTool::WordForms*>(&both)}) {
            const StrTool::TextSearch index =
                StrTool::SearchSenses(FromUtf8(query), dictionary, forms, 1000);
            const StrTool::TextSearch scan =
                StrTool::Scan::SearchSenses(FromUtf8(query), dictionary, forms, 1000);
            EXPECT_EQ(index.total, scan.total) << query;
            // Stops the test on unequal sizes, as the loop below uses the index's count to reach
            // into the scan's hits.
            ASSERT_EQ(index.hits.size(), scan.hits.size()) << query;
            for (std::size_t i = 0; i < index.hits.size(); ++i) {
                EXPECT_EQ(index.hits[i].headword, scan.hits[i].headword) << query;
                EXPECT_EQ(index.hits[i].text, scan.hits[i].text) << query;
            }
        }
    }
}
#endif

// Writes its own small dictionaries into a temporary directory, so these tests run without the
// installed one.
class SmallForms : public TempDirTest
{
protected:
    SmallForms() : TempDirTest("taliver-forms") {}
    // Writes the text under name and returns its path. Only "KOI8-R" converts it; with another
    // encoding the UTF-8 bytes are written unchanged.
    std::string Write(const std::string& name, const std::string& utf8, const char* encoding)
    {
        std::string bytes = utf8;
        if (std::string(encoding) == "KOI8-R") {
            // The letters of this test in KOI8-R.
            bytes.clear();
            // A letter's place here is its distance from 0xC0: "л" is at 12, so it becomes 0xCC.
            // The order must stay as it is.
            const std::u32string letters = U"юабцдефгхийклмнопярстужвьызшэщчъ";
            for (std::size_t i = 0; i < utf8.size();) {
                char32_t cp = 0;
                const std::size_t length = StrTool::DecodeUtf8(utf8, i, cp);
                const auto at = letters.find(cp);
                // A character not in the list is written as its own code, which is right for ASCII
                // such as "/A" and line ends.
                bytes.push_back(at == std::u32string::npos ? static_cast<char>(cp)
                                                           : static_cast<char>(0xC0 + at));
                i += length;
            }
        }
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(PathOf(name), std::ios::binary) << bytes;
        return PathOf(name);
    }
};

TEST_F(SmallForms, An8BitDictionaryIsReadInItsEncoding)
{
    // Both rules of class A strip "а" from a word ending in it, then add "ы" or "ой": "луна" gives
    // "луны" and "луной".
    const std::string aff = Write("ru.aff",
                                  "SET KOI8-R\n"
                                  "SFX A Y 2\n"
                                  "SFX A а ы а\n"
                                  "SFX A а ой а\n",
                                  "KOI8-R");
    // The first line is the word count, and "/A" ties the word to the suffix class above.
    const std::string dic = Write("ru.dic", "1\nлуна/A\n", "KOI8-R");
    HunspellForms forms(aff, dic);

    EXPECT_EQ(Utf8(forms.Stems(FromUtf8("луны"))), std::vector<std::string>{"луна"});
    EXPECT_EQ(Utf8(forms.Forms(FromUtf8("луна"))),
              (std::vector<std::string>{"луна", "луной", "луны"}));
}

TEST_F(SmallForms, ADictionaryThatCannotBeReadIsNamed)
{
    // Stands outside the try: constructing with absent files must not throw, and the error is to
    // come from Load().
    HunspellForms forms(PathOf("none.aff"), PathOf("none.dic"));
    try {
        forms.Load();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        // Both files are absent, and the message names the affix file.
        EXPECT_EQ(std::string(error.what()),
                  PathOf("none.aff") + ": cannot read the Hunspell dictionary");
    }
}

} // namespace
