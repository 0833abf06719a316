// SPDX-License-Identifier: GPL-3.0-or-later
// The word list: its model of a held file's rows, and a list view placed by arithmetic on rows.
#include "WordList.h"

#include "QtText.h"

#include "collation/RussianOrder.h"

#include <QAbstractListModel>
#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringListModel>
#include <QStyleOptionViewItem>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>

// The rows of a held file, in the list's order: nothing per row but its line number, and the
// text of a row made only when the view asks for it (it asks for the rows it paints: the rows
// have one size).
class WordListModel : public QAbstractListModel
{
public:
    explicit WordListModel(QObject* parent) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(rows_.lines.size());
    }

    // The view asks for the index of every row it paints or walks to: one test, no calls.
    QModelIndex index(int row, int column = 0,
                      const QModelIndex& parent = QModelIndex()) const override
    {
        const bool inside = row >= 0 && column == 0 && !parent.isValid() &&
                            static_cast<std::size_t>(row) < rows_.lines.size();
        return inside ? createIndex(row, column) : QModelIndex();
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole)
            return {};
        return ToQString(Item(index.row()));
    }

    std::string Item(int row) const
    {
        return file_->Text(rows_.lines[static_cast<std::size_t>(row)], rows_.text);
    }

    void Clear()
    {
        // An empty list has nothing for a reset to drop: the handlers empty it more than once
        // on one key press, and only the first of those resets the view.
        if (!rows_.lines.empty()) {
            beginResetModel();
            rows_.lines.clear();
            file_.reset();
            endResetModel();
        }
    }

    void Add(std::shared_ptr<const StrTool::HeldFile> file, StrTool::ListRows rows)
    {
        if (rows.lines.empty())
            return;
        if (!rows_.lines.empty()) {
            // Items of another batch: all of them, those held first, as texts of their own in
            // the list's order (rare: the handlers empty the list before they fill it).
            StrTool::Lines texts = StrTool::Texts(*file_, rows_);
            for (std::string& text : StrTool::Texts(*file, rows))
                texts.push_back(std::move(text));
            std::tie(file, rows) = OfTexts(texts);
        }
        beginResetModel();
        file_ = std::move(file);
        rows_ = std::move(rows);
        endResetModel();
    }

    // Texts as the rows of a file of their own, in the list's order.
    std::pair<std::shared_ptr<const StrTool::HeldFile>, StrTool::ListRows>
    OfTexts(const StrTool::Lines& texts) const
    {
        // A line end never stands in a text, so that each text is a head of its own.
        auto file =
            std::make_shared<const StrTool::HeldFile>(StrTool::FileLines(texts), '\n', order_);
        StrTool::ListRows rows;
        rows.text = StrTool::ItemText::StoredHead;
        for (std::size_t i = 0; i < texts.size(); ++i)
            rows.lines.push_back(static_cast<std::uint32_t>(i));
        file->ToListOrder(rows.lines, rows.text);
        return {file, rows};
    }

    const StrTool::TextOrder& Order() const { return *order_; }

private:
    std::shared_ptr<const StrTool::TextOrder> order_ = TWordList::MakeOrder();
    std::shared_ptr<const StrTool::HeldFile> file_;
    StrTool::ListRows rows_;
};

