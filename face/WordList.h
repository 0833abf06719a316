// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The word list TWordList: the sorted list of headwords and phrases that the auto-search and the
// suggestions offer, a view over the rows of a held file that keeps nothing per row.

#include "StrTool/Search.h"

#include <QListView>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <string>
#include <string_view>

class WordListModel;

// The visible word list: items kept sorted ascending, ignoring case, by Russian collation;
// equal items are all kept in the order they were added. The list is a view of the rows of a
// held file: a row's text is made only when it is painted or asked for. It is one column of
// rows of one height, scrolled an item at a time, and the view keeps nothing per row: placing,
// painting and hit-testing are arithmetic on the row height, so that a list of every line of a
// file costs what its visible rows cost. It is a list view to the rest of the system (a screen
// reader finds a list of its items), but none of the list view's own layout ever runs: every
// function that would lay the items out is replaced (the model only ever resets).
class TWordList : public QListView
{
    Q_OBJECT
public:
    explicit TWordList(QWidget* parent = nullptr);
    ~TWordList() override;

    void Clear();
    // The rows of file, already in the list's order (as the searches give them). Into an empty
    // list they go as they are; otherwise every item takes its sorted place among those held,
    // after the equal ones.
    void AddItems(std::shared_ptr<const StrTool::HeldFile> file, StrTool::ListRows rows);
    // Every item takes its sorted place; duplicates are kept.
    void AddItems(const StrTool::Lines& items);
    int Count() const;
    // The item at index (from 0) as Windows-1251; throws std::out_of_range outside the list.
    std::string Item(int index) const;
    QStringList Items() const;
    // The selected item's index, -1 when none is selected.
    int ItemIndex() const;
    void SetItemIndex(int index);
    // The tooltip; an empty hint shows none.
    void SetHint(const QString& hint);
    QString Hint() const;
    // Every row's height and the column's width, in pixels (the row and column are not used:
    // all rows have one height, and there is one column).
    int rowHeight(int row) const;
    int columnWidth(int column) const;

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void doItemsLayout() override;

    // Sorts lines the way this list sorts its items (stable).
    void Order(StrTool::Lines& lines) const;
    // The order of the list's items, which TLineList's files rank their lines by.
    static std::unique_ptr<StrTool::TextOrder> MakeOrder();

signals:
    // The user selected an item with the mouse or the keyboard.
    void ItemClicked();
    // A double click on the list, on an item or on its empty part.
    void ItemDoubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Up and Down move an item, Page Up and Page Down a page, Home and End go to the first and
    // the last item; Left and Right stay.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void initViewItemOption(QStyleOptionViewItem* option) const override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;
    QSize viewportSizeHint() const override;

private:
    // Gives the rows the height of an item and the column the width of the list, or of its
    // last item where that is wider (a list of items of one size takes the last one's).
    void FitRows();
    // The most width the delegate can give an item of text, by the advances of its characters
    // in the list's font; INT_MAX where that cannot be told without laying the text out (a
    // character the font lacks, a delegate that does not size items by their text alone).
    int WidthBound(std::string_view cp1251);
    // Measures the delegate on texts of its own: the size of an item of one character, its
    // margins and the advance of every character in the list's font.
    void Calibrate(const QStyleOptionViewItem& option);
    // The rectangle of rows rows from first on, in the viewport.
    QRect RowsRect(int first, int rows) const;

    WordListModel* model_;
    int rowHeight_ = 0;
    int columnWidth_ = 0;
    int shownOffset_ = 0;         // the vertical offset the viewport's pixels show
    QPersistentModelIndex hover_; // the item under the pointer
    // What Calibrate measured, for the font, style and delegate it measured with; the width of
    // an item is laid out only where the bound says it may be wider than the list.
    struct Measure
    {
        QPointer<QAbstractItemDelegate> delegate; // null once deleted
        QSize item;                               // an item of one character
        int margin = 0;                           // the item's width beyond its text's advance
        bool byAdvance = false;
        std::array<int, 256> advance{};
    };
    Measure measure_;
};
