// Where the caret stands after the auto-search removes leading blanks from the field. The driver
// only types at the end of the field, so this drives the window's field directly.
#include "face/Face.h"
#include "face/Platform.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>

namespace {

// One key press per character, carrying the character as its text (QTest::keyClicks only
// types Latin-1).
void TypeInto(QWidget* widget, const QString& text)
{
    for (const QChar ch : text) {
        const int key = ch == QLatin1Char(' ') ? Qt::Key_Space : Qt::Key_unknown;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}

} // namespace

class CaretTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void caretFollowsTheTypedCharacter_data();
    void caretFollowsTheTypedCharacter();

private:
    QTemporaryDir dir_;
};

void CaretTest::initTestCase()
{
    // One data file, so that the auto-search has something to read.
    std::filesystem::create_directories(dir_.path().toStdString() + "/dat");
    std::ofstream(dir_.path().toStdString() + "/dat/12", std::ios::binary)
        << "header\r\n\xEA\xEE\xF2|1|1|1|&x\r\n";
    QVERIFY(QDir::setCurrent(dir_.path()));
}

// The window keeps its state in strings outside the form (the data folder, the file loaded, the
// query): each row starts with them empty, even after a row that failed half-way.
void CaretTest::init()
{
    EmptyStateStrings();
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
    RecordingPlatform platform;
    TForm1 form(platform);
    form.CheckBox1->setChecked(false);
    form.Edit1->setText(before);
    form.Edit1->setCursorPosition(caret);
    form.CheckBox1->setChecked(true);

    TypeInto(form.Edit1, typed);

    QCOMPARE(form.Edit1->text(), after);
    QCOMPARE(form.Edit1->cursorPosition(), afterCaret);
    EmptyStateStrings();
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CaretTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "CaretTest.moc"
