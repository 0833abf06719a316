// A session of lookups and auto-searches over a read-only data directory leaves every data file
// as it was: size, modification time and content, and no file is added or removed. The test
// may run as root, for whom the permissions stop nothing, so it compares the files themselves.

#include "HostileData.h"
#include "TestWindow.h"

#include "StrTool/FileLines.h"
#include "face/Face.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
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

void SetReadOnly(const fs::path& root, bool readOnly)
{
    const fs::perms file = readOnly ? fs::perms(0444) : fs::perms(0644);
    const fs::perms dir = readOnly ? fs::perms(0555) : fs::perms(0755);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        fs::permissions(entry.path(), entry.is_directory() ? dir : file);
    fs::permissions(root, dir);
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
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const fs::path dir = fs::path(temp.path().toStdString()) / fs::u8path("словарь для чтения");
    Hostile::WriteGood(dir);
    const fs::path dat = dir / "dat";
    SetReadOnly(dat, true);
    // The permissions come back however the test ends: the temporary folder cannot be removed
    // while its folders are read-only (but by root).
    const auto writable = qScopeGuard([&dat] { SetReadOnly(dat, false); });
    const std::map<fs::path, FileState> before = Snapshot(dat);
    QVERIFY(before.size() >= 4);

    {
        TestWindow window(dir);
        TForm1& form = window.form();
        RecordingPlatform& platform = window.platform;

        // A word with senses and an article, then its link.
        TypeText(form.Edit1, QStringLiteral("кот"));
        QTest::keyClick(form.Edit1, Qt::Key_Return);
        QVERIFY(form.HtmBtn->isVisible());
        QTest::mouseClick(form.HtmBtn, Qt::LeftButton);
        // A phrase, a reference, a word that is not there, and a pick from the word list.
        QTest::mouseClick(form.ClBtn, Qt::LeftButton);
        TypeText(form.Edit1, QStringLiteral("кот в мешке"));
        QTest::mouseClick(form.InBtn, Qt::LeftButton);
        QTest::mouseClick(form.ClBtn, Qt::LeftButton);
        TypeText(form.Edit1, QStringLiteral("кит"));
        QTest::keyClick(form.Edit1, Qt::Key_Return);
        QTest::mouseClick(form.ClBtn, Qt::LeftButton);
        TypeText(form.Edit1, QStringLiteral("котик"));
        QTest::keyClick(form.Edit1, Qt::Key_Return);
        QTest::mouseClick(form.ClBtn, Qt::LeftButton);
        TypeText(form.Edit1, QStringLiteral("ко"));
        QVERIFY(form.WordList->Count() > 0);
        const QModelIndex first = form.WordList->model()->index(0, 0);
        QTest::mouseDClick(form.WordList->viewport(), Qt::LeftButton, {},
                           form.WordList->visualRect(first).center());
        QTest::mouseClick(form.ClBtn, Qt::LeftButton);
        TypeText(form.Edit1, QStringLiteral("окно"));
        QTest::keyClick(form.Edit1, Qt::Key_Return);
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
