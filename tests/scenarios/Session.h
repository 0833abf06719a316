// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// End-to-end runs of the real main window through the scripted driver: a data set written in
// Windows-1251 with CR LF into a temporary directory, a driver process started there, and the
// state it dumps after each group of commands.

#include "TempDir.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <string>
#include <vector>

namespace scenarios {

// A base directory with a "dat" folder of data files.
class DataSet
{
public:
    DataSet();
    // Writes dat/<name>: each line converted from UTF-8 to Windows-1251, each ended by CR LF.
    void Write(const std::string& name, const std::vector<std::string>& utf8Lines);
    // Adds lines at the end of dat/<name>.
    void Append(const std::string& name, const std::vector<std::string>& utf8Lines);
    void Remove(const std::string& name);
    QString Dir() const;

private:
    TempDir dir_{"taliver-scenario"};
};

// A character format of the result pane. The window sets heights in pixels; the pane reports
// points, and points are what a format holds: those at 96 DPI.
struct Format
{
    int points;
    bool bold;
    bool italic;
    const char* color; // "#rrggbb"
};

struct PaneLine
{
    std::string text; // UTF-8
    Format format;
};

// The state the driver dumps, texts in UTF-8.
struct Dump
{
    QJsonObject json;

    std::string Text(const char* key) const;
    std::string edit() const { return Text("edit"); }
    std::vector<std::string> words() const;
    std::vector<std::string> strList() const;
    int fileList() const;
    bool linkVisible() const;
    std::string linkCaption() const;
    // Each result line as "Arial 12pt bold italic #ff0000 | text".
    std::vector<std::string> pane() const;
    // The same description of expected lines. Their point sizes hold at 96 DPI, which the dump
    // must report.
    std::vector<std::string> Describe(const std::vector<PaneLine>& lines) const;
    // Each event as "message: ...", "error: ...", "open: ..." or "about".
    std::vector<std::string> events() const;
};

// One driver process, kept running so that the data files can change between steps.
class Session
{
public:
    explicit Session(const DataSet& data);
    // A driver started in baseDir, a directory that holds a "dat" folder.
    explicit Session(const QString& baseDir);
    ~Session();
    // Sends the commands (one per line) and then "dump"; returns the state dumped.
    Dump Do(const std::vector<std::string>& commands);
    // Ends the input and returns the driver's exit code, which should be 0.
    int Finish();

private:
    QProcess process_;
    bool finished_ = false;
};

} // namespace scenarios
