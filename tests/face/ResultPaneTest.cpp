// SPDX-License-Identifier: GPL-3.0-or-later
// The result pane's formats and lines, its queue shown a step at a time, and its long lines.
#include "Cp.h"

#include "face/QtText.h"
#include "face/ResultPane.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

class ResultPaneTest : public QObject
{
    Q_OBJECT
private slots:
    void paneSplitsLineBreaks_data();
    void paneSplitsLineBreaks();
    void paneFormatAttributesPersist();
    void paneHeightRoundsToNearestPoint_data();
    void paneHeightRoundsToNearestPoint();
    void paneClearKeepsFormat();
    void paneScrollBarEndsAsTheTextNeeds_data();
    void paneScrollBarEndsAsTheTextNeeds();
    void paneShowsTheQueueStepByStepAsQueued();
    void paneCutsLongLines_data();
    void paneCutsLongLines();
    void paneBreaksLongRunsInvisibly();
};

void ResultPaneTest::paneSplitsLineBreaks_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("crlf") << QByteArray("a\r\nb") << QStringList{"a", "b"};
    QTest::newRow("lone_cr") << QByteArray("a\rb") << QStringList{"a", "b"};
    QTest::newRow("lone_lf") << QByteArray("a\nb") << QStringList{"a", "b"};
    QTest::newRow("empty_line_inside_kept")
        << QByteArray("a\r\n\r\nb") << QStringList{"a", "", "b"};
    QTest::newRow("trailing_break_gives_empty_line") << QByteArray("a\r\n") << QStringList{"a", ""};
    QTest::newRow("empty_text_is_one_empty_line") << QByteArray("") << QStringList{""};
}

void ResultPaneTest::paneSplitsLineBreaks()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, lines);
    TRichPane pane;
    pane.SetFontName("Arial");
    pane.SetHeight(16);
    pane.SetStyle(true, true);
    pane.SetColor(QColor(0, 0, 128));

    pane.AddLine("first");
    pane.AddLine(std::string_view(text.constData(), text.size()));

    const std::vector<TRichPane::Line> got = pane.Lines();
    QCOMPARE(int(got.size()), 1 + lines.size());
    QCOMPARE(got[0].text, QString("first"));
    for (int i = 0; i < lines.size(); ++i) {
        const TRichPane::Line& line = got[i + 1];
        QCOMPARE(line.text, lines[i]);
        QCOMPARE(line.font, QString("Arial"));
        QCOMPARE(line.pt, got[0].pt);
        QVERIFY(line.bold);
        QVERIFY(line.italic);
        QCOMPARE(line.color, QColor(0, 0, 128));
    }
}

void ResultPaneTest::paneFormatAttributesPersist()
{
    TRichPane pane;
    pane.SetFontName("Arial");
    pane.SetHeight(16);
    pane.SetStyle(true, true);
    pane.SetColor(Qt::red);
    pane.AddLine(Cp("Запрос: кот"));
    // Only the colour is set again: name, height and style stay.
    pane.SetColor(QColor(0, 0, 128));
    pane.AddLine(Cp("Значение 1"));
    pane.AddLine(Cp("1. Животное."));
    // Italic alone.
    pane.SetStyle(false, true);
    pane.AddLine("x");

    const std::vector<TRichPane::Line> lines = pane.Lines();
    QCOMPARE(int(lines.size()), 4);
    QCOMPARE(lines[0].text, QString::fromUtf8("Запрос: кот"));
    QCOMPARE(lines[0].color, QColor(Qt::red));
    for (int i = 1; i <= 2; ++i) {
        QCOMPARE(lines[i].font, QString("Arial"));
        QCOMPARE(lines[i].pt, lines[0].pt);
        QVERIFY(lines[i].bold && lines[i].italic);
        QCOMPARE(lines[i].color, QColor(0, 0, 128));
    }
    QVERIFY(!lines[3].bold);
    QVERIFY(lines[3].italic);
    QCOMPARE(lines[3].color, QColor(0, 0, 128));
}

