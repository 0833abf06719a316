// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window of the dictionary, its five state strings and every handler.

#include "LineList.h"
#include "Platform.h"
#include "QtText.h"
#include "ResultPane.h"
#include "WordList.h"

#include "StrTool/TaliverConfig.h"

#include <QWidget>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QLineEdit;
class QToolButton;

// State strings shared by the handlers. Dictionary text is Windows-1251; BaseDir and
// LoadedFile are native paths (UTF-8 on Linux), and BaseDir ends with the path separator.
extern std::string BaseDir;
extern std::string LoadedFile;
extern std::string Query;
extern std::string FoundWord;
extern std::string ArticleUrl;

// Empties the five state strings, in the order above (at the end of the program, and between
// windows in tests).
void EmptyStateStrings();

class TForm1 : public QWidget
{
    Q_OBJECT
public:
    // Builds every control with its designed settings, then runs FormCreate.
    explicit TForm1(Platform& platform, QWidget* parent = nullptr);

    // Controls, in declared order.
    QLineEdit* Edit1 = nullptr;          // the query field
    QToolButton* InBtn = nullptr;        // "Ввод": looks up the field's text
    TRichPane* OutList = nullptr;        // the result pane
    QToolButton* ClBtn = nullptr;        // "Сброс": empties the field and the word list
    TLineList FileList;                  // hidden: the lines of one data file, in file order
    QToolButton* HtmBtn = nullptr;       // the link to the found word's article on the web site
    StrTool::Lines StrList;              // hidden scratch list, kept in WordList's order
    TWordList* WordList = nullptr;       // the words that the auto-search and suggestions offer
    QToolButton* SpeedButton1 = nullptr; // "О программе": shows the About window
    QCheckBox* CheckBox1 = nullptr;      // "Автопоиск": the auto-search on or off

    // Handlers. Each is bound to its event through Guard, so a failure ends that handler
    // alone with one error box.
    void FormCreate();
    void InBtnClick();
    void Edit1KeyPress(char key);
    void ClBtnClick();
    void WordListClick();
    void WordListDblClick();
    void HtmBtnClick();
    void Edit1Change();
    void SpeedButton1Click();
    void CheckBox1Click();

    // Window operations the handlers use. Edit text crosses as Windows-1251.
    std::string EditText() const;
    // Sets the field's text; when it differs, Edit1Change runs to its end before this returns.
    void SetEditText(std::string_view cp1251);
    // Empties the field; Edit1Change runs inside.
    void ClearEdit();
    // Looks word up in the article index (loaded into FileList): shows HtmBtn with its caption
    // and sets ArticleUrl when the index lists it. The address is formed under siteBaseUrl,
    // given in UTF-8 as the build gives it.
    void FindArticleLink(std::string_view word,
                         std::string_view siteBaseUrl = StrTool::kSiteBaseUrl);
    // Hands a Windows-1251 address to the desktop. One longer than 255 characters opens
    // nothing: an error box says that it is too long to open.
    void OpenAddress(std::string_view cp1251Address);
    // Shows a message box, unless the user action under way (the outermost handler, with all
    // that runs inside it) has shown one with the same text already.
    void ShowMessageOncePerAction(const QString& text);

    Platform& platform() const { return platform_; }

    // Runs a handler body: a FileError or any other failure ends it and shows one error box
    // naming the file and the reason. Nothing escapes. A body run outside any other is one
    // user action; when it ends, the result pane shows the first step of what it added.
    template <typename Body> void Guard(Body&& body);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The Russian layout is the window's while it is the active window: given back when it
    // stops being active, taken again when it becomes active.
    void changeEvent(QEvent* event) override;

private:
    void ReportFailure(const QString& text);
    // Runs an event's handler that may look a word up. When it changed the pane, the pane's
    // whole new text is then reported to the accessibility layer as one change, so that a
    // screen reader can read the answer while the focus stays in the field.
    void Answering(const std::function<void()>& handler);
    void ShowQueuedBeforeBox();

    Platform& platform_;
    unsigned paneChanges_ = 0;           // changes of the pane's text so far
    bool layoutTaken_ = false;           // the platform holds the Russian layout for the window
    int handlerDepth_ = 0;               // the handlers running, one inside another
    std::vector<QString> shownInAction_; // the messages of the user action under way
};

// The main window of the running program.
extern TForm1* Form1;

// The Russian text of the error box for a data file that cannot be read.
QString FileErrorText(const StrTool::FileError& error);

template <typename Body> void TForm1::Guard(Body&& body)
{
    const bool action = handlerDepth_++ == 0;
    if (action)
        shownInAction_.clear();
    try {
        body();
    } catch (const StrTool::FileError& error) {
        ReportFailure(FileErrorText(error));
    } catch (const std::exception& error) {
        ReportFailure(QString::fromUtf8(error.what()));
    } catch (...) {
        ReportFailure(QStringLiteral("Неизвестная ошибка"));
    }
    --handlerDepth_;
    if (action)
        OutList->ShowQueued();
}
