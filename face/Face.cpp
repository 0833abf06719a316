// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: its controls, their settings and bindings, start-up and the reset.
#include "Face.h"

#include "layout/Layout.h"

#include "StrTool/Catalogue.h"
#include "StrTool/FileLines.h"
#include "StrTool/Search.h"
#include "StrTool/Text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <limits>
#include <system_error>

std::string BaseDir;
std::string LoadedFile;
std::string Query;
std::string FoundWord;
std::string ArticleUrl;

TForm1* Form1 = nullptr;

void EmptyStateStrings()
{
    BaseDir.clear();
    LoadedFile.clear();
    Query.clear();
    FoundWord.clear();
    ArticleUrl.clear();
}

namespace {

// Positions, sizes and font heights of this window are designed at 120 pixels per inch.
constexpr double kDesignDpi = 120.0;

const QColor kWindowColor(0xE9, 0xE4, 0xD1);
const QColor kFieldColor(0xF9, 0xF9, 0xFC);

// The base directory when the working directory cannot be known, one below which no file can
// be found: the null device, which is no directory (on Windows, a name the system refuses).
constexpr const char* kNoBaseDir = StrTool::kPathSeparator == '/' ? "/dev/null/" : "|\\";

QString NativePathText(const std::string& path)
{
    return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

// The reason for a file error, in Russian for those a user can meet: the system's common ones
// and the core's own refusals.
QString ReasonText(const std::error_code& code)
{
    if (code == StrTool::FileProblem::NotRegular)
        return QStringLiteral("не является обычным файлом");
    if (code == StrTool::FileProblem::TooLarge)
        return QStringLiteral("файл слишком велик");
    struct Reason
    {
        std::errc errc;
        const char* text;
    };
    static const Reason reasons[] = {
        {std::errc::no_such_file_or_directory, "нет такого файла или каталога"},
        {std::errc::permission_denied, "доступ запрещён"},
        {std::errc::operation_not_permitted, "доступ запрещён"},
        {std::errc::is_a_directory, "это каталог, а не файл"},
        {std::errc::not_a_directory, "часть пути не является каталогом"},
        {std::errc::too_many_symbolic_link_levels, "слишком много уровней символических ссылок"},
        {std::errc::filename_too_long, "слишком длинное имя файла"},
        {std::errc::io_error, "ошибка ввода-вывода"},
        {std::errc::no_such_device, "нет такого устройства"},
        {std::errc::no_such_device_or_address, "нет такого устройства"},
        {std::errc::file_too_large, "файл слишком велик"},
        {std::errc::value_too_large, "файл слишком велик"},
        {std::errc::not_enough_memory, "файл слишком велик"},
    };
    for (const Reason& reason : reasons) {
        if (code == reason.errc)
            return QString::fromUtf8(reason.text);
    }
    return QString::fromLocal8Bit(code.message());
}

// Whether the files of a dictionary below dir have paths too long for the system to open.
bool TooLongToOpenBy(const std::filesystem::path& dir)
{
    std::error_code error;
    (void)std::filesystem::status(dir / "dat" / "101", error);
    return error == std::errc::filename_too_long;
}

// The text before the first line break: all that a single-line field takes of a pasted text.
QString FirstLine(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\r') || text[i] == QLatin1Char('\n'))
            return text.left(i);
    }
    return text;
}

// The query field. A text pasted into it, whichever way it comes (the paste keys, the context
// menu, the middle button's selection, a drop), goes in up to its first line break, as into a
// single-line field of the design platform; and its length has no limit but memory's.
class QueryField : public QLineEdit
{
public:
    explicit QueryField(QWidget* parent) : QLineEdit(parent)
    {
        setMaxLength(std::numeric_limits<int>::max());
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (!event->matches(QKeySequence::Paste)) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        Paste(QClipboard::Clipboard);
        event->accept();
    }

    void contextMenuEvent(QContextMenuEvent* event) override
    {
        QMenu* menu = createStandardContextMenu();
        if (!menu)
            return;
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The menu's paste is the one action connected to the field's own paste. Qt 6.4 makes
        // that connection by the slot's name, so only the name finds it; a later Qt may make
        // it typed.
        for (QAction* action : menu->actions()) {
            if (disconnect(action, &QAction::triggered, this, &QLineEdit::paste) ||
                disconnect(action, SIGNAL(triggered()), this, SLOT(paste())))
                connect(action, &QAction::triggered, this,
                        [this] { Paste(QClipboard::Clipboard); });
        }
        menu->popup(event->globalPos());
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::MiddleButton && !isReadOnly() &&
            QGuiApplication::clipboard()->supportsSelection()) {
            deselect();
            Paste(QClipboard::Selection);
            event->accept();
            return;
        }
        QLineEdit::mouseReleaseEvent(event);
    }

