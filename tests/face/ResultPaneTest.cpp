// SPDX-License-Identifier: GPL-3.0-or-later
// The result pane's formats and lines, its queue shown a step at a time, its long lines, and the
// bound of its height.
#include "Cp.h"

#include "face/QtText.h"
#include "face/ResultPane.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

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
    void paneAsksItsSourceOnlyAsItShows_data();
    void paneAsksItsSourceOnlyAsItShows();
    void paneSourceLinesKeepTheirPlaceAndFormats();
    void paneClearWhileFillingDropsTheRest();
    void paneSourceFailureEndsWhatFollows();
    void paneEndsAtItsBound_data();
    void paneEndsAtItsBound();
    void paneBoundCountsWrappedRows();
    void paneBoundDropsTheRestUnread_data();
    void paneBoundDropsTheRestUnread();
    void paneClearAtTheBoundStartsAfresh();
    void paneEndsWhereTheLayoutPassesItsBound();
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

namespace {

// An entry's lines as a lookup appends them: a heading in navy, a sense in black italic.
void AddEntry(TRichPane& pane, int number, int length)
{
    pane.SetColor(QColor(0, 0, 128));
    pane.SetStyle(true, true);
    pane.AddLine("heading " + std::to_string(number));
    pane.SetColor(QColor(0, 0, 0));
    pane.SetStyle(false, true);
    pane.AddLine(std::string(std::size_t(length), 'a' + char(number % 26)));
}

} // namespace

void ResultPaneTest::paneAsksItsSourceOnlyAsItShows_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("length");    // of each entry's sense
    QTest::addColumn<int>("firstStep"); // the lines of the first step, the query line's among them
    QTest::addColumn<int>("stepLines"); // and of each later one
    QTest::newRow("short_entries_step_by_lines")
        << 3 * TRichPane::kStepLines / 2 + 7 << 5 << TRichPane::kStepLines << TRichPane::kStepLines;
    // A heading and a sense of 10,000 characters: each step's characters are spent by the fifth
    // entry's sense.
    QTest::newRow("long_entries_step_by_characters") << 23 << 10'000 << 11 << 10;
}

void ResultPaneTest::paneAsksItsSourceOnlyAsItShows()
{
    // Given: a pane with a line of its own, and a source of entries, one entry a call; and a pane
    // given the same lines at once.
    QFETCH(int, entries);
    QFETCH(int, length);
    QFETCH(int, firstStep);
    QFETCH(int, stepLines);
    TRichPane pane;
    TRichPane eager;
    for (TRichPane* each : {&pane, &eager}) {
        each->SetColor(QColor(255, 0, 0));
        each->AddLine("query");
    }
    for (int i = 0; i < entries; ++i)
        AddEntry(eager, i, length);
    int asked = 0;
    pane.AddSource([&](TRichPane& into) {
        AddEntry(into, asked, length);
        return ++asked < entries;
    });

    // When: the pane shows its steps, it asks for no entry before the first, and never for
    // more than the step it shows.
    QCOMPARE(asked, 0);
    QVERIFY(pane.HasQueued());
    int steps = 0;
    while (pane.HasQueued()) {
        pane.ShowQueued();
        ++steps;
        const int shown = pane.document()->blockCount();
        QVERIFY2(2 * asked <= shown + 2,
                 qPrintable(QString("%1 asked, %2 shown").arg(asked).arg(shown)));
        if (pane.HasQueued())
            QCOMPARE(shown, firstStep + (steps - 1) * stepLines);
    }

    // Then: the pane holds the lines, in their formats, that the eager pane holds.
    QCOMPARE(asked, entries);
    QCOMPARE(Describe(pane.Lines()), Describe(eager.Lines()));
    QCOMPARE(pane.document()->blockCount(), 1 + 2 * entries);
}

