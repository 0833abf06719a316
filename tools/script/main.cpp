// SPDX-License-Identifier: GPL-3.0-or-later
// taliver-script: runs the real main window on Qt's offscreen platform and performs the
// commands read from standard input, one per line, as the user would. Message boxes, error
// boxes, the About window and opened addresses are recorded and reported by "dump".
#include "face/Platform.h"
#include "program/ProgramWindows.h"
#include "program/Translations.h"

#include "StrTool/TaliverConfig.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace {

// A script line that cannot be performed: reported on standard error, exit status 2.
struct ScriptError
{
    // main prints this after the program name and the number of the offending line, so the text
    // itself need not say where the mistake is.
    std::string message;
};

QString Utf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// "\t" is a tab, "\n" a line feed, "\r" a carriage return and "\\" a backslash; any other
// backslash is a mistake in the script.
QString Unescape(std::string_view text)
{
    // Escapes are resolved on bytes and the result is decoded once at the end. In UTF-8 a
    // backslash byte is never part of a longer character, so this cannot split one.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        // A backslash at the very end has nothing after it. The '\0' stands in for the missing
        // character, matches no known escape and so leads to the throw.
        const char escaped = i + 1 < text.size() ? text[i + 1] : '\0';
        if (escaped == 't')
            out.push_back('\t');
        else if (escaped == 'n')
            out.push_back('\n');
        else if (escaped == 'r')
            out.push_back('\r');
        else if (escaped == '\\')
            out.push_back('\\');
        else
            throw ScriptError{"bad escape in text (only \\t, \\n, \\r and \\\\ are known)"};
        // Skips the letter of the escape; the loop's own step has only moved past the backslash.
        // The six bytes of ab\tcd thus give five.
        ++i;
    }
    return Utf8(out);
}

// Reads a decimal number with an optional minus sign and accepts it from lowest up to the largest
// int. "-1" passes when lowest is -1 but is out of range when lowest is 0, while "-" alone or "3x"
// is not a number at all.
int Number(std::string_view text, int lowest)
{
    if (text.empty())
        throw ScriptError{"a number is missing"};
    std::size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size())
        throw ScriptError{"not a number: \"" + std::string(text) + "\""};
    // Digits past what an int holds are read on (to tell a number from a mistake), never
    // cast: such a number is out of range.
    long long value = 0;
    bool tooLarge = false;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            throw ScriptError{"not a number: \"" + std::string(text) + "\""};
        value = value * 10 + (text[i] - '0');
        // Going back to 0 keeps value no larger than an int before each step, so the
        // multiplication by ten cannot overflow a long long however many digits follow. The flag
        // remembers the excess: 2147483648 sets it on its last digit, and the small value left
        // over is never returned.
        if (value > std::numeric_limits<int>::max()) {
            tooLarge = true;
            value = 0;
        }
    }
    if (text[0] == '-')
        value = -value;
    if (tooLarge || value < lowest)
        throw ScriptError{"number out of range: " + std::string(text)};
    return static_cast<int>(value);
}

class Driver
{
public:
    Driver(TForm1& form, TAbout& about, RecordingPlatform& platform)
        : form_(form), about_(about), platform_(platform)
    {
    }

    // Splits the line at its first space only, so any later spaces belong to the argument: "type",
    // two spaces and "a" type a space and then "a". An unsuitable line throws ScriptError, which
    // main catches.
    void Run(std::string_view line)
    {
        // Without a space this is npos, and substr(0, npos) then yields the whole line as the
        // command.
        const std::size_t space = line.find(' ');
        const std::string_view command = line.substr(0, space);
        const std::string_view argument =
            space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        if (command == "type")
            Type(Unescape(argument));
        else if (command == "paste")
            Paste(Unescape(argument));
        else if (command == "erase")
            Erase(Number(argument, 0));
        else if (command == "enter" && argument.empty())
            Key(form_.Edit1, Qt::Key_Return, QStringLiteral("\r"));
        else if (command == "click")
            Click(argument);
        else if (command == "select")
            Select(Number(argument, 0));
        else if (command == "dblclick")
            DoubleClick(Number(argument, -1));
        else if (command == "dump" && argument.empty())
            Dump();
        else if (command == "enter" || command == "dump")
            throw ScriptError{std::string(command) + " takes no argument"};
        else
            throw ScriptError{"unknown command \"" + std::string(command) + "\""};
        // Lets events queued by the command be handled before the next line is read, so that a
        // following dump sees their effect. A command that throws does not get here.
        QCoreApplication::processEvents();
    }

private:
    // Sends a press and a release straight to the target, whichever widget has the focus. The key
    // code and the text are separate: the text carries the character to insert, the code
    // identifies shortcuts and editing keys.
    void Key(QWidget* target, Qt::Key key, const QString& text,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::sendKeyEvent(QTest::Click, target, key, text, modifiers);
    }

