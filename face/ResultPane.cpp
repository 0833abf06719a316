// SPDX-License-Identifier: GPL-3.0-or-later
// The result pane: its character formats, its queue of lines and the steps that show them.
#include "ResultPane.h"

#include "QtText.h"

#include "StrTool/CodePage.h"
#include "StrTool/Literal.h"

#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFragment>
#include <QTimer>

#include <algorithm>
#include <array>
#include <string>

namespace {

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
