// SPDX-License-Identifier: GPL-3.0-or-later
// The lookup: Enter and "Ввод" answer a single word or a phrase, as the engine reads them, in
// the window's order of effects; the article link.
#include "Face.h"

#include "StrTool/Catalogue.h"
#include "StrTool/Engine.h"
#include "StrTool/Literal.h"
#include "StrTool/TaliverConfig.h"
#include "StrTool/Text.h"

#include <QColor>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace {

const QColor kRed(255, 0, 0);
const QColor kNavy(0, 0, 128);
const QColor kBlack(0, 0, 0);

// The pane's own texts, in the dictionary's code page.
constexpr auto kNotFound = StrTool::Cp1251(u8"По вашему запросу ничего не найдено");
constexpr auto kEnterQuery = StrTool::Cp1251(u8"Введите запрос!");
constexpr auto kQueryEcho = StrTool::Cp1251(u8"Запрос: ");
constexpr auto kMeaningNumber = StrTool::Cp1251(u8"Значение ");
constexpr auto kMeaning = StrTool::Cp1251(u8"Значение: ");
constexpr auto kByMeaning = StrTool::Cp1251(u8"По значению: ");
constexpr auto kReorderHint =
    StrTool::Cp1251(u8"Попробуйте изменить порядок слов, например «Электрический автомат» "
                    u8"поменять на «Автомат электрический», или выбрать строку из списка.");

// Sets all four attributes of the format for the lines appended next.
void SetFormat(TRichPane* pane, int pixels, bool bold, bool italic, const QColor& color)
{
    pane->SetFontName(QStringLiteral("Arial"));
    pane->SetHeight(pixels);
    pane->SetStyle(bold, italic);
    pane->SetColor(color);
}

// The heading of the n-th entry found: the label brings its own leading space, so three spaces
// stand between the colon and the label's first word.
std::string Heading(int number, const std::string& label)
{
    return kMeaningNumber.str() + std::to_string(number) + ": " + " " + label;
}

// The lines of one entry of the headword looked up: its heading, then its senses, or its
// reference (the pane splits the senses at their line breaks).
void AddHeading(TRichPane& pane, std::size_t number, const StrTool::Entry& entry)
{
    SetFormat(&pane, 16, true, true, kNavy);
    pane.AddLine(Heading(static_cast<int>(number), entry.label));
}

void AddBody(TRichPane& pane, const StrTool::Entry& entry)
{
    pane.AddLine(entry.reference ? kByMeaning.str() + entry.target
                                 : StrTool::NumberedSenses(entry.senses));
}

// The pane's lines of one entry, from its line as the file holds it, as AddHeading and AddBody
// append them: the heading (a number and a label of a few words), then the reference or each
// sense (one empty line for none), each line longer than the pane shows followed by the line
// that says it was cut.
std::uint64_t EntryLines(std::string_view line)
{
    const auto lines = [](std::size_t length) -> std::uint64_t {
        return length > std::size_t(TRichPane::kMaxLineLength) ? 2 : 1;
    };
    std::uint64_t count = 1;
    // No line of an entry shorter than the pane's lines is cut: one pass counts its senses.
    if (line.size() + kByMeaning.size + 24 <= std::size_t(TRichPane::kMaxLineLength)) {
        std::size_t marks = 0;
        std::size_t senses = 0;
        for (const char c : line) {
            marks += c == '@' ? 1 : 0;
            senses += c == '&' ? 1 : 0;
        }
        return count + (marks > 0 ? 1 : std::max<std::size_t>(senses, 1));
    }
    if (const std::size_t at = line.find('@'); at != std::string_view::npos) {
        const std::string_view target = line.substr(at + 1);
        const auto marks = static_cast<std::size_t>(std::count(target.begin(), target.end(), '@'));
        return count + lines(kByMeaning.size + target.size() - marks);
    }
    std::size_t amp = line.find('&');
    if (amp == std::string_view::npos) {
        return count + 1;
    }
    // Each sense is shown as "n. " and its text.
    std::size_t digits = 1;
    std::size_t tenth = 10;
    for (std::size_t number = 1;; ++number) {
        if (number == tenth) {
            ++digits;
            tenth *= 10;
        }
        const std::size_t next = line.find('&', amp + 1);
        const std::size_t end = next == std::string_view::npos ? line.size() : next;
        count += lines(digits + 2 + (end - amp - 1));
        if (next == std::string_view::npos) {
            return count;
        }
        amp = next;
    }
}

