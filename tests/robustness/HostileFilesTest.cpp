// SPDX-License-Identifier: GPL-3.0-or-later
// Data files of hostile shapes under the window: a FIFO, links to devices, a socket, a directory,
// a sparse file above the size limit, a NUL early in a large file, a file that takes more memory
// than there is. Each gives what a user should see (an error box naming the file and the reason
// in Russian, or the text before the NUL) and the window goes on; each row is bounded by the
// test's timeout, so a read that waits or reads for ever fails it.

#include "Cp.h"
#include "DataFile.h"
#include "FailingAllocations.h"
#include "TempDir.h"
#include "TestWindow.h"

#include "StrTool/FileLines.h"
#include "face/Face.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kWordsK = {"Слова на букву К", "кот|1|1|1|&белый",
                                          "кошка|1|2|1|&серая"};
const std::vector<std::string> kWordsO = {"Слова на букву О", "окно|1|3|2|&проём в стене"};

QStringList PaneTexts(const TForm1& form)
{
    QStringList texts;
    for (const TRichPane::Line& line : form.OutList->Lines())
        texts << line.text;
    return texts;
}

QString ErrorText(const fs::path& file, const char* reason)
{
    return QString::fromUtf8("Не удаётся открыть файл «") + QString::fromStdString(file.string()) +
           QString::fromUtf8("»: ") + QString::fromUtf8(reason);
}

} // namespace

using MakeFile = void (*)(const fs::path& file);
Q_DECLARE_METATYPE(MakeFile)

class HostileFilesTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void refusedFileGivesTheErrorBoxAndTheWindowGoesOn_data();
    void refusedFileGivesTheErrorBoxAndTheWindowGoesOn();
    void textEndsAtANulEarlyInALargeFile();
    void runningOutOfMemoryGivesTheErrorBoxAndKeepsNothing();

private:
    fs::path Dat(const char* name) const { return dir_ / "dat" / name; }

    std::optional<TempDir> temp_;
    fs::path dir_;
};

void HostileFilesTest::init()
{
    temp_.emplace("taliver-hostile-files");
    dir_ = temp_->PathOf("словарь с ловушками");
    WriteDataFile(Dat("12"), kWordsK);
    WriteDataFile(Dat("16"), kWordsO);
    WriteDataFile(Dat("33"), {"Статьи", "окно#okno"});
}

void HostileFilesTest::cleanup()
{
    temp_.reset();
}

void HostileFilesTest::refusedFileGivesTheErrorBoxAndTheWindowGoesOn_data()
{
    QTest::addColumn<MakeFile>("make");
    QTest::addColumn<QString>("reason");
    QTest::newRow("fifo") << MakeFile([](const fs::path& file) {
        fs::remove(file);
        QCOMPARE(::mkfifo(file.c_str(), 0644), 0);
    }) << QString::fromUtf8("не является обычным файлом");
    QTest::newRow("link_to_dev_zero") << MakeFile([](const fs::path& file) {
        fs::remove(file);
        fs::create_symlink("/dev/zero", file);
    }) << QString::fromUtf8("не является обычным файлом");
    QTest::newRow("link_to_dev_urandom") << MakeFile([](const fs::path& file) {
        fs::remove(file);
        fs::create_symlink("/dev/urandom", file);
    }) << QString::fromUtf8("не является обычным файлом");
    // A socket cannot be opened at all: it is refused for what it is, as a FIFO is.
    QTest::newRow("socket") << MakeFile([](const fs::path& file) {
        fs::remove(file);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QVERIFY(file.string().size() < sizeof address.sun_path);
        std::strncpy(address.sun_path, file.c_str(), sizeof address.sun_path - 1);
        QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }) << QString::fromUtf8("не является обычным файлом");
    QTest::newRow("directory") << MakeFile([](const fs::path& file) {
        fs::remove(file);
        fs::create_directory(file);
    }) << QString::fromUtf8("это каталог, а не файл");
    QTest::newRow("sparse_file_above_the_limit")
        << MakeFile([](const fs::path& file) { fs::resize_file(file, StrTool::kMaxFileBytes + 1); })
        << QString::fromUtf8("файл слишком велик");
}

