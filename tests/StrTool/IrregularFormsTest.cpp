// SPDX-License-Identifier: GPL-3.0-or-later
// The irregular forms: the table as word forms (е and ё alike, before the forms after it), and
// the forms of the demo dictionary's headwords found by their headwords, also without Hunspell.
#include "StrTool/IrregularForms.h"

#include "StrTool/Answer.h"
#include "StrTool/Dictionary.h"
#include "StrTool/FullText.h"
#include "StrTool/Spelling.h"
#include "StrTool/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using StrTool::FromUtf8;
using StrTool::ToUtf8;

std::vector<std::string> Utf8(const std::vector<std::string>& texts)
{
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const std::string& text : texts) {
        out.push_back(ToUtf8(text));
    }
    return out;
}

// Forms that stand for another source: one stem and the forms of one lemma.
class OtherForms final : public StrTool::WordForms
{
public:
    std::vector<std::string> Stems(std::string_view word) override
    {
        return ToUtf8(word) == "люди" ? std::vector<std::string>{FromUtf8("люди")}
                                      : std::vector<std::string>{};
    }
    std::vector<std::string> Forms(std::string_view lemma) override
    {
        if (ToUtf8(lemma) != "человек") {
            return {};
        }
        return {FromUtf8("человека"), FromUtf8("люди")};
    }
};

TEST(IrregularForms, AFormGivesItsDictionaryFormsWithEAndYoAlike)
{
    struct Case
    {
        const char* word;
        std::vector<std::string> stems;
    };
    const Case cases[] = {
        {"шёл", {"идти"}},
        {"шел", {"идти"}},                // е written for ё
        {"ЛЮДЕЙ", {"человек"}},           // any case
        {"детьми", {"ребёнок"}},          // the lemma as the table spells it
        {"лучше", {"хороший", "хорошо"}}, // two dictionary forms
        {"его", {"он", "оно"}},
        {"ежа", {"ёж"}},
        {"идти", {"идти"}}, // a dictionary form of the table is its own
        {"дом", {}},        // a word the table does not hold
        {"", {}},
    };
    StrTool::IrregularForms forms;
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8(forms.Stems(FromUtf8(c.word))), c.stems) << c.word;
    }
}

TEST(IrregularForms, ADictionaryFormGivesItselfAndItsFormsThenTheNextSources)
{
    StrTool::IrregularForms alone;
    const std::vector<std::string> child = Utf8(alone.Forms(FromUtf8("ребенок")));
    ASSERT_FALSE(child.empty());
    EXPECT_EQ(child.front(), "ребёнок");
    for (const char* form : {"дети", "детей", "детям", "детьми", "детях"}) {
        EXPECT_NE(std::find(child.begin(), child.end(), form), child.end()) << form;
    }
    EXPECT_TRUE(alone.Forms(FromUtf8("дом")).empty());

    // The table's first, then the next source's, each once.
    StrTool::IrregularForms both(std::make_unique<OtherForms>());
    const std::vector<std::string> man = Utf8(both.Forms(FromUtf8("человек")));
    EXPECT_EQ(man.back(), "человека");
    EXPECT_EQ(std::count(man.begin(), man.end(), "люди"), 1);
    EXPECT_EQ(man.front(), "человек");
    EXPECT_EQ(Utf8(both.Stems(FromUtf8("люди"))), (std::vector<std::string>{"человек", "люди"}));

    // Those present, in the same order.
    const auto present = [](std::string_view form) { return ToUtf8(form).size() > 8; };
    std::vector<std::string> wanted;
    for (const std::string& form : man) {
        if (form.size() > 8) {
            wanted.push_back(form);
        }
    }
    EXPECT_EQ(Utf8(both.FormsAmong(FromUtf8("человек"), present)), wanted);
}