void ResultPaneTest::paneSourceLinesKeepTheirPlaceAndFormats()
{
    // Given: a line, a source that adds a source of its own, a line after it in a format set
    // after the source, and a last source that sets no format.
    TRichPane pane;
    pane.SetColor(QColor(255, 0, 0));
    pane.AddLine("before");
    int calls = 0;
    pane.AddSource([&](TRichPane& into) {
        if (++calls == 1) {
            into.AddLine("a1");
            into.AddSource([](TRichPane& inner) {
                inner.SetColor(QColor(0, 128, 0));
                inner.AddLine("b1\r\nb2");
                return false;
            });
            into.AddLine("a2");
            return true;
        }
        into.SetColor(QColor(0, 0, 128));
        into.AddLine("a3");
        return false;
    });
    pane.SetStyle(false, true);
    pane.AddLine("after");
    pane.AddSource([](TRichPane& into) {
        into.AddLine("last");
        return false;
    });

    // When: the lines are asked for, before any step was shown.
    const QStringList lines = Describe(pane.Lines());

    // Then: each comes in its place: the line a source adds after a source of its own waits
    // behind it; a source's formats hold for its own lines, and what follows it has the
    // format set before it.
    const QString arial = pane.font().family();
    const int pt = pane.Lines().front().pt;
    const auto line = [&](const char* style, const char* color, const char* text) {
        return QString("%1 %2 %3 %4 | %5").arg(arial).arg(pt).arg(style, color, text);
    };
    QCOMPARE(lines, (QStringList{line("", "#ff0000", "before"), line("", "#ff0000", "a1"),
                                 line("", "#008000", "b1"), line("", "#008000", "b2"),
                                 line("", "#ff0000", "a2"), line("", "#000080", "a3"),
                                 line("i", "#ff0000", "after"), line("i", "#ff0000", "last")}));
    pane.SetFontName("Arial");
    pane.AddLine("now");
    QCOMPARE(pane.Lines().back().italic, true);
    QCOMPARE(pane.Lines().back().color, QColor(255, 0, 0));
}

void ResultPaneTest::paneClearWhileFillingDropsTheRest()
{
    // Given: a source without end, and one that empties the pane inside its third call.
    for (const bool insideTheCall : {false, true}) {
        TRichPane pane;
        int asked = 0;
        pane.AddSource([&](TRichPane& into) {
            into.AddLine(std::to_string(++asked));
            if (insideTheCall && asked == 3)
                into.ClearText();
            return true;
        });

        // When: the pane shows a step, and is emptied.
        pane.ShowQueued();
        if (!insideTheCall) {
            QCOMPARE(pane.document()->blockCount(), TRichPane::kStepLines);
            pane.ClearText();
        }

        // Then: the source is asked nothing more, and the pane stays empty.
        const int askedAtTheClear = asked;
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        QCOMPARE(asked, askedAtTheClear);
        QVERIFY(!pane.HasQueued());
        QVERIFY(pane.Lines().empty());
        QCOMPARE(pane.toPlainText(), QString());
    }
}

void ResultPaneTest::paneSourceFailureEndsWhatFollows()
{
    // Given: a source that gives three lines and then fails, and a line and a source after it.
    TRichPane pane;
    QStringList reports;
    pane.SetFailureReport([&](const std::exception_ptr& failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            reports << QString::fromUtf8(error.what());
        }
    });
    pane.AddLine("query");
    int asked = 0;
    pane.AddSource([&](TRichPane& into) {
        if (++asked > 3)
            throw std::runtime_error("the file went");
        into.AddLine(std::to_string(asked));
        return true;
    });
    pane.AddLine("after");
    bool laterAsked = false;
    pane.AddSource([&](TRichPane&) {
        laterAsked = true;
        return false;
    });

    // When: the pane fills.
    while (pane.HasQueued())
        QCoreApplication::processEvents();

    // Then: the failure is reported once, the lines given before it stay, and nothing after it
    // is shown or asked for.
    QCOMPARE(reports, QStringList{"the file went"});
    QCOMPARE(pane.toPlainText(), QString("query\n1\n2\n3"));
    QCOMPARE(int(pane.Lines().size()), 4);
    QVERIFY(!laterAsked);
}

namespace {

QString BoundNotice(int shown, int of)
{
    return of < 0 ? QString::fromUtf8("Ответ сокращён: показаны первые %1 строк.").arg(shown)
                  : QString::fromUtf8("Ответ сокращён: показаны первые %1 строк из %2.")
                        .arg(shown)
                        .arg(of);
}

// A pane of the window's width, shown, its lines in Arial bold italic of pixels.
void Prepare(TRichPane& pane, int pixels)
{
    pane.resize(584, 394);
    pane.show();
    pane.SetFontName("Arial");
    pane.SetHeight(pixels);
    pane.SetStyle(true, true);
    pane.SetColor(QColor(0, 0, 128));
}

void Fill(TRichPane& pane)
{
    while (pane.HasQueued())
        QCoreApplication::processEvents();
}

// The laid-out height of the pane's text, without the document's margins.
double TextHeight(const TRichPane& pane)
{
    return pane.document()->size().height() - 2 * pane.document()->documentMargin();
}

// The laid-out height of the pane's text before its last line.
double HeightBeforeTheLast(const TRichPane& pane)
{
    return pane.document()
               ->documentLayout()
               ->blockBoundingRect(pane.document()->lastBlock())
               .top() -
           pane.document()->documentMargin();
}

// The laid-out height of lines one-row lines in Arial bold italic of pixels.
double RowsHeight(int pixels, int lines)
{
    TRichPane pane;
    Prepare(pane, pixels);
    for (int i = 0; i < lines; ++i)
        pane.AddLine(std::to_string(i));
    Fill(pane);
    return TextHeight(pane);
}

} // namespace

