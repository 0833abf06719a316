// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The result pane TRichPane: rich text appended a line at a time, each line in the character
// format set before it, shown a step at a time so that an answer of any size never blocks input.

#include <QColor>
#include <QFont>
#include <QHash>
#include <QString>
#include <QTextCharFormat>
#include <QTextEdit>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QMimeData;
class QTimer;

// The rich-text result pane. Each appended line takes the character format set before it; each
// attribute keeps its last value until it is set again.
//
// Appending is cheap whatever the size: lines wait in the pane's queue and go into the document
// a step at a time (kStepCharacters or kStepLines, whichever comes first, and at least one
// line), the first step when the handler that added them ends (ShowQueued), the rest while the
// event loop runs, so that a huge answer shows its start at once and the window answers input
// while the rest comes in. Lines() reports the queued lines as well.
//
// An answer too large to queue comes from a source (AddSource): the pane asks it for lines only
// as it shows them, a step ahead at most, so that what the pane holds does not grow with the
// answer.
//
// The text is bounded in height (kMaxHeight): the document's layout slows to seconds a step past
// some 21 million pixels and never ends one past 2^25. Each line is reckoned as it is taken by
// its font's line spacing times the rows it will wrap into; the first line that would take the
// text past the bound ends it: that line and every later one are dropped, the sources are asked
// nothing more, and the last line says in red «Ответ сокращён: показаны первые N строк из M.»
// (without "из M" when a source has no count of its lines). Should the laid-out text still grow
// past the bound by a quarter (rows far wider than the reckoning), it ends at the step that did.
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
    // In pixels of layout, well under INT_MAX / 100 (21,474,836), past which the scroll bar's
    // range gives out and every step lays the whole text out again.
    static constexpr double kMaxHeight = 16'000'000;

    explicit TRichPane(QWidget* parent = nullptr);

    void SetFontName(const QString& family);
    // A height in pixels; the point size is pixels * 72 / logical DPI, rounded to nearest.
    void SetHeight(int pixels);
    void SetStyle(bool bold, bool italic);
    void SetColor(const QColor& color);

    // Appends text and a line break at the very end, in the current format; a CR LF (or a
    // lone CR or LF) inside text starts a new line in the same format.
    void AddLine(std::string_view cp1251);
    // Gives further lines when the pane asks for them: each call appends one or more lines with
    // AddLine (setting formats through the setters, as for any line) and returns whether it has
    // more to give. A call that returns true and appends nothing is asked again in the next turn
    // of the event loop.
    using LineSource = std::function<bool(TRichPane& pane)>;
    // The lines a source's calls append in all (a source added by a call counts its own), or
    // nothing while the source cannot tell yet. It is asked only once the text has reached the
    // bound; while it cannot tell, the line that says how much is shown waits, and it is asked
    // again in the next turn of the event loop.
    using LineCount = std::function<std::optional<std::uint64_t>()>;
    // Appends the lines source gives, after every line and source added before. The pane asks
    // for them when it shows its next step (ShowQueued), until it holds a step's worth or the
    // source has no more; Lines() asks for all that are left. The source starts in the format
    // current now, and the formats it sets hold for its own lines only: a line added after it
    // without a format of its own takes the format current when the source was added. A
    // source's call may add a source of its own, whose lines come next. A failure thrown by a
    // call ends the source, drops every line and source added after it, and is handed to the
    // failure report; lines it gave before stay. count tells how many lines the source gives;
    // without it, an answer cut at the bound is not said to be cut out of how many.
    void AddSource(LineSource source, LineCount count = {});
    // What a failure thrown by a source becomes (by default, a warning on standard error).
    void SetFailureReport(std::function<void(std::exception_ptr)> report);
    // All text goes, queued, shown or still to come from a source; the current format and the
    // bound stay as they were.
    void ClearText();
    // Another bound in pixels (kMaxHeight by default), for the lines taken after it is set.
    void SetMaxHeight(double pixels) { maxHeight_ = pixels; }
    // Puts the next step of the queued lines into the document, asking a source for lines where
    // the queue holds less than a step; nothing when none wait.
    void ShowQueued();
    // Whether appended lines still wait to go into the document, or a source has more.
    bool HasQueued() const { return !runs_.empty() || !sources_.empty(); }

    struct Line
    {
        QString text;
        QString font;
        int pt = 0;
        bool bold = false;
        bool italic = false;
        QColor color;
    };
    // The pane's lines, queued ones and those still to come from its sources included (asked
    // for now), with the format of each (that of its first character).
    std::vector<Line> Lines();
    // The logical DPI by which pixel heights become point sizes.
    double Dpi() const;

