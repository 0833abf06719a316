// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: its state at start, the reset, tab order, the hint, the About window's
// button, the site's addresses, the error box of a failing handler and the texts of file errors.
#include "Cp.h"
#include "DataFile.h"
#include "FileSystemUser.h"
#include "TempDir.h"
#include "TestWindow.h"

#include "aboutform/About.h"
#include "face/Face.h"
#include "program/ProgramWindows.h"

#include "StrTool/Search.h"
#include "StrTool/TaliverConfig.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

class WindowTest : public QObject
{
    Q_OBJECT
private slots:
    void startUpState();
    void baseDirIsWorkingDirectoryWithSeparator_data();
    void baseDirIsWorkingDirectoryWithSeparator();
    void unknownWorkingDirectoryIsReportedOnce_data();
    void unknownWorkingDirectoryIsReportedOnce();
    void resetEmptiesFieldAndListOnly_data();
    void resetEmptiesFieldAndListOnly();
    void tabOrder();
    void hintFollowsTheTable();
    void aboutButtonOpensUpdatePage();
    void siteAddressReachesDesktopAsWritten_data();
    void siteAddressReachesDesktopAsWritten();
    void longAddressIsNotOpened_data();
    void longAddressIsNotOpened();
    void failingChangeInsideHandlerEndsAlone();
    void answerSoFarShowsBehindAnErrorBox();
    void paneSourceFailureIsReportedAsAHandlerFailure();
    void failingReportStillEndsTheHandler();
    void fileErrorTexts_data();
    void fileErrorTexts();

private:
    QString Dir() const { return QString::fromStdString(dir_.path().string()); }
    TempDir dir_{"taliver-window"};
};

void WindowTest::startUpState()
{
    TestWindow window(dir_.path());
    TForm1& form = window.form();
    QVERIFY(window.Activate());

    QCOMPARE(form.Edit1->text(), QString());
    QCOMPARE(QApplication::focusWidget(), form.Edit1);
    QVERIFY(form.OutList->Lines().empty());
    QCOMPARE(form.OutList->toPlainText(), QString());
    QCOMPARE(form.WordList->Count(), 0);
    QCOMPARE(form.WordList->ItemIndex(), -1);
    QCOMPARE(form.WordList->Hint(), QString::fromUtf8("Двойной щелчок - ввод"));
    QVERIFY(form.HtmBtn->isHidden());
    QCOMPARE(form.HtmBtn->text(), QString());
    QVERIFY(form.CheckBox1->isChecked());
    QCOMPARE(form.FileList.Count(), 0);
    QVERIFY(form.StrList.empty());
    QCOMPARE(QString::fromStdString(BaseDir), Dir() + "/");
    QVERIFY(LoadedFile.empty() && Query.empty() && FoundWord.empty() && ArticleUrl.empty());
    // The layout switch is the only thing that left the window, and no box was shown.
    QCOMPARE(window.platform.Events().size(), std::size_t(1));
    QCOMPARE(window.platform.Count(RecordingPlatform::Kind::Layout), 1);

    QCOMPARE(form.windowTitle(), QString::fromUtf8("Толковый энциклопедический словарь "
                                                   "русского языка \"Таливер\"  16.0"));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!form.SpeedButton1->icon().isNull());
    // A screen reader can name every control that is shown.
    for (QWidget* control : QList<QWidget*>{form.Edit1, form.InBtn, form.OutList, form.ClBtn,
                                            form.WordList, form.SpeedButton1, form.CheckBox1})
        QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
}

void WindowTest::baseDirIsWorkingDirectoryWithSeparator_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("baseDir");
    QTest::newRow("directory_gets_one_separator") << Dir() << Dir() + "/";
    QTest::newRow("root_stays_as_it_is") << QString("/") << QString("/");
}

void WindowTest::baseDirIsWorkingDirectoryWithSeparator()
{
    QFETCH(QString, directory);
    QFETCH(QString, baseDir);
    TestWindow window(directory.toStdString());
    QCOMPARE(QString::fromStdString(BaseDir), baseDir);
}

