// SPDX-License-Identifier: GPL-3.0-or-later
// The result pane, the sorted word list and the hidden line list.
#include "Widgets.h"

#include "StrTool/CodePage.h"
#include "StrTool/Literal.h"
#include "StrTool/Text.h"
#include "collation/RussianOrder.h"

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QAccessible>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringListModel>
#include <QStyleOptionViewItem>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFragment>
#include <QTimer>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <stdexcept>

QString ToQString(std::string_view cp1251)
{
    const std::string utf8 = StrTool::ToUtf8(cp1251);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string FromQString(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return StrTool::FromUtf8(std::string_view(utf8.constData(), utf8.size()));
}

std::string FromScreenQString(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return StrTool::FromScreenText(std::string_view(utf8.constData(), utf8.size()));
}

namespace {

std::out_of_range IndexError(int index)
{
    return std::out_of_range("Индекс списка вне допустимых границ (" + std::to_string(index) + ")");
}

// The pane's own texts, in the dictionary's code page.
constexpr auto kEllipsis = StrTool::Cp1251(u8"…");
constexpr auto kCutNoticeStart = StrTool::Cp1251(u8"Строка сокращена: показаны первые ");
constexpr auto kCutNoticeMiddle = StrTool::Cp1251(u8" знаков из ");

// Every queued line begins with one; QTextCursor::insertText starts a block at each.
constexpr QChar kLineStart = QChar::ParagraphSeparator;
// A zero-width space: a break opportunity that shows nothing. The data's code page has no such
// character, so every one in the pane is one the pane put there.
constexpr QChar kBreak(0x200B);
// The layout looks for a line's end at the next break opportunity, so a run without one would
// be scanned again for every line it fills. A run longer than kRunBeforeBreaks characters gets
// a break opportunity after every kRunBreakEvery further characters.
constexpr int kRunBeforeBreaks = 64;
constexpr int kRunBreakEvery = 8;

// The character of each Windows-1251 byte, as ToQString gives it.
constexpr std::array<char16_t, 256> kCharOfByte = [] {
    std::array<char16_t, 256> chars{};
    for (int byte = 0; byte < 256; ++byte)
        chars[byte] =
            static_cast<char16_t>(StrTool::Cp1251ToCodePoint(static_cast<unsigned char>(byte)));
    return chars;
}();

} // namespace

void SetCaption(QAbstractButton* button, const QString& caption)
{
    QString text = caption;
    button->setText(text.replace(QLatin1Char('&'), QLatin1String("&&")));
}

QString Caption(const QAbstractButton* button)
{
    return button->text().replace(QLatin1String("&&"), QLatin1String("&"));
}

// ---------------------------------------------------------------------------------------------
// TRichPane

TRichPane::TRichPane(QWidget* parent) : QTextEdit(parent), stepTimer_(new QTimer(this))
{
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // A word too long for a line is broken inside rather than run past the pane's edge.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::ClickFocus);
    setReadOnly(false);
    // Each step of the queue is one turn of the event loop; input is handled between them.
    stepTimer_->setInterval(0);
    connect(stepTimer_, &QTimer::timeout, this, &TRichPane::ShowQueued);
}

void TRichPane::SetFontName(const QString& family)
{
    if (family == fontName_)
        return;
    fontName_ = family;
    formatValid_ = false;
}

void TRichPane::SetHeight(int pixels)
{
    const int points = qRound(pixels * 72.0 / Dpi());
    if (points == pointSize_)
        return;
    pointSize_ = points;
    formatValid_ = false;
}

void TRichPane::SetStyle(bool bold, bool italic)
{
    if (styleSet_ && bold == bold_ && italic == italic_)
        return;
    bold_ = bold;
    italic_ = italic;
    styleSet_ = true;
    formatValid_ = false;
}

void TRichPane::SetColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    formatValid_ = false;
}

const QTextCharFormat& TRichPane::CurrentFormat()
{
    if (formatValid_)
        return format_;
    // Attributes never set take the pane's own font and text colour.
    const QFont own = font();
    QTextCharFormat format;
    format.setFontFamilies(QStringList{fontName_.isEmpty() ? own.family() : fontName_});
    format.setFontPointSize(pointSize_ > 0 ? pointSize_ : qRound(own.pointSizeF()));
    const bool bold = styleSet_ ? bold_ : own.bold();
    const bool italic = styleSet_ ? italic_ : own.italic();
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(italic);
    format.setForeground(color_.isValid() ? color_ : palette().color(QPalette::Text));
    format_ = format;
    formatSerial_ = ++serials_;
    formatValid_ = true;
    return format_;
}

