// SPDX-License-Identifier: GPL-3.0-or-later
// The program started where there is no graphical display: one line that says so and how to run
// it, and exit status 1, where Qt itself would abort.
#include "program/Display.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

class NoDisplayTest : public QObject
{
    Q_OBJECT
private slots:
    void saysSoAndExitsWithOne_data();
    void saysSoAndExitsWithOne();
    void chosenPlatformIsLeftToQt();
};

namespace {

// An environment with nothing but PATH, and then the variables given.
QProcessEnvironment Bare(const QStringList& variables)
{
    QProcessEnvironment environment;
    environment.insert("PATH", qEnvironmentVariable("PATH"));
    for (const QString& variable : variables)
        environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
    return environment;
}

} // namespace

void NoDisplayTest::saysSoAndExitsWithOne_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no_display_variable") << QStringList() << QStringList();
    QTest::newRow("empty_display_variable") << QStringList{"DISPLAY="} << QStringList();
    // No X server listens on display 59999 (its TCP port would be past 65535).
    QTest::newRow("x_server_refuses") << QStringList{"DISPLAY=:59999"} << QStringList();
    // Qt's own option names the display in place of the variable.
    QTest::newRow("display_option_refused") << QStringList() << QStringList{"-display", ":59998"};
}

void NoDisplayTest::saysSoAndExitsWithOne()
{
    QFETCH(QStringList, environment);
    QFETCH(QStringList, arguments);
    QProcess program;
    program.setProcessEnvironment(Bare(environment));
    program.start(QStringLiteral(TALIVER_PROGRAM), arguments);
    QVERIFY(program.waitForFinished(30000));

    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    QCOMPARE(errors, QString::fromUtf8(kNoDisplayLine));
    // The line names both ways to run the program.
    QVERIFY(errors.contains("DISPLAY") && errors.contains("taliver-script"));
    QCOMPARE(errors.count('\n'), 1);
}

void NoDisplayTest::chosenPlatformIsLeftToQt()
{
    // Asked for a platform that needs no display, the program starts and keeps running until it
    // is ended; the check never stands in its way.
    QProcess program;
    program.setProcessEnvironment(Bare({}));
    program.start(QStringLiteral(TALIVER_PROGRAM), {"-platform", "offscreen"});
    QVERIFY(program.waitForStarted(30000));
    QVERIFY2(!program.waitForFinished(3000), program.readAllStandardError().constData());
    program.kill();
    program.waitForFinished(30000);
    QVERIFY(!QString::fromUtf8(program.readAllStandardError()).contains("taliver-script"));
}

QTEST_GUILESS_MAIN(NoDisplayTest)

#include "NoDisplayTest.moc"
