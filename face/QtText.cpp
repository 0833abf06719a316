// SPDX-License-Identifier: GPL-3.0-or-later
// Dictionary text where it meets Qt: the conversions, button captions and the list index error.
#include "QtText.h"

#include "StrTool/CodePage.h"
#include "StrTool/Text.h"

#include <QAbstractButton>

QString ToQString(std::string_view cp1251)
{
    const std::string utf8 = StrTool::ToUtf8(cp1251);
    // The size is passed along so that a zero byte inside the text does not end it early.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string FromQString(const QString& text)
{
    // Kept in a local because the view made from it points into its buffer.
    const QByteArray utf8 = text.toUtf8();
    return StrTool::FromUtf8(std::string_view(utf8.constData(), utf8.size()));
}

std::string FromScreenQString(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return StrTool::FromScreenText(std::string_view(utf8.constData(), utf8.size()));
}
void SetCaption(QAbstractButton* button, const QString& caption)
{
    QString text = caption;
    // Qt draws "&&" as one "&", so the caption "A&B" is stored as "A&&B".
    button->setText(text.replace(QLatin1Char('&'), QLatin1String("&&")));
}

QString Caption(const QAbstractButton* button)
{
    // Undoes SetCaption's doubling pair by pair: "A&&&&B" gives "A&&B", and a lone "&" stays.
    return button->text().replace(QLatin1String("&&"), QLatin1String("&"));
}

// Only builds the error; throwing it is left to the caller.
std::out_of_range ListIndexError(int index)
{
    return std::out_of_range("Индекс списка вне допустимых границ (" + std::to_string(index) + ")");
}