    void Type(const QString& text)
    {
        for (const QChar ch : text) {
            // Puts the cursor at the end and drops any selection before each character, so that
            // the character is appended instead of replacing selected text or landing where
            // handling the previous key left the cursor.
            form_.Edit1->end(false);
            Qt::Key key = Qt::Key_unknown;
            if (ch == QLatin1Char('\t'))
                key = Qt::Key_Tab;
            else if (ch == QLatin1Char(' '))
                key = Qt::Key_Space;
            else if (ch.isLetterOrNumber())
                key = static_cast<Qt::Key>(ch.toUpper().unicode());
            Key(form_.Edit1, key, QString(ch));
        }
    }

    // Goes through the real clipboard and the keyboard shortcuts: Ctrl+A selects what is in the
    // field so that Ctrl+V replaces it. The clipboard keeps the text afterwards.
    void Paste(const QString& text)
    {
        QGuiApplication::clipboard()->setText(text);
        Key(form_.Edit1, Qt::Key_A, QString(), Qt::ControlModifier);
        Key(form_.Edit1, Qt::Key_V, QString(), Qt::ControlModifier);
    }

    void Erase(int count)
    {
        // One Backspace is sent per count, even once the field is empty; a count of 0 sends
        // nothing.
        for (int i = 0; i < count; ++i) {
            form_.Edit1->end(false);
            Key(form_.Edit1, Qt::Key_Backspace, QStringLiteral("\b"));
        }
    }

    void Click(std::string_view name)
    {
        QAbstractButton* button = nullptr;
        if (name == "InBtn")
            button = form_.InBtn;
        else if (name == "ClBtn")
            button = form_.ClBtn;
        else if (name == "HtmBtn")
            button = form_.HtmBtn;
        else if (name == "CheckBox1")
            button = form_.CheckBox1;
        else if (name == "SpeedButton1")
            button = form_.SpeedButton1;
        else if (name == "AboutUpdate")
            button = about_.SpeedButton1;
        else
            throw ScriptError{"click: unknown control \"" + std::string(name) + "\""};
        // isVisible is also false when a parent is hidden. The button of the About window is
        // exempt, so it can be clicked while that window is not on show.
        if (button != about_.SpeedButton1 && !button->isVisible())
            throw ScriptError{"click: " + std::string(name) + " is hidden"};
        // The centre suits ordinary buttons, but a check box can be wider than its box and caption
        // together. With a widget 200 wide and only 80 of it used, the centre at 100 would miss
        // both, so the indicator is aimed at instead.
        QPoint point = button->rect().center();
        if (button == form_.CheckBox1) {
            // A check box answers a click on its box or its caption.
            QStyleOptionButton option;
            option.initFrom(button);
            point = button->style()
                        ->subElementRect(QStyle::SE_CheckBoxIndicator, &option, button)
                        .center();
        }
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, point);
    }

    // Gives the centre of an item in viewport coordinates, which is why the callers send their
    // clicks to the viewport and not to the list. The index must not be negative; only the upper
    // bound is checked here, so with 3 items the valid ones are 0 to 2.
    QPoint ItemPoint(int index)
    {
        TWordList* list = form_.WordList;
        if (index >= list->Count())
            throw ScriptError{"the word list has no item " + std::to_string(index) + " (it holds " +
                              std::to_string(list->Count()) + ")"};
        const QModelIndex item = list->model()->index(index, 0);
        // Has to come before visualRect: the rectangle of an item scrolled out of view lies
        // outside the viewport, and a click there would miss it.
        list->scrollTo(item);
        return list->visualRect(item).center();
    }

    void Select(int index)
    {
        const QPoint point = ItemPoint(index);
        QTest::mouseClick(form_.WordList->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    }

    // An index of 0 or more double-clicks that item; -1, the lowest value Run lets through, means
    // a double click with nothing selected.
    void DoubleClick(int index)
    {
        TWordList* list = form_.WordList;
        QWidget* viewport = list->viewport();
        if (index >= 0) {
            const QPoint point = ItemPoint(index);
            // A user's double click begins with an ordinary click, so the item has already been
            // clicked when the double-click event arrives. The release afterwards leaves no button
            // held down.
            QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, point);
            QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, point);
            QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, point);
            return;
        }
        // No item selected: the double click lands on the empty part of the list, or, when
        // the items fill it, on the list with its selection cleared.
        list->SetItemIndex(-1);
        // Items are laid out from the top, so a point just above the bottom edge is among the last
        // to be covered. A viewport of 200 by 100 gives (100, 98).
        const QPoint empty(viewport->width() / 2, viewport->height() - 2);
        if (!list->indexAt(empty).isValid()) {
            QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, empty);
            QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, empty);
        } else {
            // There is no empty spot to hit, and a real click here would land on an item and could
            // select it again, so the signal is raised directly.
            emit list->ItemDoubleClicked();
        }
    }

    // The empty string means either that nothing has the focus or that a widget outside the list
    // below has it; dump does not tell the two apart.
    static QString FocusName()
    {
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            return QString();
        QString name = focus->objectName();
        for (const char* known : {"Edit1", "WordList", "CheckBox1", "OutList"}) {
            if (name == QLatin1String(known))
                return name;
        }
        return QString();
    }

    // Writes the state as one JSON object on one line. Items under "words" are counted from 0,
    // matching "selected" and the numbers that select and dblclick take.
    void Dump()
    {
        QJsonObject state;
        state.insert(QStringLiteral("edit"), form_.Edit1->text());
        state.insert(QStringLiteral("focus"), FocusName());

        QJsonArray out;
        for (const TRichPane::Line& line : form_.OutList->Lines()) {
            QJsonObject item;
            item.insert(QStringLiteral("text"), line.text);
            item.insert(QStringLiteral("font"), line.font);
            item.insert(QStringLiteral("pt"), line.pt);
            item.insert(QStringLiteral("bold"), line.bold);
            item.insert(QStringLiteral("italic"), line.italic);
            item.insert(QStringLiteral("color"), line.color.name());
            out.append(item);
        }
        state.insert(QStringLiteral("out"), out);

        state.insert(QStringLiteral("words"), QJsonArray::fromStringList(form_.WordList->Items()));
        state.insert(QStringLiteral("selected"), form_.WordList->ItemIndex());
        state.insert(QStringLiteral("hint"), form_.WordList->Hint());

        QJsonObject link;
        link.insert(QStringLiteral("visible"), form_.HtmBtn->isVisible());
        link.insert(QStringLiteral("caption"), Caption(form_.HtmBtn));
        state.insert(QStringLiteral("link"), link);
        state.insert(QStringLiteral("auto"), form_.CheckBox1->isChecked());

        state.insert(QStringLiteral("BaseDir"), Utf8(BaseDir));
        state.insert(QStringLiteral("LoadedFile"), Utf8(LoadedFile));
        state.insert(QStringLiteral("Query"), ToQString(Query));
        state.insert(QStringLiteral("FoundWord"), ToQString(FoundWord));
        state.insert(QStringLiteral("ArticleUrl"), ToQString(ArticleUrl));
        state.insert(QStringLiteral("SiteBaseUrl"), Utf8(StrTool::kSiteBaseUrl));
        state.insert(QStringLiteral("dpi"), form_.OutList->Dpi());

        state.insert(QStringLiteral("FileList"), form_.FileList.Count());
        QJsonArray strList;
        for (const std::string& item : form_.StrList)
            strList.append(ToQString(item));
        state.insert(QStringLiteral("StrList"), strList);

        QJsonArray events;
        for (const RecordingPlatform::Event& event : platform_.TakeEvents()) {
            QJsonObject item;
            switch (event.kind) {
            case RecordingPlatform::Kind::Message:
                item.insert(QStringLiteral("message"), event.text);
                break;
            case RecordingPlatform::Kind::Error:
                item.insert(QStringLiteral("error"), event.text);
                break;
            case RecordingPlatform::Kind::Open:
                item.insert(QStringLiteral("open"), event.text);
                break;
            case RecordingPlatform::Kind::About:
                item.insert(QStringLiteral("about"), true);
                break;
            case RecordingPlatform::Kind::Layout:
            case RecordingPlatform::Kind::LayoutBack:
                // Inside the switch, continue acts on the surrounding loop, so the append below is
                // skipped; a break would add an empty object to the events.
                continue; // the layout lent and given back is not something the user sees happen
            }
            events.append(item);
        }
        state.insert(QStringLiteral("events"), events);

        // The compact form has no line breaks, and those inside strings are escaped, so a reader
        // can take one line per dump.
        const QByteArray json = QJsonDocument(state).toJson(QJsonDocument::Compact);
        std::fwrite(json.constData(), 1, static_cast<std::size_t>(json.size()), stdout);
        std::fputc('\n', stdout);
        // Standard output to a pipe is usually buffered; flushing lets a controlling program read
        // the answer before it sends the next command.
        std::fflush(stdout);
    }

    // Driver owns none of these three; main keeps them alive for as long as the driver is used.
    TForm1& form_;
    TAbout& about_;
    RecordingPlatform& platform_;
};

} // namespace