// Shows one entry: a reference's target is written into the field (the auto-search runs inside)
// between its heading and its line.
void ShowEntry(TForm1& form, std::size_t number, const StrTool::Entry& entry)
{
    AddHeading(*form.OutList, number, entry);
    if (entry.reference) {
        form.SetEditText(entry.target);
    } else {
        FoundWord = Query;
    }
    AddBody(*form.OutList, entry);
}

// The entries of an answer after its first screen, given to the pane as it shows them. Enter
// reads them all before it returns, to write each reference target into the field in its turn;
// the pane gets an entry's lines only once Enter has gone past them, so that the lines behind a
// message box, and those the pane fills while the box waits, are the lines that came before it.
class RestOfAnswer
{
public:
    RestOfAnswer(StrTool::WordLookup lookup, std::size_t shown)
        : lookup_(std::move(lookup)), number_(shown)
    {
    }

    // Enter has gone past the entries up to whole, and past the heading of the next one when
    // heading is set; or past every entry.
    void Release(std::size_t whole, bool heading)
    {
        whole_ = whole;
        heading_ = heading;
    }
    void ReleaseAll() { all_ = true; }

    // Counts the lines of one more entry as Enter reads it; the lines of all of them, once Enter
    // has read them all.
    void Count(std::string_view line) { lines_ += EntryLines(line); }
    std::optional<std::uint64_t> Lines() const
    {
        return all_ ? std::optional<std::uint64_t>(lines_) : std::nullopt;
    }

    // The lines of the next step, as far as they are released; false once all are given.
    bool Give(TRichPane& pane)
    {
        for (int lines = 0; lines < TRichPane::kStepLines;) {
            if (!pending_) {
                if (!all_ && number_ + 1 > whole_ + (heading_ ? 1 : 0)) {
                    return true;
                }
                if (!lookup_.Next(entry_)) {
                    return false;
                }
                ++number_;
                pending_ = true;
                headed_ = false;
            }
            if (!headed_) {
                AddHeading(pane, number_, entry_);
                headed_ = true;
                ++lines;
            }
            if (!all_ && number_ > whole_) {
                return true;
            }
            AddBody(pane, entry_);
            pending_ = false;
            lines += static_cast<int>(std::max<std::size_t>(1, entry_.senses.size()));
        }
        return true;
    }

private:
    StrTool::WordLookup lookup_;
    std::size_t number_; // the entries given, the one under way included
    StrTool::Entry entry_;
    bool pending_ = false; // entry_ is under way
    bool headed_ = false;  // its heading is given
    std::size_t whole_ = 0;
    bool heading_ = false;
    bool all_ = false;
    std::uint64_t lines_ = 0;
};

// The lookup of a query of one word, after the common opening.
void LookUpWord(TForm1& form, const StrTool::EnterQuery& enter)
{
    if (enter.file == 0) {
        SetFormat(form.OutList, 16, true, true, kRed);
        form.OutList->AddLine(kNotFound);
        return;
    }

    form.WordList->Clear();
    form.ClearEdit();
    form.FileList.LoadFromFile(StrTool::DataFileName(enter.file, BaseDir));
    Query = enter.key;

    // The lookup keeps its own copy of the file: writing a reference target into the field
    // runs the auto-search, which may load another file into FileList (and a message box may
    // wait for the user).
    auto file = form.FileList.Share();
    {
        // The first screen of entries goes into the pane as they are read; the rest of them is
        // read at once for the targets it writes into the field, its lines given to the pane
        // as it shows them.
        StrTool::WordLookup lookup(file, Query);
        StrTool::Entry entry;
        std::size_t lines = 0;
        while (lines < TRichPane::kStepLines && lookup.Next(entry)) {
            ShowEntry(form, lookup.Given(), entry);
            lines += 1 + std::max<std::size_t>(1, entry.senses.size());
        }
        if (lines >= TRichPane::kStepLines) {
            auto rest = std::make_shared<RestOfAnswer>(lookup, lookup.Given());
            form.OutList->AddSource([rest](TRichPane& pane) { return rest->Give(pane); },
                                    [rest] { return rest->Lines(); });
            lookup.ReadRest(
                [&](std::string_view target) {
                    rest->Release(lookup.Given() - 1, true);
                    form.SetEditText(target);
                },
                StrTool::HeadwordCursor::kBulkFrom,
                [&](std::string_view line) { rest->Count(line); });
            rest->ReleaseAll();
            if (lookup.WithSenses()) {
                FoundWord = Query;
            }
        }
        if (lookup.Given() == 0) {
            form.OutList->AddLine(kNotFound);
            if (StrTool::ListRows rows = StrTool::WordSuggestions(Query, *file); Query.size() > 1) {
                form.WordList->Clear();
                form.WordList->AddItems(file, std::move(rows));
            }
        }
    }
    // Let go of the lookup's copy, so that the cache may reuse its memory.
    file.reset();

    if (!FoundWord.empty()) {
        form.FindArticleLink(FoundWord);
        form.FileList.Clear();
        LoadedFile.clear();
    }
}

