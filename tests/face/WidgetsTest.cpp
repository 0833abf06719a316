// SPDX-License-Identifier: GPL-3.0-or-later
// The result pane's formats and lines, the word list's order, the hidden line list, and the
// behaviour of the query field that the handlers rely on.
#include "Cp.h"
#include "DataFile.h"
#include "TempDir.h"

#include "face/Widgets.h"
#include "layout/Layout.h"

#include "StrTool/FileLines.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>

#include <clocale>
#include <filesystem>
#include <stdexcept>

class WidgetsTest : public QObject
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

    void wordListSortsByRussianCollation();
    void wordListKeepsEqualItemsInOrderAdded();
    void wordListOrderMatchesList();
    void wordListItemOutsideListThrows_data();
    void wordListItemOutsideListThrows();
    void wordListClickAndDoubleClick();
    void wordListKeysMoveAsInAList();
    void wordListColumnFitsTheLastItem_data();
    void wordListColumnFitsTheLastItem();
    void wordListRefilledShowsItsFirstItems();
    void wordListShowsItsItemsToScreenReaders();
    void wordListShowsRowsInOneOrderBeforeAndAfterTheRanks();

    void lineListLoadsAndKeepsLinesOnFailure();

    void captionShowsAmpersandAsItIs();
    void fieldSameTextEmitsNothing();
    void fieldNestedSetTextIsSynchronous();
};

void WidgetsTest::paneSplitsLineBreaks_data()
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

void WidgetsTest::paneSplitsLineBreaks()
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

void WidgetsTest::paneFormatAttributesPersist()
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

void WidgetsTest::paneHeightRoundsToNearestPoint_data()
{
    // At 96 DPI a pixel is three quarters of a point.
    QTest::addColumn<int>("pixels");
    QTest::addColumn<int>("points");
    QTest::newRow("query_line_16") << 16 << 12;
    QTest::newRow("empty_query_14") << 14 << 11;     // 10.5: a half rounds up
    QTest::newRow("odd_13") << 13 << 10;             // 9.75
    QTest::newRow("odd_15_rounds_down") << 15 << 11; // 11.25
}

void WidgetsTest::paneHeightRoundsToNearestPoint()
{
    QFETCH(int, pixels);
    QFETCH(int, points);
    TRichPane pane;
    QCOMPARE(pane.Dpi(), 96.0); // what the offscreen platform reports
    pane.SetHeight(pixels);
    pane.AddLine("x");
    QCOMPARE(pane.Lines().front().pt, points);
}

void WidgetsTest::paneClearKeepsFormat()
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

void WidgetsTest::paneScrollBarEndsAsTheTextNeeds_data()
{
    QTest::addColumn<int>("linesBefore");
    QTest::addColumn<int>("linesAfter");
    QTest::addColumn<bool>("barAfter");
    QTest::newRow("long_after_long") << 60 << 60 << true;
    QTest::newRow("short_after_long") << 60 << 1 << false;
    QTest::newRow("long_after_short") << 1 << 60 << true;
    QTest::newRow("short_after_short") << 1 << 1 << false;
}

void WidgetsTest::paneScrollBarEndsAsTheTextNeeds()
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

// 1,000 items that the list keeps in the order made: «слово 1000» to «слово 1999».
StrTool::Lines ThousandItems()
{
    StrTool::Lines items;
    for (int i = 0; i < 1000; ++i)
        items.push_back(Cp("слово ") + std::to_string(1000 + i));
    return items;
}

} // namespace

void WidgetsTest::paneShowsTheQueueStepByStepAsQueued()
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

void WidgetsTest::paneCutsLongLines_data()
{
    QTest::addColumn<int>("length"); // of the middle line of the text
    QTest::addColumn<bool>("cut");
    QTest::newRow("at_the_limit_shown_whole") << int(TRichPane::kMaxLineLength) << false;
    QTest::newRow("one_over_cut") << int(TRichPane::kMaxLineLength) + 1 << true;
}

void WidgetsTest::paneCutsLongLines()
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

void WidgetsTest::paneBreaksLongRunsInvisibly()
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