int main(int argc, char* argv[])
{
    // Must happen before QApplication is constructed, since that is when the platform plugin is
    // chosen. A value already set in the environment is respected.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Таливер"));
    // Qt's own texts as the program has them, so that what is checked is what the user sees.
    InstallQtRussian(application);

    // Declared before the windows that are given it, so it is destroyed after them.
    RecordingPlatform platform;
    const ProgramWindows windows(platform);
    TForm1& form = windows.form();
    form.show();
    form.activateWindow();
    // Without an active window nothing would hold the keyboard focus.
    if (!QTest::qWaitForWindowActive(&form, 2000))
        std::cerr << "taliver-script: the window did not become active\n";

    int status = 0;
    Driver driver(form, windows.about(), platform);
    std::string line;
    int number = 0;
    while (std::getline(std::cin, line)) {
        // Blank lines are counted too, so the number in an error message matches the line in the
        // script.
        ++number;
        // Accepts scripts with Windows line ends. An escaped \r is still two ordinary characters
        // at this point and is not touched.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        try {
            driver.Run(line);
        } catch (const ScriptError& error) {
            // The first mistake ends the run, since later commands would act on a state the script
            // did not intend. Dumps already written stay valid output.
            std::cerr << "taliver-script: line " << number << ": " << error.message << '\n';
            status = 2;
            break;
        }
    }
    return status;
}