TWordList::TWordList(QWidget* parent) : QListView(parent), model_(new WordListModel(this))
{
    setModel(model_);
    setTabKeyNavigation(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    connect(model_, &QAbstractItemModel::modelReset, this, &TWordList::FitRows);
    FitRows();
}

TWordList::~TWordList() = default;

void TWordList::Clear()
{
    model_->Clear();
}

void TWordList::AddItems(std::shared_ptr<const StrTool::HeldFile> file, StrTool::ListRows rows)
{
    model_->Add(std::move(file), std::move(rows));
}

void TWordList::AddItems(const StrTool::Lines& items)
{
    if (items.empty())
        return;
    auto [file, rows] = model_->OfTexts(items);
    model_->Add(std::move(file), std::move(rows));
}

int TWordList::Count() const
{
    return model_->rowCount();
}

std::string TWordList::Item(int index) const
{
    if (index < 0 || index >= Count())
        throw ListIndexError(index);
    return model_->Item(index);
}

QStringList TWordList::Items() const
{
    QStringList list;
    list.reserve(Count());
    for (int row = 0; row < Count(); ++row)
        list.push_back(ToQString(model_->Item(row)));
    return list;
}

int TWordList::ItemIndex() const
{
    if (!selectionModel())
        return -1;
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TWordList::SetItemIndex(int index)
{
    if (index < 0 || index >= Count()) {
        selectionModel()->clearSelection();
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return;
    }
    const QModelIndex item = model_->index(index);
    selectionModel()->setCurrentIndex(item, QItemSelectionModel::ClearAndSelect);
    scrollTo(item);
}

void TWordList::SetHint(const QString& hint)
{
    setToolTip(hint);
}

QString TWordList::Hint() const
{
    return toolTip();
}

void TWordList::Order(StrTool::Lines& lines) const
{
    StrTool::SortTexts(lines, model_->Order());
}

std::unique_ptr<StrTool::TextOrder> TWordList::MakeOrder()
{
    return std::make_unique<RussianOrder>();
}

void TWordList::FitRows()
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    if (measure_.delegate != itemDelegate())
        Calibrate(option);
    QSize item = measure_.item;
    int width = viewport()->width();
    if (Count() > 0) {
        // Laying the last item out shapes its text: done only where it may be wider than the
        // list, as a long phrase is.
        const QModelIndex last = model_->index(Count() - 1);
        QAbstractItemDelegate* delegate = itemDelegateForIndex(last);
        if (delegate != nullptr &&
            (delegate != measure_.delegate || WidthBound(model_->Item(Count() - 1)) > width)) {
            item = delegate->sizeHint(option, last);
            width = std::max(width, item.width());
        }
    }
    if (item.height() > 0)
        rowHeight_ = item.height();
    columnWidth_ = width;
    updateGeometries();
    viewport()->update();
}

void TWordList::Calibrate(const QStyleOptionViewItem& option)
{
    measure_ = Measure{};
    measure_.delegate = itemDelegate();
    if (measure_.delegate == nullptr)
        return;
    const QString one = QStringLiteral("Ш");
    const int repeats = 8;
    const QStringListModel texts({one, one.repeated(repeats)});
    const QSize small = measure_.delegate->sizeHint(option, texts.index(0));
    const QSize large = measure_.delegate->sizeHint(option, texts.index(1));
    const QFontMetrics metrics(option.font);
    const int advance = metrics.horizontalAdvance(one);
    measure_.item = small;
    measure_.margin = small.width() - advance;
    // The bound holds for a delegate that gives every text one height and a width of its
    // advance in the list's font and a margin; a style sheet may give the items a font or
    // sizes of their own.
    measure_.byAdvance = measure_.margin >= 0 && small.height() == large.height() &&
                         std::abs(large.width() - small.width() - (repeats - 1) * advance) <= 1;
    for (int byte = 0; byte < 256; ++byte) {
        const QString text = ToQString(std::string(1, static_cast<char>(byte)));
        const bool plain = text.size() == 1 && text[0].isPrint() && metrics.inFont(text[0]);
        measure_.advance[static_cast<std::size_t>(byte)] =
            plain ? metrics.horizontalAdvance(text[0]) : -1;
    }
}

int TWordList::WidthBound(std::string_view cp1251)
{
    if (!measure_.byAdvance)
        return INT_MAX;
    // A pixel for each character and two more cover the rounding and kerning of the layout.
    long long width = measure_.margin + 2;
    for (const char c : cp1251) {
        const int advance = measure_.advance[static_cast<unsigned char>(c)];
        if (advance < 0)
            return INT_MAX;
        width += advance + 1;
        if (width >= INT_MAX)
            return INT_MAX;
    }
    return static_cast<int>(width);
}

int TWordList::rowHeight(int) const
{
    return rowHeight_;
}

int TWordList::columnWidth(int) const
{
    return columnWidth_;
}

int TWordList::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int TWordList::verticalOffset() const
{
    // Scrolled to the end, the last row sits at the bottom of the view.
    const QScrollBar* bar = verticalScrollBar();
    if (bar->maximum() > 0 && bar->value() == bar->maximum())
        return std::max(Count() * rowHeight_ - viewport()->height(), 0);
    return bar->value() * rowHeight_;
}

QRect TWordList::RowsRect(int first, int rows) const
{
    return {-horizontalOffset(), first * rowHeight_ - verticalOffset(), columnWidth_,
            rows * rowHeight_};
}

QRect TWordList::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != model_ || index.row() >= Count())
        return {};
    return RowsRect(index.row(), 1);
}

