// The result pane, the sorted word list and the hidden line list.
#include "Widgets.h"

#include "StrTool/Text.h"

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QCollator>
#include <QCollatorSortKey>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTimer>

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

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

namespace {

// An item's text as shown and its collation key, made once for each distinct item and kept.
struct WordKey
{
    QString text;
    QCollatorSortKey key;
};

WordKey MakeWordKey(const QCollator& collator, std::string_view bytes)
{
    const QString text = ToQString(bytes);
    return WordKey{text, collator.sortKey(text)};
}

// A list item: its bytes and the kept text and key of those bytes.
struct WordItem
{
    std::string_view bytes; // the key of the entry in the cache, which outlives the item
    const WordKey* word;
};

QCollator RussianCollator()
{
    QCollator collator{QLocale(QLocale::Russian, QLocale::Russia)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

bool KeyLess(const WordItem& a, const WordItem& b)
{
    return a.word->key.compare(b.word->key) < 0;
}

} // namespace

class WordListModel : public QAbstractListModel
{
public:
    // The texts and keys kept for items no longer listed are dropped when the list is emptied
    // and more than this many are kept: the headwords of a few large data files.
    static constexpr std::size_t kKeptWords = 150'000;

    explicit WordListModel(QObject* parent) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(items_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        if (role == Qt::DisplayRole)
            return items_[index.row()].word->text;
        return {};
    }

    void Clear()
    {
        // An empty list has nothing for a reset to drop: the handlers empty it more than once
        // on one key press, and only the first of those resets the view.
        if (!items_.empty()) {
            beginResetModel();
            items_.clear();
            endResetModel();
        }
        if (keys_.size() > kKeptWords)
            keys_.clear();
    }

    // One sort of the batch by the kept keys, one stable merge after the items already held
    // (so an equal item already in the list stays before it), one reset of the view.
    void Add(const StrTool::Lines& lines)
    {
        if (lines.empty())
            return;
        std::vector<WordItem> batch = MakeItems(lines);
        std::stable_sort(batch.begin(), batch.end(), KeyLess);
        std::vector<WordItem> merged;
        merged.reserve(items_.size() + batch.size());
        std::merge(items_.begin(), items_.end(), batch.begin(), batch.end(),
                   std::back_inserter(merged), KeyLess);
        beginResetModel();
        items_ = std::move(merged);
        endResetModel();
    }

    void Order(StrTool::Lines& lines)
    {
        std::vector<WordItem> items = MakeItems(lines);
        std::stable_sort(items.begin(), items.end(), KeyLess);
        StrTool::Lines sorted;
        sorted.reserve(items.size());
        for (const WordItem& item : items)
            sorted.emplace_back(item.bytes);
        lines = std::move(sorted);
    }

    const std::vector<WordItem>& Items() const { return items_; }

private:
    std::vector<WordItem> MakeItems(const StrTool::Lines& lines)
    {
        std::vector<WordItem> items;
        items.reserve(lines.size());
        for (const std::string& line : lines) {
            auto entry = keys_.find(line);
            if (entry == keys_.end())
                entry = keys_.emplace(line, MakeWordKey(collator_, line)).first;
            items.push_back(WordItem{entry->first, &entry->second});
        }
        return items;
    }

    QCollator collator_ = RussianCollator();
    // Node-based, so that the items' views and pointers stay valid as it grows.
    std::unordered_map<std::string, WordKey> keys_;
    std::vector<WordItem> items_;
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

void TWordList::AddItems(const StrTool::Lines& items)
{
    model_->Add(items);
}

int TWordList::Count() const
{
    return model_->rowCount();
}

std::string TWordList::Item(int index) const
{
    if (index < 0 || index >= Count())
        throw IndexError(index);
    return std::string(model_->Items()[index].bytes);
}

QStringList TWordList::Items() const
{
    QStringList list;
    list.reserve(Count());
    for (const WordItem& item : model_->Items())
        list.push_back(item.word->text);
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
    model_->Order(lines);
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

TLineList::TLineList() : file_(NoFile()) {}

void TLineList::Clear()
{
    file_ = NoFile();
}

void TLineList::LoadFromFile(const std::string& path)
{
    StrTool::OpenFile file(path);
    // Letting go of the lines held now also lets the cache reuse their memory.
    file_ = NoFile();
    file_ = cache_.Take(file);
}

int TLineList::Count() const
{
    return static_cast<int>(file_->Lines().size());
}

std::string_view TLineList::Item(int index) const
{
    if (index < 0 || index >= Count())
        throw IndexError(index);
    return file_->Lines()[index];
}
