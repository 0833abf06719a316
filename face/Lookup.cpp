// SPDX-License-Identifier: GPL-3.0-or-later
// The lookup: Enter and "Ввод" answer a single word or a phrase, as the engine reads them, in
// the window's order of effects; the article link.
#include "Face.h"

#include "StrTool/Catalogue.h"
#include "StrTool/Engine.h"
#include "StrTool/Literal.h"
#include "StrTool/TaliverConfig.h"
#include "StrTool/Text.h"

#include <QColor>
#include <QLineEdit>
#include <QToolButton>

#include <string>
#include <utility>

namespace {

const QColor kRed(255, 0, 0);
const QColor kNavy(0, 0, 128);
const QColor kBlack(0, 0, 0);

// The pane's own texts, in the dictionary's code page.
constexpr auto kNotFound = StrTool::Cp1251(u8"По вашему запросу ничего не найдено");
constexpr auto kEnterQuery = StrTool::Cp1251(u8"Введите запрос!");
constexpr auto kQueryEcho = StrTool::Cp1251(u8"Запрос: ");
constexpr auto kMeaningNumber = StrTool::Cp1251(u8"Значение ");
constexpr auto kMeaning = StrTool::Cp1251(u8"Значение: ");
constexpr auto kByMeaning = StrTool::Cp1251(u8"По значению: ");
constexpr auto kReorderHint =
    StrTool::Cp1251(u8"Попробуйте изменить порядок слов, например «Электрический автомат» "
                    u8"поменять на «Автомат электрический», или выбрать строку из списка.");

// Sets all four attributes of the format for the lines appended next.
void SetFormat(TRichPane* pane, int pixels, bool bold, bool italic, const QColor& color)
{
    pane->SetFontName(QStringLiteral("Arial"));
    pane->SetHeight(pixels);
    pane->SetStyle(bold, italic);
    pane->SetColor(color);
}

// The heading of the n-th entry found: the label brings its own leading space, so three spaces
// stand between the colon and the label's first word.
std::string Heading(int number, const std::string& label)
{
    return kMeaningNumber.str() + std::to_string(number) + ": " + " " + label;
}

// Shows one entry of the headword looked up: its heading, then its senses, or its reference,
// whose target is written into the field first (the auto-search runs inside).
void ShowEntry(TForm1& form, int number, const StrTool::Entry& entry)
{
    SetFormat(form.OutList, 16, true, true, kNavy);
    form.OutList->AddLine(Heading(number, entry.label));
    if (!entry.reference) {
        form.OutList->AddLine(StrTool::NumberedSenses(entry.senses));
        FoundWord = Query;
        return;
    }
    form.SetEditText(entry.target);
    form.OutList->AddLine(kByMeaning.str() + entry.target);
}

// The lookup of a query of one word, after the common opening.
void LookUpWord(TForm1& form, const StrTool::EnterQuery& enter)
{
    if (enter.file == 0) {
        SetFormat(form.OutList, 16, true, true, kRed);
        form.OutList->AddLine(kNotFound);
        return;
    }

    form.WordList->Clear();
    form.ClearEdit();
    form.FileList.LoadFromFile(StrTool::DataFileName(enter.file, BaseDir));
    Query = enter.key;

    // The lookup keeps its own copy of the file: writing a reference target into the field
    // runs the auto-search, which may load another file into FileList (and a message box may
    // wait for the user).
    auto file = form.FileList.Share();
    {
        StrTool::WordLookup lookup(file, Query);
        StrTool::Entry entry;
        while (lookup.Next(entry)) {
            ShowEntry(form, static_cast<int>(lookup.Given()), entry);
        }
        if (lookup.Given() == 0) {
            form.OutList->AddLine(kNotFound);
            if (StrTool::ListRows rows = StrTool::WordSuggestions(Query, *file); Query.size() > 1) {
                form.WordList->Clear();
                form.WordList->AddItems(file, std::move(rows));
            }
        }
    }
    // Let go of the lookup's copy, so that the cache may reuse its memory.
    file.reset();

    if (!FoundWord.empty()) {
        form.FindArticleLink(FoundWord);
        form.FileList.Clear();
        LoadedFile.clear();
    }
}

// The lookup of a query of two or more words, after the common opening.
void LookUpPhrase(TForm1& form, const StrTool::EnterQuery& enter)
{
    FoundWord = Query;
    if (enter.file == 0) {
        SetFormat(form.OutList, 16, false, true, kRed);
        form.OutList->AddLine(kNotFound);
        return;
    }

    form.ClearEdit();
    form.FileList.LoadFromFile(StrTool::DataFileName(enter.file, BaseDir));
    form.WordList->Clear();

    const auto file = form.FileList.Share();
    StrTool::PhraseLookup phrase = StrTool::LookUpPhrase(enter.key, *file);
    form.StrList = std::move(phrase.strList);
    if (phrase.found) {
        // The style stays bold italic from the query line; only name, height and colour change.
        form.OutList->SetFontName(QStringLiteral("Arial"));
        form.OutList->SetHeight(16);
        form.OutList->SetColor(kBlack);
        form.OutList->AddLine(kMeaning);
        form.OutList->AddLine(StrTool::NumberedSenses(phrase.entry.senses));
        form.FindArticleLink(FoundWord);
        return;
    }

    form.OutList->AddLine(kNotFound);
    form.OutList->AddLine(kReorderHint);
    StrTool::PhraseSuggestions suggestions = StrTool::SuggestPhrases(enter.key, *file);
    form.StrList = std::move(suggestions.strList);
    if (!suggestions.byFirstWord) {
        form.WordList->Clear();
    }
    form.WordList->AddItems(file, std::move(suggestions.rows));
}

} // namespace

void TForm1::InBtnClick()
{
    LoadedFile.clear();
    OutList->ClearText();
    Edit1->setFocus();
    Query.clear();
    ArticleUrl.clear();
    FoundWord.clear();
    HtmBtn->hide();

    // A field of spaces only (possible while the auto-search is off) normalises to nothing, so
    // it has no first letter to choose a file by: it is answered like an empty field.
    const StrTool::EnterQuery enter = StrTool::ReadEnterQuery(EditText());
    Query = enter.query;
    if (enter.kind == StrTool::EnterQuery::Kind::Empty) {
        SetFormat(OutList, 14, true, true, kRed);
        OutList->AddLine(kEnterQuery);
        return;
    }

    SetFormat(OutList, 16, true, true, kRed);
    OutList->AddLine(kQueryEcho.str() + Query);

    if (enter.kind == StrTool::EnterQuery::Kind::Word) {
        LookUpWord(*this, enter);
    } else {
        LookUpPhrase(*this, enter);
    }
}

void TForm1::Edit1KeyPress(char key)
{
    // Enter looks the field up; the key itself goes on to the field untouched.
    if (key == '\r') {
        InBtnClick();
    }
}

void TForm1::HtmBtnClick()
{
    if (ArticleUrl.empty()) {
        return;
    }
    OpenAddress(ArticleUrl);
}

void TForm1::FindArticleLink(std::string_view word, std::string_view siteBaseUrl)
{
    ArticleUrl.clear();
    FileList.LoadFromFile(StrTool::ArticleIndexFileName(BaseDir), '#');
    const StrTool::ArticleLink link =
        StrTool::FindArticleLink(word, FileList.File(), StrTool::FromUtf8(siteBaseUrl));
    if (!link.found) {
        return;
    }
    ArticleUrl = link.url;
    SetCaption(HtmBtn, ToQString(link.caption));
    HtmBtn->show();
}
