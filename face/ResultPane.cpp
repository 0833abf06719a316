// SPDX-License-Identifier: GPL-3.0-or-later
// The result pane: its character formats, its queue of lines and the steps that show them.
#include "ResultPane.h"

#include "QtText.h"

#include "StrTool/CodePage.h"
#include "StrTool/Literal.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QMimeData>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFragment>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace {

// The pane's own texts, in the dictionary's code page.
constexpr auto kEllipsis = StrTool::Cp1251(u8"…");
constexpr auto kCutNoticeStart = StrTool::Cp1251(u8"Строка сокращена: показаны первые ");
constexpr auto kCutNoticeMiddle = StrTool::Cp1251(u8" знаков из ");
constexpr auto kBoundNoticeStart = StrTool::Cp1251(u8"Ответ сокращён: показаны первые ");
constexpr auto kBoundNoticeMiddle = StrTool::Cp1251(u8" строк из ");
constexpr auto kBoundNoticeEnd = StrTool::Cp1251(u8" строк.");

// The laid-out text may pass the bound by this much before the steps end at it. The layout is
// looked at only once the text is reckoned at this share of the bound or more: asking it for the
// text's height lays out at once what it would lay out bit by bit, the first screen's step
// among it, and no text lays out many times taller than it is reckoned.
constexpr double kLayoutSlack = 1.25;
constexpr double kLayoutLookedAtFrom = 0.25;

