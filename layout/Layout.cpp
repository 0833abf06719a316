// The layout pieces that both windows share.
#include "Layout.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QToolButton>
#include <QWidget>

namespace {

const QScreen* ScreenOf(const QWidget* window)
{
    return window->screen() ? window->screen() : QGuiApplication::primaryScreen();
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
    window->setPalette(palette);
    window->setAutoFillBackground(true);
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
}

void SetFieldColors(QWidget* widget, const QColor& background, const QColor& text)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::Text, text);
    widget->setPalette(palette);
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