void WidgetsTest::wordListSortsByRussianCollation()
{
    // The process locale is C here: code-point order would put capitals and ё in other places.
    TWordList list;
    list.AddItems(CpLines({"яблоко", "Вишня", "жук", "абрикос", "ёлка", "Груша", "Ёж"}));
    const QStringList expected{"абрикос", "Вишня", "Груша", "Ёж", "ёлка", "жук", "яблоко"};
    QCOMPARE(list.Items(), expected);
    QCOMPARE(list.Count(), 7);
    QCOMPARE(list.Item(0), Cp("абрикос"));
}

void WidgetsTest::wordListKeepsEqualItemsInOrderAdded()
{
    TWordList list;
    list.AddItems(CpLines({"кот", "Кот", "бык"}));
    list.AddItems(CpLines({"КОТ", "кот", "аист"}));
    // Equal ignoring case: all kept, those of the first batch first, each batch in its order.
    const QStringList expected{"аист", "бык", "кот", "Кот", "КОТ", "кот"};
    QCOMPARE(list.Items(), expected);
    list.Clear();
    QCOMPARE(list.Count(), 0);
    QCOMPARE(list.ItemIndex(), -1);
}

void WidgetsTest::wordListOrderMatchesList()
{
    const StrTool::Lines items = CpLines({"яма", "Арка", "ёрш", "ель", "арка", "Жаба"});
    TWordList list;
    list.AddItems(items);
    StrTool::Lines ordered = items;
    list.Order(ordered);
    QStringList got;
    for (const std::string& item : ordered)
        got.push_back(ToQString(item));
    QCOMPARE(got, list.Items());
}

void WidgetsTest::wordListItemOutsideListThrows_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("minus_one") << -1;
    QTest::newRow("count") << 2;
    QTest::newRow("far_beyond") << 1000;
}

void WidgetsTest::wordListItemOutsideListThrows()
{
    QFETCH(int, index);
    TWordList list;
    list.AddItems(CpLines({"а", "б"}));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, list.Item(index));
}

void WidgetsTest::wordListClickAndDoubleClick()
{
    TWordList list;
    list.resize(200, 300);
    list.AddItems(CpLines({"альфа", "бета", "гамма"}));
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QSignalSpy clicked(&list, &TWordList::ItemClicked);
    QSignalSpy doubleClicked(&list, &TWordList::ItemDoubleClicked);

    // Selecting from the program is not a click of the user.
    list.SetItemIndex(2);
    QCOMPARE(list.ItemIndex(), 2);
    QCOMPARE(clicked.count(), 0);

    const QPoint second = list.visualRect(list.model()->index(1, 0)).center();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, second);
    QCOMPARE(list.ItemIndex(), 1);
    QCOMPARE(clicked.count(), 1);

    list.setFocus();
    QTest::keyClick(&list, Qt::Key_Down);
    QCOMPARE(list.ItemIndex(), 2);
    QCOMPARE(clicked.count(), 2);

    // A double click on the empty part keeps the selection and is still a double click.
    const QPoint empty(10, list.viewport()->height() - 5);
    QVERIFY(!list.indexAt(empty).isValid());
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, empty);
    QCOMPARE(doubleClicked.count(), 1);
    QCOMPARE(list.ItemIndex(), 2);

    list.SetItemIndex(-1);
    QCOMPARE(list.ItemIndex(), -1);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, empty);
    QCOMPARE(doubleClicked.count(), 2);
    QCOMPARE(list.ItemIndex(), -1);
}

void WidgetsTest::wordListKeysMoveAsInAList()
{
    // Given 1,000 items of 15 pixels in a view 351 pixels high (23 whole rows), the fourth
    // selected
    TWordList list;
    list.setItemDelegate(new FixedHeightDelegate(15, &list));
    list.setFrameStyle(QFrame::Box);
    list.setLineWidth(1);
    const StrTool::Lines items = ThousandItems();
    list.AddItems(items);
    list.resize(193, 353);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QCOMPARE(list.viewport()->height(), 351);
    list.SetItemIndex(3);
    list.setFocus();

    // each key selects the item a list box goes to: a page is 22 rows, the ends are the ends.
    const struct
    {
        Qt::Key key;
        int row;
    } steps[] = {{Qt::Key_PageDown, 25}, {Qt::Key_PageDown, 47},  {Qt::Key_PageUp, 25},
                 {Qt::Key_PageUp, 3},    {Qt::Key_PageUp, 0},     {Qt::Key_Down, 1},
                 {Qt::Key_End, 999},     {Qt::Key_PageDown, 999}, {Qt::Key_Up, 998},
                 {Qt::Key_PageUp, 976},  {Qt::Key_Home, 0},       {Qt::Key_Left, 0},
                 {Qt::Key_Right, 0}};
    for (const auto& step : steps) {
        QTest::keyClick(&list, step.key);
        QCOMPARE(list.ItemIndex(), step.row);
        // and shows it whole.
        const QRect shown = list.visualRect(list.model()->index(step.row, 0));
        QVERIFY(list.viewport()->rect().contains(shown));
    }
}

