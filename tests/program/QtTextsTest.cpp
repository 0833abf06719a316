// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's own texts, once the program has installed its Russian translations: the context menus of
// the result pane and the query field, and the button of a box, as the user meets them.
#include "face/Platform.h"
#include "program/ProgramWindows.h"
#include "program/Translations.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

class QtTextsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void contextMenusAreRussian();
    void boxButtonIsQtsRussianText();
};

namespace {

// The items of a menu as shown, without their mnemonics and keys.
QStringList Items(QMenu& menu)
{
    QStringList items;
    for (const QAction* action : menu.actions()) {
        if (!action->isSeparator())
            items.push_back(action->text().section('\t', 0, 0).remove('&'));
    }
    return items;
}

} // namespace

void QtTextsTest::initTestCase()
{
    QVERIFY2(InstallQtRussian(*qApp), "Qt's Russian translations (qt6-translations-l10n)");
}

void QtTextsTest::contextMenusAreRussian()
{
    RecordingPlatform platform;
    const ProgramWindows windows(platform);

    const std::unique_ptr<QMenu> pane(windows.form().OutList->createStandardContextMenu());
    const std::unique_ptr<QMenu> field(windows.form().Edit1->createStandardContextMenu());

    QVERIFY2(Items(*pane).contains(QString::fromUtf8("Копировать")),
             qPrintable(Items(*pane).join(", ")));
    QVERIFY2(Items(*pane).contains(QString::fromUtf8("Выделить всё")),
             qPrintable(Items(*pane).join(", ")));
    QVERIFY2(Items(*field).contains(QString::fromUtf8("Вставить")),
             qPrintable(Items(*field).join(", ")));
    QVERIFY2(Items(*field).contains(QString::fromUtf8("Отменить действие")),
             qPrintable(Items(*field).join(", ")));
}

void QtTextsTest::boxButtonIsQtsRussianText()
{
    DesktopPlatform platform;
    QString button;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            closer.stop();
            button = box->button(QMessageBox::Ok)->text();
            box->accept();
        }
    });
    closer.start();

    platform.ShowMessage(QString::fromUtf8("Ошибка ввода\rЯ не понимаю иностранные слова!"));

    // Qt's Russian text for the button is "OK" itself; what matters is that it is Qt's
    // translated text and that the translation is in force.
    QCOMPARE(button, QCoreApplication::translate("QPlatformTheme", "OK"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("Отмена"));
}

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The windows read their working directory; any will do.
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    QtTextsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "QtTextsTest.moc"
