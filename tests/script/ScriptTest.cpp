// SPDX-License-Identifier: GPL-3.0-or-later
// taliver-script run as a process: scripts in, one JSON line per dump out, exit 2 on errors.
#include "DataFile.h"
#include "TempDir.h"

#include "StrTool/TaliverConfig.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

namespace {

// Feeds whole scripts to a fresh driver process and checks its exit code, its error text and the
// JSON states it printed, collected in a Run. The data files are written once and shared by the
// tests, while window state never carries over, as each RunScript starts a process of its own. A
// script may hold several dumps; they are kept in the order printed, so that dumps[n] is the state
// at the n-th dump, counted from 0. The exit code starts at -1, which matches neither of the two
// codes the tests expect, 0 and 2.
struct Run
{
    int exitCode = -1;
    QList<QJsonObject> dumps;
    QString errors;
};

QString Text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

// Qt Test calls the private slots in the order declared, with initTestCase first. A slot ending in
// _data is not a test: it fills the table from which the slot of the same name without that ending
// is run once per row. RunScript stands outside the slots section so that it is not taken for a
// test.
class ScriptTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void startUpDump();
    void typingPastingErasingAndEnter();
    void typedTabMovesTheFocus();
    void wordListSelectAndDoubleClick();
    void aboutWindowAndUpdatePage();
    void badScriptsExitWithTwo_data();
    void badScriptsExitWithTwo();

private:
    Run RunScript(const QString& script);
    QString Dir() const { return QString::fromStdString(dir_.path().string()); }
    TempDir dir_{"taliver-script"};
};

void ScriptTest::initTestCase()
{
    // A small single-word file for "а": a first line the searches skip, then three entries.
    WriteDataFile(dir_.PathOf("dat/1"), {"1", "абак|1|1|2|&Счётная доска",
                                         "абажур|1|1|2|&Колпак лампы", "аист|1|1|1|&Птица"});
    // An article index that lists nothing, so that a lookup finds no link and reports nothing.
    WriteDataFile(dir_.PathOf("dat/33"), {"33"});
}

// Sends the script in one go and closes the input, which is how the driver learns that there is
// nothing more to do. Output is read after the process has ended, so the list of dumps is
// complete.
Run ScriptTest::RunScript(const QString& script)
{
    QProcess process;
    process.setWorkingDirectory(Dir());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.start(TALIVER_SCRIPT, QStringList());
    process.write(script.toUtf8());
    process.closeWriteChannel();
    Run run;
    // On a timeout the run goes back with exitCode still -1 and no dumps, so the first comparison
    // in the calling test fails.
    if (!process.waitForFinished(30000))
        return run;
    run.exitCode = process.exitCode();
    run.errors = QString::fromUtf8(process.readAllStandardError());
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    // The output ends with a line feed, so split yields an empty last piece, which must not count
    // as a dump. A line that is no JSON object still counts, as an empty object.
    for (const QByteArray& line : lines) {
        if (!line.isEmpty())
            run.dumps.push_back(QJsonDocument::fromJson(line).object());
    }
    return run;
}

void ScriptTest::startUpDump()
{
    const Run run = RunScript("dump\n");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.dumps.size(), 1);
    const QJsonObject& state = run.dumps[0];
    QCOMPARE(state["edit"].toString(), QString());
    QCOMPARE(state["focus"].toString(), QString("Edit1"));
    QCOMPARE(state["out"].toArray().size(), 0);
    QCOMPARE(state["words"].toArray().size(), 0);
    QCOMPARE(state["selected"].toInt(), -1);
    QCOMPARE(state["hint"].toString(), Text("Двойной щелчок - ввод"));
    QCOMPARE(state["link"].toObject()["visible"].toBool(), false);
    QCOMPARE(state["link"].toObject()["caption"].toString(), QString());
    QCOMPARE(state["auto"].toBool(), true);
    QCOMPARE(state["BaseDir"].toString(), Dir() + "/");
    for (const char* name : {"LoadedFile", "Query", "FoundWord", "ArticleUrl"})
        QCOMPARE(state[name].toString(), QString());
    QCOMPARE(state["SiteBaseUrl"].toString(),
             QString::fromUtf8(StrTool::kSiteBaseUrl.data(), StrTool::kSiteBaseUrl.size()));
    // The value depends on the platform, so the test asks for no more than a positive number.
    QVERIFY(state["dpi"].toDouble() > 0);
    QCOMPARE(state["FileList"].toInt(), 0);
    QCOMPARE(state["StrList"].toArray().size(), 0);
    QCOMPARE(state["events"].toArray().size(), 0);
}

