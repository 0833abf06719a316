// The auto-search while typing and the word list's handlers.
#include "Face.h"

#include "StrTool/Catalogue.h"
#include "StrTool/Query.h"
#include "StrTool/Search.h"
#include "StrTool/Text.h"

#include <QCheckBox>
#include <QLineEdit>

#include <algorithm>
#include <string>
#include <utility>

namespace {

// Makes FileList hold the file at path, reading it only when LoadedFile names another file.
// FileList and LoadedFile are emptied before the read, so that after a failed read LoadedFile
// never names a file whose lines FileList does not hold.
void UseFile(TForm1& form, const std::string& path)
{
    if (path == LoadedFile) {
        return;
    }
    form.FileList.Clear();
    LoadedFile.clear();
    form.FileList.LoadFromFile(path);
    LoadedFile = path;
}

// Removes the field's leading blanks (bytes of 32 and below). The caret stays after the
// character it followed: it moves left by the blanks removed before it.
void DropLeadingBlanks(TForm1& form)
{
    const std::string text = form.EditText();
    const std::size_t blanks = text.size() - StrTool::TrimLeft(text).size();
    if (blanks == 0) {
        return;
    }
    // Only the characters U+0000 to U+0020 become bytes of 32 and below, so the blanks removed
    // are as many caret positions as bytes.
    const int caret = form.Edit1->cursorPosition();
    const int removedBefore = std::min(caret, static_cast<int>(blanks));
    form.SetEditText(std::string_view(text).substr(blanks));
    const int length = static_cast<int>(form.Edit1->text().size());
    form.Edit1->setCursorPosition(std::clamp(caret - removedBefore, 0, length));
}

// Lists the headwords of the single-word file of the search text's first letter that begin
// with the search text.
void SearchWords(TForm1& form, const std::string& searchText)
{
    const std::string path = StrTool::WordFileName(searchText[0], BaseDir);
    if (path == StrTool::kNoFile) {
        form.platform().ShowMessage(QStringLiteral("Ошибка ввода") + QLatin1Char('\r') +
                                    QStringLiteral("Я не понимаю иностранные слова!"));
        return;
    }
    UseFile(form, path);
    form.WordList->Clear();
    if (form.FileList.Count() < 2) {
        return;
    }
    form.WordList->AddItems(form.FileList.Share(),
                            StrTool::AutoSearchMatches(searchText, form.FileList.File(), false));
}

// Lists the phrases of the phrase file of the search text's first letter that begin with the
// search text, or every phrase of that file when none does.
void SearchPhrases(TForm1& form, const std::string& searchText)
{
    const std::string path = StrTool::PhraseFileName(searchText[0], BaseDir);
    if (path == StrTool::kNoFile) {
        return;
    }
    UseFile(form, path);
    form.WordList->Clear();
    StrTool::ListRows rows = StrTool::AutoSearchMatches(searchText, form.FileList.File(), true);
    if (rows.lines.empty()) {
        rows = StrTool::AllPhraseHeads(form.FileList.File());
    }
    form.WordList->AddItems(form.FileList.Share(), std::move(rows));
}

} // namespace

void TForm1::Edit1Change()
{
    if (!CheckBox1->isChecked()) {
        return;
    }
    WordList->SetHint(QStringLiteral("Двойной щелчок - ввод"));
    // When blanks go, the write runs this handler once more, on the shortened text, before
    // this run goes on.
    DropLeadingBlanks(*this);

    const std::string searchText = StrTool::AnsiLowerCase(EditText());
    if (searchText.size() < 2) {
        return;
    }
    WordList->Clear();
    if (StrTool::CountWords(searchText) == 1) {
        SearchWords(*this, searchText);
    } else {
        SearchPhrases(*this, searchText);
    }
}

void TForm1::CheckBox1Click()
{
    WordList->Clear();
    Edit1->setFocus();
}

void TForm1::WordListClick()
{
    const int index = WordList->ItemIndex();
    if (index < 0) {
        return;
    }
    WordList->SetHint(ToQString(WordList->Item(index)));
}

void TForm1::WordListDblClick()
{
    ClearEdit();
    const int index = WordList->ItemIndex();
    if (index < 0) {
        return;
    }
    // The item is read before the reset, which empties the list.
    const std::string item = WordList->Item(index);
    ClBtnClick();
    SetEditText(item);
    InBtnClick();
}
