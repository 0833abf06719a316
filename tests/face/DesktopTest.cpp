// What the main window does for the desktop around it: it holds the Russian layout only while
// it is the active window, and it presents itself to a screen reader as a window. (The
// announcement of a lookup needs an accessibility bus: tests/desktop reads it there.)
#include "TempDir.h"
#include "TestWindow.h"

#include "face/Face.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <vector>

class DesktopTest : public QObject
{
    Q_OBJECT
private slots:
    void layoutIsLentWhileTheWindowIsActive();
    void windowPresentsItselfAsAWindow();

private:
    TempDir dir_{"taliver-desktop"};
};

namespace {

using Kind = RecordingPlatform::Kind;

std::vector<Kind> Kinds(const RecordingPlatform& platform)
{
    std::vector<Kind> kinds;
    for (const RecordingPlatform::Event& event : platform.Events())
        kinds.push_back(event.kind);
    return kinds;
}

} // namespace

void DesktopTest::layoutIsLentWhileTheWindowIsActive()
{
    TestWindow window(dir_.path());
    QWidget other;
    other.setWindowTitle("other");

    // Taken at start; becoming active then asks for nothing more.
    QVERIFY(window.Activate());
    QCOMPARE(Kinds(window.platform), (std::vector<Kind>{Kind::Layout}));

    // Another window becomes active: the layout is given back, and taken again on return.
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QCOMPARE(Kinds(window.platform), (std::vector<Kind>{Kind::Layout, Kind::LayoutBack}));
    QVERIFY(window.Activate());
    QCOMPARE(Kinds(window.platform),
             (std::vector<Kind>{Kind::Layout, Kind::LayoutBack, Kind::Layout}));
}

void DesktopTest::windowPresentsItselfAsAWindow()
{
    TestWindow window(dir_.path());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&window.form());
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::Window);
    QCOMPARE(accessible->text(QAccessible::Name), window.form().windowTitle());
}

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    DesktopTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "DesktopTest.moc"