    void dropEvent(QDropEvent* event) override
    {
        const QMimeData* data = event->mimeData();
        if (!data || !data->hasText() || FirstLine(data->text()) == data->text()) {
            QLineEdit::dropEvent(event);
            return;
        }
        QMimeData firstLine;
        firstLine.setText(FirstLine(data->text()));
        QDropEvent drop(event->position(), event->possibleActions(), &firstLine, event->buttons(),
                        event->modifiers(), event->type());
        QLineEdit::dropEvent(&drop);
        event->setDropAction(drop.dropAction());
        event->setAccepted(drop.isAccepted());
    }

private:
    // As QLineEdit::paste: an empty text still replaces the selection.
    void Paste(QClipboard::Mode mode)
    {
        if (isReadOnly())
            return;
        const QString text = FirstLine(QGuiApplication::clipboard()->text(mode));
        if (!text.isEmpty() || hasSelectedText())
            insert(text);
    }
};

// The main window presents itself to a screen reader as a window with its title; a plain widget
// would be taken for a filler.
QAccessibleInterface* MainWindowAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("TForm1") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

QString FileErrorText(const StrTool::FileError& error)
{
    return QStringLiteral("Не удаётся открыть файл «%1»: %2")
        .arg(NativePathText(error.path()), ReasonText(error.code()));
}

// The pictures are built into the face library; a static library needs its resources
// registered by hand, and outside any namespace.
static void InitFaceResources()
{
    Q_INIT_RESOURCE(resources);
}

