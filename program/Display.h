// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether the program finds a graphical display, asked before Qt is started: Qt's own answer to
// a missing display is to abort.

// False when Qt, left to choose its platform, would find no display to open: WAYLAND_DISPLAY is
// unset and the X server named by a "-display" option or by DISPLAY is unset or refuses the
// connection. With QT_QPA_PLATFORM set or a "-platform" option given, the choice was made and
// is Qt's to carry out: true.
bool GraphicalDisplayFound(int argc, char** argv);

// The one line that the program prints, on standard error, when no display was found.
extern const char kNoDisplayLine[];
