// SPDX-License-Identifier: GPL-3.0-or-later
// The layout pieces that both windows share.
#include "Layout.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <QToolButton>
#include <QWidget>

namespace {

const QScreen* ScreenOf(const QWidget* window)
{
    return window->screen() ? window->screen() : QGuiApplication::primaryScreen();
}

// Restates colours for widget alone, found by its object name, in its own style sheet when the
// application has a style sheet: that overrides palettes, and a widget's own style sheet comes
// before it. Without one the palette is enough, and the widget stays drawn by the style itself.
void AddOwnStyle(QWidget* widget, const QString& declarations)
{
    if (qApp->styleSheet().isEmpty())
        return;
    widget->setStyleSheet(widget->styleSheet() +
                          QStringLiteral("#%1 { %2 }\n").arg(widget->objectName(), declarations));
}

QString Css(const QColor& color)
{
    return color.name(QColor::HexRgb);
}

} // namespace

DesignDensity::DesignDensity(const QWidget* window, double designDpi) : designDpi_(designDpi)
{
    const QScreen* screen = ScreenOf(window);
    scale_ = (screen ? screen->logicalDotsPerInch() : designDpi) / designDpi;
}

int DesignDensity::Px(int designPixels) const
{
    return qRound(designPixels * scale_);
}

void DesignDensity::Place(QWidget* widget, int left, int top, int width, int height) const
{
    widget->setGeometry(Px(left), Px(top), Px(width), Px(height));
}

QFont DesignDensity::Font(const QString& family, int pixels, bool bold, bool underline) const
{
    QFont font(family);
    font.setPointSizeF(pixels * 72.0 / designDpi_);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

void SetBackground(QWidget* window, const QColor& color)
{
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, color);
    palette.setColor(QPalette::Button, color);
    for (const QPalette::ColorRole text :
         {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(text, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    AddOwnStyle(window, QStringLiteral("background-color: %1;").arg(Css(color)));
}

void CenterOnScreen(QWidget* window)
{
    if (const QScreen* screen = ScreenOf(window))
        window->move(screen->availableGeometry().center() - window->rect().center());
}

void SetTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
    // Under a style sheet a background is drawn as the sheet says: a label draws none, a button
    // or a check box draws the window's own (a check box draws its box in the colours of its
    // background, and a button shows its frame under the pointer in them).
    const QString background = qobject_cast<QLabel*>(widget)
                                   ? QStringLiteral("transparent")
                                   : Css(widget->window()->palette().color(QPalette::Window));
    AddOwnStyle(widget,
                QStringLiteral("color: %1; background-color: %2;").arg(Css(color), background));
}

void SetFieldColors(QWidget* widget, const QColor& background, const QColor& text)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::Text, text);
    widget->setPalette(palette);
    AddOwnStyle(widget,
                QStringLiteral("background-color: %1; color: %2;").arg(Css(background), Css(text)));
}

QToolButton* NewFlatButton(QWidget* parent, const char* name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

FixedHeightDelegate::FixedHeightDelegate(int height, QObject* parent)
    : QStyledItemDelegate(parent), height_(height)
{
}

QSize FixedHeightDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(height_);
    return size;
}
