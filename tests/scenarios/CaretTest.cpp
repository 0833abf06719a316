// SPDX-License-Identifier: GPL-3.0-or-later
// Where the caret stands after the auto-search removes leading blanks from the field. The driver
// only types at the end of the field, so this drives the window's field directly.
#include "DataFile.h"
#include "TempDir.h"
#include "TestWindow.h"

#include "face/Face.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

class CaretTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void caretFollowsTheTypedCharacter_data();
    void caretFollowsTheTypedCharacter();

private:
    TempDir dir_{"taliver-caret"};
};

void CaretTest::initTestCase()
{
    // One data file, so that the auto-search has something to read.
    WriteDataFile(dir_.PathOf("dat/12"), {"header", "кот|1|1|1|&x"});
}

void CaretTest::caretFollowsTheTypedCharacter_data()
{
    QTest::addColumn<QString>("before"); // typed with the auto-search off
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("typed"); // typed with it on, at the caret
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("afterCaret");

    QTest::newRow("blanks_before_the_caret_go") << "  кт" << 3 << "о"
                                                << "кот" << 2;
    QTest::newRow("blank_typed_at_the_front") << "кот" << 0 << " "
                                              << "кот" << 0;
    QTest::newRow("blank_typed_at_the_end_of_blanks") << " кот" << 1 << " "
                                                      << "кот" << 0;
    QTest::newRow("inner_blank_stays") << "кот" << 1 << " "
                                       << "к от" << 2;
}

void CaretTest::caretFollowsTheTypedCharacter()
{
    QFETCH(QString, before);
    QFETCH(int, caret);
    QFETCH(QString, typed);
    QFETCH(QString, after);
    QFETCH(int, afterCaret);
    TestWindow window(dir_.path());
    TForm1& form = window.form();
    form.CheckBox1->setChecked(false);
    form.Edit1->setText(before);
    form.Edit1->setCursorPosition(caret);
    form.CheckBox1->setChecked(true);

    TypeText(form.Edit1, typed);

    QCOMPARE(form.Edit1->text(), after);
    QCOMPARE(form.Edit1->cursorPosition(), afterCaret);
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CaretTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "CaretTest.moc"
