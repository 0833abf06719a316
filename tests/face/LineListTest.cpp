// SPDX-License-Identifier: GPL-3.0-or-later
// The hidden line list: a file's lines loaded, kept on a failed load, shared across reloads.
#include "DataFile.h"
#include "TempDir.h"

#include "face/LineList.h"

#include "StrTool/FileLines.h"

#include <QApplication>
#include <QTest>

#include <clocale>
#include <filesystem>
#include <stdexcept>

class LineListTest : public QObject
{
    Q_OBJECT
private slots:
    void lineListLoadsAndKeepsLinesOnFailure();
};

void LineListTest::lineListLoadsAndKeepsLinesOnFailure()
{
    const TempDir dir("taliver-line-list");
    const std::string path = dir.PathOf("lines").string();
    WriteFileBytes(path, "one\r\ntwo\nthree");
    TLineList lines;
    lines.LoadFromFile(path);
    QCOMPARE(lines.Count(), 3);
    QCOMPARE(QString::fromStdString(std::string(lines.Item(2))), QString("three"));
    const auto shared = lines.Share();

    const std::string missing = dir.PathOf("missing").string();
    try {
        lines.LoadFromFile(missing);
        QFAIL("a missing file loaded");
    } catch (const StrTool::FileError& error) {
        QCOMPARE(QString::fromStdString(error.path()), QString::fromStdString(missing));
    }
    QCOMPARE(lines.Count(), 3);
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, lines.Item(3));

    // Lines shared before a reload are not changed by it (a new version is put in the file's
    // place, as the data tool puts it).
    WriteFileBytes(path + ".new", "four");
    std::filesystem::rename(path + ".new", path);
    lines.LoadFromFile(path);
    QCOMPARE(lines.Count(), 1);
    QCOMPARE(QString::fromStdString(lines.Item(0)), QString("four"));
    QCOMPARE(int(shared->LineCount()), 3);
    QCOMPARE(QString::fromStdString(shared->Line(2)), QString("three"));
    lines.Clear();
    QCOMPARE(lines.Count(), 0);
    QCOMPARE(int(shared->LineCount()), 3);
}

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Indexes of the test's data files go to a cache of the tests' own, never the user's.
    if (qEnvironmentVariableIsEmpty("XDG_CACHE_HOME"))
        qputenv("XDG_CACHE_HOME",
                QByteArray(std::filesystem::temp_directory_path().c_str()) + "/taliver-test-cache");
    // The word list must not depend on the process locale.
    qputenv("LC_ALL", "C");
    qputenv("LANG", "C");
    std::setlocale(LC_ALL, "C"); // NOLINT(concurrency-mt-unsafe): before any thread starts
    QApplication application(argc, argv);
    LineListTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "LineListTest.moc"
