// The program: the application, the two windows, the event loop.
#include "face/Platform.h"
#include "program/ProgramWindows.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // A display name would be appended to every window title, so only the program's name and
    // its menu entry are given.
    QApplication::setApplicationName(QStringLiteral("taliver"));
    QGuiApplication::setDesktopFileName(QStringLiteral("taliver"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/taliver.png")));

    DesktopPlatform platform;
    const ProgramWindows windows(platform);
    platform.SetAboutWindow(&windows.about());

    windows.form().show();
    return QApplication::exec();
}
