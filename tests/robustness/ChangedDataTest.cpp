// SPDX-License-Identifier: GPL-3.0-or-later
// Data files that change while the window runs. An edited file is seen by the next lookup and,
// after a reset, by the next auto-search, whether the edit changed its size, only its time, or
// replaced the file; a file deleted or made unreadable after it was loaded gives the error box
// on the next lookup, and the window goes on. Every file is dated long ago when it is written,
// as a dictionary installed long before would be, so that the window has to tell the versions
// apart by what the system reports of them.

#include "Cp.h"
#include "DataFile.h"
#include "FileSystemUser.h"
#include "TempDir.h"
#include "TestWindow.h"

#include "face/Face.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr time_t kLongAgo = 1'000'000'000; // September 2001

// Writes the data file at path, dated seconds after kLongAgo.
void Put(const fs::path& path, const std::vector<std::string>& utf8Lines, time_t seconds = 0)
{
    WriteDataFile(path, utf8Lines);
    const struct timespec times[2] = {{kLongAgo + seconds, 0}, {kLongAgo + seconds, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

const std::vector<std::string> kWords = {"Слова на букву К", "кот|1|1|1|&белый",
                                         "кошка|1|2|1|&серая"};
const std::vector<std::string> kIndex = {"Статьи", "кот#kot"};

QStringList PaneTexts(const TForm1& form)
{
    QStringList texts;
    for (const TRichPane::Line& line : form.OutList->Lines()) {
        texts << line.text;
    }
    return texts;
}

// Looks word up as the user does: the field holds it, Enter.
QStringList LookUp(TForm1& form, const char* utf8Word)
{
    form.SetEditText(Cp(utf8Word));
    QTest::keyClick(form.Edit1, Qt::Key_Return);
    return PaneTexts(form);
}

// Empties the field and types text, one key at a time.
void Retype(TForm1& form, const char* utf8Text)
{
    form.ClearEdit();
    TypeText(form.Edit1, QString::fromUtf8(utf8Text));
}

const QStringList kWhite = {
    QStringLiteral("Запрос: кот"),
    QStringLiteral("Значение 1:   Существительное, мужской род, одушевлённое"),
    QStringLiteral("1. белый")};

} // namespace

class ChangedDataTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void editedFileIsSeenByTheNextLookup_data();
    void editedFileIsSeenByTheNextLookup();
    void editedFileIsSeenByTheNextAutoSearchAfterAReset();
    void fileGoneGivesTheErrorBoxOnTheNextLookup_data();
    void fileGoneGivesTheErrorBoxOnTheNextLookup();

private:
    fs::path Dat(const char* name) const { return dir_ / "dat" / name; }

    std::optional<TempDir> temp_;
    fs::path dir_;
};

void ChangedDataTest::init()
{
    temp_.emplace("taliver-changed-data");
    dir_ = temp_->PathOf("словарь в работе");
    Put(Dat("12"), kWords);
    Put(Dat("33"), kIndex);
}

void ChangedDataTest::cleanup()
{
    temp_.reset();
}

using Change = void (*)(const fs::path& file);
Q_DECLARE_METATYPE(Change)

void ChangedDataTest::editedFileIsSeenByTheNextLookup_data()
{
    QTest::addColumn<Change>("change");
    // A longer file of the same date.
    QTest::newRow("size_changed") << Change([](const fs::path& file) {
        Put(file, {"Слова на букву К", "кот|1|1|1|&рыжий и полосатый", "кошка|1|2|1|&серая"});
    });
    // As many bytes as before, written a second later.
    QTest::newRow("same_size_later") << Change([](const fs::path& file) {
        Put(file, {"Слова на букву К", "кот|1|1|1|&рыжий", "кошка|1|2|1|&серая"}, 1);
    });
    // Another file of the same size and date moved over it.
    QTest::newRow("replaced_same_size_and_date") << Change([](const fs::path& file) {
        const fs::path other = file.parent_path() / "12.new";
        Put(other, {"Слова на букву К", "кот|1|1|1|&рыжий", "кошка|1|2|1|&серая"});
        fs::rename(other, file);
    });
}

void ChangedDataTest::editedFileIsSeenByTheNextLookup()
{
    QFETCH(Change, change);
    TestWindow window(dir_);
    TForm1& form = window.form();
    QCOMPARE(LookUp(form, "кот"), kWhite);
    QCOMPARE(LookUp(form, "кот"), kWhite);

    change(Dat("12"));

    QCOMPARE(LookUp(form, "кот").value(2).left(8), QStringLiteral("1. рыжий"));
    QCOMPARE(window.platform.Count(RecordingPlatform::Kind::Error), 0);
}

void ChangedDataTest::editedFileIsSeenByTheNextAutoSearchAfterAReset()
{
    TestWindow window(dir_);
    TForm1& form = window.form();
    Retype(form, "ко");
    QCOMPARE(form.WordList->Items(), QStringList({"кот", "кошка"}));

    Put(Dat("12"),
        {"Слова на букву К", "корова|1|2|1|&рогатая", "кот|1|1|1|&белый", "кошка|1|2|1|&серая"});

    // While the field is edited the auto-search goes on with the file it loaded...
    Retype(form, "ко");
    QCOMPARE(form.WordList->Items(), QStringList({"кот", "кошка"}));
    // ...and after a reset it loads the file again.
    form.ClBtnClick();
    Retype(form, "ко");
    QCOMPARE(form.WordList->Items(), QStringList({"корова", "кот", "кошка"}));
    QCOMPARE(window.platform.Count(RecordingPlatform::Kind::Error), 0);
}

void ChangedDataTest::fileGoneGivesTheErrorBoxOnTheNextLookup_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<QString>("reason");
    QTest::newRow("deleted") << true << QStringLiteral("нет такого файла или каталога");
    QTest::newRow("made_unreadable") << false << QStringLiteral("доступ запрещён");
}

