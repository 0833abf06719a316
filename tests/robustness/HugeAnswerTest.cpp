// SPDX-License-Identifier: GPL-3.0-or-later
// Answers of hostile size: one entry of half a million senses, one sense of four million letters
// with or without spaces, a hundred thousand entries of one headword, a thousand references to
// foreign words. Each is answered by one Enter whose handler returns with the whole answer
// queued or given by a source; the window takes input while the pane fills, and the filled pane
// holds exactly the lines of the answer, one block each. A line too long to lay out at once is
// cut with «…» and a line that says so; an answer taller than the pane's bound ends in a line
// that says how much of it is shown. How long each may take is bounded by the test's timeout
// alone.

#include "Cp.h"
#include "DataFile.h"
#include "TempDir.h"
#include "TestWindow.h"

#include "face/Face.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>

#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kHeader = Cp("Слова на букву К") + "\r\n";
const QString kHeading = QStringLiteral("Значение 1:   Существительное, мужской род, одушевлённое");

std::string Repeated(const std::string& piece, std::size_t times)
{
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

QString Cut(const QString& shown, qsizetype of)
{
    return QStringLiteral("Строка сокращена: показаны первые %1 знаков из %2.")
        .arg(shown.size() - 1) // the «…» is not one of the line's characters
        .arg(of);
}

bool SameLines(const std::vector<TRichPane::Line>& a, const std::vector<TRichPane::Line>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].text != b[i].text || a[i].font != b[i].font || a[i].pt != b[i].pt ||
            a[i].bold != b[i].bold || a[i].italic != b[i].italic || a[i].color != b[i].color)
            return false;
    }
    return true;
}

} // namespace

class HugeAnswerTest : public QObject
{
    Q_OBJECT
private slots:
    void answerIsShownWhole_data();
    void answerIsShownWhole();
    void referencesFarIntoAnAnswerKeepTheirPlace();
    void answerPastTheBoundEndsInRed_data();
    void answerPastTheBoundEndsInRed();
};