TEST(IrregularForms, TheTableIsWellFormed)
{
    // Every text lowercase and one word; no form twice in a row; no dictionary form twice (е
    // and ё alike, as they are looked up).
    std::set<std::string> lemmas;
    for (const StrTool::IrregularRow& row : StrTool::IrregularTable()) {
        EXPECT_TRUE(lemmas.insert(StrTool::FoldYo(row.lemma)).second) << ToUtf8(row.lemma);
        EXPECT_FALSE(row.forms.empty()) << ToUtf8(row.lemma);
        std::set<std::string> seen;
        for (const StrTool::IrregularForm& form : row.forms) {
            for (const std::string* text : {&row.lemma, &form.form}) {
                EXPECT_EQ(*text, StrTool::AnsiLowerCase(*text)) << ToUtf8(*text);
                EXPECT_EQ(StrTool::SearchWords(*text).size(), 1u) << ToUtf8(*text);
            }
            EXPECT_TRUE(seen.insert(form.form).second)
                << ToUtf8(row.lemma) << ": " << ToUtf8(form.form);
        }
    }
}

#ifdef TALIVER_DEMO_DATA
class DemoForms : public testing::Test
{
protected:
    StrTool::Dictionary dictionary_{TALIVER_DEMO_DATA};
    StrTool::IrregularForms forms_; // the table alone, as without Hunspell
    // The texts that the answer to query found by its forms.
    std::vector<std::string> FoundByForm(const std::string& query)
    {
        const StrTool::Answer answer = StrTool::Respond(FromUtf8(query), dictionary_, &forms_);
        std::vector<std::string> texts;
        if (answer.foundBy == StrTool::FoundBy::Form) {
            for (const StrTool::Match& match : answer.matches) {
                texts.push_back(ToUtf8(match.text));
            }
        }
        return texts;
    }
};

TEST_F(DemoForms, IrregularFormsAreFoundByTheirHeadwords)
{
    struct Case
    {
        const char* form;
        std::vector<std::string> headwords;
    };
    const Case cases[] = {
        {"шёл", {"идти"}},
        {"шел", {"идти"}},
        {"людей", {"человек"}},
        {"детьми", {"ребёнок"}},
        {"лучше", {"хороший", "хорошо"}},
        {"пошла", {"пойти"}},
        {"хуже", {"плохой", "плохо"}},
        {"больше", {"большой", "много"}},
        {"мной", {"я"}},
        {"нас", {"мы"}},
        {"взял", {"взять"}}, // Hunspell has it too; the table finds it without
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FoundByForm(c.form), c.headwords) << c.form;
    }
}

TEST_F(DemoForms, EveryFormOfAHeadwordOfTheTableFindsIt)
{
    // Each form of a dictionary form that the demo has as a headword, when the form is no
    // headword itself, is answered with that headword among the forms found.
    std::size_t checked = 0;
    for (const StrTool::IrregularRow& row : StrTool::IrregularTable()) {
        if (!StrTool::LookUpExactly(row.lemma, dictionary_).Found()) {
            continue;
        }
        for (const StrTool::IrregularForm& form : row.forms) {
            const std::vector<std::string> spellings = StrTool::YoVariants(form.form, 8);
            if (StrTool::LookUpExactly(form.form, dictionary_).Found() ||
                std::any_of(spellings.begin(), spellings.end(), [&](const std::string& text) {
                    return StrTool::LookUpExactly(text, dictionary_).Found();
                })) {
                continue; // found as written, or as another spelling first
            }
            const std::vector<std::string> found = FoundByForm(ToUtf8(form.form));
            EXPECT_NE(std::find(found.begin(), found.end(), ToUtf8(row.lemma)), found.end())
                << ToUtf8(form.form) << " of " << ToUtf8(row.lemma);
            ++checked;
        }
    }
    EXPECT_GT(checked, 0u);
}

TEST_F(DemoForms, AFullTextSearchFindsTheIrregularFormsOfAWord)
{
    // «Иглы ежа» is a sense of «игла»: «ёж» finds it through the form «ежа», and so does «еж».
    for (const char* query : {"ёж", "еж"}) {
        const StrTool::TextSearch search =
            StrTool::SearchSenses(FromUtf8(query), dictionary_, &forms_, 50);
        const bool found = std::any_of(search.hits.begin(), search.hits.end(), [](const auto& hit) {
            return ToUtf8(hit.headword) == "игла" &&
                   ToUtf8(hit.text).find("Иглы ежа") != std::string::npos;
        });
        EXPECT_TRUE(found) << query;
    }
}
#endif

} // namespace