// The lookup of a query of two or more words, after the common opening.
void LookUpPhrase(TForm1& form, const StrTool::EnterQuery& enter)
{
    FoundWord = Query;
    if (enter.file == 0) {
        SetFormat(form.OutList, 16, false, true, kRed);
        form.OutList->AddLine(kNotFound);
        return;
    }

    form.ClearEdit();
    form.FileList.LoadFromFile(StrTool::DataFileName(enter.file, BaseDir));
    form.WordList->Clear();

    const auto file = form.FileList.Share();
    StrTool::PhraseLookup phrase = StrTool::LookUpPhrase(enter.key, *file);
    form.StrList = std::move(phrase.strList);
    if (phrase.found) {
        // The style stays bold italic from the query line; only name, height and colour change.
        form.OutList->SetFontName(QStringLiteral("Arial"));
        form.OutList->SetHeight(16);
        form.OutList->SetColor(kBlack);
        form.OutList->AddLine(kMeaning);
        form.OutList->AddLine(StrTool::NumberedSenses(phrase.entry.senses));
        form.FindArticleLink(FoundWord);
        return;
    }

    form.OutList->AddLine(kNotFound);
    form.OutList->AddLine(kReorderHint);
    StrTool::PhraseSuggestions suggestions = StrTool::SuggestPhrases(enter.key, *file);
    form.StrList = std::move(suggestions.strList);
    if (!suggestions.byFirstWord) {
        form.WordList->Clear();
    }
    form.WordList->AddItems(file, std::move(suggestions.rows));
}

} // namespace

void TForm1::InBtnClick()
{
    LoadedFile.clear();
    OutList->ClearText();
    Edit1->setFocus();
    Query.clear();
    ArticleUrl.clear();
    FoundWord.clear();
    HtmBtn->hide();

    // A field of spaces only (possible while the auto-search is off) normalises to nothing, so
    // it has no first letter to choose a file by: it is answered like an empty field.
    const StrTool::EnterQuery enter = StrTool::ReadEnterQuery(EditText());
    Query = enter.query;
    if (enter.kind == StrTool::EnterQuery::Kind::Empty) {
        SetFormat(OutList, 14, true, true, kRed);
        OutList->AddLine(kEnterQuery);
        return;
    }

    SetFormat(OutList, 16, true, true, kRed);
    OutList->AddLine(kQueryEcho.str() + Query);

    if (enter.kind == StrTool::EnterQuery::Kind::Word) {
        LookUpWord(*this, enter);
    } else {
        LookUpPhrase(*this, enter);
    }
}

void TForm1::Edit1KeyPress(char key)
{
    // Enter looks the field up; the key itself goes on to the field untouched.
    if (key == '\r') {
        InBtnClick();
    }
}

void TForm1::HtmBtnClick()
{
    if (ArticleUrl.empty()) {
        return;
    }
    OpenAddress(ArticleUrl);
}

void TForm1::FindArticleLink(std::string_view word, std::string_view siteBaseUrl)
{
    ArticleUrl.clear();
    FileList.LoadFromFile(StrTool::ArticleIndexFileName(BaseDir), '#');
    const StrTool::ArticleLink link =
        StrTool::FindArticleLink(word, FileList.File(), StrTool::FromUtf8(siteBaseUrl));
    if (!link.found) {
        return;
    }
    ArticleUrl = link.url;
    SetCaption(HtmBtn, ToQString(link.caption));
    HtmBtn->show();
}