void ScriptTest::typingPastingErasingAndEnter()
{
    // The auto-search is switched off so that the field's text alone is looked at.
    const Run run = RunScript("click CheckBox1\n"
                              "type ab c\n"
                              "dump\n"
                              "erase 2\n"
                              "dump\n"
                              "paste x\\ty\\\\z  \n"
                              "dump\n"
                              "paste\n"
                              "enter\n"
                              "dump\n");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.dumps.size(), 4);
    QCOMPARE(run.dumps[0]["auto"].toBool(), false);
    QCOMPARE(run.dumps[0]["edit"].toString(), QString("ab c"));
    // Two characters go from the end of "ab c": the "c" and then the blank before it.
    QCOMPARE(run.dumps[1]["edit"].toString(), QString("ab"));
    QCOMPARE(run.dumps[2]["edit"].toString(), QString("x\ty\\z  "));
    // Enter on the emptied field reached the lookup, which asks for a query.
    QCOMPARE(run.dumps[3]["edit"].toString(), QString());
    const QJsonArray out = run.dumps[3]["out"].toArray();
    QCOMPARE(out.size(), 1);
    QCOMPARE(out[0].toObject()["text"].toString(), Text("Введите запрос!"));
    QCOMPARE(out[0].toObject()["font"].toString(), QString("Arial"));
    QCOMPARE(out[0].toObject()["color"].toString(), QString("#ff0000"));
    QVERIFY(out[0].toObject()["bold"].toBool() && out[0].toObject()["italic"].toBool());
}

void ScriptTest::typedTabMovesTheFocus()
{
    // The driver receives a backslash and a "t" and presses Tab for them. Unlike a pasted tab,
    // which stays in the text, a typed one moves on to the next control and leaves the field at
    // "a".
    const Run run = RunScript("type a\\t\ndump\n");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.dumps.size(), 1);
    QCOMPARE(run.dumps[0]["edit"].toString(), QString("a"));
    QCOMPARE(run.dumps[0]["focus"].toString(), QString("WordList"));
}

void ScriptTest::wordListSelectAndDoubleClick()
{
    const Run run = RunScript("type аба\n"
                              "dump\n"
                              "select 1\n"
                              "dump\n"
                              "dblclick 0\n"
                              "dump\n"
                              "type аи\n"
                              "dblclick -1\n"
                              "dump\n");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.dumps.size(), 4);
    // The file has "абак" before "абажур", yet the list shows them the other way round, so items 0
    // and 1 below count in the order of the list. "аист" does not begin with "аба" and stays out.
    QCOMPARE(run.dumps[0]["words"].toArray(), (QJsonArray{Text("абажур"), Text("абак")}));
    QCOMPARE(run.dumps[0]["LoadedFile"].toString(), Dir() + "/dat/1");
    QCOMPARE(run.dumps[1]["selected"].toInt(), 1);
    QCOMPARE(run.dumps[1]["hint"].toString(), Text("абак"));
    // The double click looked the item up.
    QCOMPARE(run.dumps[2]["Query"].toString(), Text("абажур"));
    QCOMPARE(run.dumps[2]["out"].toArray()[0].toObject()["text"].toString(),
             Text("Запрос: абажур"));
    // With nothing selected the double click only empties the field.
    QCOMPARE(run.dumps[3]["selected"].toInt(), -1);
    QCOMPARE(run.dumps[3]["edit"].toString(), QString());
    // The query is still the one from the double click on item 0, which shows that the last double
    // click started no lookup.
    QCOMPARE(run.dumps[3]["Query"].toString(), Text("абажур"));
    for (const QJsonObject& state : run.dumps)
        QCOMPARE(state["events"].toArray().size(), 0);
}