void HugeAnswerTest::answerIsShownWhole_data()
{
    QTest::addColumn<QByteArray>("words"); // dat/12 after its header, Windows-1251
    QTest::addColumn<int>("count");        // the lines of the pane
    QTest::addColumn<QStringList>("last"); // its last lines
    QTest::addColumn<QString>("edit");     // the field after the Enter
    QTest::addColumn<int>("messages");     // message boxes shown by the Enter

    const auto bytes = [](const std::string& s) {
        return QByteArray(s.data(), qsizetype(s.size()));
    };

    QTest::newRow("one_entry_500000_senses")
        << bytes(Cp("кот|1|1|1|") + Repeated(Cp("&смысл"), 500'000) + "\r\n") << 2 + 500'000
        << QStringList{QStringLiteral("499999. смысл"), QStringLiteral("500000. смысл")}
        << QString() << 0;

    QTest::newRow("100000_entries")
        << bytes(Repeated(Cp("кот|1|1|1|&зверь") + "\r\n", 100'000)) << 1 + 2 * 100'000
        << QStringList{QString(kHeading).replace("1:", "100000:"), QStringLiteral("1. зверь")}
        << QString() << 0;

    // The sense is "1. " and the letters: one line far over the limit.
    const QString unbroken = QStringLiteral("1. ") +
                             QString(TRichPane::kMaxLineLength - 3, QChar(0x436)) +
                             QStringLiteral("…");
    QTest::newRow("sense_of_4MB_without_a_space")
        << bytes(Cp("кот|1|1|1|&") + std::string(4'000'000, Cp("ж")[0]) + "\r\n") << 4
        << QStringList{unbroken, Cut(unbroken, 4'000'003)} << QString() << 0;

    const std::string phrase = Cp("очень длинное толкование без конца ");
    const std::size_t times = 4'000'000 / phrase.size();
    const std::size_t senseLength = 3 + phrase.size() * times; // "1. " and the phrases
    const QString spaced =
        (QStringLiteral("1. ") +
         QString::fromUtf8("очень длинное толкование без конца ").repeated(qsizetype(times)))
            .left(TRichPane::kMaxLineLength) +
        QStringLiteral("…");
    QTest::newRow("sense_of_4MB_with_spaces")
        << bytes(Cp("кот|1|1|1|&") + Repeated(phrase, times) + "\r\n") << 4
        << QStringList{spaced, Cut(spaced, qsizetype(senseLength))} << QString() << 0;

    // Every target goes into the field in turn; each would complain of its foreign letter.
    std::string references;
    for (int i = 0; i < 1000; ++i)
        references += Cp("кот|1|1|1|@cat") + std::to_string(i) + "\r\n";
    QTest::newRow("1000_references_to_foreign_words")
        << bytes(references) << 1 + 2 * 1000
        << QStringList{QString(kHeading).replace("1:", "1000:"),
                       QStringLiteral("По значению: cat999")}
        << QStringLiteral("cat999") << 1;
}

void HugeAnswerTest::answerIsShownWhole()
{
    QFETCH(QByteArray, words);
    QFETCH(int, count);
    QFETCH(QStringList, last);
    QFETCH(QString, edit);
    QFETCH(int, messages);

    const TempDir temp("taliver-huge");
    WriteFileBytes(temp.PathOf("dat/12"), kHeader + words.toStdString());
    WriteDataFile(temp.PathOf("dat/33"), {"Статьи"});
    TestWindow window(temp.path());
    TForm1& form = window.form();
    TypeText(form.Edit1, QStringLiteral("кот"));
    window.platform.TakeEvents();

    // When: Enter, and a key typed while the pane fills.
    QTest::keyClick(form.Edit1, Qt::Key_Return);
    const std::vector<TRichPane::Line> queued = form.OutList->Lines();
    const std::vector<RecordingPlatform::Event> events = window.platform.TakeEvents();
    const bool stillFilling = form.OutList->HasQueued();
    QCoreApplication::postEvent(
        form.Edit1, new QKeyEvent(QEvent::KeyPress, 0x416, Qt::NoModifier, QStringLiteral("ж")));
    QCoreApplication::processEvents();
    const QString typed = form.Edit1->text();
    const bool filledBeforeTheKey = !form.OutList->HasQueued();
    while (form.OutList->HasQueued())
        QCoreApplication::processEvents();

    // Then: the key was handled in the first turn of the event loop after the Enter, and an
    // answer of many steps was still filling then.
    if (stillFilling)
        QCOMPARE(typed, edit + QStringLiteral("ж"));
    if (count > 10 * TRichPane::kStepLines)
        QVERIFY(!filledBeforeTheKey);
    // The filled pane holds what was queued, one block per line.
    const std::vector<TRichPane::Line> shown = form.OutList->Lines();
    QVERIFY(SameLines(shown, queued));
    QCOMPARE(int(shown.size()), count);
    QCOMPARE(form.OutList->document()->blockCount(), count);
    QCOMPARE(shown[0].text, QStringLiteral("Запрос: кот"));
    QCOMPARE(shown[1].text, kHeading);
    for (int i = 0; i < last.size(); ++i)
        QCOMPARE(shown[shown.size() - last.size() + i].text, last[i]);
    if (shown.back().text.startsWith(QStringLiteral("Строка сокращена")))
        QCOMPARE(shown.back().color, QColor(255, 0, 0));
    QCOMPARE(int(events.size()), messages);
    for (const RecordingPlatform::Event& event : events)
        QCOMPARE(event.kind, RecordingPlatform::Kind::Message);
}

namespace {

// Runs the event loop while a message box is open, as a modal box does, until the pane stops
// filling; records what the pane's document showed when the box opened and once it had filled.
class ModalBoxPlatform : public RecordingPlatform
{
public:
    const TForm1* form = nullptr;
    int blocksAtBox = 0;
    QString lastAfterFill;

    void ShowMessage(const QString& text) override
    {
        const QTextDocument& document = *form->OutList->document();
        blocksAtBox = document.blockCount();
        for (int still = 0, blocks = document.blockCount(); still < 20; ++still) {
            QCoreApplication::processEvents();
            if (document.blockCount() != blocks) {
                blocks = document.blockCount();
                still = 0;
            }
        }
        lastAfterFill = document.lastBlock().text();
        RecordingPlatform::ShowMessage(text);
    }
};

} // namespace

void HugeAnswerTest::referencesFarIntoAnAnswerKeepTheirPlace()
{
    // Given: «кот» with 3,003 entries, more than the first screen: one refers to a foreign word
    // at entry 1,501, one to «кошка» at entry 2,502, the others have senses.
    const std::string sense = Cp("кот|1|1|1|&зверь") + "\r\n";
    const std::string words = Repeated(sense, 1500) + Cp("кот|1|1|1|@cat") + "\r\n" +
                              Repeated(sense, 1000) + Cp("кот|1|1|1|@кошка") + "\r\n" +
                              Repeated(sense, 500) + Cp("кошка|1|2|1|&животное") + "\r\n";
    const TempDir temp("taliver-huge");
    WriteFileBytes(temp.PathOf("dat/12"), kHeader + words);
    WriteDataFile(temp.PathOf("dat/33"), {"Статьи"});
    const fs::path startDir = fs::current_path();
    fs::current_path(temp.path());
    EmptyStateStrings();
    ModalBoxPlatform platform;
    {
        TForm1 form(platform);
        platform.form = &form;
        TypeText(form.Edit1, QStringLiteral("кот"));
        platform.TakeEvents();

        // When: Enter.
        QTest::keyClick(form.Edit1, Qt::Key_Return);

        // Then: the foreign word complained of once, with the first step of the pane behind the
        // box, and the box's own event loop filling the pane up to the reference's heading and
        // no further, as when every line before it was queued first.
        const std::vector<RecordingPlatform::Event> events = platform.TakeEvents();
        QCOMPARE(int(events.size()), 1);
        QCOMPARE(events[0].kind, RecordingPlatform::Kind::Message);
        QCOMPARE(platform.blocksAtBox, TRichPane::kStepLines);
        QCOMPARE(platform.lastAfterFill,
                 QString(kHeading).replace(QStringLiteral("1:"), QStringLiteral("1501:")));
        // Every target went into the field before Enter returned: the last one stands there,
        // its auto-search listed, and a key typed now goes after it.
        QCOMPARE(form.Edit1->text(), QStringLiteral("кошка"));
        QCOMPARE(form.WordList->Items(), QStringList{QStringLiteral("кошка")});
        QVERIFY(form.OutList->HasQueued());
        QCoreApplication::postEvent(form.Edit1, new QKeyEvent(QEvent::KeyPress, 0x416,
                                                              Qt::NoModifier, QStringLiteral("ж")));
        QCoreApplication::processEvents();
        QCOMPARE(form.Edit1->text(), QStringLiteral("кошкаж"));

        // And the pane, filled, holds every entry in order.
        while (form.OutList->HasQueued())
            QCoreApplication::processEvents();
        const std::vector<TRichPane::Line> lines = form.OutList->Lines();
        QCOMPARE(int(lines.size()), 1 + 2 * 3002);
        // Line 2n is the last of entry n.
        const auto last = [&lines](std::size_t entry) { return lines[2 * entry].text; };
        QCOMPARE(last(1501), QStringLiteral("По значению: cat"));
        QCOMPARE(last(2502), QStringLiteral("По значению: кошка"));
        QCOMPARE(lines[(2 * std::size_t{3002}) - 1].text,
                 QString(kHeading).replace(QStringLiteral("1:"), QStringLiteral("3002:")));
        QCOMPARE(lines.back().text, QStringLiteral("1. зверь"));
    }
    EmptyStateStrings();
    fs::current_path(startDir);
}

void HugeAnswerTest::answerPastTheBoundEndsInRed_data()
{
    // The pane's bound, as a share of the height of the whole answer laid out.
    QTest::addColumn<double>("share");
    QTest::newRow("cut_among_the_rest") << 0.4;
    QTest::newRow("cut_within_the_first_screen") << 0.05;
}

void HugeAnswerTest::answerPastTheBoundEndsInRed()
{
    // Given: «кот» with 3,003 entries: one sense, two senses, none, a reference to a foreign word
    // at entry 1,501, one to «кошка» at entry 2,502, near the end a sense longer than the pane
    // shows, and tenth senses whose lines ("10. " and the sense) are just as long as the pane
    // shows and one more; and its article.
    QFETCH(double, share);
    const auto tenSenses = [](qsizetype lastLength) {
        return Cp("кот|1|1|1|") + Repeated(Cp("&мех"), 9) + "&" +
               std::string(std::size_t(lastLength), Cp("ж")[0]);
    };
    std::string words;
    for (int i = 1; i <= 3003; ++i) {
        words += i == 1501     ? Cp("кот|1|1|1|@cat")
                 : i == 2502   ? Cp("кот|1|1|1|@кошка")
                 : i == 2900   ? Cp("кот|1|1|1|&") + std::string(200'000, Cp("ж")[0])
                 : i == 2950   ? tenSenses(TRichPane::kMaxLineLength - 4)
                 : i == 2951   ? tenSenses(TRichPane::kMaxLineLength - 3)
                 : i % 10 == 0 ? Cp("кот|1|1|1|")
                 : i % 3 == 0  ? Cp("кот|1|1|1|&зверь&мех")
                               : Cp("кот|1|1|1|&зверь");
        words += "\r\n";
    }
    words += Cp("кошка|1|2|1|&животное") + "\r\n";
    const TempDir temp("taliver-huge");
    WriteFileBytes(temp.PathOf("dat/12"), kHeader + words);
    WriteDataFile(temp.PathOf("dat/33"), {"Статьи", "кот#cat"});

    // When: Enter, in a window with the bound and in one without, each filled.
    struct Seen
    {
        std::vector<TRichPane::Line> lines;
        double height = 0;
        QString edit;
        QStringList items;
        std::vector<RecordingPlatform::Event> events;
        bool link = false;
        std::string url;
    };
    const auto enter = [&](double bound) {
        TestWindow window(temp.path());
        TForm1& form = window.form();
        if (bound > 0)
            form.OutList->SetMaxHeight(bound);
        TypeText(form.Edit1, QStringLiteral("кот"));
        window.platform.TakeEvents();
        QTest::keyClick(form.Edit1, Qt::Key_Return);
        Seen seen;
        seen.events = window.platform.TakeEvents();
        while (form.OutList->HasQueued())
            QCoreApplication::processEvents();
        seen.lines = form.OutList->Lines();
        seen.height = form.OutList->document()->size().height();
        seen.edit = form.Edit1->text();
        seen.items = form.WordList->Items();
        seen.link = form.HtmBtn->isVisible();
        seen.url = ArticleUrl;
        return seen;
    };
    const Seen whole = enter(0);
    const Seen cut = enter(share * whole.height);

    // Then: the bounded pane shows the answer's first lines as the other shows them, then in red
    // how many of how many; the field, the list, the box and the link are as for the whole.
    // The query, two lines an entry, 900 second senses, nine more senses for two entries in
    // place of none and one, and the lines that say the two longest were cut.
    QCOMPARE(int(whole.lines.size()), 1 + 2 * 3003 + 900 + 9 + 9 + 2);
    const std::size_t shown = cut.lines.size() - 1;
    QVERIFY(shown < whole.lines.size());
    QVERIFY(SameLines({cut.lines.begin(), cut.lines.end() - 1},
                      {whole.lines.begin(), whole.lines.begin() + std::ptrdiff_t(shown)}));
    QCOMPARE(cut.lines.back().text,
             QStringLiteral("Ответ сокращён: показаны первые %1 строк из %2.")
                 .arg(shown)
                 .arg(whole.lines.size()));
    QCOMPARE(cut.lines.back().color, QColor(255, 0, 0));
    QCOMPARE(cut.edit, QStringLiteral("кошка"));
    QCOMPARE(cut.edit, whole.edit);
    QCOMPARE(cut.items, whole.items);
    QCOMPARE(int(cut.events.size()), 1);
    QCOMPARE(cut.events.size(), whole.events.size());
    QCOMPARE(cut.events[0].kind, whole.events[0].kind);
    QCOMPARE(cut.events[0].text, whole.events[0].text);
    QVERIFY(cut.link && whole.link);
    QCOMPARE(cut.url, whole.url);
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    HugeAnswerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "HugeAnswerTest.moc"