TForm1::TForm1(Platform& platform, QWidget* parent) : QWidget(parent), platform_(platform)
{
    InitFaceResources();
    static const bool accessibleWindow = (QAccessible::installFactory(MainWindowAccessible), true);
    (void)accessibleWindow;
    const DesignDensity design(this, kDesignDpi);

    // The window.
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Толковый энциклопедический словарь русского языка "
                                  "\"Таливер\"  16.0"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowIcon(QIcon(QStringLiteral(":/icons/taliver.png")));
    setFixedSize(design.Px(815), design.Px(482));
    SetBackground(this, kWindowColor);
    setFont(design.Font(QStringLiteral("Verdana"), 19));

    // The controls, in declared order.
    Edit1 = new QueryField(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    design.Place(Edit1, 20, 438, 584, 34);
    Edit1->setFont(design.Font(QStringLiteral("Verdana"), 22));
    // A flat frame: one lowered line on the field's own background.
    Edit1->setStyleSheet(
        QStringLiteral("QLineEdit { background-color: #F9F9FC; color: #000000; border: 1px solid;"
                       " border-color: #A0A0A0 #FFFFFF #FFFFFF #A0A0A0; padding: 0px 2px; }"));
    Edit1->setFocusPolicy(Qt::StrongFocus);
    Edit1->setAccessibleName(QStringLiteral("Поле запроса"));
    Edit1->setText(QStringLiteral("Edit1"));

    InBtn = NewFlatButton(this, "InBtn");
    design.Place(InBtn, 612, 438, 100, 32);
    InBtn->setText(QStringLiteral("Ввод"));
    InBtn->setFont(design.Font(QStringLiteral("Verdana"), 22));
    SetTextColor(InBtn, Qt::black);
    InBtn->setAccessibleName(InBtn->text());

    OutList = new TRichPane(this);
    OutList->setObjectName(QStringLiteral("OutList"));
    design.Place(OutList, 20, 37, 584, 394);
    OutList->setFont(design.Font(QStringLiteral("Arial"), 20));
    SetFieldColors(OutList, kFieldColor, Qt::black);
    OutList->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    OutList->setLineWidth(1);
    OutList->setTabChangesFocus(true);
    OutList->setAccessibleName(QStringLiteral("Результат поиска"));
    // A source of the pane's lines that fails while the pane fills is reported as a handler's
    // failure is.
    OutList->SetFailureReport([this](const std::exception_ptr& failure) {
        Guard([&failure] { std::rethrow_exception(failure); });
    });

    ClBtn = NewFlatButton(this, "ClBtn");
    design.Place(ClBtn, 730, 438, 75, 32);
    ClBtn->setText(QStringLiteral("Сброс"));
    ClBtn->setFont(design.Font(QStringLiteral("Verdana"), 22));
    SetTextColor(ClBtn, QColor(0xFF, 0x00, 0x00));
    ClBtn->setAccessibleName(ClBtn->text());

    HtmBtn = NewFlatButton(this, "HtmBtn");
    design.Place(HtmBtn, 22, 6, 611, 29);
    HtmBtn->setFont(design.Font(QStringLiteral("Times New Roman"), 22, true));
    SetTextColor(HtmBtn, QColor(0x00, 0x00, 0xFF));
    HtmBtn->setCursor(Qt::PointingHandCursor);
    // No accessible name of its own: a screen reader reads the caption the lookup gives it.
    HtmBtn->setAccessibleDescription(QStringLiteral("Статья на сайте словаря"));
    HtmBtn->hide();

    WordList = new TWordList(this);
    WordList->setObjectName(QStringLiteral("WordList"));
    design.Place(WordList, 615, 38, 193, 353);
    WordList->setFont(design.Font(QStringLiteral("Arial"), 17));
    SetFieldColors(WordList, kFieldColor, Qt::black);
    WordList->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    WordList->setLineWidth(1);
    WordList->setItemDelegate(new FixedHeightDelegate(design.Px(19), WordList));
    WordList->setFocusPolicy(Qt::StrongFocus);
    WordList->SetHint(QStringLiteral("Двойной щелчок - ВВОД"));
    WordList->setAccessibleName(QStringLiteral("Список слов"));

    SpeedButton1 = NewFlatButton(this, "SpeedButton1");
    design.Place(SpeedButton1, 640, 5, 165, 30);
    SpeedButton1->setText(QStringLiteral("О программе"));
    SpeedButton1->setFont(design.Font(QStringLiteral("Verdana"), 15, false, true));
    SpeedButton1->setIcon(QIcon(QStringLiteral(":/icons/info.png")));
    SpeedButton1->setIconSize(QSize(design.Px(20), design.Px(20)));
    SpeedButton1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    SetTextColor(SpeedButton1, Qt::black);
    SpeedButton1->setAccessibleName(SpeedButton1->text());

    CheckBox1 = new QCheckBox(this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    design.Place(CheckBox1, 640, 409, 159, 22);
    CheckBox1->setText(QStringLiteral("Автопоиск"));
    CheckBox1->setChecked(true);
    // The window's font and text colour, kept under a style sheet of the application's too.
    CheckBox1->setFont(font());
    SetTextColor(CheckBox1, Qt::black);
    CheckBox1->setFocusPolicy(Qt::StrongFocus);
    CheckBox1->setAccessibleName(CheckBox1->text());

    // Tab goes Edit1, WordList, CheckBox1 and round again; nothing else takes it. The pane
    // sits between the field and the list in the chain, so Tab from a clicked pane goes on to
    // the list, while Tab itself never stops in the pane.
    setTabOrder(Edit1, OutList);
    setTabOrder(OutList, WordList);
    setTabOrder(WordList, CheckBox1);

    // Every event reaches its handler through Guard, so no failure crosses a signal.
    connect(Edit1, &QLineEdit::textChanged, this, [this] { Guard([this] { AutoSearch(); }); });
    Edit1->installEventFilter(this);
    connect(InBtn, &QToolButton::clicked, this,
            [this] { Answering([this] { Guard([this] { InBtnClick(); }); }); });
    connect(ClBtn, &QToolButton::clicked, this, [this] { Guard([this] { ClBtnClick(); }); });
    connect(HtmBtn, &QToolButton::clicked, this, [this] { Guard([this] { HtmBtnClick(); }); });
    connect(SpeedButton1, &QToolButton::clicked, this,
            [this] { Guard([this] { SpeedButton1Click(); }); });
    connect(WordList, &TWordList::ItemClicked, this,
            [this] { Guard([this] { WordListClick(); }); });
    connect(WordList, &TWordList::ItemDoubleClicked, this,
            [this] { Answering([this] { Guard([this] { WordListDblClick(); }); }); });
    connect(OutList->document(), &QTextDocument::contentsChanged, this, [this] { ++paneChanges_; });
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { Guard([this] { CheckBox1Click(); }); });

    CenterOnScreen(this);
    Edit1->setFocus();

    Guard([this] { FormCreate(); });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    // Every typed character reaches Edit1KeyPress before the field; the field still gets it.
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        char typed = 0;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            typed = '\r';
        } else if (!key->text().isEmpty()) {
            const std::string bytes = FromQString(key->text().left(1));
            typed = bytes.empty() ? 0 : bytes.front();
        }
        if (typed != 0)
            Answering([this, typed] { Guard([this, typed] { Edit1KeyPress(typed); }); });
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow() != layoutTaken_) {
        layoutTaken_ = isActiveWindow();
        if (layoutTaken_)
            platform_.TakeRussianLayout();
        else
            platform_.GiveBackLayout();
    }
    QWidget::changeEvent(event);
}