namespace {

// A folder chain below the working directory whose path is longer than the system gives whole,
// so that the path can only be found by reading each parent; the working directory is its
// deepest folder afterwards.
constexpr int kDeepLevels = 21;
const std::string kDeepName(200, 'd');

void EnterDeepChain()
{
    for (int i = 0; i < kDeepLevels; ++i) {
        QCOMPARE(::mkdir(kDeepName.c_str(), 0755), 0);
        QCOMPARE(::chdir(kDeepName.c_str()), 0);
    }
}

// Removes the chain from its deepest folder, the working directory, up.
void RemoveDeepChain()
{
    std::filesystem::remove_all("dat");
    for (int i = 0; i < kDeepLevels; ++i) {
        QCOMPARE(::chdir(".."), 0);
        QCOMPARE(::rmdir(kDeepName.c_str()), 0);
    }
}

} // namespace

void WindowTest::unknownWorkingDirectoryIsReportedOnce_data()
{
    QTest::addColumn<bool>("deep");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("atStartText");
    const QString unknown =
        QString::fromUtf8("Не удаётся определить рабочий каталог: %1. Словарь не будет найден.");
    QTest::newRow("deleted") << false << false
                             << unknown.arg(QString::fromUtf8("нет такого файла или каталога"));
    // A parent that its user may not read, above a path too long to be given whole.
    QTest::newRow("parent_refused")
        << true << true << unknown.arg(QString::fromUtf8("доступ запрещён"));
    // A path given by reading each parent, too long to open a file by.
    QTest::newRow("too_long_to_open_by")
        << true << false
        << QString::fromUtf8("Рабочий каталог нельзя использовать: слишком длинное имя файла. "
                             "Словарь не будет найден.");
}

void WindowTest::unknownWorkingDirectoryIsReportedOnce()
{
    QFETCH(bool, deep);
    QFETCH(bool, refused);
    QFETCH(QString, atStartText);
    const std::filesystem::path start = std::filesystem::current_path();
    const TempDir temp("taliver-unknown-cwd");
    const std::filesystem::path top = temp.PathOf("top");
    std::filesystem::create_directories(top);
    QCOMPARE(::chdir(top.c_str()), 0);
    if (deep) {
        // A dictionary in the working directory itself: it must not be read either.
        EnterDeepChain();
        WriteDataFile("dat/12", {"Слова на букву К", "кот|1|1|1|&зверь"});
        if (refused)
            QCOMPARE(::chmod(top.c_str(), 0), 0);
    } else {
        std::filesystem::remove(top);
    }

    // When: the window is made there (as another user than root, whom nothing is refused).
    EmptyStateStrings();
    RecordingPlatform platform;
    FileSystemUser user;
    if (refused)
        user.Become(kNobodyUid);
    auto form = std::make_unique<TForm1>(platform);
    user.Restore();
    Form1 = form.get();
    form->show();
    const std::vector<RecordingPlatform::Event> atStart = platform.TakeEvents();
    const std::string baseDir = BaseDir;
    TypeText(form->Edit1, QString::fromUtf8("кот"));
    QTest::keyClick(form->Edit1, Qt::Key_Return);
    const std::vector<RecordingPlatform::Event> lookup = platform.TakeEvents();
    Form1 = nullptr;
    form.reset();
    EmptyStateStrings();
    if (deep) {
        ::chmod(top.c_str(), 0755);
        RemoveDeepChain();
    }
    std::filesystem::current_path(start);

    // Then: one error box at start, a base directory below which nothing can be found, and the
    // usual error box naming its file on Enter.
    QCOMPARE(atStart.size(), std::size_t(2));
    QCOMPARE(atStart[0].kind, RecordingPlatform::Kind::Error);
    QCOMPARE(atStart[0].text, atStartText);
    QCOMPARE(atStart[1].kind, RecordingPlatform::Kind::Layout);
    QCOMPARE(baseDir, std::string("/dev/null/"));
    // Typing «ко» and «кот» says nothing more; the lookup names its file.
    QCOMPARE(lookup.size(), std::size_t(1));
    QCOMPARE(lookup[0].kind, RecordingPlatform::Kind::Error);
    QCOMPARE(lookup[0].text, QString::fromUtf8("Не удаётся открыть файл «/dev/null/dat/12»: "
                                               "часть пути не является каталогом"));
}