void ResultPaneTest::paneHeightRoundsToNearestPoint_data()
{
    // At 96 DPI a pixel is three quarters of a point.
    QTest::addColumn<int>("pixels");
    QTest::addColumn<int>("points");
    QTest::newRow("query_line_16") << 16 << 12;
    QTest::newRow("empty_query_14") << 14 << 11;     // 10.5: a half rounds up
    QTest::newRow("odd_13") << 13 << 10;             // 9.75
    QTest::newRow("odd_15_rounds_down") << 15 << 11; // 11.25
}

void ResultPaneTest::paneHeightRoundsToNearestPoint()
{
    QFETCH(int, pixels);
    QFETCH(int, points);
    TRichPane pane;
    QCOMPARE(pane.Dpi(), 96.0); // what the offscreen platform reports
    pane.SetHeight(pixels);
    pane.AddLine("x");
    QCOMPARE(pane.Lines().front().pt, points);
}

void ResultPaneTest::paneClearKeepsFormat()
{
    TRichPane pane;
    pane.SetFontName("Times New Roman");
    pane.SetColor(Qt::red);
    pane.AddLine("a");
    pane.ClearText();
    QVERIFY(pane.Lines().empty());
    pane.AddLine("b");
    const std::vector<TRichPane::Line> lines = pane.Lines();
    QCOMPARE(int(lines.size()), 1);
    QCOMPARE(lines[0].text, QString("b"));
    QCOMPARE(lines[0].font, QString("Times New Roman"));
    QCOMPARE(lines[0].color, QColor(Qt::red));
}

void ResultPaneTest::paneScrollBarEndsAsTheTextNeeds_data()
{
    QTest::addColumn<int>("linesBefore");
    QTest::addColumn<int>("linesAfter");
    QTest::addColumn<bool>("barAfter");
    QTest::newRow("long_after_long") << 60 << 60 << true;
    QTest::newRow("short_after_long") << 60 << 1 << false;
    QTest::newRow("long_after_short") << 1 << 60 << true;
    QTest::newRow("short_after_short") << 1 << 1 << false;
}