void WidgetsTest::wordListColumnFitsTheLastItem_data()
{
    QTest::addColumn<QString>("styleSheet");
    QTest::addColumn<QByteArray>("last");
    QTest::addColumn<bool>("wider");
    QTest::newRow("short_word_takes_the_list_width")
        << QString() << QByteArray::fromStdString(Cp("кот")) << false;
    QTest::newRow("long_phrase_widens_the_column")
        << QString() << QByteArray::fromStdString(Cp("очень длинное словосочетание из многих слов"))
        << true;
    // A tab is no character of the font: the item is laid out to be measured.
    QTest::newRow("character_outside_the_font")
        << QString() << QByteArray::fromStdString(Cp("кот\tкот")) << false;
    QTest::newRow("style_sheet_padding_widens_a_short_word")
        << QStringLiteral("QAbstractItemView::item { padding-left: 400px; }")
        << QByteArray::fromStdString(Cp("кот")) << true;
}

void WidgetsTest::wordListColumnFitsTheLastItem()
{
    QFETCH(QString, styleSheet);
    QFETCH(QByteArray, last);
    QFETCH(bool, wider);
    // Given a list 193 pixels wide, its style sheet set, after a list of another size
    struct MeasuredList : TWordList
    {
        using TWordList::sizeHintForColumn;
    } list;
    list.setItemDelegate(new FixedHeightDelegate(15, &list));
    list.setStyleSheet(styleSheet);
    list.resize(193, 353);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.AddItems({Cp("слово"), Cp("другое слово")});
    list.Clear();

    // when the list holds last alone
    list.AddItems({last.toStdString()});

    // its column is as wide as the list, or as the item where that is wider.
    const int item = list.sizeHintForColumn(0);
    QCOMPARE(list.columnWidth(0), std::max(list.viewport()->width(), item));
    QCOMPARE(item > list.viewport()->width(), wider);
    QCOMPARE(list.rowHeight(0), 15);
}

void WidgetsTest::wordListRefilledShowsItsFirstItems()
{
    // Given a list of 1,000 items scrolled to its end
    TWordList list;
    list.setItemDelegate(new FixedHeightDelegate(15, &list));
    const StrTool::Lines items = ThousandItems();
    list.resize(193, 353);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.AddItems(items);
    list.SetItemIndex(999);
    QCOMPARE(list.visualRect(list.model()->index(999, 0)).bottom(), list.viewport()->height() - 1);

    // when it is emptied and filled again in one handler, before the event loop runs
    list.Clear();
    list.AddItems(items);

    // the new list shows from its first item.
    QCOMPARE(list.verticalScrollBar()->value(), 0);
    QCOMPARE(list.indexAt(QPoint(5, 2)).row(), 0);
}

void WidgetsTest::wordListShowsItsItemsToScreenReaders()
{
    // Given a list of three items
    TWordList list;
    list.AddItems({Cp("кот"), Cp("дом"), Cp("лес")});
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));

    // a screen reader finds a list of them, a row each, in the list's order.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&list);
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->role(), QAccessible::List);
    QAccessibleTableInterface* table = accessible->tableInterface();
    QVERIFY(table != nullptr);
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->columnCount(), 1);
    QCOMPARE(table->cellAt(1, 0)->text(QAccessible::Name), QStringLiteral("кот"));
}