void WindowTest::resetEmptiesFieldAndListOnly_data()
{
    QTest::addColumn<bool>("autoSearch");
    QTest::newRow("auto_search_on") << true;
    QTest::newRow("auto_search_off") << false;
}

void WindowTest::resetEmptiesFieldAndListOnly()
{
    QFETCH(bool, autoSearch);
    TestWindow window(dir_.path());
    TForm1& form = window.form();
    QVERIFY(window.Activate());
    form.CheckBox1->setChecked(autoSearch);
    // Given: a field of one character (no search), a filled list with a tooltip, text in the
    // pane, the link shown, state strings set, the focus elsewhere.
    form.SetEditText("x");
    form.WordList->AddItems({Cp("кот"), Cp("кит")});
    form.WordList->SetItemIndex(1);
    form.WordList->SetHint("hint");
    form.OutList->AddLine(Cp("Запрос: кот"));
    form.HtmBtn->setText(QString::fromUtf8("Статья: КОТ"));
    form.HtmBtn->show();
    form.StrList = {Cp("кот")};
    LoadedFile = "/somewhere/dat/12";
    Query = "q";
    FoundWord = "f";
    ArticleUrl = "u";
    form.WordList->setFocus();
    window.platform.TakeEvents();

    QTest::mouseClick(form.ClBtn, Qt::LeftButton);

    QCOMPARE(form.Edit1->text(), QString());
    QCOMPARE(form.WordList->Count(), 0);
    QCOMPARE(form.WordList->Hint(), QString());
    QVERIFY(LoadedFile.empty());
    QCOMPARE(QApplication::focusWidget(), form.Edit1);
    QCOMPARE(form.OutList->Lines().size(), std::size_t(1));
    QCOMPARE(form.OutList->Lines()[0].text, QString::fromUtf8("Запрос: кот"));
    QVERIFY(form.HtmBtn->isVisible());
    QCOMPARE(form.HtmBtn->text(), QString::fromUtf8("Статья: КОТ"));
    QCOMPARE(form.StrList.size(), std::size_t(1));
    QCOMPARE(form.CheckBox1->isChecked(), autoSearch);
    QCOMPARE(Query, std::string("q"));
    QCOMPARE(FoundWord, std::string("f"));
    QCOMPARE(ArticleUrl, std::string("u"));
    QVERIFY(window.platform.Events().empty());
}

void WindowTest::tabOrder()
{
    TestWindow window(dir_.path());
    TForm1& form = window.form();
    QVERIFY(window.Activate());
    QCOMPARE(QApplication::focusWidget(), form.Edit1);
    const QList<QWidget*> expected{form.WordList, form.CheckBox1, form.Edit1, form.WordList};
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), form.Edit1);
    // The pane takes the focus by a click only; buttons never take it.
    QCOMPARE(form.OutList->focusPolicy(), Qt::ClickFocus);
    for (QToolButton* button : {form.InBtn, form.ClBtn, form.HtmBtn, form.SpeedButton1})
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(form.OutList->viewport(), Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), form.OutList);
    QTest::keyClick(form.OutList, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.WordList);
}

