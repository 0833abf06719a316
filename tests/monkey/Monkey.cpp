// SPDX-License-Identifier: GPL-3.0-or-later
// The monkey: the real main window, offscreen, driven by a seeded random sequence of user
// actions through real key and mouse events, over hostile data sets. After every action it
// checks what the window keeps true whatever the data and the user do:
//   - ArticleUrl is not empty exactly while HtmBtn is shown, and then matches its caption;
//   - LoadedFile, when not empty, names a file whose lines FileList holds exactly;
//   - BaseDir never changes;
//   - the word list is in its own sorted order;
//   - the window goes on after every error box, and only a data file that cannot be read
//     ever raises one.
//
// Usage: taliver-monkey [--seed N] [--actions M] [--per-window K]
// A failure prints the seed and the index of the action, and the command that replays it.

#include "Cp.h"
#include "HostileData.h"
#include "TempDir.h"
#include "TestWindow.h"

#include "StrTool/Catalogue.h"
#include "StrTool/FileLines.h"
#include "StrTool/Scan.h"
#include "StrTool/Search.h"
#include "StrTool/TaliverConfig.h"
#include "StrTool/Text.h"
#include "face/Face.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>

#include <charconv>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace {

struct Options
{
    unsigned long long seed = 1;
    long long actions = 10000;
    int perWindow = 250; // actions before the next data set gets a fresh window
};

// The value of a numeric option into value: decimal digits alone, from least to the largest
// Number. Returns what is wrong with it, or nothing.
template <class Number>
std::string ReadNumber(const std::string& option, std::string_view text, Number least,
                       Number& value)
{
    Number read{};
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, read);
    if (error != std::errc() || stop != end || read < least) {
        return option + " " + std::string(text) + ": not a whole number from " +
               std::to_string(least) + " to " + std::to_string(std::numeric_limits<Number>::max());
    }
    value = read;
    return {};
}

// Reads the options into options. Returns what is wrong with them, or nothing.
std::string ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        if (option != "--seed" && option != "--actions" && option != "--per-window")
            return "unknown option " + option;
        if (i + 1 >= argc)
            return option + " needs a value";
        const std::string_view value = argv[i + 1];
        std::string wrong;
        if (option == "--seed")
            wrong = ReadNumber(option, value, 0ULL, options.seed);
        else if (option == "--actions")
            wrong = ReadNumber(option, value, 0LL, options.actions);
        else
            wrong = ReadNumber(option, value, 1, options.perWindow);
        if (!wrong.empty())
            return wrong;
    }
    return {};
}

// A broken invariant: what broke, for the failure report.
struct Broken
{
    std::string what;
};

void Require(bool condition, const std::string& what)
{
    if (!condition)
        throw Broken{what};
}

// What load makes of the data file at path, read once: the data never changes during a run.
template <typename Contents>
const Contents& Cached(const std::string& path, Contents (*load)(const std::string&))
{
    static std::map<std::string, Contents> cache;
    auto it = cache.find(path);
    if (it == cache.end())
        it = cache.emplace(path, load(path)).first;
    return it->second;
}

const StrTool::Lines& CachedLines(const std::string& path)
{
    return Cached(path, StrTool::LoadLines);
}

const QString kForeignMessage = QStringLiteral("Ошибка ввода") + QLatin1Char('\r') +
                                QStringLiteral("Я не понимаю иностранные слова!");

class Monkey
{
public:
    Monkey(const Hostile::DataSet& set, std::mt19937_64& random, std::deque<std::string>& log)
        : set_(set), random_(random), log_(log), window_(set.dir)
    {
        baseDir_ = BaseDir;
        Require(!baseDir_.empty() && baseDir_.back() == StrTool::kPathSeparator,
                "BaseDir ends with the separator");
        Require(fs::equivalent(StrTool::NativePath(baseDir_), set.dir),
                "BaseDir is the working directory");
        platform_.TakeEvents();
    }

    // One random user action, then the invariants.
    void Step()
    {
        lastOpenUrl_.clear();
        Act();
        QCoreApplication::processEvents();
        Check();
    }

