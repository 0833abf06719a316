// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Qt's own texts in Russian, for the program and the scripted driver alike.

class QCoreApplication;

// Installs Qt's Russian translations (qtbase_ru, or the older single qt_ru) from Qt's own
// translations directory into application, whatever the user's locale, so that the texts Qt
// draws itself (the fields' context menus, the boxes' buttons) are Russian like the windows.
// Returns false, leaving Qt's English texts, when no Russian translation is installed.
bool InstallQtRussian(QCoreApplication& application);
