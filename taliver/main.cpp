// The program: the application, the main window, the About window, the event loop.
#include "aboutform/About.h"
#include "face/Face.h"
#include "face/Platform.h"

#include <QApplication>
#include <QIcon>

#include <string>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // A display name would be appended to every window title, so only the program's name and
    // its menu entry are given.
    QApplication::setApplicationName(QStringLiteral("taliver"));
    QGuiApplication::setDesktopFileName(QStringLiteral("taliver"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/taliver.png")));

    DesktopPlatform platform;
    Form1 = new TForm1(platform);
    About = new TAbout([](const std::string& address) { Form1->OpenAddress(address); });

    Form1->show();
    const int result = QApplication::exec();

    EmptyStateStrings();
    delete About;
    About = nullptr;
    delete Form1;
    Form1 = nullptr;
    return result;
}