    long long errors = 0;
    long long messages = 0;
    long long opens = 0;
    long long shown = 0;
    long long linkClicks = 0;
    long long withLoadedFile = 0; // checks that compared FileList with LoadedFile's lines
    long long withWords = 0;      // checks that found the word list filled

private:
    int Pick(int n) { return static_cast<int>(random_() % static_cast<unsigned long long>(n)); }

    void Note(const std::string& what)
    {
        log_.push_back(what);
        if (log_.size() > 25)
            log_.pop_front();
    }

    // Where the keys go: the control that has the focus in the window.
    QWidget* KeyTarget() const
    {
        QWidget* focus = form_->focusWidget();
        return focus ? focus : form_->Edit1;
    }

    void SendText(const QString& text)
    {
        // The focus may move between characters.
        for (const QChar ch : text)
            TypeText(KeyTarget(), QString(ch));
    }

    void SendKey(Qt::Key key) { QTest::keyClick(KeyTarget(), key); }

    QString RandomLetter()
    {
        static const QString often = QStringLiteral("котёлшиамнК");
        static const QString cyrillic =
            QStringLiteral("абвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
        static const QString other = QStringLiteral("qwertyKOT019.,-!?\"'`;$()|&@#\t");
        const int kind = Pick(10);
        const QString& from = kind < 6 ? often : kind < 9 ? cyrillic : other;
        return QString(from.at(Pick(static_cast<int>(from.size()))));
    }

    // Clicks the middle of a word list row, scrolled into view first.
    void ClickRow(bool twice)
    {
        TWordList* list = form_->WordList;
        const int count = list->Count();
        QPoint point(5, list->viewport()->height() - 3);
        if (count > 0 && Pick(8) != 0) {
            const QModelIndex index = list->model()->index(Pick(count), 0);
            list->scrollTo(index);
            point = list->visualRect(index).center();
        }
        Note(std::string(twice ? "double click" : "click") + " on the list at " +
             std::to_string(point.y()) + " of " + std::to_string(count) + " items");
        if (twice)
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, point);
        else
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
    }

