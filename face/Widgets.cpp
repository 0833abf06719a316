// The result pane, the sorted word list and the hidden line list.
#include "Widgets.h"

#include "StrTool/Text.h"
#include "collation/RussianOrder.h"

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTimer>

#include <algorithm>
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

namespace {

std::out_of_range IndexError(int index)
{
    return std::out_of_range("Индекс списка вне допустимых границ (" + std::to_string(index) + ")");
}

// Splits on CR LF, a lone CR or a lone LF; an empty text is one empty line.
std::vector<std::string_view> SplitBreaks(std::string_view text)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            parts.push_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    parts.push_back(text.substr(start));
    return parts;
}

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

TRichPane::TRichPane(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::ClickFocus);
    setReadOnly(false);
}

void TRichPane::SetFontName(const QString& family)
{
    fontName_ = family;
}

void TRichPane::SetHeight(int pixels)
{
    pointSize_ = qRound(pixels * 72.0 / Dpi());
}

void TRichPane::SetStyle(bool bold, bool italic)
{
    bold_ = bold;
    italic_ = italic;
    styleSet_ = true;
}

void TRichPane::SetColor(const QColor& color)
{
    color_ = color;
}

QTextCharFormat TRichPane::CurrentFormat() const
{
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
    return format;
}

void TRichPane::AddLine(std::string_view cp1251)
{
    const QTextCharFormat format = CurrentFormat();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (std::string_view part : SplitBreaks(cp1251)) {
        // The first line of an untouched pane goes into its one empty block; every later line
        // is a block of its own after everything the pane holds.
        if (added_ || !document()->isEmpty())
            cursor.insertBlock(QTextBlockFormat(), format);
        added_ = true;
        cursor.setBlockCharFormat(format);
        cursor.setCharFormat(format);
        cursor.insertText(ToQString(part), format);
    }
    cursor.endEditBlock();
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
            barHeld_ = false;
            setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        });
    }
    clear();
    added_ = false;
}

std::vector<TRichPane::Line> TRichPane::Lines() const
{
    std::vector<Line> lines;
    if (document()->isEmpty() && !added_)
        return lines;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        QTextCharFormat format = block.charFormat();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().isValid()) {
                format = it.fragment().charFormat();
                break;
            }
        }
        Line line;
        line.text = block.text();
        const QStringList families = format.fontFamilies().toStringList();
        line.font = families.isEmpty() ? font().family() : families.first();
        line.pt = qRound(format.fontPointSize());
        line.bold = format.fontWeight() >= QFont::Bold;
        line.italic = format.fontItalic();
        line.color = format.foreground().color();
        lines.push_back(line);
    }
    return lines;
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

    // The view asks for the index of every row as it lays them out: one test, no calls.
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
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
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

void TWordList::mousePressEvent(QMouseEvent* event)
{
    // A press on the empty part of the list changes nothing: the selection stays as it is and
    // no item is reported clicked.
    const QModelIndex item = indexAt(event->position().toPoint());
    if (!item.isValid()) {
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && ItemIndex() >= 0)
        emit ItemClicked();
}

void TWordList::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex item = indexAt(event->position().toPoint());
    if (item.isValid())
        QListView::mouseDoubleClickEvent(event);
    else
        event->accept();
    if (event->button() == Qt::LeftButton)
        emit ItemDoubleClicked();
}

void TWordList::keyPressEvent(QKeyEvent* event)
{
    const int before = ItemIndex();
    QListView::keyPressEvent(event);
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
