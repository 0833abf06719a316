// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end runs of the main window through the scripted driver.
#include "Session.h"

#include "DataFile.h"

#include <QJsonDocument>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <filesystem>

namespace scenarios {

namespace {

// Lays out data files in a temporary directory, runs the driver as a child process there and turns
// each JSON line it prints into a Dump that tests compare as plain strings. One Session::Do writes
// its commands plus a dump and reads exactly one line, so requests and answers stay in step.
// Finish, or else the destructor, closes the driver's input and waits for it to end. Failures are
// recorded as test failures and the code goes on with an empty Dump or -1. The timeout bounds a
// single wait, not the whole run.
constexpr int kTimeoutMs = 30000;

std::string Utf8(const QJsonValue& value)
{
    return value.toString().toStdString();
}

std::string DescribeLine(const std::string& font, long pt, bool bold, bool italic,
                         const std::string& color, const std::string& text)
{
    std::string d = font + " " + std::to_string(pt) + "pt";
    // Lower case makes the colour compare equal however it was written: "#FF0000" and "#ff0000"
    // both end up as " #ff0000".
    d += bold ? " bold" : "";
    d += italic ? " italic" : "";
    d += " " + QString::fromStdString(color).toLower().toStdString();
    return d + " | " + text;
}

} // namespace

DataSet::DataSet()
{
    std::filesystem::create_directories(dir_.PathOf("dat"));
}

void DataSet::Write(const std::string& name, const std::vector<std::string>& utf8Lines)
{
    WriteDataFile(dir_.PathOf("dat/" + name), utf8Lines);
}

void DataSet::Append(const std::string& name, const std::vector<std::string>& utf8Lines)
{
    AppendDataFile(dir_.PathOf("dat/" + name), utf8Lines);
}

void DataSet::Remove(const std::string& name)
{
    std::filesystem::remove(dir_.PathOf("dat/" + name));
}

QString DataSet::Dir() const
{
    return QString::fromStdString(dir_.path().string());
}

std::string Dump::Text(const char* key) const
{
    // A missing key and a value that is no string both come out as "", so a comparison with ""
    // does not prove that the key was dumped.
    return Utf8(json.value(QLatin1String(key)));
}

std::vector<std::string> Dump::words() const
{
    std::vector<std::string> result;
    for (const auto& item : json.value("words").toArray()) {
        result.push_back(Utf8(item));
    }
    return result;
}

std::vector<std::string> Dump::strList() const
{
    std::vector<std::string> result;
    for (const auto& item : json.value("StrList").toArray()) {
        result.push_back(Utf8(item));
    }
    return result;
}

int Dump::fileList() const
{
    // -1 stands for a missing or non-numeric value, which keeps it apart from a dumped 0.
    return json.value("FileList").toInt(-1);
}

bool Dump::linkVisible() const
{
    return json.value("link").toObject().value("visible").toBool();
}

std::string Dump::linkCaption() const
{
    return Utf8(json.value("link").toObject().value("caption"));
}

std::vector<std::string> Dump::pane() const
{
    std::vector<std::string> result;
    for (const auto& value : json.value("out").toArray()) {
        const QJsonObject line = value.toObject();
        // toInt gives 0 for a number that is not whole, so a fractional point size would show as
        // "0pt" and fail the comparison.
        result.push_back(DescribeLine(Utf8(line.value("font")), line.value("pt").toInt(),
                                      line.value("bold").toBool(), line.value("italic").toBool(),
                                      Utf8(line.value("color")), Utf8(line.value("text"))));
    }
    return result;
}

std::vector<std::string> Dump::Describe(const std::vector<PaneLine>& lines) const
{
    // A wrong DPI is recorded without stopping, and the lines are still built, so the test then
    // shows both the cause and the differing sizes.
    EXPECT_EQ(json.value("dpi").toDouble(), 96.0) << "the expected point sizes are at 96 DPI";
    std::vector<std::string> result;
    result.reserve(lines.size());
    for (const PaneLine& line : lines) {
        result.push_back(DescribeLine("Arial", line.format.points, line.format.bold,
                                      line.format.italic, line.format.color, line.text));
    }
    return result;
}

std::vector<std::string> Dump::events() const
{
    std::vector<std::string> result;
    for (const auto& value : json.value("events").toArray()) {
        const QJsonObject event = value.toObject();
        // An object holding several kinds gives one string for each, in this order and with
        // "about" last, whatever the order of its keys.
        for (const char* kind : {"message", "error", "open"}) {
            if (event.contains(QLatin1String(kind))) {
                result.push_back(std::string(kind) + ": " + Utf8(event.value(QLatin1String(kind))));
            }
        }
        if (event.contains("about")) {
            result.push_back("about");
        }
    }
    return result;
}

Session::Session(const DataSet& data) : Session(data.Dir()) {}

Session::Session(const QString& baseDir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process_.setProcessEnvironment(environment);
    process_.setWorkingDirectory(baseDir);
    // Keeping stderr apart leaves stdout to the JSON lines that Do parses; the error text is read
    // for failure messages.
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(QStringLiteral(TALIVER_SCRIPT), {});
    EXPECT_TRUE(process_.waitForStarted(kTimeoutMs)) << TALIVER_SCRIPT;
}

Session::~Session()
{
    // A test that leaves early through a failed ASSERT still gets its driver ended and its exit
    // code checked here.
    if (!finished_) {
        Finish();
    }
}

Dump Session::Do(const std::vector<std::string>& commands)
{
    std::string input;
    for (const std::string& command : commands) {
        input += command + "\n";
    }
    input += "dump\n";
    process_.write(input.data(), static_cast<qint64>(input.size()));
    // The answer may arrive in pieces, so the loop waits until a whole line is buffered. A "dump"
    // among the commands would leave a second line behind, and the next Do would read that older
    // state.
    while (!process_.canReadLine()) {
        if (!process_.waitForReadyRead(kTimeoutMs)) {
            ADD_FAILURE() << "no dump from the driver after:\n"
                          << input << "stderr: " << process_.readAllStandardError().toStdString();
            return {};
        }
    }
    const QByteArray line = process_.readLine();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (!document.isObject()) {
        ADD_FAILURE() << "not a JSON object: " << line.toStdString();
        return {};
    }
    return Dump{document.object()};
}

int Session::Finish()
{
    // Set before anything can fail, so that the destructor does not run Finish a second time.
    finished_ = true;
    process_.closeWriteChannel();
    if (!process_.waitForFinished(kTimeoutMs)) {
        process_.kill();
        process_.waitForFinished();
        ADD_FAILURE() << "the driver did not end at the end of its input";
        return -1;
    }
    EXPECT_EQ(process_.exitCode(), 0) << process_.readAllStandardError().toStdString();
    return process_.exitCode();
}

} // namespace scenarios
