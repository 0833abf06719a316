// SPDX-License-Identifier: GPL-3.0-or-later
// The word list's order, its items, its keys and clicks, its column and what a screen reader
// finds.
#include "Cp.h"
#include "DataFile.h"
#include "TempDir.h"

#include "face/LineList.h"
#include "face/QtText.h"
#include "face/WordList.h"
#include "layout/Layout.h"

#include "StrTool/FileLines.h"

#include <QAccessible>
#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <clocale>
#include <filesystem>
#include <stdexcept>

class WordListTest : public QObject
{
    Q_OBJECT
private slots:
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
};

namespace {

// 1,000 items that the list keeps in the order made: «слово 1000» to «слово 1999».
StrTool::Lines ThousandItems()
{
    StrTool::Lines items;
    for (int i = 0; i < 1000; ++i)
        items.push_back(Cp("слово ") + std::to_string(1000 + i));
    return items;
}

} // namespace

void WordListTest::wordListSortsByRussianCollation()
{
    // The process locale is C here: code-point order would put capitals and ё in other places.
    TWordList list;
    list.AddItems(CpLines({"яблоко", "Вишня", "жук", "абрикос", "ёлка", "Груша", "Ёж"}));
    const QStringList expected{"абрикос", "Вишня", "Груша", "Ёж", "ёлка", "жук", "яблоко"};
    QCOMPARE(list.Items(), expected);
    QCOMPARE(list.Count(), 7);
    QCOMPARE(list.Item(0), Cp("абрикос"));
}

void WordListTest::wordListKeepsEqualItemsInOrderAdded()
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

void WordListTest::wordListOrderMatchesList()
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

void WordListTest::wordListItemOutsideListThrows_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("minus_one") << -1;
    QTest::newRow("count") << 2;
    QTest::newRow("far_beyond") << 1000;
}

void WordListTest::wordListItemOutsideListThrows()
{
    QFETCH(int, index);
    TWordList list;
    list.AddItems(CpLines({"а", "б"}));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, list.Item(index));
}

void WordListTest::wordListClickAndDoubleClick()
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

void WordListTest::wordListKeysMoveAsInAList()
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

void WordListTest::wordListColumnFitsTheLastItem_data()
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

void WordListTest::wordListColumnFitsTheLastItem()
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

void WordListTest::wordListRefilledShowsItsFirstItems()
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

void WordListTest::wordListShowsItsItemsToScreenReaders()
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

void WordListTest::wordListShowsRowsInOneOrderBeforeAndAfterTheRanks()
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
    WordListTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WordListTest.moc"