void WidgetsTest::wordListShowsRowsInOneOrderBeforeAndAfterTheRanks()
{
    // Given a word file of many heads of one start, with ties but for case, ё and hyphens
    const TempDir dir("taliver-word-rows");
    const std::string path = dir.PathOf("12").string();
    std::vector<std::string> words = {"Слова на букву К"};
    const char* const stems[] = {"кот", "Кот", "котёл", "котел", "ко-т", "КОТ", "кото", "ко т"};
    for (int i = 0; words.size() < 600; ++i)
        words.push_back(std::string(stems[i % 8]) + (i % 3 == 0 ? "" : "ик") + "|1|1|1|&x");
    WriteDataFile(path, words);
    TLineList lines;
    lines.LoadFromFile(path);

    // the list of the broad start, ordered before the file's ranks are there
    TWordList list;
    list.AddItems(lines.Share(), StrTool::AutoSearchMatches(Cp("ко"), lines.File(), false));
    const QStringList before = list.Items();
    QCOMPARE(before.size(), 599);
    StrTool::Lines items;
    for (int i = 0; i < list.Count(); ++i)
        items.push_back(list.Item(i));
    StrTool::Lines ordered = items;
    list.Order(ordered);
    QVERIFY(ordered == items);

    // is the list ordered by them once they are.
    lines.Cache().WaitForRanks();
    QVERIFY(lines.File().CurrentRanks() != nullptr);
    list.Clear();
    list.AddItems(lines.Share(), StrTool::AutoSearchMatches(Cp("ко"), lines.File(), false));
    QCOMPARE(list.Items(), before);
}

void WidgetsTest::lineListLoadsAndKeepsLinesOnFailure()
{
    const TempDir dir("taliver-line-list");
    const std::string path = dir.PathOf("lines").string();
    WriteFileBytes(path, "one\r\ntwo\nthree");
    TLineList lines;
    lines.LoadFromFile(path);
    QCOMPARE(lines.Count(), 3);
    QCOMPARE(QString::fromStdString(std::string(lines.Item(2))), QString("three"));
    const auto shared = lines.Share();

    const std::string missing = dir.PathOf("missing").string();
    try {
        lines.LoadFromFile(missing);
        QFAIL("a missing file loaded");
    } catch (const StrTool::FileError& error) {
        QCOMPARE(QString::fromStdString(error.path()), QString::fromStdString(missing));
    }
    QCOMPARE(lines.Count(), 3);
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, lines.Item(3));

    // Lines shared before a reload are not changed by it (a new version is put in the file's
    // place, as the data tool puts it).
    WriteFileBytes(path + ".new", "four");
    std::filesystem::rename(path + ".new", path);
    lines.LoadFromFile(path);
    QCOMPARE(lines.Count(), 1);
    QCOMPARE(QString::fromStdString(lines.Item(0)), QString("four"));
    QCOMPARE(int(shared->LineCount()), 3);
    QCOMPARE(QString::fromStdString(shared->Line(2)), QString("three"));
    lines.Clear();
    QCOMPARE(lines.Count(), 0);
    QCOMPARE(int(shared->LineCount()), 3);
}

void WidgetsTest::captionShowsAmpersandAsItIs()
{
    // An index key may hold "&", which a button would otherwise take for a mnemonic and hide.
    QToolButton button;
    SetCaption(&button, QString::fromUtf8("Статья: ЧЁРНОЕ & БЕЛОЕ"));
    QCOMPARE(button.text(), QString::fromUtf8("Статья: ЧЁРНОЕ && БЕЛОЕ"));
    QCOMPARE(Caption(&button), QString::fromUtf8("Статья: ЧЁРНОЕ & БЕЛОЕ"));
}

void WidgetsTest::fieldSameTextEmitsNothing()
{
    QLineEdit field;
    field.setText("abc");
    QSignalSpy changed(&field, &QLineEdit::textChanged);
    field.setText("abc");
    QCOMPARE(changed.count(), 0);
    field.setText("abd");
    QCOMPARE(changed.count(), 1);
}

void WidgetsTest::fieldNestedSetTextIsSynchronous()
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

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Indexes of the test's data files go to a cache of the tests' own, never the user's.
    if (qEnvironmentVariableIsEmpty("XDG_CACHE_HOME"))
        qputenv("XDG_CACHE_HOME",
                QByteArray(std::filesystem::temp_directory_path().c_str()) + "/taliver-test-cache");
    // The word list must not depend on the process locale.
    qputenv("LC_ALL", "C");
    qputenv("LANG", "C");
    std::setlocale(LC_ALL, "C"); // NOLINT(concurrency-mt-unsafe): before any thread starts
    QApplication application(argc, argv);
    WidgetsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WidgetsTest.moc"
