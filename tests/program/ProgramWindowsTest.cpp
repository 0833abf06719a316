// SPDX-License-Identifier: GPL-3.0-or-later
// The windows of one run: what they are while they live and what is left when they go, the
// About window's click through the main window's guard, and the desktop's About window.
#include "program/ProgramWindows.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <stdexcept>

namespace {

// Records as RecordingPlatform does, but cannot open an address.
class NoBrowserPlatform : public RecordingPlatform
{
public:
    void OpenAddress(const QString&) override
    {
        throw std::runtime_error("Нет программы для открытия адресов");
    }
};

} // namespace

class ProgramWindowsTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void windowsLiveUntilTheEnd();
    void aboutButtonFailureEndsWithOneErrorBox();
    void desktopShowsTheAboutWindowItWasGiven();

private:
    QTemporaryDir dir_;
    QString previous_;
};

void ProgramWindowsTest::init()
{
    QVERIFY(dir_.isValid());
    previous_ = QDir::currentPath();
    QDir::setCurrent(dir_.path());
}

void ProgramWindowsTest::cleanup()
{
    QDir::setCurrent(previous_);
}

void ProgramWindowsTest::windowsLiveUntilTheEnd()
{
    RecordingPlatform platform;
    QPointer<TForm1> form;
    QPointer<TAbout> about;
    {
        const ProgramWindows windows(platform);
        form = &windows.form();
        about = &windows.about();

        // The main window has run FormCreate once; the About window waits hidden.
        QCOMPARE(Form1, form.data());
        QCOMPARE(About, about.data());
        QCOMPARE(QString::fromStdString(BaseDir), dir_.path() + "/");
        QCOMPARE(platform.Events().size(), std::size_t(1));
        QCOMPARE(platform.Count(RecordingPlatform::Kind::Layout), 1);
        QVERIFY(about->isHidden());

        LoadedFile = "/somewhere/dat/12";
        Query = "q";
        FoundWord = "f";
        ArticleUrl = "u";
    }

    // The state strings are empty, and both windows and the pointers to them are gone.
    QVERIFY(BaseDir.empty() && LoadedFile.empty() && Query.empty() && FoundWord.empty() &&
            ArticleUrl.empty());
    QVERIFY(form.isNull());
    QVERIFY(about.isNull());
    QCOMPARE(Form1, nullptr);
    QCOMPARE(About, nullptr);
}

void ProgramWindowsTest::aboutButtonFailureEndsWithOneErrorBox()
{
    NoBrowserPlatform platform;
    const ProgramWindows windows(platform);
    TAbout& about = windows.about();
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    platform.TakeEvents();

    // Each click ends in one error box of its own; the window stays open for the next.
    for (int click = 0; click < 2; ++click) {
        QTest::mouseClick(about.SpeedButton1, Qt::LeftButton);

        const std::vector<RecordingPlatform::Event> events = platform.TakeEvents();
        QCOMPARE(events.size(), std::size_t(1));
        QCOMPARE(events[0].kind, RecordingPlatform::Kind::Error);
        QCOMPARE(events[0].text, QString::fromUtf8("Нет программы для открытия адресов"));
        QVERIFY(about.isVisible());
    }
}

void ProgramWindowsTest::desktopShowsTheAboutWindowItWasGiven()
{
    // The desktop platform as the program wires it; no box of this test is ever shown.
    DesktopPlatform platform;
    const ProgramWindows windows(platform);
    platform.SetAboutWindow(&windows.about());
    windows.form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&windows.form()));
    TAbout& about = windows.about();
    // Closes the About window once it shows, from inside its own event loop.
    bool shownModally = false;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, &about, [&] {
        if (about.isVisible()) {
            shownModally = about.isModal();
            closer.stop();
            about.reject();
        }
    });
    closer.start();

    // The main window's button shows it modally and returns once it has been closed.
    QTest::mouseClick(windows.form().SpeedButton1, Qt::LeftButton);

    QVERIFY(shownModally);
    QVERIFY(about.isHidden());
}

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ProgramWindowsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ProgramWindowsTest.moc"
