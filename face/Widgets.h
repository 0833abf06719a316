// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The controls of the main window that need more than a stock Qt widget: the result pane with
// its character formats, the sorted word list, and the hidden list of a data file's lines.
// Dictionary text crosses into them as Windows-1251 bytes.

#include "StrTool/FileCache.h"
#include "StrTool/Search.h"

#include <QColor>
#include <QListView>
#include <QPointer>
#include <QString>
#include <QTextCharFormat>
#include <QTextEdit>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QAbstractButton;
class QMimeData;
class QTimer;
class WordListModel;

// Windows-1251 to QString and back (through the core's conversion).
QString ToQString(std::string_view cp1251);
std::string FromQString(const QString& text);
// Text typed or pasted into a field, to Windows-1251: as FromQString, but the stress marks and
// invisible characters that a word is the same without are dropped (StrTool::FromScreenText).
std::string FromScreenQString(const QString& text);

// A button caption shown exactly as given: an "&" in it is not taken for a keyboard mnemonic.
void SetCaption(QAbstractButton* button, const QString& caption);
QString Caption(const QAbstractButton* button);

// The rich-text result pane. Each appended line takes the character format set before it; each
// attribute keeps its last value until it is set again.
//
// Appending is cheap whatever the size: lines wait in the pane's queue and go into the document
// a step at a time (kStepCharacters or kStepLines, whichever comes first, and at least one
// line), the first step when the handler that added them ends (ShowQueued), the rest while the
// event loop runs, so that a huge answer shows its start at once and the window answers input
// while the rest comes in. Lines() reports the queued lines as well.
class TRichPane : public QTextEdit
{
    Q_OBJECT
public:
    // A line longer than this (in characters) shows its first kMaxLineLength characters and «…»,
    // followed by a line that says it was cut: the pane lays a line out in one piece, and a
    // longer one would keep the window busy for seconds.
    static constexpr qsizetype kMaxLineLength = 100'000;
    static constexpr qsizetype kStepCharacters = 50'000;
    static constexpr int kStepLines = 1'000;

    explicit TRichPane(QWidget* parent = nullptr);

    void SetFontName(const QString& family);
    // A height in pixels; the point size is pixels * 72 / logical DPI, rounded to nearest.
    void SetHeight(int pixels);
    void SetStyle(bool bold, bool italic);
    void SetColor(const QColor& color);

    // Appends text and a line break at the very end, in the current format; a CR LF (or a
    // lone CR or LF) inside text starts a new line in the same format.
    void AddLine(std::string_view cp1251);
    // All text goes, queued or shown; the current format stays as it was.
    void ClearText();
    // Puts the next step of the queued lines into the document; nothing when none wait.
    void ShowQueued();
    // Whether appended lines still wait to go into the document.
    bool HasQueued() const { return !runs_.empty(); }

    struct Line
    {
        QString text;
        QString font;
        int pt = 0;
        bool bold = false;
        bool italic = false;
        QColor color;
    };
    // The pane's lines, queued ones included, with the format of each (that of its first
    // character).
    std::vector<Line> Lines() const;
    // The logical DPI by which pixel heights become point sizes.
    double Dpi() const;

protected:
    // A copy or a drag carries the text without the break opportunities the pane added.
    QMimeData* createMimeDataFromSelection() const override;
    void changeEvent(QEvent* event) override;

private:
    // The format the attributes make now, made again only after one of them changed.
    const QTextCharFormat& CurrentFormat();
    // Queues one line in format, cut at kMaxLineLength. serial names the format: lines of one
    // serial share a run without comparing formats.
    void QueueLine(std::string_view cp1251, const QTextCharFormat& format, std::uint64_t serial);
    // Queues one line as it is, with a break opportunity in every long run without a space.
    void QueueText(std::string_view cp1251, const QTextCharFormat& format, std::uint64_t serial);
    Line Describe(const QString& text, const QTextCharFormat& format) const;

    // Attributes not yet set (empty name, zero size, no style, invalid colour) take the pane's
    // own font and text colour.
    QString fontName_;
    int pointSize_ = 0;
    bool bold_ = false;
    bool italic_ = false;
    bool styleSet_ = false;
    QColor color_;
    bool added_ = false;   // a line has been appended since the last ClearText
    bool barHeld_ = false; // the scroll bar is kept on until the event loop runs again
    QTextCharFormat format_;
    bool formatValid_ = false;
    std::uint64_t formatSerial_ = 0;
    std::uint64_t serials_ = 0;

    // The queue: every line begins with a paragraph separator; each run of lines in one format
    // begins at a separator. Text before shown_ is in the document already. When intoFirstBlock_
    // is set, the first queued line goes into the empty first block of an untouched pane.
    struct Run
    {
        qsizetype start;
        QTextCharFormat format;
        std::uint64_t serial;
    };
    QString queued_;
    std::vector<Run> runs_;
    std::size_t nextRun_ = 0;
    qsizetype shown_ = 0;
    bool intoFirstBlock_ = false;
    QTimer* stepTimer_;
};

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

// The hidden list of the lines of one data file, in file order, held as the file's index (see
// StrTool::HeldFile). The file is shared, so that a scan can keep walking the lines it loaded
// while a nested handler loads another file. The few files loaded last are kept: every load
// opens its file, and reads it only when it changed since it was read (or takes its index from
// the user's cache, where the lines' places in the word list's order are kept as well).
class TLineList
{
public:
    TLineList();
    void Clear();
    // Replaces every line by those of the file, whose heads end at separator ("|" for word and
    // phrase files, "#" for the article index). A file that cannot be opened throws
    // StrTool::FileError and the list keeps what it held; once the file is open the list is
    // emptied, so a failure while reading leaves it empty.
    void LoadFromFile(const std::string& path, char separator = '|');
    int Count() const;
    // Line index (from 0), read from the file; throws std::out_of_range outside the list.
    std::string Item(int index) const;
    // The file held now; later loads do not change it.
    std::shared_ptr<const StrTool::HeldFile> Share() const { return file_; }
    const StrTool::HeldFile& File() const { return *file_; }
    const StrTool::FileCache& Cache() const { return cache_; }

private:
    std::shared_ptr<const StrTool::HeldFile> file_;
    StrTool::FileCache cache_;
};