    void ToggleSwitch()
    {
        QCheckBox* box = form_->CheckBox1;
        const bool before = box->isChecked();
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const QRect area = box->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, box);
        QTest::mouseClick(box, Qt::LeftButton, {}, area.center());
        Require(box->isChecked() != before, "a click on the switch toggles it");
    }

    void Act()
    {
        // The link is worth following more often than its share of the rolls would give.
        const int roll = form_->HtmBtn->isVisible() && Pick(4) == 0 ? 89 : Pick(100);
        if (roll < 22) {
            const QString letter = RandomLetter();
            Note("type \"" + letter.toStdString() + "\"");
            SendText(letter);
        } else if (roll < 28) {
            Note("type a space");
            SendKey(Qt::Key_Space);
        } else if (roll < 40) {
            Note("backspace");
            SendKey(Qt::Key_Backspace);
        } else if (roll < 50) {
            // Select all and type over it, as a user starting a new word does.
            const std::string& word = set_.words[Pick(static_cast<int>(set_.words.size()))];
            Note("select all and type \"" + StrTool::ToUtf8(word) + "\"");
            QTest::keyClick(KeyTarget(), Qt::Key_A, Qt::ControlModifier);
            SendText(ToQString(word));
        } else if (roll < 54) {
            const std::string& word = set_.words[Pick(static_cast<int>(set_.words.size()))];
            Note("type \"" + StrTool::ToUtf8(word) + "\"");
            SendText(ToQString(word));
        } else if (roll < 62) {
            Note("Enter");
            SendKey(Qt::Key_Return);
        } else if (roll < 67) {
            Note("click InBtn");
            QTest::mouseClick(form_->InBtn, Qt::LeftButton);
        } else if (roll < 72) {
            Note("click ClBtn");
            QTest::mouseClick(form_->ClBtn, Qt::LeftButton);
        } else if (roll < 75) {
            Note("toggle CheckBox1");
            ToggleSwitch();
        } else if (roll < 82) {
            ClickRow(false);
        } else if (roll < 89) {
            ClickRow(true);
        } else if (roll < 94) {
            if (form_->HtmBtn->isVisible()) {
                Note("click HtmBtn");
                ++linkClicks;
                lastOpenUrl_ = ToQString(ArticleUrl);
                QTest::mouseClick(form_->HtmBtn, Qt::LeftButton);
            } else {
                Note("Enter (no link shown)");
                SendKey(Qt::Key_Return);
            }
        } else if (roll < 97) {
            Note("click Edit1");
            QTest::mouseClick(form_->Edit1, Qt::LeftButton);
        } else if (roll < 99) {
            Note("Tab");
            SendKey(Qt::Key_Tab);
        } else {
            Note("click SpeedButton1");
            QTest::mouseClick(form_->SpeedButton1, Qt::LeftButton);
        }
    }

    void Check()
    {
        Require(BaseDir == baseDir_, "BaseDir never changes");
        Require(form_->isVisible(), "the window is still shown");

        for (const RecordingPlatform::Event& event : platform_.TakeEvents()) {
            switch (event.kind) {
            case RecordingPlatform::Kind::Error:
                ++errors;
                // Bad data and any sequence of actions fail only where a data file cannot
                // be read, or where an article's address is too long to open; any other
                // failure is a fault of the program.
                Require(event.text.startsWith(QStringLiteral("Не удаётся открыть файл «")) ||
                            event.text.startsWith(QStringLiteral("Адрес слишком длинный")),
                        "the only error boxes name a data file that cannot be read or an "
                        "address too long to open: " +
                            event.text.toStdString());
                break;
            case RecordingPlatform::Kind::Message:
                ++messages;
                Require(event.text == kForeignMessage,
                        "the only message box is the foreign-letter one");
                break;
            case RecordingPlatform::Kind::Open:
                ++opens;
                Require(!lastOpenUrl_.isEmpty() && event.text == lastOpenUrl_,
                        "HtmBtn opens the address of ArticleUrl");
                Require(event.text.startsWith(QString::fromUtf8(StrTool::kSiteBaseUrl.data(),
                                                                StrTool::kSiteBaseUrl.size())),
                        "an opened address begins with the site's address");
                Require(FromQString(event.text).size() <= StrTool::kMaxAddressLength,
                        "no address over 255 characters is opened");
                break;
            default:
                break;
            }
        }

        const bool buttonShown = form_->HtmBtn->isVisibleTo(form_);
        Require(ArticleUrl.empty() != buttonShown,
                "ArticleUrl is set exactly while HtmBtn is shown");
        if (buttonShown) {
            ++shown;
            CheckLink();
        }

        if (!LoadedFile.empty()) {
            ++withLoadedFile;
            const StrTool::Lines* lines = nullptr;
            try {
                lines = &CachedLines(LoadedFile);
            } catch (const StrTool::FileError&) {
                Require(false, "LoadedFile names a readable file: " + LoadedFile);
            }
            bool same = form_->FileList.Count() == static_cast<int>(lines->size());
            for (int i = 0; same && i < form_->FileList.Count(); ++i)
                same = form_->FileList.Item(i) == (*lines)[static_cast<std::size_t>(i)];
            Require(same, "FileList holds exactly the lines of LoadedFile " + LoadedFile);
        }

        StrTool::Lines items;
        const int count = form_->WordList->Count();
        withWords += count > 0 ? 1 : 0;
        items.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            items.push_back(form_->WordList->Item(i));
        StrTool::Lines ordered = items;
        form_->WordList->Order(ordered);
        Require(ordered == items, "the word list is in its sorted order");
    }

    // The caption is "Статья: " and a key in capitals; the address is what the index gives for
    // that key.
    void CheckLink()
    {
        const std::string caption = FromQString(Caption(form_->HtmBtn));
        const std::string prefix = Cp("Статья: ");
        Require(caption.compare(0, prefix.size(), prefix) == 0, "the caption begins \"Статья: \"");
        const std::string key = caption.substr(prefix.size());
        Require(key == StrTool::AnsiUpperCase(key), "the caption's key is in capitals");
        const StrTool::FileLines& index =
            Cached(StrTool::ArticleIndexFileName(BaseDir), StrTool::LoadFileLines);
        const std::string site = StrTool::FromUtf8(StrTool::kSiteBaseUrl);
        const StrTool::ArticleLink link =
            StrTool::Scan::FindArticleLink(StrTool::AnsiLowerCase(key), index, site);
        Require(link.found, "the index lists the caption's key");
        Require(link.caption == caption, "the caption is that of the key");
        Require(link.url == ArticleUrl, "ArticleUrl is the address of the caption's key");
        Require(ArticleUrl.compare(0, site.size(), site) == 0 && ArticleUrl.size() >= 5 &&
                    ArticleUrl.compare(ArticleUrl.size() - 5, 5, ".html") == 0,
                "ArticleUrl is the site's address, a page name and .html");
    }

    const Hostile::DataSet& set_;
    std::mt19937_64& random_;
    std::deque<std::string>& log_;
    TestWindow window_;
    RecordingPlatform& platform_ = window_.platform;
    TForm1* const form_ = &window_.form();
    std::string baseDir_;
    QString lastOpenUrl_;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Options options;
    const std::string wrong = ParseOptions(argc, argv, options);
    if (!wrong.empty()) {
        std::fprintf(stderr, "monkey: %s\nusage: %s [--seed N] [--actions M] [--per-window K]\n",
                     wrong.c_str(), argv[0]);
        return 2;
    }
    QApplication app(argc, argv);

    std::unique_ptr<TempDir> temp;
    std::vector<Hostile::DataSet> sets;
    try {
        temp = std::make_unique<TempDir>("taliver-monkey");
        sets = Hostile::WriteAll(temp->PathOf("Данные словаря с пробелами"));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "monkey: no data sets: %s\n", error.what());
        return 2;
    }
    const fs::path startDir = fs::current_path();

    std::mt19937_64 random(options.seed);
    std::deque<std::string> log;
    std::map<std::string, long long> perSet;
    long long done = 0, errors = 0, messages = 0, opens = 0, shown = 0, linkClicks = 0;
    long long withLoadedFile = 0, withWords = 0;
    std::size_t setIndex = 0;
    int status = 0;
    while (done < options.actions && status == 0) {
        const Hostile::DataSet& set = sets[setIndex++ % sets.size()];
        log.clear();
        std::string failure;
        try {
            Monkey monkey(set, random, log);
            for (int i = 0; i < options.perWindow && done < options.actions; ++i, ++done) {
                monkey.Step();
                ++perSet[set.name];
            }
            errors += monkey.errors;
            messages += monkey.messages;
            opens += monkey.opens;
            shown += monkey.shown;
            linkClicks += monkey.linkClicks;
            withLoadedFile += monkey.withLoadedFile;
            withWords += monkey.withWords;
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (const Broken& broken) {
            failure = broken.what;
        }
        if (!failure.empty()) {
            std::fprintf(stderr, "monkey: FAILED at action %lld (seed %llu, data set \"%s\"): %s\n",
                         done, options.seed, set.name.c_str(), failure.c_str());
            std::fprintf(stderr, "last actions, oldest first:\n");
            for (const std::string& line : log)
                std::fprintf(stderr, "  %s\n", line.c_str());
            std::fprintf(stderr, "replay: %s --seed %llu --actions %lld --per-window %d\n", argv[0],
                         options.seed, done + 1, options.perWindow);
            status = 1;
        }
    }
    fs::current_path(startDir);

    std::printf(
        "monkey: seed %llu, %lld actions over %zu data sets; %lld error boxes, %lld message "
        "boxes, %lld clicks on the link, %lld addresses opened, %lld checks with the link shown\n",
        options.seed, done, sets.size(), errors, messages, linkClicks, opens, shown);
    std::printf("  checks with LoadedFile set: %lld; with the word list filled: %lld\n",
                withLoadedFile, withWords);
    for (const auto& [name, count] : perSet)
        std::printf("  %-20s %lld actions\n", name.c_str(), count);
    return status;
}