void TRichPane::changeEvent(QEvent* event)
{
    // The pane's own font and colour stand in for attributes never set.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        formatValid_ = false;
    QTextEdit::changeEvent(event);
}

void TRichPane::AddLine(std::string_view cp1251)
{
    const QTextCharFormat& format = CurrentFormat();
    std::size_t start = 0;
    for (std::size_t i = cp1251.find_first_of("\r\n"); i != std::string_view::npos;
         i = cp1251.find_first_of("\r\n", start)) {
        QueueLine(cp1251.substr(start, i - start), format, formatSerial_);
        if (cp1251[i] == '\r' && i + 1 < cp1251.size() && cp1251[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    QueueLine(cp1251.substr(start), format, formatSerial_);
    if (!stepTimer_->isActive())
        stepTimer_->start();
}

void TRichPane::QueueLine(std::string_view cp1251, const QTextCharFormat& format,
                          std::uint64_t serial)
{
    if (cp1251.size() <= std::size_t(kMaxLineLength)) {
        QueueText(cp1251, format, serial);
        return;
    }
    QueueText(std::string(cp1251.substr(0, kMaxLineLength)) + kEllipsis.str(), format, serial);
    QTextCharFormat notice = format;
    notice.setForeground(QColor(255, 0, 0));
    QueueText(kCutNoticeStart.str() + std::to_string(kMaxLineLength) + kCutNoticeMiddle.str() +
                  std::to_string(cp1251.size()) + ".",
              notice, ++serials_);
}

void TRichPane::QueueText(std::string_view cp1251, const QTextCharFormat& format,
                          std::uint64_t serial)
{
    // The first line of an untouched pane goes into its one empty block; every later line is a
    // block of its own after everything the pane holds.
    if (!added_ && document()->isEmpty())
        intoFirstBlock_ = true;
    added_ = true;
    // Lines in one format make one run; formats are compared only when they may differ.
    if (runs_.empty() || runs_.back().serial != serial) {
        if (runs_.empty() || runs_.back().format != format)
            runs_.push_back(Run{queued_.size(), format, serial});
        else
            runs_.back().serial = serial;
    }

    const qsizetype room = 1 + qsizetype(cp1251.size()) + qsizetype(cp1251.size()) / kRunBreakEvery;
    if (queued_.capacity() < queued_.size() + room)
        queued_.reserve(std::max(queued_.size() + room, 2 * queued_.capacity()));
    const qsizetype before = queued_.size();
    queued_.resize(before + room);
    QChar* out = queued_.data() + before;
    *out++ = kLineStart;
    int run = 0;
    for (const char c : cp1251) {
        const char16_t ch = kCharOfByte[static_cast<unsigned char>(c)];
        *out++ = QChar(ch);
        run = ch == u' ' || ch == u'\t' ? 0 : run + 1;
        if (run >= kRunBeforeBreaks && run % kRunBreakEvery == 0)
            *out++ = kBreak;
    }
    queued_.resize(out - queued_.constData());
}

void TRichPane::ShowQueued()
{
    if (runs_.empty()) {
        stepTimer_->stop();
        return;
    }
    // The step ends before the separator of the first line past its budget.
    qsizetype end = queued_.size();
    int lines = 0;
    for (qsizetype next = queued_.indexOf(kLineStart, shown_ + 1); next >= 0;
         next = queued_.indexOf(kLineStart, next + 1)) {
        if (++lines >= kStepLines || next - shown_ >= kStepCharacters) {
            end = next;
            break;
        }
    }

    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    if (intoFirstBlock_) {
        cursor.setBlockCharFormat(runs_[nextRun_].format);
        intoFirstBlock_ = false;
        ++shown_; // the separator: this line needs no block of its own
    }
    while (shown_ < end) {
        const qsizetype runEnd =
            nextRun_ + 1 < runs_.size() ? runs_[nextRun_ + 1].start : queued_.size();
        const qsizetype stop = std::min(runEnd, end);
        if (stop > shown_)
            cursor.insertText(queued_.mid(shown_, stop - shown_), runs_[nextRun_].format);
        shown_ = std::max(shown_, stop);
        if (shown_ >= runEnd)
            ++nextRun_;
    }
    cursor.endEditBlock();

    if (shown_ >= queued_.size()) {
        queued_.clear();
        runs_.clear();
        nextRun_ = 0;
        shown_ = 0;
        stepTimer_->stop();
    } else if (!stepTimer_->isActive()) {
        stepTimer_->start();
    }
}

void TRichPane::ClearText()
{
    // A pane that shows its vertical scroll bar keeps it until the event loop runs again, so
    // that emptying the pane and filling it in the same handler lays the text out once, at the
    // width it ends with, not once without the bar and again with it. Then (or as soon as a
    // nested box lets the pane paint) the bar shows or hides as the text needs.
    if (!barHeld_ && verticalScrollBar()->isVisible()) {
        barHeld_ = true;
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        QTimer::singleShot(0, this, [this] {
            ShowQueued();
            barHeld_ = false;
            setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        });
    }
    queued_.clear();
    runs_.clear();
    nextRun_ = 0;
    shown_ = 0;
    intoFirstBlock_ = false;
    stepTimer_->stop();
    clear();
    added_ = false;
}

TRichPane::Line TRichPane::Describe(const QString& text, const QTextCharFormat& format) const
{
    Line line;
    line.text = text;
    line.text.remove(kBreak);
    const QStringList families = format.fontFamilies().toStringList();
    line.font = families.isEmpty() ? font().family() : families.first();
    line.pt = qRound(format.fontPointSize());
    line.bold = format.fontWeight() >= QFont::Bold;
    line.italic = format.fontItalic();
    line.color = format.foreground().color();
    return line;
}

std::vector<TRichPane::Line> TRichPane::Lines() const
{
    std::vector<Line> lines;
    if (document()->isEmpty() && !added_)
        return lines;
    // The empty first block that the first queued line will fill is not a line of its own.
    if (!intoFirstBlock_) {
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            QTextCharFormat format = block.charFormat();
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                if (it.fragment().isValid()) {
                    format = it.fragment().charFormat();
                    break;
                }
            }
            lines.push_back(Describe(block.text(), format));
        }
    }
    std::size_t run = nextRun_;
    for (qsizetype start = runs_.empty() ? -1 : shown_; start >= 0;) {
        while (run + 1 < runs_.size() && runs_[run + 1].start <= start)
            ++run;
        const qsizetype next = queued_.indexOf(kLineStart, start + 1);
        const qsizetype end = next < 0 ? queued_.size() : next;
        lines.push_back(Describe(queued_.mid(start + 1, end - start - 1), runs_[run].format));
        start = next;
    }
    return lines;
}

QMimeData* TRichPane::createMimeDataFromSelection() const
{
    const QTextDocumentFragment selection = textCursor().selection();
    auto* data = new QMimeData;
    data->setText(selection.toPlainText().remove(kBreak));
    data->setHtml(selection.toHtml().remove(kBreak));
    return data;
}

double TRichPane::Dpi() const
{
    return logicalDpiY();
}

// ---------------------------------------------------------------------------------------------
// TWordList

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
        throw IndexError(index);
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

// ---------------------------------------------------------------------------------------------
// TLineList

namespace {

// The lines of no file, shared by every empty list.
const std::shared_ptr<const StrTool::HeldFile>& NoFile()
{
    static const auto none = std::make_shared<const StrTool::HeldFile>();
    return none;
}

} // namespace

TLineList::TLineList() : file_(NoFile()), cache_(3, TWordList::MakeOrder) {}

void TLineList::Clear()
{
    file_ = NoFile();
}

void TLineList::LoadFromFile(const std::string& path, char separator)
{
    auto file = std::make_unique<StrTool::OpenFile>(path);
    file_ = NoFile();
    file_ = cache_.Take(std::move(file), separator);
}

int TLineList::Count() const
{
    return static_cast<int>(file_->LineCount());
}

std::string TLineList::Item(int index) const
{
    if (index < 0 || index >= Count())
        throw IndexError(index);
    return file_->Line(static_cast<std::size_t>(index));
}