protected:
    // A copy or a drag carries the text without the break opportunities the pane added.
    QMimeData* createMimeDataFromSelection() const override;
    void changeEvent(QEvent* event) override;

private:
    // The format the attributes make now, made again only after one of them changed.
    const QTextCharFormat& CurrentFormat();
    // Queues one line in format, cut at kMaxLineLength, or drops it past the bound. serial names
    // the format: lines of one serial share a run without comparing formats.
    void QueueLine(std::string_view cp1251, const QTextCharFormat& format, std::uint64_t serial);
    // The height a line of characters in format is reckoned to take.
    double Reckon(const QTextCharFormat& format, std::uint64_t serial, qsizetype characters);
    // Whether the text has reached the bound since the last ClearText: a line has been dropped,
    // or the layout has ended the text.
    bool AtBound() const { return linesDropped_ > 0 || endedAtLayout_; }
    // Once the text has reached the bound: drops the sources, counting the lines they would have
    // given, and queues the line that says the text was cut.
    void EndAtTheBound();
    // The laid-out text has grown past the bound: the queue after what is shown goes too.
    void EndAtTheLayout();
    // Queues one line as it is, with a break opportunity in every long run without a space.
    void QueueText(std::string_view cp1251, const QTextCharFormat& format, std::uint64_t serial);
    Line Describe(const QString& text, const QTextCharFormat& format) const;

    // The attributes set for the lines appended next. Attributes not yet set (empty name, zero
    // size, no style, invalid colour) take the pane's own font and text colour.
    struct Attributes
    {
        QString fontName;
        int pointSize = 0;
        bool bold = false;
        bool italic = false;
        bool styleSet = false;
        QColor color;
    };
    // A source still to be asked, or a line added behind one (when give is empty), with the
    // attributes its lines are appended in.
    struct Source
    {
        LineSource give;
        std::string line;
        Attributes attributes;
        LineCount count;
        std::uint64_t given = 0; // the lines its calls appended
    };
    // Asks the sources for lines until the queue holds a step beyond what is shown, or asks
    // them for every line when whole is set.
    void Pull(bool whole);
    // Drops the text before shown_ from the queue, keeping the runs of what is left.
    void DropShown();

    Attributes attributes_;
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

    std::deque<Source> sources_;
    bool pulling_ = false;            // a source's call is under way
    std::vector<Source> addedByCall_; // sources added by the call under way
    std::uint64_t clears_ = 0;        // ClearText calls so far: a clear inside a call ends it
    std::function<void(std::exception_ptr)> failureReport_;

    // The bound. Lines taken are queued or shown; lines dropped are those past the bound. The
    // lines left are those the sources dropped would have given, unknown when one has no count.
    double maxHeight_ = kMaxHeight;
    double height_ = 0; // reckoned, of the lines taken since the last ClearText
    std::uint64_t linesTaken_ = 0;
    std::uint64_t linesDropped_ = 0;
    std::optional<std::uint64_t> linesLeft_ = 0;
    bool boundNoted_ = false;
    bool endedAtLayout_ = false;
    QTextCharFormat lastFormat_; // of the last line taken
    std::uint64_t lastSerial_ = 0;
    // The reckoning's measures of one font: its rows' height and a character's mean width.
    struct Measures
    {
        double rowHeight;
        double charWidth;
    };
    QHash<QFont, Measures> measures_;
    std::uint64_t measuresSerial_ = 0; // the format whose measures are in lastMeasures_
    Measures lastMeasures_{};
    double rowWidth_ = 0; // the width rows wrap at, for a pane rowWidthOf_ wide
    int rowWidthOf_ = -1;
};
