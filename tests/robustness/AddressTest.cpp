// SPDX-License-Identifier: GPL-3.0-or-later
// The address of an article reaches the desktop as one literal address beginning with the
// site's address, whatever the page name holds; an address over 255 characters opens nothing
// and an error box says that it is too long.

#include "DataFile.h"
#include "TempDir.h"
#include "TestWindow.h"

#include "StrTool/TaliverConfig.h"
#include "StrTool/Text.h"
#include "face/Face.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The 5 is the length of ".html", which ends the address: with a 30-character site address, 220
// would be left for the page name.
const std::size_t kRoom =
    255 - 5 - StrTool::FromUtf8(StrTool::kSiteBaseUrl).size(); // the longest page name

} // namespace

class AddressTest : public QObject
{
    Q_OBJECT
private slots:
    void linkOpensOneLiteralAddress_data();
    void linkOpensOneLiteralAddress();
};

// Page names are expected trimmed at both ends and in lower case, with inner spaces kept. An empty
// expected value selects the error-box branch of the test.
void AddressTest::linkOpensOneLiteralAddress_data()
{
    QTest::addColumn<QByteArray>("page");  // UTF-8, as it stands in the index after the "#"
    QTest::addColumn<QString>("expected"); // the page name in the address; empty: nothing opens

    // Already in lower case and without outer spaces, so the same string serves as input and as
    // expected result.
    const QString shell = QStringLiteral("a;b $(touch pwned) `touch pwned` 'q' \"z\" & | > x <");
    QTest::newRow("shell_characters") << shell.toUtf8() << shell;
    QTest::newRow("spaces_inside_kept_around_trimmed")
        << QByteArray("  Two  Words  ") << QStringLiteral("two  words");
    QTest::newRow("cyrillic_page") << QStringLiteral("Кот;ёж").toUtf8() << QStringLiteral("кот;ёж");
    // This row makes an address of exactly 255 characters and the next one of 256, so the two pin
    // the limit from both sides.
    QTest::newRow("longest_address_opens")
        << QByteArray(static_cast<int>(kRoom), 'p') << QString(static_cast<int>(kRoom), 'p');
    QTest::newRow("one_over_255_opens_nothing")
        << QByteArray(static_cast<int>(kRoom) + 1, 'p') << QString();
    QTest::newRow("huge_page_opens_nothing")
        << QByteArray(100000, 'p').append("$(touch pwned)") << QString();
}

void AddressTest::linkOpensOneLiteralAddress()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, expected);

    const TempDir temp("taliver-address");
    const fs::path dir = temp.PathOf("адреса статей");
    // Both files carry the word "кот": the first gives the search an entry to find, the second
    // ties that word to the page name under test.
    WriteDataFile(dir / "dat" / "12", {"заголовок", "кот|1|1|1|&зверь"});
    WriteDataFile(dir / "dat" / "33", {"статьи", "кот#" + page.toStdString()});

    {
        // The inner block ends the window, and with it the stay in dir as working directory,
        // before temp goes out of scope.
        TestWindow window(dir);
        TForm1& form = window.form();
        RecordingPlatform& platform = window.platform;
        window.TypeAndEnter(QStringLiteral("кот"));
        QVERIFY(form.HtmBtn->isVisible());
        // Drops what start-up and the search recorded, so the counts below cover the click alone.
        platform.TakeEvents();

        QTest::mouseClick(form.HtmBtn, Qt::LeftButton);

        const std::vector<RecordingPlatform::Event> events = platform.TakeEvents();
        if (expected.isEmpty()) {
            QCOMPARE(events.size(), std::size_t(1));
            QCOMPARE(int(events[0].kind), int(RecordingPlatform::Kind::Error));
            QVERIFY2(events[0].text.startsWith(QStringLiteral("Адрес слишком длинный")),
                     qPrintable(events[0].text));
        } else {
            QCOMPARE(events.size(), std::size_t(1));
            QCOMPARE(int(events[0].kind), int(RecordingPlatform::Kind::Open));
            const QString base =
                QString::fromUtf8(StrTool::kSiteBaseUrl.data(), StrTool::kSiteBaseUrl.size());
            QCOMPARE(events[0].text, base + expected + QStringLiteral(".html"));
        }
    }
    // The window made dir the working directory, so a shell running the embedded "touch pwned"
    // during the click would have left the file here.
    QVERIFY(!fs::exists(dir / "pwned"));
}

int main(int argc, char** argv)
{
    // Must be set before the QApplication is constructed, since that is when Qt picks its
    // platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AddressTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "AddressTest.moc"
