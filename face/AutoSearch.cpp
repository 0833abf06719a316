// SPDX-License-Identifier: GPL-3.0-or-later
// The auto-search while typing, as the engine reads the field, and the word list's handlers.
#include "Face.h"

#include "StrTool/Catalogue.h"
#include "StrTool/Engine.h"

#include <QCheckBox>
#include <QLineEdit>

#include <algorithm>
#include <optional>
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

    const StrTool::AutoSearch search = StrTool::ReadAutoSearch(EditText());
    if (search.kind == StrTool::AutoSearch::Kind::None) {
        return;
    }
    WordList->Clear();
    if (search.kind == StrTool::AutoSearch::Kind::Foreign) {
        // A lookup that writes many foreign targets into the field complains once.
        ShowMessageOncePerAction(ToQString(StrTool::kForeignTitle) + QLatin1Char('\r') +
                                 ToQString(StrTool::kForeignText));
        return;
    }
    if (search.file == 0) {
        return;
    }
    UseFile(*this, StrTool::DataFileName(search.file, BaseDir));
    WordList->Clear();
    if (std::optional<StrTool::ListRows> rows = StrTool::AutoSearchList(search, FileList.File())) {
        WordList->AddItems(FileList.Share(), std::move(*rows));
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
