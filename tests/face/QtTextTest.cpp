// SPDX-License-Identifier: GPL-3.0-or-later
// Dictionary text where it meets Qt: a button caption shown as given.
#include "face/QtText.h"

#include <QApplication>
#include <QTest>
#include <QToolButton>

class QtTextTest : public QObject
{
    Q_OBJECT
private slots:
    void captionShowsAmpersandAsItIs();
};

void QtTextTest::captionShowsAmpersandAsItIs()
{
    // An index key may hold "&", which a button would otherwise take for a mnemonic and hide.
    QToolButton button;
    SetCaption(&button, QString::fromUtf8("Статья: ЧЁРНОЕ & БЕЛОЕ"));
    QCOMPARE(button.text(), QString::fromUtf8("Статья: ЧЁРНОЕ && БЕЛОЕ"));
    QCOMPARE(Caption(&button), QString::fromUtf8("Статья: ЧЁРНОЕ & БЕЛОЕ"));
}

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QtTextTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "QtTextTest.moc"