void ResultPaneTest::paneScrollBarEndsAsTheTextNeeds()
{
    // Emptying the pane keeps its bar for the handler, then leaves it as the new text needs it.
    QFETCH(int, linesBefore);
    QFETCH(int, linesAfter);
    QFETCH(bool, barAfter);
    TRichPane pane;
    pane.resize(300, 200);
    pane.show();
    // Each handler ends by showing what it queued, as the window's Guard does.
    for (int i = 0; i < linesBefore; ++i)
        pane.AddLine("before");
    pane.ShowQueued();
    QCOMPARE(pane.verticalScrollBar()->isVisible(), linesBefore > 1);
    pane.ClearText();
    for (int i = 0; i < linesAfter; ++i)
        pane.AddLine("after");
    pane.ShowQueued();
    // The handler ends: the event loop runs and the bar is let go.
    QCoreApplication::processEvents();
    QCOMPARE(pane.verticalScrollBar()->isVisible(), barAfter);
    QCOMPARE(pane.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

namespace {

QString Describe(const TRichPane::Line& line)
{
    return QString("%1 %2 %3%4 %5 | %6")
        .arg(line.font)
        .arg(line.pt)
        .arg(line.bold ? "b" : "")
        .arg(line.italic ? "i" : "")
        .arg(line.color.name(), line.text);
}

QStringList Describe(const std::vector<TRichPane::Line>& lines)
{
    QStringList described;
    for (const TRichPane::Line& line : lines)
        described << Describe(line);
    return described;
}

} // namespace

void ResultPaneTest::paneShowsTheQueueStepByStepAsQueued()
{
    // Given: lines over several steps, formats changing inside and across steps, empty lines,
    // texts holding line breaks, a first line that fills the pane's empty first block.
    TRichPane pane;
    pane.resize(300, 200);
    pane.show();
    const int total = 3 * TRichPane::kStepLines + 7;
    for (int i = 0; i < total; ++i) {
        if (i % 700 == 0)
            pane.SetColor(i % 1400 == 0 ? QColor(0, 0, 128) : QColor(255, 0, 0));
        if (i % 1100 == 5)
            pane.SetStyle(i % 2 == 0, true);
        pane.AddLine(i % 97 == 0 ? "" : i % 89 == 0 ? "x\r\ny\rz" : std::to_string(i));
    }
    const QStringList queued = Describe(pane.Lines());
    QVERIFY(pane.HasQueued());

    // When: the pane shows its queue a step at a time, it reports the same lines after each.
    int steps = 0;
    while (pane.HasQueued()) {
        pane.ShowQueued();
        ++steps;
        QCOMPARE(Describe(pane.Lines()), queued);
    }

    // Then: the document holds every line as a block.
    QVERIFY(steps >= 4);
    QCOMPARE(pane.document()->blockCount(), queued.size());
    QCOMPARE(pane.Lines().front().text, QString());
    QCOMPARE(pane.Lines().back().text, QString::number(total - 1));
}

void ResultPaneTest::paneCutsLongLines_data()
{
    QTest::addColumn<int>("length"); // of the middle line of the text
    QTest::addColumn<bool>("cut");
    QTest::newRow("at_the_limit_shown_whole") << int(TRichPane::kMaxLineLength) << false;
    QTest::newRow("one_over_cut") << int(TRichPane::kMaxLineLength) + 1 << true;
}

void ResultPaneTest::paneCutsLongLines()
{
    QFETCH(int, length);
    QFETCH(bool, cut);
    TRichPane pane;
    pane.SetColor(QColor(0, 0, 128));

    pane.AddLine("a\r\n" + std::string(std::size_t(length), 'w') + "\r\nb");

    const std::vector<TRichPane::Line> lines = pane.Lines();
    QCOMPARE(int(lines.size()), cut ? 4 : 3);
    QCOMPARE(lines.front().text, QString("a"));
    QCOMPARE(lines.back().text, QString("b"));
    QCOMPARE(lines.back().color, QColor(0, 0, 128));
    if (!cut) {
        QCOMPARE(lines[1].text, QString(length, 'w'));
        return;
    }
    QCOMPARE(lines[1].text, QString(TRichPane::kMaxLineLength, 'w') + QString::fromUtf8("…"));
    QCOMPARE(lines[1].color, QColor(0, 0, 128));
    QCOMPARE(lines[2].text, QString::fromUtf8("Строка сокращена: показаны первые %1 знаков из %2.")
                                .arg(TRichPane::kMaxLineLength)
                                .arg(length));
    QCOMPARE(lines[2].color, QColor(255, 0, 0));
}

void ResultPaneTest::paneBreaksLongRunsInvisibly()
{
    // Given: a line of ordinary words and a run of 5,000 letters without a space.
    TRichPane pane;
    pane.resize(300, 200);
    pane.show();
    const std::string words = Cp("Домашний зверь с усами и хвостом, что ловит мышей.");
    const std::string run(5000, Cp("ж")[0]);

    pane.AddLine(words);
    pane.AddLine(run);
    pane.ShowQueued();

    // Then: the ordinary line is held as it is; the run wraps at the pane's width, at break
    // opportunities that neither the lines nor a copy show.
    const QTextBlock first = pane.document()->firstBlock();
    QCOMPARE(first.text(), ToQString(words));
    const QTextBlock second = first.next();
    QVERIFY(second.text().size() > int(run.size()));
    const QTextLayout* layout = second.layout();
    QVERIFY(layout->lineCount() > 10);
    const qreal width = pane.viewport()->width();
    for (int i = 0; i < layout->lineCount(); ++i)
        QVERIFY2(layout->lineAt(i).naturalTextWidth() <= width, qPrintable(QString::number(i)));
    QCOMPARE(pane.Lines()[1].text, ToQString(run));
    pane.selectAll();
    pane.copy();
    QCOMPARE(QApplication::clipboard()->text(), ToQString(words) + "\n" + ToQString(run));
}

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ResultPaneTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ResultPaneTest.moc"