void ScriptTest::aboutWindowAndUpdatePage()
{
    const Run run = RunScript("click SpeedButton1\ndump\nclick AboutUpdate\ndump\ndump\n");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.dumps.size(), 3);
    QCOMPARE(run.dumps[0]["events"].toArray(), (QJsonArray{QJsonObject{{"about", true}}}));
    const QString update =
        QString::fromUtf8(StrTool::kSiteBaseUrl.data(), StrTool::kSiteBaseUrl.size()) +
        "down/1.html";
    // The earlier "about" is not reported again: a dump hands over the events since the dump
    // before it, and the empty third dump confirms this.
    QCOMPARE(run.dumps[1]["events"].toArray(), (QJsonArray{QJsonObject{{"open", update}}}));
    QCOMPARE(run.dumps[2]["events"].toArray().size(), 0);
}

void ScriptTest::badScriptsExitWithTwo_data()
{
    // The message column holds a fragment that must occur in the error text, not the whole of it,
    // so a row may name as little as the part that matters.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown_command") << "dump\nfoo bar\ndump\n"
                                     << "line 2: unknown command \"foo\"";
    QTest::newRow("erase_not_a_number") << "erase x\n"
                                        << "not a number";
    QTest::newRow("erase_negative") << "erase -1\n"
                                    << "out of range";
    // -1 is a valid argument here, meaning no item, so -2 is the first value below the range.
    QTest::newRow("dblclick_below_minus_one") << "dblclick -2\n"
                                              << "out of range";
    // A number past the largest int is refused, never wrapped round to a small one.
    QTest::newRow("select_past_the_largest_int") << "type аба\nselect 4294967297\n"
                                                 << "out of range: 4294967297";
    // 2147483648 is one more than the largest 32-bit int, 2147483647.
    QTest::newRow("erase_past_the_largest_int") << "erase 2147483648\n"
                                                << "out of range: 2147483648";
    // Twenty nines pass even the largest unsigned 64-bit value, 18446744073709551615, so the
    // number cannot be read first and compared with a limit afterwards. It must still count as out
    // of range and not as "not a number".
    QTest::newRow("dblclick_of_twenty_digits") << "dblclick 99999999999999999999\n"
                                               << "out of range";
    QTest::newRow("select_missing_number") << "select\n"
                                           << "number is missing";
    // Nothing has been typed yet, so the list is empty and even item 0 does not exist.
    QTest::newRow("select_outside_list") << "select 0\n"
                                         << "has no item 0";
    QTest::newRow("unknown_control") << "click Nope\n"
                                     << "unknown control \"Nope\"";
    QTest::newRow("hidden_link_button") << "click HtmBtn\n"
                                        << "HtmBtn is hidden";
    QTest::newRow("unknown_escape") << "type a\\q\n"
                                    << "bad escape";
    QTest::newRow("dump_with_argument") << "dump now\n"
                                        << "takes no argument";
}

void ScriptTest::badScriptsExitWithTwo()
{
    QFETCH(QString, script);
    QFETCH(QString, message);
    const Run run = RunScript(script);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.errors.contains("taliver-script: ") && run.errors.contains(message),
             qPrintable(run.errors));
    // What came before the bad line was done; nothing after it.
    QCOMPARE(run.dumps.size(), script.startsWith("dump\n") ? 1 : 0);
}

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QProcess works with an application object in place, so this comes before the tests run.
    // qExec returns 0 when the tests passed, which becomes the exit code.
    QCoreApplication application(argc, argv);
    ScriptTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ScriptTest.moc"
