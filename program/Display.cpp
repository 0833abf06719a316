// SPDX-License-Identifier: GPL-3.0-or-later
// The graphical display, looked for before Qt is started.
#include "Display.h"

#include <cstdlib>
#include <cstring>

#ifdef TALIVER_HAVE_X11
#include <X11/Xlib.h>
#endif

const char kNoDisplayLine[] =
    "taliver: графический дисплей не найден; запустите программу в графическом сеансе "
    "(переменная DISPLAY должна указывать на работающий X-сервер) или без дисплея через "
    "taliver-script\n";

namespace {

bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// The value of Qt's option name ("-platform", given with one dash or two), or nullptr; an option
// without a value counts as given with an empty one.
const char* Option(int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg == nullptr)
            break;
        if (std::strncmp(arg, "--", 2) == 0)
            ++arg;
        if (std::strcmp(arg, name) == 0)
            return i + 1 < argc ? argv[i + 1] : "";
    }
    return nullptr;
}

} // namespace

bool GraphicalDisplayFound(int argc, char** argv)
{
    if (IsSet("QT_QPA_PLATFORM") || Option(argc, argv, "-platform") || IsSet("WAYLAND_DISPLAY"))
        return true;
#ifdef TALIVER_HAVE_X11
    const char* name = Option(argc, argv, "-display");
    if (!name && !IsSet("DISPLAY"))
        return false;
    Display* display = XOpenDisplay(name && *name ? name : nullptr);
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
#else
    // Elsewhere the desktop always has its display.
    return true;
#endif
}