void ResultPaneTest::paneEndsAtItsBound_data()
{
    // A bound of the layout's height of ten rows of 16 pixels, and lines in a font of pixels.
    QTest::addColumn<int>("pixels");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("shown"); // lines shown before the notice; all of them: no notice
    QTest::newRow("at_the_bound_untouched") << 16 << 10 << 10;
    QTest::newRow("one_past_the_bound") << 16 << 11 << 10;
    QTest::newRow("far_past_the_bound") << 16 << 5000 << 10;
    // Rows of 40 pixels: the bound holds what fits of them, not ten lines.
    QTest::newRow("taller_font_fewer_lines")
        << 40 << 11 << int(RowsHeight(16, 10) / (RowsHeight(40, 100) / 100));
}

void ResultPaneTest::paneEndsAtItsBound()
{
    QFETCH(int, pixels);
    QFETCH(int, lines);
    QFETCH(int, shown);
    const double bound = RowsHeight(16, 10);
    TRichPane pane;
    TRichPane unbounded;
    for (TRichPane* each : {&pane, &unbounded}) {
        Prepare(*each, pixels);
        if (each == &pane)
            pane.SetMaxHeight(bound);
        for (int i = 0; i < lines; ++i)
            each->AddLine(std::to_string(i));
    }

    Fill(pane);
    Fill(unbounded);

    // The lines that fit are shown as the unbounded pane shows them; when some did not fit, one
    // line in red says how many did, in the format of the last.
    const QStringList got = Describe(pane.Lines());
    const QStringList all = Describe(unbounded.Lines());
    QCOMPARE(got.mid(0, shown), all.mid(0, shown));
    if (shown == lines) {
        QCOMPARE(got.size(), lines);
        QCOMPARE(pane.toHtml(), unbounded.toHtml());
        return;
    }
    QCOMPARE(got.size(), shown + 1);
    const TRichPane::Line notice = pane.Lines().back();
    QCOMPARE(notice.text, BoundNotice(shown, lines));
    QCOMPARE(notice.color, QColor(255, 0, 0));
    QVERIFY(notice.bold && notice.italic);
    QCOMPARE(notice.pt, unbounded.Lines().front().pt);
    QCOMPARE(pane.document()->blockCount(), shown + 1);
    QVERIFY(HeightBeforeTheLast(pane) <= bound);
    QVERIFY(HeightBeforeTheLast(pane) + RowsHeight(pixels, 1) > bound);
}

void ResultPaneTest::paneBoundCountsWrappedRows()
{
    // Given: a bound of 60 rows, and lines that each wrap into several rows.
    const double bound = RowsHeight(16, 60);
    TRichPane pane;
    Prepare(pane, 16);
    pane.SetMaxHeight(bound);
    std::string words;
    for (int i = 0; i < 5; ++i)
        words += Cp("Домашний зверь с усами и хвостом, что ловит мышей. ");
    for (int i = 0; i < 60; ++i)
        pane.AddLine(words);

    // When: the pane fills.
    Fill(pane);

    // Then: it shows what the bound holds of them as laid out, neither one row each nor much
    // less than the bound.
    const int shown = int(pane.Lines().size()) - 1;
    QCOMPARE(pane.Lines().back().text, BoundNotice(shown, 60));
    const double height = HeightBeforeTheLast(pane);
    QVERIFY2(height <= 1.25 * bound && height >= 0.75 * bound,
             qPrintable(QString("%1 of %2").arg(height).arg(bound)));
}

void ResultPaneTest::paneBoundDropsTheRestUnread_data()
{
    // The pane's line, then 5,000 lines given seven a call by a source, as it is told to count
    // them or not, and a text of two lines behind it; and the same lines added at once.
    QTest::addColumn<QString>("given");
    QTest::addColumn<int>("total"); // in the notice; -1: none
    QTest::newRow("source_that_counts") << "counts" << 1 + 5000 + 2;
    QTest::newRow("source_that_counts_later") << "later" << 1 + 5000 + 2;
    QTest::newRow("source_without_a_count") << "none" << -1;
    QTest::newRow("lines_added_at_once") << "eager" << 1 + 5000 + 2;
}

