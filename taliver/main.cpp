// SPDX-License-Identifier: GPL-3.0-or-later
// The program: the application, the two windows, the event loop.
#include "face/Platform.h"
#include "program/Display.h"
#include "program/ProgramWindows.h"
#include "program/Translations.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>

int main(int argc, char* argv[])
{
    // Qt aborts when it finds no display; the user is told instead what to do.
    if (!GraphicalDisplayFound(argc, argv)) {
        std::fputs(kNoDisplayLine, stderr);
        return 1;
    }
    QApplication application(argc, argv);
    // A display name would be appended to every window title, so only the program's name and
    // its menu entry are given.
    QApplication::setApplicationName(QStringLiteral("taliver"));
    QGuiApplication::setDesktopFileName(QStringLiteral("taliver"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/taliver.png")));
    InstallQtRussian(application);

    DesktopPlatform platform;
    const ProgramWindows windows(platform);
    platform.SetAboutWindow(&windows.about());

    windows.form().show();
    return QApplication::exec();
}
