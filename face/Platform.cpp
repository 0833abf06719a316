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

// Locks the keyboard to the Russian group of the user's own keymap through libX11, loaded at
// run time so that the program neither needs nor links X11 elsewhere. The keymap's names come
// from the server, so they describe the layout in force. Every failure is silent, and the
// layout configuration itself is never changed.
void LockRussianGroupX11()
{
    using Display = void;
    using Atom = unsigned long;
    // The leading members of the keyboard description and its names, as libX11 lays them out.
    struct NamesRec
    {
        Atom keycodes, geometry, symbols, types, compat;
        Atom vmods[16];
        Atom indicators[32];
        Atom groups[4];
    };
    struct DescRec
    {
        void* dpy;
        unsigned short flags;
        unsigned short deviceSpec;
        unsigned char minKeyCode;
        unsigned char maxKeyCode;
        void* ctrls;
        void* server;
        void* map;
        void* indicators;
        NamesRec* names;
    };
    using OpenDisplayFn = Display* (*)(const char*);
    using CloseDisplayFn = int (*)(Display*);
    using AllocKeyboardFn = DescRec* (*)();
    using FreeKeyboardFn = void (*)(DescRec*, unsigned int, int);
    using GetNamesFn = int (*)(Display*, unsigned int, DescRec*);
    using GetAtomNameFn = char* (*)(Display*, Atom);
    using FreeFn = int (*)(void*);
    using LockGroupFn = int (*)(Display*, unsigned int, unsigned int);
    using FlushFn = int (*)(Display*);
    constexpr unsigned int kUseCoreKeyboard = 0x0100;
    constexpr unsigned int kSymbolsNameMask = 1u << 2;
    constexpr unsigned int kGroupNamesMask = 1u << 12;
    constexpr int kSuccess = 0;

    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return;
    auto openDisplay = reinterpret_cast<OpenDisplayFn>(dlsym(lib, "XOpenDisplay"));
    auto closeDisplay = reinterpret_cast<CloseDisplayFn>(dlsym(lib, "XCloseDisplay"));
    auto allocKeyboard = reinterpret_cast<AllocKeyboardFn>(dlsym(lib, "XkbAllocKeyboard"));
    auto freeKeyboard = reinterpret_cast<FreeKeyboardFn>(dlsym(lib, "XkbFreeKeyboard"));
    auto getNames = reinterpret_cast<GetNamesFn>(dlsym(lib, "XkbGetNames"));
    auto getAtomName = reinterpret_cast<GetAtomNameFn>(dlsym(lib, "XGetAtomName"));
    auto xfree = reinterpret_cast<FreeFn>(dlsym(lib, "XFree"));
    auto lockGroup = reinterpret_cast<LockGroupFn>(dlsym(lib, "XkbLockGroup"));
    auto flush = reinterpret_cast<FlushFn>(dlsym(lib, "XFlush"));
    Display* display = nullptr;
    if (openDisplay && closeDisplay && allocKeyboard && freeKeyboard && getNames && getAtomName &&
        xfree && lockGroup && flush)
        display = openDisplay(nullptr);
    if (!display) {
        dlclose(lib);
        return;
    }
    int group = -1;
    if (DescRec* keyboard = allocKeyboard()) {
        keyboard->deviceSpec = kUseCoreKeyboard;
        if (getNames(display, kSymbolsNameMask | kGroupNamesMask, keyboard) == kSuccess &&
            keyboard->names && keyboard->names->symbols != 0) {
            if (char* symbols = getAtomName(display, keyboard->names->symbols)) {
                group = RussianGroupOfSymbols(symbols);
                xfree(symbols);
            }
            // Only a group the keymap really has.
            if (group >= 0 && keyboard->names->groups[group] == 0)
                group = -1;
        }
        freeKeyboard(keyboard, 0, 1);
    }
    if (group >= 0) {
        lockGroup(display, kUseCoreKeyboard, static_cast<unsigned int>(group));
        flush(display);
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