void ResultPaneTest::paneBoundDropsTheRestUnread()
{
    QFETCH(QString, given);
    QFETCH(int, total);
    static constexpr int kLines = 5000;
    static constexpr int kEach = 7;
    const int bound = 2500; // rows
    int asked = 0;
    const auto fill = [&](TRichPane& pane) {
        Prepare(pane, 16);
        pane.SetMaxHeight(RowsHeight(16, bound));
        pane.AddLine("query");
        if (given == "eager") {
            for (int i = 0; i < kLines; ++i)
                pane.AddLine(std::to_string(i));
        } else {
            TRichPane::LineCount count;
            if (given == "counts")
                count = [] { return std::optional<std::uint64_t>(kLines); };
            else if (given == "later") // as a lookup does until it has read every entry
                count = [tells = 3]() mutable {
                    return --tells > 0 ? std::optional<std::uint64_t>()
                                       : std::optional<std::uint64_t>(kLines);
                };
            pane.AddSource(
                [&](TRichPane& into) {
                    for (int i = 0; i < kEach && asked * kEach + i < kLines; ++i)
                        into.AddLine(std::to_string(asked * kEach + i));
                    return ++asked * kEach < kLines;
                },
                count);
        }
        pane.AddLine("a\r\nb");
    };

    // When: one pane is asked for its lines at once, another fills as the event loop runs.
    TRichPane early;
    fill(early);
    const QStringList asKnown = Describe(early.Lines());
    const int askedEarly = asked;
    asked = 0;
    TRichPane late;
    fill(late);
    Fill(late);
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    Fill(early);

    // Then: both show the lines the bound holds and the notice, the source asked only for them;
    // a source that could not count yet had the notice wait.
    const QStringList shown = Describe(late.Lines());
    QCOMPARE(Describe(early.Lines()), shown);
    QCOMPARE(shown.size(), bound + 1);
    QVERIFY(shown.back().endsWith("| " + BoundNotice(bound, total)));
    QCOMPARE(asKnown, given == "later" ? shown.mid(0, bound) : shown);
    if (given != "eager") {
        const int needed = (bound - 1 + kEach - 1) / kEach;
        QVERIFY2(askedEarly <= needed + 1 && asked <= needed + 1,
                 qPrintable(QString("%1, %2 calls for %3").arg(askedEarly).arg(asked).arg(needed)));
    }
}

void ResultPaneTest::paneClearAtTheBoundStartsAfresh()
{
    // Given: a source without end past a bound of ten rows, emptied while it fills or once the
    // notice is shown.
    for (const bool whileFilling : {true, false}) {
        TRichPane pane;
        Prepare(pane, 16);
        pane.SetMaxHeight(RowsHeight(16, 10));
        int asked = 0;
        pane.AddSource([&](TRichPane& into) {
            into.AddLine(std::to_string(++asked));
            return true;
        });
        if (whileFilling) {
            pane.AddLine("behind");
        } else {
            Fill(pane);
            QCOMPARE(pane.Lines().back().text, BoundNotice(10, -1));
        }

        // When: the pane is emptied and given ten lines.
        pane.ClearText();
        const int askedAtTheClear = asked;
        for (int i = 0; i < 10; ++i)
            pane.AddLine(std::to_string(i));
        Fill(pane);

        // Then: they are shown whole, and the source was asked nothing more.
        QCOMPARE(asked, askedAtTheClear);
        QCOMPARE(int(pane.Lines().size()), 10);
        QCOMPARE(pane.Lines().back().text, QString("9"));
    }
}

void ResultPaneTest::paneEndsWhereTheLayoutPassesItsBound()
{
    // Given: lines of two words, each word wider than half a row but the line reckoned as one
    // row, so that every line lays out in two; and a bound of 3,000 rows.
    TRichPane pane;
    Prepare(pane, 16);
    QTextCharFormat format;
    format.setFontFamilies({"Arial"});
    format.setFontPointSize(12);
    format.setFontWeight(QFont::Bold);
    format.setFontItalic(true);
    const QFontMetricsF metrics(format.font(), pane.viewport());
    const double row = pane.viewport()->width() - 2 * pane.document()->documentMargin();
    std::string word;
    while (metrics.horizontalAdvance(QString(qsizetype(word.size()), 'W')) <= row / 2 + 1)
        word += 'W';
    const std::string line = word + " " + word;
    if (double(line.size()) * metrics.averageCharWidth() > row - 20)
        QSKIP("the font's W is too wide against its mean for a line reckoned as one row");
    pane.SetMaxHeight(RowsHeight(16, 3000));
    for (int i = 0; i < 5000; ++i)
        pane.AddLine(line);

    // When: the pane fills.
    Fill(pane);

    // Then: it ended at the step whose layout passed the bound by more than a quarter, and says
    // how many lines it showed.
    const int shown = int(pane.Lines().size()) - 1;
    QCOMPARE(shown, 2 * TRichPane::kStepLines);
    QCOMPARE(pane.Lines().back().text, BoundNotice(shown, 5000));
    QCOMPARE(pane.document()->blockCount(), shown + 1);
}

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ResultPaneTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ResultPaneTest.moc"