QModelIndex TWordList::indexAt(const QPoint& point) const
{
    if (rowHeight_ <= 0 || point.y() < 0 || point.x() < 0)
        return {};
    const long long y = static_cast<long long>(point.y()) + verticalOffset();
    if (point.x() + horizontalOffset() >= columnWidth_ || y / rowHeight_ >= Count())
        return {};
    return model_->index(static_cast<int>(y / rowHeight_));
}

QRegion TWordList::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        if (range.isValid() && range.model() == model_) {
            region += RowsRect(range.top(), range.height());
        }
    }
    return region;
}

void TWordList::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    const QModelIndex first =
        indexAt(QPoint(std::min(rect.left(), rect.right()), std::min(rect.top(), rect.bottom())));
    const QModelIndex last =
        indexAt(QPoint(std::max(rect.left(), rect.right()), std::max(rect.top(), rect.bottom())));
    if (selectionModel() == nullptr || !first.isValid() || !last.isValid())
        return;
    selectionModel()->select(QItemSelection(first, last), command);
}

void TWordList::updateGeometries()
{
    // The scroll bar counts items: its range is the rows below the last page that fits whole
    // (the view's size without scroll bars where every row and the column fit it).
    const int count = Count();
    QSize shown = viewport()->size();
    const QSize most = maximumViewportSize();
    if (most.width() >= columnWidth_ &&
        static_cast<long long>(most.height()) >= static_cast<long long>(count) * rowHeight_)
        shown = most;
    const int rows = rowHeight_ > 0 ? std::min(count, shown.height() / rowHeight_) : count;
    const int page = std::max(rows, 1);
    verticalScrollBar()->setRange(0, std::max(count - page, 0));
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setSingleStep(1);
    // One column, scrolled a column at a time: nothing to scroll sideways.
    horizontalScrollBar()->setRange(0, 0);
    horizontalScrollBar()->setPageStep(1);
    horizontalScrollBar()->setSingleStep(1);
    // A new range or view height can move the rows without moving the scroll bar.
    if (verticalOffset() != shownOffset_) {
        shownOffset_ = verticalOffset();
        viewport()->update();
    }
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): past the list view's own layout
    QAbstractItemView::updateGeometries();
}

void TWordList::scrollContentsBy(int dx, int)
{
    // The vertical scroll bar moves by items, the view by pixels: by what the offset changed.
    const int offset = verticalOffset();
    const int dy = shownOffset_ - offset;
    shownOffset_ = offset;
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): past the list view's own layout
    QAbstractItemView::scrollContentsBy(dx, dy);
}

void TWordList::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != model_ || rowHeight_ <= 0)
        return;
    const int height = viewport()->height();
    const int top = index.row() * rowHeight_ - verticalOffset();
    if (hint == EnsureVisible) {
        if (top < 0 || rowHeight_ > height)
            hint = PositionAtTop;
        else if (top + rowHeight_ > height)
            hint = PositionAtBottom;
    }
    if (hint != EnsureVisible) {
        // The rows that fit above the item where it stands at the bottom or in the middle.
        const int space = hint == PositionAtCenter ? height / 2 : height;
        const int above = hint == PositionAtTop ? 0 : std::max(space / rowHeight_ - 1, 0);
        verticalScrollBar()->setValue(std::max(index.row() - above, 0));
    }
    update(index);
}

void TWordList::doItemsLayout()
{
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): past the list view's own layout
    QAbstractItemView::doItemsLayout();
}

QSize TWordList::viewportSizeHint() const
{
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): past the list view's own layout
    return QAbstractItemView::viewportSizeHint();
}

void TWordList::initViewItemOption(QStyleOptionViewItem* option) const
{
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): past the list view's own layout
    QAbstractItemView::initViewItemOption(option);
    // A selected item is highlighted across its whole row.
    option->showDecorationSelected = true;
}

void TWordList::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const int count = Count();
    if (count == 0 || rowHeight_ <= 0 || itemDelegate() == nullptr)
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QRect area = event->rect();
    const int offset = verticalOffset();
    const int first = std::max((area.top() + offset) / rowHeight_, 0);
    const int last = std::min((area.bottom() + offset) / rowHeight_, count - 1);
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model_->index(row);
        QStyleOptionViewItem cell = option;
        cell.rect = RowsRect(row, 1);
        if (selectionModel()->isSelected(index))
            cell.state |= QStyle::State_Selected;
        if (index == hover_)
            cell.state |= QStyle::State_MouseOver;
        if (option.state & QStyle::State_Enabled)
            cell.palette.setCurrentColorGroup(QPalette::Normal);
        if (focus && index == current)
            cell.state |= QStyle::State_HasFocus;
        style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &cell, &painter, this);
        itemDelegateForIndex(index)->paint(&painter, cell, index);
    }
}