void WindowTest::hintFollowsTheTable()
{
    TestWindow window(dir_.path());
    TForm1& form = window.form();
    QVERIFY(window.Activate());
    const QString typing = QString::fromUtf8("Двойной щелчок - ввод");
    QCOMPARE(form.WordList->Hint(), typing);

    form.WordList->AddItems({Cp("кот"), Cp("кит")});
    const QPoint second = form.WordList->visualRect(form.WordList->model()->index(1, 0)).center();
    QTest::mouseClick(form.WordList->viewport(), Qt::LeftButton, Qt::NoModifier, second);
    QCOMPARE(form.WordList->Hint(), QString::fromUtf8("кот"));

    QTest::mouseClick(form.ClBtn, Qt::LeftButton);
    QCOMPARE(form.WordList->Hint(), QString());

    QTest::keyClick(form.Edit1, 'x');
    QCOMPARE(form.WordList->Hint(), typing);
}

void WindowTest::aboutButtonOpensUpdatePage()
{
    TestWindow window(dir_.path());
    const std::unique_ptr<TAbout> aboutWindow = NewAboutWindow(window.form());
    TAbout& about = *aboutWindow;
    QCOMPARE(about.windowTitle(), QString::fromUtf8("О программе"));
    QCOMPARE(about.ListBox1->count(), 14);
    for (int i = 0; i < about.ListBox1->count(); ++i)
        QVERIFY(about.ListBox1->item(i)->text().startsWith("* "));
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    window.platform.TakeEvents();

    QTest::mouseClick(about.SpeedButton1, Qt::LeftButton);

    const std::vector<RecordingPlatform::Event> events = window.platform.TakeEvents();
    QCOMPARE(events.size(), std::size_t(1));
    QCOMPARE(events[0].kind, RecordingPlatform::Kind::Open);
    QCOMPARE(events[0].text,
             QString::fromUtf8(StrTool::kSiteBaseUrl.data(), StrTool::kSiteBaseUrl.size()) +
                 "down/1.html");
    QVERIFY(about.isVisible());

    // The main window's button asks for the About window.
    QTest::mouseClick(window.form().SpeedButton1, Qt::LeftButton);
    QCOMPARE(window.platform.Count(RecordingPlatform::Kind::About), 1);
}

void WindowTest::siteAddressReachesDesktopAsWritten_data()
{
    QTest::addColumn<QString>("site");
    QTest::newRow("ascii") << QString("https://taliver.example/");
    QTest::newRow("cyrillic_host_and_path") << QString::fromUtf8("https://словарь.example/статьи/");
    QTest::newRow("letters_beyond_russian") << QString::fromUtf8("https://приклад.укр/ґанок/ї/");
}

void WindowTest::siteAddressReachesDesktopAsWritten()
{
    // Given: an article index that lists «дом», and a site address in UTF-8 as the build gives it.
    QFETCH(QString, site);
    const QByteArray siteUtf8 = site.toUtf8();
    const std::string_view siteBaseUrl(siteUtf8.constData(), siteUtf8.size());
    const TempDir data("taliver-site");
    WriteDataFile(data.path() / "dat" / "33", {"Статьи на сайте", "дом#Дом"});
    TestWindow window(data.path());
    QVERIFY(window.Activate());
    window.platform.TakeEvents();

    // When: the article link is found and followed, and the update page is opened.
    window.form().FindArticleLink(Cp("дом"), siteBaseUrl);
    QTest::mouseClick(window.form().HtmBtn, Qt::LeftButton);
    window.form().OpenAddress(UpdatePageAddress(siteBaseUrl));

    // Then: both addresses reach the desktop with the site's characters as they were written.
    const std::vector<RecordingPlatform::Event> events = window.platform.TakeEvents();
    QCOMPARE(events.size(), std::size_t(2));
    QCOMPARE(events[0].kind, RecordingPlatform::Kind::Open);
    QCOMPARE(events[0].text, site + QString::fromUtf8("дом.html"));
    QCOMPARE(events[1].kind, RecordingPlatform::Kind::Open);
    QCOMPARE(events[1].text, site + "down/1.html");
}

void WindowTest::longAddressIsNotOpened_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("opened");
    QTest::newRow("255_characters_open") << 255 << true;
    QTest::newRow("256_open_nothing") << 256 << false;
}