void TForm1::ReportCurrentFailure() noexcept
{
    try {
        try {
            throw;
        } catch (const StrTool::FileError& error) {
            ReportFailure(FileErrorText(error));
        } catch (const std::exception& error) {
            ReportFailure(QString::fromUtf8(error.what()));
        } catch (...) {
            ReportFailure(QStringLiteral("Неизвестная ошибка"));
        }
    } catch (const std::exception& error) {
        qWarning("The error box could not be shown: %s", error.what());
    } catch (...) {
        qWarning("The error box could not be shown.");
    }
}

void TForm1::ReportFailure(const QString& text)
{
    ShowQueuedBeforeBox();
    platform_.ShowError(text);
}

void TForm1::Answering(const std::function<void()>& handler)
{
    const unsigned before = paneChanges_;
    handler();
    if (paneChanges_ == before || !QAccessible::isActive())
        return;
    // Qt reports each line as it is appended; the answer as a whole goes as the pane's text
    // replaced by itself, which leaves a copy of the text kept by the other side as it is.
    const QString text = OutList->toPlainText();
    QAccessibleTextUpdateEvent answer(OutList, 0, text, text);
    QAccessible::updateAccessibility(&answer);
}

void TForm1::FormCreate()
{
    ClearEdit();
    // The working directory with one separator after it; the root keeps its one separator.
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    if (error || cwd.empty()) {
        // A directory that has been deleted, or whose path the system refuses to give. The
        // base directory then lies below the null device, where no one can put a dat, so that
        // every lookup reports its file.
        if (!error)
            error = std::make_error_code(std::errc::no_such_file_or_directory);
        BaseDir = kNoBaseDir;
        platform().ShowError(
            QStringLiteral("Не удаётся определить рабочий каталог: %1. Словарь не будет найден.")
                .arg(ReasonText(error)));
    } else if (TooLongToOpenBy(cwd)) {
        // A path the system gives, by reading each parent, but too long to open a file by: no
        // file of the dictionary could be read below it. It is said once, and the base
        // directory is the null device's as for one that cannot be known.
        BaseDir = kNoBaseDir;
        platform().ShowError(
            QStringLiteral("Рабочий каталог нельзя использовать: %1. Словарь не будет найден.")
                .arg(ReasonText(std::make_error_code(std::errc::filename_too_long))));
    } else {
        const std::u8string utf8 = cwd.u8string();
        BaseDir.assign(utf8.begin(), utf8.end());
        if (BaseDir.empty() || BaseDir.back() != StrTool::kPathSeparator)
            BaseDir.push_back(StrTool::kPathSeparator);
    }
    platform().TakeRussianLayout();
    layoutTaken_ = true;
}

void TForm1::AutoSearch()
{
    try {
        Edit1Change();
    } catch (const StrTool::FileError& error) {
        // Without a working directory every file lies below the null device, which the box at
        // start has said: typing does not say it again, and Enter names the file it needs.
        if (BaseDir != kNoBaseDir || !error.path().starts_with(kNoBaseDir))
            throw;
    }
}

void TForm1::ClBtnClick()
{
    ClearEdit();
    WordList->Clear();
    LoadedFile.clear();
    WordList->SetHint(QString());
    Edit1->setFocus();
}

void TForm1::SpeedButton1Click()
{
    platform().ShowAbout();
}

std::string TForm1::EditText() const
{
    return FromScreenQString(Edit1->text());
}

void TForm1::SetEditText(std::string_view cp1251)
{
    const QString text = ToQString(cp1251);
    if (text == Edit1->text())
        return;
    Edit1->setText(text);
}

void TForm1::ClearEdit()
{
    Edit1->clear();
}

void TForm1::OpenAddress(std::string_view cp1251Address)
{
    // The desktop is not asked to open what it may cut or refuse.
    if (cp1251Address.size() > StrTool::kMaxAddressLength) {
        ShowQueuedBeforeBox();
        platform().ShowError(QStringLiteral("Адрес слишком длинный, его нельзя открыть: %1 знаков "
                                            "при наибольших %2.")
                                 .arg(cp1251Address.size())
                                 .arg(StrTool::kMaxAddressLength));
        return;
    }
    platform().OpenAddress(ToQString(cp1251Address));
}

void TForm1::ShowMessageOncePerAction(const QString& text)
{
    if (std::find(shownInAction_.begin(), shownInAction_.end(), text) != shownInAction_.end())
        return;
    shownInAction_.push_back(text);
    ShowQueuedBeforeBox();
    platform().ShowMessage(text);
}

void TForm1::ShowQueuedBeforeBox()
{
    // A box runs an event loop of its own while the handler waits: what the handler has added to
    // the pane goes in first, so that it shows behind the box, and the rest follows meanwhile.
    OutList->ShowQueued();
}