void HostileFilesTest::refusedFileGivesTheErrorBoxAndTheWindowGoesOn()
{
    QFETCH(MakeFile, make);
    QFETCH(QString, reason);
    make(Dat("12"));
    TestWindow window(dir_);
    TForm1& form = window.form();
    window.platform.TakeEvents(); // the start's own
    const QString error = ErrorText(Dat("12"), reason.toUtf8().constData());

    // The auto-search and the lookup each give one error box naming the file
    TypeText(form.Edit1, QStringLiteral("ко"));
    QTest::keyClick(form.Edit1, Qt::Key_Return);
    const std::vector<RecordingPlatform::Event> events = window.platform.TakeEvents();
    QCOMPARE(int(events.size()), 2);
    for (const RecordingPlatform::Event& event : events) {
        QCOMPARE(event.kind, RecordingPlatform::Kind::Error);
        QCOMPARE(event.text, error);
    }
    QCOMPARE(form.WordList->Count(), 0);

    // and the window goes on with the files it can read.
    form.ClBtnClick();
    window.TypeAndEnter(QStringLiteral("окно"));
    QCOMPARE(PaneTexts(form).value(2), QStringLiteral("1. проём в стене"));
    QVERIFY(window.platform.TakeEvents().empty());
}

void HostileFilesTest::textEndsAtANulEarlyInALargeFile()
{
    std::string bytes = DataFileBytes(kWordsK);
    bytes += '\0';
    const std::string after = Cp("котик|1|1|1|&после нуля\r\n");
    while (bytes.size() < std::size_t{4} * 1024 * 1024)
        bytes += after;
    WriteFileBytes(Dat("12"), bytes);
    TestWindow window(dir_);
    TForm1& form = window.form();
    window.platform.TakeEvents(); // the start's own

    TypeText(form.Edit1, QStringLiteral("кот"));
    QCOMPARE(form.WordList->Items(), QStringList{"кот"});
    window.form().ClBtnClick();
    window.TypeAndEnter(QStringLiteral("кошка"));
    QCOMPARE(PaneTexts(form).value(2), QStringLiteral("1. серая"));
    QVERIFY(window.platform.TakeEvents().empty());
}

void HostileFilesTest::runningOutOfMemoryGivesTheErrorBoxAndKeepsNothing()
{
    // Given a word file of many lines, whose index alone needs more than may be had
    std::vector<std::string> lines = kWordsK;
    for (int i = 0; lines.size() < 60000; ++i)
        lines.push_back("к" + std::to_string(i) + "|1|1|1|&слово");
    WriteDataFile(Dat("12"), lines);
    TestWindow window(dir_);
    TForm1& form = window.form();
    window.platform.TakeEvents(); // the start's own

    // when it is read while large allocations fail, the error box names it
    failAllocationsFrom = std::size_t{256} * 1024;
    TypeText(form.Edit1, QStringLiteral("ко"));
    failAllocationsFrom = 0;
    const std::vector<RecordingPlatform::Event> events = window.platform.TakeEvents();
    QCOMPARE(int(events.size()), 1);
    QCOMPARE(events[0].kind, RecordingPlatform::Kind::Error);
    QCOMPARE(events[0].text, ErrorText(Dat("12"), "файл слишком велик"));

    // and nothing of it is kept: the next load reads it whole.
    form.ClBtnClick();
    TypeText(form.Edit1, QStringLiteral("ко"));
    QCOMPARE(form.WordList->Items(), (QStringList{"кот", "кошка"}));
    window.TypeAndEnter(QStringLiteral("т"));
    QCOMPARE(PaneTexts(form).value(2), QStringLiteral("1. белый"));
    QVERIFY(window.platform.TakeEvents().empty());
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Indexes of the test's data files go to a cache of the tests' own, never the user's.
    if (qEnvironmentVariableIsEmpty("XDG_CACHE_HOME"))
        qputenv("XDG_CACHE_HOME",
                QByteArray(std::filesystem::temp_directory_path().c_str()) + "/taliver-test-cache");
    QApplication app(argc, argv);
    HostileFilesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "HostileFilesTest.moc"
