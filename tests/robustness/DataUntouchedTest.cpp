// SPDX-License-Identifier: GPL-3.0-or-later
// A session of lookups and auto-searches over a read-only data directory leaves every data file
// as it was: size, modification time and content, and no file is added or removed. The test
// may run as root, for whom the permissions stop nothing, so it compares the files themselves.

#include "HostileData.h"
#include "TempDir.h"
#include "TestWindow.h"

#include "StrTool/FileLines.h"
#include "face/Face.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

struct FileState
{
    bool directory = false;
    std::uintmax_t size = 0;
    fs::file_time_type mtime;
    std::string content;

    bool operator==(const FileState&) const = default;
};

std::map<fs::path, FileState> Snapshot(const fs::path& root)
{
    std::map<fs::path, FileState> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        FileState state;
        state.directory = entry.is_directory();
        state.mtime = entry.last_write_time();
        if (!state.directory) {
            state.size = entry.file_size();
            state.content = StrTool::ReadFileBytes(entry.path().string());
        }
        files[entry.path()] = state;
    }
    return files;
}

// Takes the right to write away from root and everything below it. The temporary folder gives
// its folders their permissions back before it goes.
void MakeReadOnly(const fs::path& root)
{
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0555) : fs::perms(0444));
    fs::permissions(root, fs::perms(0555));
}

} // namespace

class DataUntouchedTest : public QObject
{
    Q_OBJECT
private slots:
    void sessionLeavesEveryFileAsItWas();
};

void DataUntouchedTest::sessionLeavesEveryFileAsItWas()
{
    const TempDir temp("taliver-data-untouched");
    const fs::path dir = temp.PathOf("словарь для чтения");
    Hostile::WriteGood(dir);
    const fs::path dat = dir / "dat";
    MakeReadOnly(dat);
    const std::map<fs::path, FileState> before = Snapshot(dat);
    QVERIFY(before.size() >= 4);

    {
        TestWindow window(dir);
        TForm1& form = window.form();
        RecordingPlatform& platform = window.platform;

        // A word with senses and an article, then its link.
        window.TypeAndEnter(QStringLiteral("кот"));
        QVERIFY(form.HtmBtn->isVisible());
        QTest::mouseClick(form.HtmBtn, Qt::LeftButton);
        // A phrase by the button, a reference and a word that is not there by Enter, each into
        // an emptied field.
        QTest::mouseClick(form.ClBtn, Qt::LeftButton);
        TypeText(form.Edit1, QStringLiteral("кот в мешке"));
        QTest::mouseClick(form.InBtn, Qt::LeftButton);
        for (const QString& word : {QStringLiteral("кит"), QStringLiteral("котик")}) {
            QTest::mouseClick(form.ClBtn, Qt::LeftButton);
            window.TypeAndEnter(word);
        }
        // A pick from the word list, then another word's link.
        QTest::mouseClick(form.ClBtn, Qt::LeftButton);
        TypeText(form.Edit1, QStringLiteral("ко"));
        QVERIFY(form.WordList->Count() > 0);
        const QModelIndex first = form.WordList->model()->index(0, 0);
        QTest::mouseDClick(form.WordList->viewport(), Qt::LeftButton, {},
                           form.WordList->visualRect(first).center());
        QTest::mouseClick(form.ClBtn, Qt::LeftButton);
        window.TypeAndEnter(QStringLiteral("окно"));
        QTest::mouseClick(form.HtmBtn, Qt::LeftButton);

        QCOMPARE(platform.Count(RecordingPlatform::Kind::Open), 2);
        QCOMPARE(platform.Count(RecordingPlatform::Kind::Error), 0);
    }

    const std::map<fs::path, FileState> after = Snapshot(dat);
    QCOMPARE(after.size(), before.size());
    for (const auto& [path, state] : before) {
        const auto found = after.find(path);
        QVERIFY2(found != after.end(), path.c_str());
        QVERIFY2(found->second.size == state.size, path.c_str());
        QVERIFY2(found->second.mtime == state.mtime, path.c_str());
        QVERIFY2(found->second.content == state.content, path.c_str());
    }
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    DataUntouchedTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "DataUntouchedTest.moc"
