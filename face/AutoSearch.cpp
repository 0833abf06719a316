// SPDX-License-Identifier: GPL-3.0-or-later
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

// Removes the field's leading blanks: its front up to the first character that becomes a byte
// above 32 in the code page, when that front holds a blank (a byte of 32 or below) and not only
// characters that the code page drops (a zero-width space, say). The field's own text is
// shortened, so that what follows keeps every character it has, those without a byte too. The
// caret stays after the character it followed: it moves left by the characters removed before
// it.
void DropLeadingBlanks(TForm1& form)
{
    const QString text = form.Edit1->text();
    qsizetype front = 0;
    bool blank = false;
    while (front < text.size()) {
        const qsizetype length = text[front].isHighSurrogate() && front + 1 < text.size() &&
                                         text[front + 1].isLowSurrogate()
                                     ? 2
                                     : 1;
        const std::string bytes = FromScreenQString(text.mid(front, length));
        if (!bytes.empty() && static_cast<unsigned char>(bytes.front()) > 32) {
            break;
        }
        blank = blank || !bytes.empty();
        front += length;
    }
    if (!blank) {
        return;
    }
    const int caret = form.Edit1->cursorPosition();
    const int removedBefore = std::min(caret, static_cast<int>(front));
    form.Edit1->setText(text.mid(front));
    const int length = static_cast<int>(form.Edit1->text().size());
    form.Edit1->setCursorPosition(std::clamp(caret - removedBefore, 0, length));
}

// Lists the headwords of the single-word file of the search text's first letter that begin
// with the search text.
void SearchWords(TForm1& form, const std::string& searchText)
{
    const std::string path = StrTool::WordFileName(searchText[0], BaseDir);
    if (path == StrTool::kNoFile) {
        // A lookup that writes many foreign targets into the field complains once.
        form.ShowMessageOncePerAction(QStringLiteral("Ошибка ввода") + QLatin1Char('\r') +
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
