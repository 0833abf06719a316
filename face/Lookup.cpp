// SPDX-License-Identifier: GPL-3.0-or-later
// The lookup: Enter and "Ввод" answer a single word or a phrase; the article link.
#include "Face.h"

#include "StrTool/Catalogue.h"
#include "StrTool/Entry.h"
#include "StrTool/Literal.h"
#include "StrTool/Query.h"
#include "StrTool/Search.h"
#include "StrTool/TaliverConfig.h"
#include "StrTool/Text.h"

#include <QColor>
#include <QLineEdit>
#include <QToolButton>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

// The lookup of a query of one word, after the common opening.
void LookUpWord(TForm1& form)
{
    std::string lower = StrTool::AnsiLowerCase(Query);
    const std::string path = StrTool::WordFileName(lower[0], BaseDir);
    if (path == StrTool::kNoFile) {
        SetFormat(form.OutList, 16, true, true, kRed);
        form.OutList->AddLine(kNotFound);
        return;
    }

    form.WordList->Clear();
    int matches = 0;
    form.ClearEdit();
    form.FileList.LoadFromFile(path);
    Query = std::move(lower);
    bool found = false;

    // The scan keeps its own copy of the file, and reads the lines it shows before it shows
    // any: writing a reference target into the field runs the auto-search, which may load
    // another file into FileList (and a message box may wait for the user).
    auto file = form.FileList.Share();
    const std::vector<std::size_t> matched = StrTool::HeadwordLines(Query, *file);
    const std::vector<std::uint32_t> places(matched.begin(), matched.end());
    for (const std::string& line : file->ReadLines(places)) {
        found = true;
        ++matches;
        SetFormat(form.OutList, 16, true, true, kNavy);
        form.OutList->AddLine(Heading(matches, StrTool::GrammarLabel(line)));
        const std::string senses = StrTool::SenseText(line);
        if (senses != " ") {
            form.OutList->AddLine(senses);
            FoundWord = Query;
        } else {
            const std::string target = StrTool::ReferenceTarget(line);
            form.SetEditText(target);
            form.OutList->AddLine(kByMeaning.str() + target);
        }
    }

    if (!found) {
        form.OutList->AddLine(kNotFound);
        if (Query.size() > 1) {
            form.WordList->Clear();
            form.WordList->AddItems(file, StrTool::SuggestByPrefix(Query, *file));
        }
    }
    // Let go of the scan's copy, so that the cache may reuse its memory.
    file.reset();

    if (!FoundWord.empty()) {
        form.FindArticleLink(FoundWord);
        form.FileList.Clear();
        LoadedFile.clear();
    }
}

// The lookup of a query of two or more words, after the common opening.
void LookUpPhrase(TForm1& form)
{
    const std::string key = StrTool::AnsiLowerCase(Query);
    FoundWord = Query;
    const std::string path = StrTool::PhraseFileName(key[0], BaseDir);
    if (path == StrTool::kNoFile) {
        SetFormat(form.OutList, 16, false, true, kRed);
        form.OutList->AddLine(kNotFound);
        return;
    }

    form.ClearEdit();
    form.FileList.LoadFromFile(path);
    form.WordList->Clear();

    const auto file = form.FileList.Share();
    StrTool::PhraseSearch search = StrTool::FindPhrase(key, *file);
    form.StrList = std::move(search.strList);
    if (search.found == 1) {
        const std::string entry = StrTool::NormalizeQuery(form.StrList.at(0));
        const std::string senses = StrTool::PhraseSenseText(entry);
        // The style stays bold italic from the query line; only name, height and colour change.
        form.OutList->SetFontName(QStringLiteral("Arial"));
        form.OutList->SetHeight(16);
        form.OutList->SetColor(kBlack);
        form.OutList->AddLine(kMeaning);
        form.OutList->AddLine(senses);
        form.FindArticleLink(FoundWord);
        return;
    }

    form.OutList->AddLine(kNotFound);
    form.OutList->AddLine(kReorderHint);
    StrTool::FirstWordSuggestions byFirstWord = StrTool::SuggestByFirstWord(key, *file);
    form.StrList = std::move(byFirstWord.strList);
    if (byFirstWord.found == 1) {
        form.WordList->AddItems(file, std::move(byFirstWord.words));
    } else {
        form.WordList->Clear();
        form.WordList->AddItems(file, StrTool::ListAllPhrases(*file));
    }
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
    Query = StrTool::NormalizeQuery(EditText());
    if (Query.empty()) {
        SetFormat(OutList, 14, true, true, kRed);
        OutList->AddLine(kEnterQuery);
        return;
    }

    SetFormat(OutList, 16, true, true, kRed);
    OutList->AddLine(kQueryEcho.str() + Query);

    if (StrTool::CountWords(Query) == 1) {
        LookUpWord(*this);
    } else {
        LookUpPhrase(*this);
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
