// SPDX-License-Identifier: GPL-3.0-or-later
// xkb-group: prints the keyboard group locked on the X server of DISPLAY (0 for the first
// layout of the keymap, 1 for the second...), the state that every program of the session
// types with. Exit status 2 when the display cannot be opened or read.
#include <X11/XKBlib.h>

#include <cstdio>

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("xkb-group: cannot open the display\n", stderr);
        return 2;
    }
    XkbStateRec state;
    const Status status = XkbGetState(display, XkbUseCoreKbd, &state);
    XCloseDisplay(display);
    if (status != Success) {
        std::fputs("xkb-group: cannot read the keyboard state\n", stderr);
        return 2;
    }
    std::printf("%d\n", state.locked_group);
    return 0;
}
