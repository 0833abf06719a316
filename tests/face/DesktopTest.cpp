// SPDX-License-Identifier: GPL-3.0-or-later
// What the windows do for the desktop around them: the texts on their fixed backgrounds stay
// dark whatever the desktop's palette or style sheet; the main window holds the Russian layout
// only while it is the active window, and presents itself to a screen reader as a window. (The
// announcement of a lookup needs an accessibility bus: tests/desktop reads it there.)
#include "TempDir.h"
#include "TestWindow.h"

#include "aboutform/About.h"
#include "face/Face.h"
#include "program/ProgramWindows.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

class DesktopTest : public QObject
{
    Q_OBJECT
private slots:
    void textsStayDarkOnTheirBackgrounds_data();
    void textsStayDarkOnTheirBackgrounds();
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

// A dark desktop: light text on dark grey, as dark colour schemes have it.
QPalette DarkPalette()
{
    QPalette palette(QColor(0x35, 0x35, 0x35), QColor(0x23, 0x23, 0x23));
    for (const QPalette::ColorRole text :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText})
        palette.setColor(text, QColor(0xF0, 0xF0, 0xF0));
    return palette;
}

double Luminance(QRgb rgb)
{
    auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(rgb)) + 0.7152 * linear(qGreen(rgb)) + 0.0722 * linear(qBlue(rgb));
}

// How a part of a control shows its text: the background is its commonest colour, the ink the
// pixel that differs most from it in brightness. Dark text on a light background has the ink
// darker than the background, by a contrast ratio of 4.5 or more for readable text.
struct Ink
{
    QRgb background = 0;
    QRgb ink = 0;
    bool Dark() const { return Luminance(ink) < Luminance(background); }
    double Contrast() const
    {
        const double a = Luminance(background) + 0.05;
        const double b = Luminance(ink) + 0.05;
        return a > b ? a / b : b / a;
    }
};

// The part (all of it when none is given) of widget as its window shows it, over what lies
// behind it.
Ink InkOf(QWidget* widget, QRect part = QRect())
{
    if (part.isNull())
        part = widget->rect();
    QWidget* window = widget->window();
    const QImage image =
        window->grab(QRect(widget->mapTo(window, part.topLeft()), part.size())).toImage();
    std::map<QRgb, int> count;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++count[image.pixel(x, y) | 0xFF000000];
    Ink ink;
    int most = 0;
    for (const auto& [rgb, n] : count) {
        if (n > most) {
            most = n;
            ink.background = rgb;
        }
    }
    double farthest = -1;
    for (const auto& [rgb, n] : count) {
        const double d = std::abs(Luminance(rgb) - Luminance(ink.background));
        if (d > farthest) {
            farthest = d;
            ink.ink = rgb;
        }
    }
    return ink;
}

} // namespace

void DesktopTest::textsStayDarkOnTheirBackgrounds_data()
{
    QTest::addColumn<bool>("darkPalette");
    QTest::addColumn<QString>("styleSheet");
    QTest::newRow("dark_palette") << true << QString();
    QTest::newRow("style_sheet_with_light_text") << false << QString("* { color: #f0f0f0; }");
    // A dark style sheet gives every widget a dark background as well.
    QTest::newRow("dark_style_sheet")
        << false << QString("QWidget { background-color: #202020; color: #f0f0f0; }");
}

void DesktopTest::textsStayDarkOnTheirBackgrounds()
{
    QFETCH(bool, darkPalette);
    QFETCH(QString, styleSheet);
    // Given: the desktop's colours, in force before the windows are made (as -stylesheet is),
    // and put back however the test ends, so that a failure leaves the later tests theirs.
    struct Restore
    {
        QPalette palette = QApplication::palette();
        ~Restore()
        {
            qApp->setStyleSheet(QString());
            QApplication::setPalette(palette);
        }
    } restore;
    if (darkPalette)
        QApplication::setPalette(DarkPalette());
    qApp->setStyleSheet(styleSheet);
    {
        TestWindow window(dir_.path());
        TForm1& form = window.form();
        const std::unique_ptr<TAbout> about = NewAboutWindow(form);
        about->show();
        QVERIFY(QTest::qWaitForWindowExposed(about.get()));

        // The check box's caption, and its box with the check mark; the button's caption, right
        // of its icon.
        QStyleOptionButton option;
        option.initFrom(form.CheckBox1);
        const QStyle* style = form.CheckBox1->style();
        const QRect caption =
            style->subElementRect(QStyle::SE_CheckBoxContents, &option, form.CheckBox1);
        const QRect box =
            style->subElementRect(QStyle::SE_CheckBoxIndicator, &option, form.CheckBox1);
        const int icon = form.SpeedButton1->iconSize().width() + 4;
        const std::vector<std::pair<const char*, Ink>> texts = {
            {"CheckBox1", InkOf(form.CheckBox1, caption)},
            {"CheckBox1 box", InkOf(form.CheckBox1, box)},
            {"SpeedButton1",
             InkOf(form.SpeedButton1, form.SpeedButton1->rect().adjusted(icon, 0, 0, 0))},
            {"InBtn", InkOf(form.InBtn)},
            {"About Label1", InkOf(about->Label1)},
            {"About Label4", InkOf(about->Label4)},
            {"About Label5", InkOf(about->Label5)},
            {"About ListBox1", InkOf(about->ListBox1->viewport())},
        };

        // Then: each is dark on the background the window gives it.
        QStringList unreadable;
        for (const auto& [name, ink] : texts) {
            if (!ink.Dark() || ink.Contrast() < 4.5)
                unreadable.push_back(
                    QStringLiteral("%1: %2 on %3")
                        .arg(name, QColor(ink.ink).name(), QColor(ink.background).name()));
        }
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join("; ")));
        QCOMPARE(QColor(InkOf(form.CheckBox1, caption).background), QColor(0xE9, 0xE4, 0xD1));
        QCOMPARE(QColor(InkOf(about->Label5).background), QColor(0xFF, 0xF8, 0xDC));
    }
}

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
