// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dictionary text where it meets Qt: Windows-1251 to QString and back, button captions shown as
// given, and the error of a list read outside its items.

#include <QString>

#include <stdexcept>
#include <string>
#include <string_view>

class QAbstractButton;

// Windows-1251 to QString and back (through the core's conversion).
QString ToQString(std::string_view cp1251);
std::string FromQString(const QString& text);
// Text typed or pasted into a field, to Windows-1251: as FromQString, but the stress marks and
// invisible characters that a word is the same without are dropped (StrTool::FromScreenText).
std::string FromScreenQString(const QString& text);

// A button caption shown exactly as given: an "&" in it is not taken for a keyboard mnemonic.
void SetCaption(QAbstractButton* button, const QString& caption);
QString Caption(const QAbstractButton* button);

// The error of an item read at index outside a list, with the design platform's message.
std::out_of_range ListIndexError(int index);
