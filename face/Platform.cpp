// The desktop behind the main window, and the recorder that tests and the driver use instead.
#include "Platform.h"

#include "aboutform/About.h"

#include <QApplication>
#include <QDesktopServices>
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
#else
#include <dlfcn.h>
#endif

namespace {

QString BoxTitle()
{
    return QGuiApplication::applicationDisplayName();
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

#ifndef _WIN32
// The group of the user's own XKB layout that is Russian, or -1. The layout list is the third
// of the NUL-separated names in the root window's _XKB_RULES_NAMES ("us,ru" gives group 1).
int RussianGroup(std::string_view rulesNames)
{
    std::vector<std::string_view> names;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= rulesNames.size(); ++i) {
        if (i == rulesNames.size() || rulesNames[i] == '\0') {
            names.push_back(rulesNames.substr(start, i - start));
            start = i + 1;
        }
    }
    if (names.size() < 3)
        return -1;
    const std::string_view layouts = names[2];
    int group = 0;
    start = 0;
    for (std::size_t i = 0; i <= layouts.size(); ++i) {
        if (i == layouts.size() || layouts[i] == ',') {
            std::string_view layout = layouts.substr(start, i - start);
            while (!layout.empty() && layout.front() == ' ')
                layout.remove_prefix(1);
            while (!layout.empty() && layout.back() == ' ')
                layout.remove_suffix(1);
            if (layout == "ru")
                return group < 4 ? group : -1;
            ++group;
            start = i + 1;
        }
    }
    return -1;
}

// Locks the keyboard to the Russian group of the user's layout through libX11, loaded at run
// time so that the program neither needs nor links X11 elsewhere. Every failure is silent; the
// layout configuration itself is never changed.
void LockRussianGroupX11()
{
    using Display = void;
    using Atom = unsigned long;
    using Window = unsigned long;
    using OpenDisplayFn = Display* (*)(const char*);
    using CloseDisplayFn = int (*)(Display*);
    using InternAtomFn = Atom (*)(Display*, const char*, int);
    using DefaultRootWindowFn = Window (*)(Display*);
    using GetWindowPropertyFn = int (*)(Display*, Window, Atom, long, long, int, Atom, Atom*, int*,
                                        unsigned long*, unsigned long*, unsigned char**);
    using FreeFn = int (*)(void*);
    using LockGroupFn = int (*)(Display*, unsigned int, unsigned int);
    using FlushFn = int (*)(Display*);
    constexpr unsigned int kUseCoreKeyboard = 0x0100;
    constexpr Atom kAnyPropertyType = 0;

    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return;
    auto openDisplay = reinterpret_cast<OpenDisplayFn>(dlsym(lib, "XOpenDisplay"));
    auto closeDisplay = reinterpret_cast<CloseDisplayFn>(dlsym(lib, "XCloseDisplay"));
    auto internAtom = reinterpret_cast<InternAtomFn>(dlsym(lib, "XInternAtom"));
    auto rootWindow = reinterpret_cast<DefaultRootWindowFn>(dlsym(lib, "XDefaultRootWindow"));
    auto getProperty = reinterpret_cast<GetWindowPropertyFn>(dlsym(lib, "XGetWindowProperty"));
    auto xfree = reinterpret_cast<FreeFn>(dlsym(lib, "XFree"));
    auto lockGroup = reinterpret_cast<LockGroupFn>(dlsym(lib, "XkbLockGroup"));
    auto flush = reinterpret_cast<FlushFn>(dlsym(lib, "XFlush"));
    if (!openDisplay || !closeDisplay || !internAtom || !rootWindow || !getProperty || !xfree ||
        !lockGroup || !flush) {
        dlclose(lib);
        return;
    }
    Display* display = openDisplay(nullptr);
    if (!display) {
        dlclose(lib);
        return;
    }
    const Atom names = internAtom(display, "_XKB_RULES_NAMES", 1);
    if (names != 0) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (getProperty(display, rootWindow(display), names, 0, 1024, 0, kAnyPropertyType, &type,
                        &format, &count, &after, &data) == 0 &&
            data) {
            const int group =
                format == 8 ? RussianGroup(std::string_view(reinterpret_cast<char*>(data), count))
                            : -1;
            xfree(data);
            if (group >= 0) {
                lockGroup(display, kUseCoreKeyboard, static_cast<unsigned int>(group));
                flush(display);
            }
        }
    }
    closeDisplay(display);
    dlclose(lib);
}
#endif

} // namespace

// ---------------------------------------------------------------------------------------------
// DesktopPlatform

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
    if (About)
        About->exec();
}

void DesktopPlatform::ActivateRussianLayout()
{
#ifdef _WIN32
    LoadKeyboardLayoutA("00000419", KLF_ACTIVATE);
#else
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        LockRussianGroupX11();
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

void RecordingPlatform::ActivateRussianLayout()
{
    events_.push_back({Kind::Layout, QString()});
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