void WindowTest::longAddressIsNotOpened()
{
    QFETCH(int, length);
    QFETCH(bool, opened);
    TestWindow window(dir_.path());
    window.platform.TakeEvents();
    const std::string address = "https://a/" + std::string(std::size_t(length) - 10, 'p');
    window.form().OpenAddress(address);
    QCOMPARE(window.platform.Count(RecordingPlatform::Kind::Open), opened ? 1 : 0);
    // What is not opened is said to be too long, with its length.
    const std::vector<RecordingPlatform::Event> events = window.platform.TakeEvents();
    QCOMPARE(events.size(), std::size_t(1));
    if (!opened) {
        QCOMPARE(events[0].kind, RecordingPlatform::Kind::Error);
        QCOMPARE(events[0].text, QString::fromUtf8("Адрес слишком длинный, его нельзя открыть: "
                                                   "%1 знаков при наибольших 255.")
                                     .arg(length));
    }
}

namespace {

// Records, with each error box, what the result pane's document held when the box opened.
class PaneAtBoxPlatform : public RecordingPlatform
{
public:
    const TForm1* form = nullptr;
    QStringList paneAtBox;

    void ShowError(const QString& text) override
    {
        paneAtBox << form->OutList->document()->toPlainText();
        RecordingPlatform::ShowError(text);
    }
};

} // namespace

void WindowTest::answerSoFarShowsBehindAnErrorBox()
{
    // Given: a dictionary without the word file of «к», and the auto-search off.
    const TempDir data("taliver-box");
    WriteDataFile(data.path() / "dat" / "33", {"Статьи"});
    const std::filesystem::path startDir = std::filesystem::current_path();
    std::filesystem::current_path(data.path());
    EmptyStateStrings();
    PaneAtBoxPlatform platform;
    {
        TForm1 form(platform);
        platform.form = &form;
        form.CheckBox1->setChecked(false);
        form.SetEditText(Cp("кот"));

        // When: Enter looks «кот» up, and its file cannot be read.
        QTest::keyClick(form.Edit1, Qt::Key_Return);
    }
    EmptyStateStrings();
    std::filesystem::current_path(startDir);

    // Then: behind the one error box the pane showed the query line it had appended.
    QCOMPARE(platform.paneAtBox, QStringList{QString::fromUtf8("Запрос: кот")});
}

void WindowTest::paneSourceFailureIsReportedAsAHandlerFailure()
{
    // Given: the pane filling from a source whose file goes after its first line.
    TestWindow window(dir_.path());
    TForm1& form = window.form();
    window.platform.TakeEvents();
    const std::string path = dir_.PathOf("dat/12").string();
    int calls = 0;
    form.OutList->AddSource([&](TRichPane& pane) {
        if (++calls > 1)
            throw StrTool::FileError(path,
                                     std::make_error_code(std::errc::no_such_file_or_directory));
        pane.AddLine("entry");
        return true;
    });

    // When: the pane fills while the event loop runs.
    while (form.OutList->HasQueued())
        QCoreApplication::processEvents();

    // Then: one error box names the file, as a handler's failure does, and the line stays.
    const std::vector<RecordingPlatform::Event> events = window.platform.TakeEvents();
    QCOMPARE(events.size(), std::size_t(1));
    QCOMPARE(events[0].kind, RecordingPlatform::Kind::Error);
    QCOMPARE(events[0].text,
             QString::fromUtf8("Не удаётся открыть файл «%1/dat/12»: нет такого файла или каталога")
                 .arg(Dir()));
    QCOMPARE(form.OutList->toPlainText(), QString("entry"));
}

namespace {

// An error box that cannot be shown.
class FailingErrorBoxPlatform : public RecordingPlatform
{
public:
    void ShowError(const QString& text) override
    {
        RecordingPlatform::ShowError(text);
        throw std::runtime_error("no box");
    }
};

} // namespace