// Calls line(piece) for each piece of text between line breaks (a CR LF, a lone CR or a lone LF):
// the lines AddLine appends.
template <typename Line> void ForEachLine(std::string_view cp1251, Line&& line)
{
    std::size_t start = 0;
    for (std::size_t i = cp1251.find_first_of("\r\n"); i != std::string_view::npos;
         i = cp1251.find_first_of("\r\n", start)) {
        line(cp1251.substr(start, i - start));
        if (cp1251[i] == '\r' && i + 1 < cp1251.size() && cp1251[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    line(cp1251.substr(start));
}

// The lines the pane makes of one text: a line for each piece between line breaks, and one more
// for each piece cut at kMaxLineLength.
std::uint64_t LinesOf(std::string_view cp1251)
{
    std::uint64_t lines = 0;
    ForEachLine(cp1251, [&lines](std::string_view piece) {
        lines += piece.size() > std::size_t(TRichPane::kMaxLineLength) ? 2 : 1;
    });
    return lines;
}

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
    failureReport_ = [](const std::exception_ptr& failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            qWarning("The result pane's source failed: %s", error.what());
        } catch (...) {
            qWarning("The result pane's source failed.");
        }
    };
}

void TRichPane::SetFontName(const QString& family)
{
    if (family == attributes_.fontName)
        return;
    attributes_.fontName = family;
    formatValid_ = false;
}

void TRichPane::SetHeight(int pixels)
{
    const int points = qRound(pixels * 72.0 / Dpi());
    if (points == attributes_.pointSize)
        return;
    attributes_.pointSize = points;
    formatValid_ = false;
}

void TRichPane::SetStyle(bool bold, bool italic)
{
    if (attributes_.styleSet && bold == attributes_.bold && italic == attributes_.italic)
        return;
    attributes_.bold = bold;
    attributes_.italic = italic;
    attributes_.styleSet = true;
    formatValid_ = false;
}

void TRichPane::SetColor(const QColor& color)
{
    if (color == attributes_.color)
        return;
    attributes_.color = color;
    formatValid_ = false;
}

const QTextCharFormat& TRichPane::CurrentFormat()
{
    if (formatValid_)
        return format_;
    // Attributes never set take the pane's own font and text colour.
    const QFont own = font();
    QTextCharFormat format;
    format.setFontFamilies(
        QStringList{attributes_.fontName.isEmpty() ? own.family() : attributes_.fontName});
    format.setFontPointSize(attributes_.pointSize > 0 ? attributes_.pointSize
                                                      : qRound(own.pointSizeF()));
    const bool bold = attributes_.styleSet ? attributes_.bold : own.bold();
    const bool italic = attributes_.styleSet ? attributes_.italic : own.italic();
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(italic);
    format.setForeground(attributes_.color.isValid() ? attributes_.color
                                                     : palette().color(QPalette::Text));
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
    if (event->type() == QEvent::StyleChange)
        rowWidthOf_ = -1;
    QTextEdit::changeEvent(event);
}

void TRichPane::AddLine(std::string_view cp1251)
{
    // Behind a source the line waits its turn, in the format current now.
    if (pulling_ ? !addedByCall_.empty() : !sources_.empty()) {
        Source waiting{LineSource(), std::string(cp1251), attributes_, LineCount()};
        if (pulling_)
            addedByCall_.push_back(std::move(waiting));
        else
            sources_.push_back(std::move(waiting));
        return;
    }
    const QTextCharFormat& format = CurrentFormat();
    ForEachLine(cp1251, [&](std::string_view line) { QueueLine(line, format, formatSerial_); });
    if (!stepTimer_->isActive())
        stepTimer_->start();
}

void TRichPane::QueueLine(std::string_view cp1251, const QTextCharFormat& format,
                          std::uint64_t serial)
{
    // A line cut and the line that says so are taken together or dropped together.
    const bool cut = cp1251.size() > std::size_t(kMaxLineLength);
    std::string notice;
    if (cut) {
        notice = kCutNoticeStart.str() + std::to_string(kMaxLineLength) + kCutNoticeMiddle.str() +
                 std::to_string(cp1251.size()) + ".";
    }
    const int lines = cut ? 2 : 1;
    double height = 0;
    if (!AtBound()) {
        height = Reckon(format, serial, cut ? kMaxLineLength + 1 : qsizetype(cp1251.size())) +
                 (cut ? Reckon(format, serial, qsizetype(notice.size())) : 0.0);
    }
    if (AtBound() || height_ + height > maxHeight_) {
        linesDropped_ += lines;
        return;
    }
    height_ += height;
    linesTaken_ += lines;
    if (serial != lastSerial_) {
        lastFormat_ = format;
        lastSerial_ = serial;
    }
    if (!cut) {
        QueueText(cp1251, format, serial);
        return;
    }
    QueueText(std::string(cp1251.substr(0, kMaxLineLength)) + kEllipsis.str(), format, serial);
    QTextCharFormat red = format;
    red.setForeground(QColor(255, 0, 0));
    QueueText(notice, red, ++serials_);
}

double TRichPane::Reckon(const QTextCharFormat& format, std::uint64_t serial, qsizetype characters)
{
    // The width the text wraps at once the scroll bar shows, from the pane's own width, which
    // holds before the pane is first shown as well.
    if (rowWidthOf_ != width()) {
        rowWidthOf_ = width();
        rowWidth_ =
            std::max(1.0, width() - 2 * frameWidth() -
                              style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) -
                              2 * document()->documentMargin());
    }
    if (serial != measuresSerial_) {
        const QFont font = format.font();
        auto it = measures_.find(font);
        if (it == measures_.end()) {
            const QFontMetricsF metrics(font, viewport());
            // The layout gives each row a whole number of pixels.
            it = measures_.insert(
                font, Measures{std::ceil(metrics.lineSpacing()), metrics.averageCharWidth()});
        }
        lastMeasures_ = *it;
        measuresSerial_ = serial;
    }
    // Most lines take one row, reckoned without rounding.
    const double rows = double(characters) * lastMeasures_.charWidth / rowWidth_;
    return (rows <= 1 ? 1.0 : std::ceil(rows)) * lastMeasures_.rowHeight;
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

void TRichPane::AddSource(LineSource source, LineCount count)
{
    Source added{std::move(source), std::string(), attributes_, std::move(count)};
    if (pulling_)
        addedByCall_.push_back(std::move(added));
    else
        sources_.push_back(std::move(added));
    if (!stepTimer_->isActive())
        stepTimer_->start();
}

void TRichPane::SetFailureReport(std::function<void(std::exception_ptr)> report)
{
    failureReport_ = std::move(report);
}

void TRichPane::Pull(bool whole)
{
    if (pulling_ || sources_.empty())
        return;
    DropShown();
    // The lines that wait now; a queue of a step's characters needs nothing more.
    int waiting = 0;
    if (queued_.size() < kStepCharacters) {
        for (const QChar c : queued_)
            waiting += c == kLineStart ? 1 : 0;
    }
    while (!sources_.empty() && !AtBound() &&
           (whole || (waiting < kStepLines && queued_.size() - shown_ < kStepCharacters))) {
        Source source = std::move(sources_.front());
        sources_.pop_front();
        // The call appends in the source's own attributes; the caller's are kept for the lines
        // added after the source.
        std::swap(attributes_, source.attributes);
        formatValid_ = false;
        const std::uint64_t givenBefore = linesTaken_ + linesDropped_;
        const std::uint64_t clearsBefore = clears_;
        bool more = false;
        std::exception_ptr failure;
        pulling_ = true;
        try {
            if (source.give)
                more = source.give(*this);
            else
                AddLine(source.line);
        } catch (...) {
            failure = std::current_exception();
        }
        pulling_ = false;
        std::swap(attributes_, source.attributes);
        formatValid_ = false;
        if (clears_ != clearsBefore)
            return; // the pane was emptied inside the call, its sources with it
        if (failure) {
            addedByCall_.clear();
            sources_.clear();
            if (failureReport_)
                failureReport_(failure);
            return;
        }
        // The lines the call gave; any of them dropped past the bound end the loop, so that
        // those counted below as waiting were all queued.
        const std::uint64_t given = linesTaken_ + linesDropped_ - givenBefore;
        source.given += given;
        // Next come the sources the call added, then the rest of this one.
        const bool addedSources = !addedByCall_.empty();
        if (more)
            sources_.push_front(std::move(source));
        for (auto it = addedByCall_.rbegin(); it != addedByCall_.rend(); ++it)
            sources_.push_front(std::move(*it));
        addedByCall_.clear();
        waiting += static_cast<int>(std::min<std::uint64_t>(given, kStepLines));
        if (given == 0 && more && !addedSources)
            break; // nothing this time: asked again in the next turn
    }
}

void TRichPane::DropShown()
{
    if (shown_ == 0)
        return;
    queued_.remove(0, shown_);
    runs_.erase(runs_.begin(), runs_.begin() + static_cast<std::ptrdiff_t>(nextRun_));
    for (Run& run : runs_)
        run.start = std::max<qsizetype>(run.start - shown_, 0);
    nextRun_ = 0;
    shown_ = 0;
}

void TRichPane::EndAtTheBound()
{
    if (!AtBound() || boundNoted_ || pulling_)
        return;
    // A source that cannot tell its lines yet is asked again in the next turn.
    for (const Source& source : sources_) {
        if (source.give && source.count && !source.count())
            return;
    }
    boundNoted_ = true;
    for (const Source& source : sources_) {
        std::optional<std::uint64_t> lines;
        if (!source.give)
            lines = LinesOf(source.line);
        else if (source.count)
            lines = source.count();
        if (lines && linesLeft_)
            *linesLeft_ += *lines - std::min(*lines, source.given);
        else
            linesLeft_.reset();
    }
    sources_.clear();
    std::string notice = kBoundNoticeStart.str() + std::to_string(linesTaken_);
    if (linesLeft_)
        notice += kBoundNoticeMiddle.str() +
                  std::to_string(linesTaken_ + linesDropped_ + *linesLeft_) + ".";
    else
        notice += kBoundNoticeEnd.str();
    QTextCharFormat red = lastFormat_;
    red.setForeground(QColor(255, 0, 0));
    QueueText(notice, red, ++serials_);
    if (!stepTimer_->isActive())
        stepTimer_->start();
}

void TRichPane::EndAtTheLayout()
{
    // The lines queued and not yet shown are dropped, and the notice made again if it was among
    // them; the last line shown gives the notice's format.
    endedAtLayout_ = true;
    DropShown();
    std::uint64_t queued = 0;
    for (const QChar c : std::as_const(queued_))
        queued += c == kLineStart ? 1 : 0;
    if (boundNoted_ && queued > 0)
        --queued; // the notice, the last line queued
    const QTextBlock last = document()->lastBlock();
    for (auto it = last.begin(); !it.atEnd(); ++it) {
        if (it.fragment().isValid()) {
            lastFormat_ = it.fragment().charFormat();
            lastSerial_ = 0;
            break;
        }
    }
    queued_.clear();
    runs_.clear();
    nextRun_ = 0;
    intoFirstBlock_ = false;
    linesTaken_ -= queued;
    linesDropped_ += queued;
    boundNoted_ = false;
    EndAtTheBound();
}

void TRichPane::ShowQueued()
{
    Pull(false);
    EndAtTheBound();
    if (runs_.empty()) {
        if (sources_.empty())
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
    if (!endedAtLayout_ && height_ >= kLayoutLookedAtFrom * maxHeight_ &&
        (shown_ < queued_.size() || !sources_.empty()) &&
        document()->documentLayout()->documentSize().height() > kLayoutSlack * maxHeight_) {
        EndAtTheLayout();
    }

    if (shown_ >= queued_.size()) {
        queued_.clear();
        runs_.clear();
        nextRun_ = 0;
        shown_ = 0;
        if (sources_.empty())
            stepTimer_->stop();
    }
    if (HasQueued() && !stepTimer_->isActive()) {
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
    sources_.clear();
    addedByCall_.clear();
    ++clears_;
    height_ = 0;
    linesTaken_ = 0;
    linesDropped_ = 0;
    linesLeft_ = 0;
    boundNoted_ = false;
    endedAtLayout_ = false;
    lastFormat_ = QTextCharFormat();
    lastSerial_ = 0;
    measures_.clear();
    measuresSerial_ = 0;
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

std::vector<TRichPane::Line> TRichPane::Lines()
{
    Pull(true);
    EndAtTheBound();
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
