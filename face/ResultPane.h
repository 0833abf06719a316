// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The result pane TRichPane: rich text appended a line at a time, each line in the character
// format set before it, shown a step at a time so that an answer of any size never blocks input.

#include <QColor>
#include <QString>
#include <QTextCharFormat>
#include <QTextEdit>

#include <cstdint>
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
