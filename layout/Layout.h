// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What both windows need to lay themselves out as designed: positions, sizes and font heights
// given in pixels at a design density, scaled to the screen's logical density; the colours of
// the window, its fields and its texts; the flat buttons; list items of a fixed height.

#include <QFont>
#include <QStyledItemDelegate>

class QColor;
class QToolButton;
class QWidget;

class DesignDensity
{
public:
    // The scale of window's screen (the primary screen before the window has one).
    DesignDensity(const QWidget* window, double designDpi);

    int Px(int designPixels) const;
    void Place(QWidget* widget, int left, int top, int width, int height) const;
    // A character height in design pixels is a point size independent of the screen: the
    // platform scales it with everything else.
    QFont Font(const QString& family, int pixels, bool bold = false, bool underline = false) const;

private:
    double designDpi_;
    double scale_;
};

// Fills the window's background, and that of the buttons it holds, with one colour, and gives
// what it holds the window colours of the design platform: black text on white where a control
// sets no colour of its own (the check box's box, say).
void SetBackground(QWidget* window, const QColor& color);

// Moves the window to the centre of its screen (the primary screen before it has one).
void CenterOnScreen(QWidget* window);

// The colour of a control's text, whichever palette role its style draws the text with. The
// control stands on its window's background, set before.
void SetTextColor(QWidget* widget, const QColor& color);

// The background and text colours of a field, a list or a pane that draws its own content.
void SetFieldColors(QWidget* widget, const QColor& background, const QColor& text);

// The colours of SetBackground, SetTextColor and SetFieldColors are designed: they stay
// whatever the desktop's palette and whatever a style sheet given to the application
// (-stylesheet) says, so that dark text stays on the light backgrounds. Each is set in the
// widget's palette, and under an application style sheet restated in the widget's own, which
// comes before the application's. (The application's style sheet must be set before the window
// is made, as -stylesheet is.)

// A button with no frame until the pointer is over it, showing only its text, that never takes
// the keyboard focus; objectName is name.
QToolButton* NewFlatButton(QWidget* parent, const char* name);

// A list item height fixed by the design, whatever the font.
class FixedHeightDelegate : public QStyledItemDelegate
{
public:
    FixedHeightDelegate(int height, QObject* parent);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int height_;
};