bool TWordList::viewportEvent(QEvent* event)
{
    // The item under the pointer is painted as such, where the style shows it; the base view
    // repaints the rows it leaves and enters, but keeps the item to itself.
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        hover_ = indexAt(static_cast<QHoverEvent*>(event)->position().toPoint());
        break;
    case QEvent::HoverLeave:
        hover_ = QPersistentModelIndex();
        break;
    default:
        break;
    }
    return QAbstractItemView::viewportEvent(event);
}

void TWordList::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // A screen reader is told which item has the focus while the list has it; a row is the
    // list's child of its number.
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(current.row());
        QAccessible::updateAccessibility(&focus);
    }
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): past the list view's own layout
    QAbstractItemView::currentChanged(current, previous);
}

void TWordList::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    if (QAccessible::isActive()) {
        const QModelIndex added = selected.indexes().value(0);
        if (added.isValid()) {
            QAccessibleEvent event(this, QAccessible::SelectionAdd);
            event.setChild(added.row());
            QAccessible::updateAccessibility(&event);
        }
        // One item at most is selected: the one selected is news enough.
        const QModelIndex removed = deselected.indexes().value(0);
        if (removed.isValid() && selectionMode() != SingleSelection) {
            QAccessibleEvent event(this, QAccessible::SelectionRemove);
            event.setChild(removed.row());
            QAccessible::updateAccessibility(&event);
        }
    }
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): past the list view's own layout
    QAbstractItemView::selectionChanged(selected, deselected);
}

void TWordList::resizeEvent(QResizeEvent* event)
{
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): past the list view's own layout
    QAbstractItemView::resizeEvent(event);
    FitRows();
}

void TWordList::changeEvent(QEvent* event)
{
    QAbstractItemView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        measure_.delegate = nullptr;
        FitRows();
    }
}

QModelIndex TWordList::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int count = Count();
    if (count == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return model_->index(0);
    const int row = current.row();
    switch (action) {
    case MoveUp:
    case MovePrevious:
        return model_->index(std::max(row - 1, 0));
    case MoveDown:
    case MoveNext:
        return model_->index(std::min(row + 1, count - 1));
    case MovePageUp:
    case MovePageDown: {
        if (rowHeight_ <= 0)
            return current;
        // A page is the height of the view less two rows, as a list pages: Page Down goes to
        // the row that holds the bottom of the current row moved down by it, Page Up to the row
        // that holds the top moved up by it.
        const long long top = static_cast<long long>(row) * rowHeight_;
        const int page = viewport()->height() - 2 * rowHeight_;
        const long long y = action == MovePageDown ? top + page + rowHeight_ - 1 : top - page;
        return model_->index(
            static_cast<int>(std::clamp<long long>(y < 0 ? 0 : y / rowHeight_, 0, count - 1)));
    }
    case MoveHome:
        return model_->index(0);
    case MoveEnd:
        return model_->index(count - 1);
    case MoveLeft:
    case MoveRight:
        break;
    }
    return current;
}

void TWordList::mousePressEvent(QMouseEvent* event)
{
    // A press on the empty part of the list changes nothing: the selection stays as it is and
    // no item is reported clicked.
    const QModelIndex item = indexAt(event->position().toPoint());
    if (!item.isValid()) {
        event->accept();
        return;
    }
    QAbstractItemView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && ItemIndex() >= 0)
        emit ItemClicked();
}

void TWordList::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex item = indexAt(event->position().toPoint());
    if (item.isValid())
        QAbstractItemView::mouseDoubleClickEvent(event);
    else
        event->accept();
    if (event->button() == Qt::LeftButton)
        emit ItemDoubleClicked();
}

void TWordList::keyPressEvent(QKeyEvent* event)
{
    const int before = ItemIndex();
    QAbstractItemView::keyPressEvent(event);
    const int after = ItemIndex();
    if (after >= 0 && after != before)
        emit ItemClicked();
}