void WindowTest::failingReportStillEndsTheHandler()
{
    // Given: a window whose error box fails in turn.
    const std::filesystem::path startDir = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    EmptyStateStrings();
    FailingErrorBoxPlatform platform;
    bool escaped = false;
    {
        TForm1 form(platform);
        const QString message = QStringLiteral("сообщение");

        // When: a handler shows a message and fails, and its report fails; then another handler
        // shows the same message.
        try {
            form.Guard([&] {
                form.ShowMessageOncePerAction(message);
                throw std::runtime_error("handler");
            });
        } catch (...) {
            escaped = true;
        }
        form.Guard([&] { form.ShowMessageOncePerAction(message); });
    }
    EmptyStateStrings();
    std::filesystem::current_path(startDir);

    // Then: nothing escaped the first, and the second was a user action of its own, whose
    // message is shown again.
    QVERIFY(!escaped);
    QCOMPARE(platform.Count(RecordingPlatform::Kind::Error), 1);
    QCOMPARE(platform.Count(RecordingPlatform::Kind::Message), 2);
}

void WindowTest::failingChangeInsideHandlerEndsAlone()
{
    // dat/1 is a directory: the auto-search of a text on "а" cannot read it.
    QVERIFY(QDir(Dir()).mkpath("dat/1"));
    TestWindow window(dir_.path());
    TForm1& form = window.form();
    window.platform.TakeEvents();
    bool outerWentOn = false;

    form.Guard([&] {
        form.SetEditText(Cp("аб"));
        outerWentOn = true;
    });

    QVERIFY(outerWentOn);
    QCOMPARE(form.Edit1->text(), QString::fromUtf8("аб"));
    const std::vector<RecordingPlatform::Event> events = window.platform.TakeEvents();
    QCOMPARE(events.size(), std::size_t(1));
    QCOMPARE(events[0].kind, RecordingPlatform::Kind::Error);
    QCOMPARE(events[0].text, QString::fromUtf8("Не удаётся открыть файл «%1/dat/1»: это "
                                               "каталог, а не файл")
                                 .arg(Dir()));

    // A failure of the outer handler itself ends it with its own box.
    bool reached = false;
    form.Guard([&] {
        form.WordList->Item(5);
        reached = true;
    });
    QVERIFY(!reached);
    QCOMPARE(window.platform.Count(RecordingPlatform::Kind::Error), 1);
}

void WindowTest::fileErrorTexts_data()
{
    QTest::addColumn<int>("errnoValue");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << ENOENT << QString::fromUtf8("нет такого файла или каталога");
    QTest::newRow("no_access") << EACCES << QString::fromUtf8("доступ запрещён");
    QTest::newRow("directory") << EISDIR << QString::fromUtf8("это каталог, а не файл");
    QTest::newRow("not_directory")
        << ENOTDIR << QString::fromUtf8("часть пути не является каталогом");
    QTest::newRow("loop") << ELOOP
                          << QString::fromUtf8("слишком много уровней символических ссылок");
    QTest::newRow("long_name") << ENAMETOOLONG << QString::fromUtf8("слишком длинное имя файла");
    QTest::newRow("io") << EIO << QString::fromUtf8("ошибка ввода-вывода");
    // Any other reason is the system's own text.
    QTest::newRow("other_is_system_text")
        << EMFILE
        << QString::fromLocal8Bit(std::make_error_code(std::errc::too_many_files_open).message());
}

void WindowTest::fileErrorTexts()
{
    QFETCH(int, errnoValue);
    QFETCH(QString, reason);
    const std::string path = "/data/словарь/dat/1";
    const StrTool::FileError error(path, std::error_code(errnoValue, std::generic_category()));
    QCOMPARE(FileErrorText(error),
             QString::fromUtf8("Не удаётся открыть файл «/data/словарь/dat/1»: ") + reason);
}

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName(QString::fromUtf8("Таливер"));
    WindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WindowTest.moc"
