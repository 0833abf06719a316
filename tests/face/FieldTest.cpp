// SPDX-License-Identifier: GPL-3.0-or-later
// The query field: the change events the handlers rely on, and its other ways in for a pasted
// text besides the paste keys that the scripted driver presses (the context menu's paste and a
// drop), each of which keeps the first line only.
#include "TempDir.h"
#include "TestWindow.h"

#include "face/Face.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

class FieldTest : public QObject
{
    Q_OBJECT
private slots:
    void fieldSameTextEmitsNothing();
    void fieldNestedSetTextIsSynchronous();
    void contextMenuPasteKeepsTheFirstLine();
    void dropKeepsTheFirstLine();

private:
    TempDir dir_{"taliver-field"};
};

void FieldTest::fieldSameTextEmitsNothing()
{
    QLineEdit field;
    field.setText("abc");
    QSignalSpy changed(&field, &QLineEdit::textChanged);
    field.setText("abc");
    QCOMPARE(changed.count(), 0);
    field.setText("abd");
    QCOMPARE(changed.count(), 1);
}

void FieldTest::fieldNestedSetTextIsSynchronous()
{
    // A handler that shortens the text inside the change: the nested change is delivered
    // inside the setText, with the new text, before the outer one goes on.
    QLineEdit field;
    QStringList seen;
    QStringList afterNested;
    connect(&field, &QLineEdit::textChanged, &field, [&](const QString& text) {
        seen.push_back(field.text());
        QCOMPARE(text, field.text());
        if (field.text().startsWith(' ')) {
            field.setText(field.text().trimmed());
            afterNested.push_back(field.text());
        }
    });
    field.setText("  abc");
    QCOMPARE(seen, (QStringList{"  abc", "abc"}));
    QCOMPARE(afterNested, QStringList{"abc"});
}

void FieldTest::contextMenuPasteKeepsTheFirstLine()
{
    TestWindow window(dir_.path());
    QLineEdit* field = window.form().Edit1;
    QVERIFY(window.Activate());
    field->setText(QString::fromUtf8("дом"));
    field->selectAll();
    QGuiApplication::clipboard()->setText(QString::fromUtf8("кот\r\nкошка"));

    QContextMenuEvent event(QContextMenuEvent::Mouse, field->rect().center(),
                            field->mapToGlobal(field->rect().center()));
    QApplication::sendEvent(field, &event);
    auto* menu = field->findChild<QMenu*>();
    QVERIFY(menu);
    // The paste is the item that shows the paste keys.
    const QString keys = QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
    QAction* paste = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text().endsWith('\t' + keys))
            paste = action;
    }
    if (paste == nullptr)
        QFAIL("the context menu has no paste item");
    paste->trigger();
    menu->close();

    // The selection is replaced by the first line, as the paste keys replace it.
    QCOMPARE(field->text(), QString::fromUtf8("кот"));
}

void FieldTest::dropKeepsTheFirstLine()
{
    TestWindow window(dir_.path());
    QLineEdit* field = window.form().Edit1;
    QVERIFY(window.Activate());
    QMimeData data;
    data.setText(QString::fromUtf8("кошка\nкот"));

    QDragEnterEvent enter(field->rect().center(), Qt::CopyAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(field, &enter);
    QDropEvent drop(QPointF(field->rect().center()), Qt::CopyAction, &data, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(field, &drop);

    QVERIFY(drop.isAccepted());
    QCOMPARE(field->text(), QString::fromUtf8("кошка"));
}

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    FieldTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "FieldTest.moc"