void ChangedDataTest::fileGoneGivesTheErrorBoxOnTheNextLookup()
{
    QFETCH(bool, deleted);
    QFETCH(QString, reason);
    TestWindow window(dir_);
    TForm1& form = window.form();
    // Without the auto-search, writing the word into the field loads nothing: the lookup alone
    // meets the file.
    form.CheckBox1->setChecked(false);
    QCOMPARE(LookUp(form, "кот"), kWhite);

    // The lookup of a user for whom the file is unreadable: root reads every file, so a test
    // run as root looks up as nobody.
    FileSystemUser nobody;
    if (deleted) {
        fs::remove(Dat("12"));
    } else {
        fs::permissions(dir_, fs::perms(0755));
        fs::permissions(dir_.parent_path(), fs::perms(0755));
        fs::permissions(dir_ / "dat", fs::perms(0755));
        fs::permissions(Dat("12"), fs::perms::none);
        if (::geteuid() == 0) {
            nobody.Become(kNobodyUid);
        }
        if (CanOpen(Dat("12"))) {
            QSKIP("the file stays readable without its permissions");
        }
    }
    window.platform.TakeEvents();
    const QStringList pane = LookUp(form, "кот");
    nobody.Restore();

    QCOMPARE(pane, QStringList{QStringLiteral("Запрос: кот")});
    const std::vector<RecordingPlatform::Event> events = window.platform.TakeEvents();
    QCOMPARE(events.size(), std::size_t(1));
    QCOMPARE(events[0].kind, RecordingPlatform::Kind::Error);
    QCOMPARE(events[0].text, QStringLiteral("Не удаётся открыть файл «%1»: %2")
                                 .arg(QString::fromStdString(BaseDir + "dat/12"), reason));

    // The window goes on: once the file is back, it is looked up as before. Its owner gets
    // the permissions back first, to write it (root writes it anyway).
    if (!deleted) {
        fs::permissions(Dat("12"), fs::perms(0644));
    }
    Put(Dat("12"), kWords);
    QCOMPARE(LookUp(form, "кот"), kWhite);
    QVERIFY(window.platform.TakeEvents().empty());
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ChangedDataTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ChangedDataTest.moc"
