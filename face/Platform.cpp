// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop behind the main window, and the recorder that tests and the driver use instead.
#include "Platform.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#elif defined(TALIVER_HAVE_XKB)
#include <QtGui/qguiapplication_platform.h>

#include <X11/XKBlib.h>
#endif

namespace {

// The boxes carry the product's name; the windows' own titles stay as they are designed.
QString BoxTitle()
{
    return QStringLiteral("Таливер");
}

// Message lines are separated by "\r" (or "\r\n"); the box breaks its lines at "\n".
QString BoxText(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QWidget* BoxParent()
{
    return QApplication::activeWindow();
}

#ifdef TALIVER_HAVE_XKB
// The group of the keyboard's symbols name ("pc+us+ru:2+inet(evdev)") that is a Russian layout,
// or -1: a layout named "ru" with ":N" is group N - 1, the first layout (no suffix) group 0.
int RussianGroupOfSymbols(std::string_view symbols)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i <= symbols.size(); ++i) {
        if (i < symbols.size() && symbols[i] != '+')
            continue;
        const std::string_view token = symbols.substr(start, i - start);
        start = i + 1;
        const std::size_t nameEnd = token.find_first_of("(:");
        if (token.substr(0, nameEnd) != "ru")
            continue;
        const std::size_t colon = token.find(':');
        if (colon == std::string_view::npos)
            return 0;
        if (colon + 2 == token.size() && token[colon + 1] >= '1' && token[colon + 1] <= '4')
            return token[colon + 1] - '1';
        return -1;
    }
    return -1;
}

// Qt's own connection to the X server: the display its windows are on; none once the
// application has gone.
Display* QtDisplay()
{
    if (!qGuiApp)
        return nullptr;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

// The group of the user's own keymap that is a Russian layout, or -1. The keymap's names come
// from the X server, so they describe the layout in force.
int RussianGroup(Display* display)
{
    int group = -1;
    if (XkbDescPtr keyboard = XkbAllocKeyboard()) {
        keyboard->device_spec = XkbUseCoreKbd;
        if (XkbGetNames(display, XkbSymbolsNameMask | XkbGroupNamesMask, keyboard) == Success &&
            keyboard->names && keyboard->names->symbols != None) {
            if (char* symbols = XGetAtomName(display, keyboard->names->symbols)) {
                group = RussianGroupOfSymbols(symbols);
                XFree(symbols);
            }
            // Only a group the keymap really has.
            if (group >= 0 && keyboard->names->groups[group] == None)
                group = -1;
        }
        XkbFreeKeyboard(keyboard, 0, True);
    }
    return group;
}
#endif

} // namespace

// ---------------------------------------------------------------------------------------------
// DesktopPlatform

void DesktopPlatform::SetAboutWindow(QDialog* about)
{
    about_ = about;
}

void DesktopPlatform::ShowMessage(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, BoxTitle(), BoxText(text), QMessageBox::Ok, BoxParent());
    box.exec();
}

void DesktopPlatform::ShowError(const QString& text)
{
    QMessageBox::critical(BoxParent(), BoxTitle(), BoxText(text));
}

void DesktopPlatform::OpenAddress(const QString& address)
{
    // The desktop decides how to open it; its answer is not examined.
    QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}

void DesktopPlatform::ShowAbout()
{
    if (about_)
        about_->exec();
}

DesktopPlatform::~DesktopPlatform()
{
    GiveBackLayout();
}

void DesktopPlatform::TakeRussianLayout()
{
    if (layoutHeld_)
        return;
#ifdef _WIN32
    // The layout belongs to the program's thread: Windows keeps it to the program's windows and
    // gives every other program its own. So it is taken once, and never given back by hand.
    LoadKeyboardLayoutA("00000419", KLF_ACTIVATE);
    layoutHeld_ = true;
#elif defined(TALIVER_HAVE_XKB)
    // The locked group is the X server's, shared by every program of the session; the one in
    // force is remembered, to be locked again when the window gives the Russian one back. The
    // layout configuration itself is never changed, and every failure is silent.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    Display* display = QtDisplay();
    if (!display)
        return;
    const int russian = RussianGroup(display);
    XkbStateRec state;
    if (russian < 0 || XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return;
    groupBefore_ = state.locked_group;
    XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned int>(russian));
    XFlush(display);
    layoutHeld_ = true;
#endif
}

void DesktopPlatform::GiveBackLayout()
{
#ifdef TALIVER_HAVE_XKB
    if (!layoutHeld_)
        return;
    layoutHeld_ = false;
    if (Display* display = QtDisplay()) {
        XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned int>(groupBefore_));
        XFlush(display);
    }
#endif
}

// ---------------------------------------------------------------------------------------------
// RecordingPlatform

void RecordingPlatform::ShowMessage(const QString& text)
{
    events_.push_back({Kind::Message, text});
}

void RecordingPlatform::ShowError(const QString& text)
{
    events_.push_back({Kind::Error, text});
}

void RecordingPlatform::OpenAddress(const QString& address)
{
    events_.push_back({Kind::Open, address});
}

void RecordingPlatform::ShowAbout()
{
    events_.push_back({Kind::About, QString()});
}

void RecordingPlatform::TakeRussianLayout()
{
    events_.push_back({Kind::Layout, QString()});
}

void RecordingPlatform::GiveBackLayout()
{
    events_.push_back({Kind::LayoutBack, QString()});
}

std::vector<RecordingPlatform::Event> RecordingPlatform::TakeEvents()
{
    std::vector<Event> taken;
    taken.swap(events_);
    return taken;
}

int RecordingPlatform::Count(Kind kind) const
{
    return static_cast<int>(std::count_if(events_.begin(), events_.end(),
                                          [kind](const Event& e) { return e.kind == kind; }));
}
