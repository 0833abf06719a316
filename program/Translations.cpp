// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's own texts in Russian.
#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool InstallQtRussian(QCoreApplication& application)
{
    const QString directory = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // qtbase_ru holds every text of Qt Widgets; qt_ru is the catalogue that older
    // installations have in its place.
    for (const char* name : {"qtbase_ru", "qt_ru"}) {
        auto* translator = new QTranslator(&application);
        if (translator->load(QLatin1String(name), directory) &&
            QCoreApplication::installTranslator(translator))
            return true;
        delete translator;
    }
    return false;
}
