// SPDX-License-Identifier: GPL-3.0-or-later
// taliver-dat check: a data directory read as the program reads it, and what a user would see
// wrongly in it.
#include "DatTool.h"

#include "DatFiles.h"
#include "DatTexts.h"
#include "StrTool/Catalogue.h"
#include "StrTool/Entry.h"
#include "StrTool/FileCache.h"
#include "StrTool/Literal.h"
#include "StrTool/Query.h"
#include "StrTool/Search.h"
#include "StrTool/TaliverConfig.h"
#include "StrTool/Text.h"
#include "formats/StarDictWriter.h"
#include "tools/i18n/Translation.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <system_error>

namespace DatTool {

namespace {

namespace fs = std::filesystem;
using Texts::Format;
using Texts::Tr;
using Texts::TrN;
using Texts::TrNoop;

// A Windows-1251 text quoted for a UTF-8 report.
std::string Quote(std::string_view cp1251)
{
    std::string quoted(1, '"');
    quoted += StrTool::ToUtf8(cp1251);
    quoted += '"';
    return quoted;
}

// The longest word other dictionary programs hold, in bytes of UTF-8: the StarDict export
// leaves out a longer one.
constexpr std::size_t kMaxWordBytes = Formats::StarDictWriter::kMaxWordBytes;

// The first control character of text from from on (a byte below 32, or DEL), or npos.
std::size_t FindControl(std::string_view text, std::size_t from = 0)
{
    for (std::size_t i = from; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            return i;
        }
    }
    return std::string_view::npos;
}

// A control character as a report names it: "U+001B".
std::string CodeOf(char c)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const auto value = static_cast<unsigned char>(c);
    return std::string("U+00") + kDigits[value >> 4] + kDigits[value & 15];
}

// One catalogue file and what became of it on disk. held is set only in the state Read, so the
// state must be tested before lines() is called.
struct LoadedFile
{
    // Points into the list that CatalogueFiles() gives, which must outlive this object.
    const DataFile* file = nullptr;
    std::string pathText;
    enum class State { Missing, Unreadable, Read } state = State::Missing;
    // The one copy of a file read: its bytes, its lines and the indexes that the lookups of the
    // references and index keys use. Held where it was made, as its indexes point into it.
    std::unique_ptr<const StrTool::HeldFile> held;

    const StrTool::FileLines& lines() const { return *held->MemoryLines(); }
};

class Checker
{
public:
    Checker(const fs::path& dir, std::ostream& out, std::ostream& err)
        : dir_(dir), out_(out), err_(err)
    {
    }

    int Run();

private:
    void Load();
    void CheckBytes(const LoadedFile& f);
    void CheckHeader(const LoadedFile& f);
    void CheckWordLine(const LoadedFile& f, std::size_t index);
    void CheckESpelling(const LoadedFile& f, int line, const std::string& headword);
    void CheckCodes(const LoadedFile& f, int line, std::string_view text);
    void CheckReference(const LoadedFile& f, int line, std::string_view text);
    // Reports text when it is too long for other dictionary programs: pattern (marked, English)
    // names what it is and takes its bytes and the most they hold.
    void CheckLength(const LoadedFile& f, int line, const char* pattern, std::string_view text);
    void CheckSenses(const LoadedFile& f, int line, std::string_view text, std::size_t from);
    void CheckPhraseLine(const LoadedFile& f, std::size_t index,
                         std::map<std::string, int>& firstLineOfKey);
    void CheckIndexLine(const LoadedFile& f, std::size_t index,
                        std::map<std::string, int>& firstLineOfKey);

    // The file read that a catalogue answer names, or nullptr for "error" and for a file that is
    // missing or could not be read.
    const LoadedFile* FileOf(std::string_view catalogueAnswer) const;
    // Whether typing text and pressing Enter would show an entry: a lookup in the word file
    // for one word, in the phrase file for several. senseEntryOnly: a reference entry does
    // not count (only a shown sense entry consults the article index).
    bool Finds(std::string_view text, bool senseEntryOnly) const;

    void Report(const LoadedFile& f, int line, const std::string& message)
    {
        Report(f, line, 0, message);
    }
    void Report(const LoadedFile& f, int line, int column, const std::string& message);
    void Warn(const LoadedFile& f, int line, const std::string& message);

    fs::path dir_;
    std::ostream& out_;
    std::ostream& err_;
    // One element for each catalogue file, missing and unreadable ones included. FileOf hands out
    // pointers into it, so it must not grow once Load is done.
    std::vector<LoadedFile> files_;
    int problems_ = 0;
    int warnings_ = 0;
    // Set when a file fails to load or its check is broken off; it decides the exit code ahead of
    // any problems.
    bool unreadable_ = false;
    // Counts lines that have their separator, even when they are then reported for something else;
    // phrases_ and keys_ work the same way.
    int entries_ = 0;
    int phrases_ = 0;
    int keys_ = 0;
};

void Checker::Report(const LoadedFile& f, int line, int column, const std::string& message)
{
    out_ << f.pathText;
    if (line > 0) {
        out_ << ":" << line;
        if (column > 0) {
            out_ << ":" << column;
        }
    }
    out_ << ": " << message << "\n";
    ++problems_;
}

void Checker::Warn(const LoadedFile& f, int line, const std::string& message)
{
    // TRANSLATORS: the mark of a warning, as in "dat/5:12: warning: ..."
    out_ << f.pathText << ":" << line << ": " << Tr("warning") << ": " << message << "\n";
    ++warnings_;
}

void Checker::Load()
{
    for (const DataFile& file : CatalogueFiles()) {
        LoadedFile f;
        f.file = &file;
        const fs::path path = dir_ / file.name;
        f.pathText = PathText(path);
        std::error_code ec;
        if (!fs::exists(path, ec) && !ec) {
            files_.push_back(std::move(f));
            continue;
        }
        try {
            f.held = std::make_unique<const StrTool::HeldFile>(StrTool::LoadFileLines(f.pathText));
            f.state = LoadedFile::State::Read;
        } catch (const StrTool::FileError& e) {
            err_ << FailureReason(e) << "\n";
            f.state = LoadedFile::State::Unreadable;
            unreadable_ = true;
        } catch (const std::exception& e) {
            err_ << f.pathText << ": " << FailureReason(e) << "\n";
            f.state = LoadedFile::State::Unreadable;
            unreadable_ = true;
        }
        files_.push_back(std::move(f));
    }
}

const LoadedFile* Checker::FileOf(std::string_view catalogueAnswer) const
{
    const std::string name = CatalogueFileName(catalogueAnswer);
    for (const LoadedFile& f : files_) {
        // An empty name stands for an answer that has no file, and must not match anything.
        if (!name.empty() && f.file->name == name) {
            return f.state == LoadedFile::State::Read ? &f : nullptr;
        }
    }
    return nullptr;
}

bool Checker::Finds(std::string_view text, bool senseEntryOnly) const
{
    // The lookup normalises what is typed and compares it lowercased.
    const std::string query = StrTool::AnsiLowerCase(StrTool::NormalizeQuery(text));
    // The first letter chooses the file below, so there must be one.
    if (query.empty()) {
        return false;
    }
    if (StrTool::CountWords(query) == 1) {
        const LoadedFile* f = FileOf(StrTool::WordFileName(query[0], ""));
        if (f == nullptr) {
            return false;
        }
        // There may be several lines for one headword. With senseEntryOnly, lines whose sense text
        // is a single space are passed over, so a word that has only such lines counts as not
        // found.
        const auto found = StrTool::HeadwordLines(query, *f->held);
        return std::any_of(found.begin(), found.end(), [&](std::size_t line) {
            return !(senseEntryOnly && StrTool::SenseText(f->lines()[line]) == " ");
        });
    }
    const LoadedFile* f = FileOf(StrTool::PhraseFileName(query[0], ""));
    // senseEntryOnly makes no difference here: a phrase that is found counts in both cases.
    return f != nullptr && StrTool::FindPhrase(query, *f->held).found == 1;
}

void Checker::CheckBytes(const LoadedFile& f)
{
    for (std::size_t i = 0; i < f.lines().size(); ++i) {
        const std::string_view text = f.lines()[i];
        for (std::size_t pos = text.find('\x98'); pos != std::string_view::npos;
             pos = text.find('\x98', pos + 1)) {
            Report(f, static_cast<int>(i + 1), static_cast<int>(pos + 1),
                   Tr("byte 0x98, which Windows-1251 leaves undefined"));
        }
    }
    const std::string_view bytes = f.lines().Bytes();
    const auto nul = bytes.find('\0');
    if (nul != std::string_view::npos) {
        // The loader stops at a NUL: it sits on the line after the lines read.
        const std::string_view before = bytes.substr(0, nul);
        const bool atLineStart = nul == 0 || before.back() == '\r' || before.back() == '\n';
        const int line = static_cast<int>(f.lines().size()) + (atLineStart ? 1 : 0);
        Report(f, line, Tr("NUL byte: the program reads nothing from here to the end of the file"));
    }
}

void Checker::CheckHeader(const LoadedFile& f)
{
    if (f.lines().empty()) {
        return;
    }
    const char mark = f.file->kind == FileKind::Index ? '#' : '|';
    if (f.lines()[0].find(mark) != std::string_view::npos) {
        Report(f, 1,
               Format(Tr("the first line holds \"%s\" like an entry, but it is the file's header "
                         "and never read as one"),
                      {std::string(1, mark)}));
    }
}

void Checker::CheckESpelling(const LoadedFile& f, int line, const std::string& headword)
{
    // Most readers type е for ё, and the lookup compares letters as they are: the spelling
    // with е finds the word only through a line of its own, usually a reference.
    static constexpr char kYo = StrTool::Cp1251(u8"ё").bytes[0];
    static constexpr char kCapitalYo = StrTool::Cp1251(u8"Ё").bytes[0];
    std::string spelling = headword;
    std::replace(spelling.begin(), spelling.end(), kYo, StrTool::Cp1251(u8"е").bytes[0]);
    std::replace(spelling.begin(), spelling.end(), kCapitalYo, StrTool::Cp1251(u8"Е").bytes[0]);
    if (spelling != headword && !Finds(spelling, false)) {
        Warn(f, line,
             Format(Tr("headword %1$s has no line for %2$s: a reader who types е for ё finds "
                       "nothing"),
                    {Quote(headword), Quote(spelling)}));
    }
}

void Checker::CheckCodes(const LoadedFile& f, int line, std::string_view text)
{
    // The codes stand between the headword and the first "&" or "@".
    const std::string_view fields = text.substr(0, text.find_first_of("&@"));
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto bar = fields.find('|', start);
        parts.push_back(fields.substr(start, bar == std::string_view::npos ? bar : bar - start));
        if (bar == std::string_view::npos) {
            break;
        }
        start = bar + 1;
    }
    // A code is read only when the "|" after it is there: parts.size() - 1 codes are closed.
    const auto code = [&](std::size_t i, int low, int high) -> std::optional<int> {
        if (i + 1 >= parts.size()) {
            return std::nullopt;
        }
        const std::string_view digits = parts[i];
        if (digits.empty() || digits.size() > 3 ||
            !std::all_of(digits.begin(), digits.end(),
                         [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        const int value = std::stoi(std::string(digits));
        if (value < low || value > high) {
            return std::nullopt;
        }
        return value;
    };
    // An imported dictionary often names no part of speech, or no animacy of a noun: the
    // entry then shows no label, or a shorter one, which is no fault of the data.
    std::string expected(1, '|');
    if (parts.size() < 2 || parts[1].empty()) {
        Warn(f, line, Tr("entry without a part of speech: it shows no grammatical label"));
        expected += '|';
    } else if (const auto partOfSpeech = code(1, 1, 12); !partOfSpeech) {
        Report(f, line,
               Format(Tr("part-of-speech code %s is not a number 1-12 closed by \"|\""),
                      {Quote(parts[1])}));
        return;
    } else {
        expected += parts[1];
        expected += '|';
        if (*partOfSpeech == 1 && parts.size() < 4) {
            Warn(f, line, Tr("noun without gender or animacy: its label names neither"));
        } else if (*partOfSpeech == 1) {
            // An empty field keeps the number before it: "1||" would read as masculine.
            const auto gender = code(2, 1, 4);
            const auto animacy = parts.size() < 5 ? std::optional<int>(0) : code(3, 1, 2);
            if (!gender) {
                Report(f, line, Format(Tr("noun gender %s is not 1-4"), {Quote(parts[2])}));
            }
            if (!animacy) {
                Report(f, line, Format(Tr("noun animacy %s is not 1 or 2"), {Quote(parts[3])}));
            }
            if (!gender || !animacy) {
                return;
            }
            expected += std::string(parts[2]) + "|";
            if (*animacy == 0) {
                Warn(f, line, Tr("noun without animacy: its label names none"));
            } else {
                expected += std::string(parts[3]) + "|";
            }
        }
    }
    // The label is read from digits anywhere before each "|": digits in the headword join the
    // code, so compare what the user sees with what the codes say.
    const std::string shown = StrTool::GrammarLabel(text);
    const std::string meant = StrTool::GrammarLabel(expected);
    if (shown != meant) {
        Report(f, line,
               Format(Tr("the label reads %1$s instead of %2$s (digits in the headword join the "
                         "code)"),
                      {Quote(shown), Quote(meant)}));
    }
}

void Checker::CheckReference(const LoadedFile& f, int line, std::string_view text)
{
    const std::string target = StrTool::ReferenceTarget(text);
    if (StrTool::NormalizeQuery(target).empty()) {
        Report(f, line, Tr("reference without a target after \"@\""));
        return;
    }
    if (text.find('&') != std::string_view::npos) {
        Report(f, line, Tr("entry holds both senses and a reference: the senses are never shown"));
    }
    if (!Finds(target, false)) {
        Report(f, line, Format(Tr("reference target %s is in no file"), {Quote(target)}));
    }
}

void Checker::CheckWordLine(const LoadedFile& f, std::size_t index)
{
    const std::string_view text = f.lines()[index];
    const int line = static_cast<int>(index + 1);
    if (text.empty()) {
        Report(f, line, Tr("empty line: it is no entry"));
        return;
    }
    const auto bar = text.find('|');
    if (bar == std::string_view::npos) {
        Report(f, line, Tr("line without \"|\": it is no entry"));
        return;
    }
    ++entries_;
    const std::string headword(text.substr(0, bar));
    CheckLength(f, line,
                TrNoop("headword of %1$s bytes in UTF-8, more than %2$s: other dictionary "
                       "programs hold no longer word, and the StarDict export leaves it out"),
                headword);
    if (headword.empty()) {
        Report(f, line, Tr("empty headword"));
    } else if (headword.find(' ') != std::string::npos) {
        Report(f, line,
               Format(Tr("headword %s holds a space: a query with spaces is looked up among the "
                         "phrases"),
                      {Quote(headword)}));
    } else {
        const std::string belongs =
            CatalogueFileName(StrTool::WordFileName(StrTool::LowerChar(headword[0]), ""));
        if (belongs.empty()) {
            Report(
                f, line,
                Format(Tr("headword %s begins with a letter that has no file"), {Quote(headword)}));
        } else if (belongs != f.file->name) {
            Report(f, line,
                   Format(Tr("headword %1$s belongs in file %2$s"), {Quote(headword), belongs}));
        }
        CheckESpelling(f, line, headword);
    }
    CheckCodes(f, line, text);
    if (text.find('@') != std::string_view::npos) {
        CheckReference(f, line, text);
    } else if (text.find('&') == std::string_view::npos) {
        Report(f, line, Tr("entry with neither senses (\"&\") nor a reference (\"@\")"));
    } else {
        CheckSenses(f, line, text, text.find('&'));
    }
}

void Checker::CheckLength(const LoadedFile& f, int line, const char* pattern, std::string_view text)
{
    const std::size_t bytes = StrTool::ToUtf8(text).size();
    if (bytes > kMaxWordBytes) {
        Report(f, line,
               Format(Tr(pattern), {std::to_string(bytes), std::to_string(kMaxWordBytes)}));
    }
}

void Checker::CheckSenses(const LoadedFile& f, int line, std::string_view text, std::size_t from)
{
    // A control character goes as it is wherever the sense is shown or exported: into a
    // reader's terminal, where an escape acts rather than shows.
    const std::size_t at = FindControl(text, from);
    if (at != std::string_view::npos) {
        Report(f, line, static_cast<int>(at + 1),
               Format(Tr("control character %s in a sense"), {CodeOf(text[at])}));
    }
}

void Checker::CheckPhraseLine(const LoadedFile& f, std::size_t index,
                              std::map<std::string, int>& firstLineOfKey)
{
    const std::string_view text = f.lines()[index];
    const int line = static_cast<int>(index + 1);
    if (text.empty()) {
        Report(f, line, Tr("empty line: it is no phrase"));
        return;
    }
    const auto bar = text.find('|');
    if (bar == std::string_view::npos) {
        Report(f, line, Tr("line without \"|\": it is no phrase"));
        return;
    }
    ++phrases_;
    const std::string phrase(text.substr(0, bar));
    const std::string normal = StrTool::NormalizeQuery(phrase);
    if (normal.empty()) {
        Report(f, line, Tr("empty phrase"));
        return;
    }
    if (phrase.back() == ' ') {
        Report(f, line,
               Format(Tr("phrase %s ends with a space before \"|\": it is never found"),
                      {Quote(phrase)}));
    } else if (StrTool::CountWords(normal) == 1) {
        Report(f, line,
               Format(Tr("phrase %s is one word: a one-word query is looked up among the single "
                         "words"),
                      {Quote(phrase)}));
    }
    const std::string belongs =
        CatalogueFileName(StrTool::PhraseFileName(StrTool::AnsiLowerCase(normal)[0], ""));
    if (belongs.empty()) {
        Report(f, line,
               Format(Tr("phrase %s begins with a letter that has no file"), {Quote(phrase)}));
    } else if (belongs != f.file->name) {
        Report(f, line, Format(Tr("phrase %1$s belongs in file %2$s"), {Quote(phrase), belongs}));
    }
    CheckLength(f, line,
                TrNoop("phrase of %1$s bytes in UTF-8, more than %2$s: other dictionary programs "
                       "hold no longer word, and the StarDict export leaves it out"),
                normal);
    if (bar + 1 == text.size()) {
        Report(f, line, Tr("phrase without senses after \"|\""));
    } else {
        CheckSenses(f, line, text, bar + 1);
    }
    // The key the phrase lookup compares: the whole line normalised, lowercased, cut at "|".
    std::string key = StrTool::AnsiLowerCase(StrTool::NormalizeQuery(text));
    key.resize(key.find('|'));
    const auto [it, inserted] = firstLineOfKey.emplace(key, line);
    if (!inserted) {
        Report(f, line,
               Format(Tr("phrase %1$s repeats line %2$s: only the first is shown"),
                      {Quote(phrase), std::to_string(it->second)}));
    }
}

void Checker::CheckIndexLine(const LoadedFile& f, std::size_t index,
                             std::map<std::string, int>& firstLineOfKey)
{
    const std::string_view text = f.lines()[index];
    const int line = static_cast<int>(index + 1);
    if (text.empty()) {
        Report(f, line, Tr("empty line: it is no index key"));
        return;
    }
    const auto hash = text.find('#');
    if (hash == std::string_view::npos) {
        Report(f, line, Tr("line without \"#\": a key without a page gives no link"));
        return;
    }
    ++keys_;
    const std::string key(text.substr(0, hash));
    const std::string lower = StrTool::AnsiLowerCase(key);
    const std::string normal = StrTool::NormalizeQuery(key);
    if (normal.empty()) {
        Report(f, line, Tr("empty index key"));
    } else if (normal != key) {
        const bool ends = key.front() == ' ' || key.back() == ' ';
        Report(f, line,
               Format(ends ? Tr("index key %s has spaces at its ends: a looked-up word never "
                                "has them, so it never matches")
                           : Tr("index key %s holds doubled spaces: a looked-up word never has "
                                "them, so it never matches"),
                      {Quote(key)}));
    } else if (!Finds(key, true)) {
        Report(f, line, Format(Tr("index key %s is held by no entry or phrase"), {Quote(key)}));
    }
    const auto [it, inserted] = firstLineOfKey.emplace(lower, line);
    if (!inserted) {
        Report(f, line,
               Format(Tr("index key %1$s repeats line %2$s: only the first is used"),
                      {Quote(key), std::to_string(it->second)}));
    }
    const std::string page = StrTool::Trim(StrTool::AnsiLowerCase(text.substr(hash + 1)));
    const std::size_t length =
        StrTool::FromUtf8(StrTool::kSiteBaseUrl).size() + page.size() + 5; // ".html"
    // A page name is the last part of an address: a character that ends that part, leads to
    // another folder or acts in a terminal makes the link lead elsewhere.
    const std::size_t odd = std::min(page.find_first_of("?#/\\"), FindControl(page));
    if (page.empty()) {
        Report(f, line, Format(Tr("index key %s has no page name after \"#\""), {Quote(key)}));
    } else if (odd != std::string::npos) {
        // A control character is named, never written into the report.
        const bool control = FindControl(page.substr(odd, 1)) == 0;
        Report(f, line,
               control ? Format(Tr("page name of index key %1$s holds the control character "
                                   "%2$s: the link would not lead to its page"),
                                {Quote(key), CodeOf(page[odd])})
                       : Format(Tr("page name %1$s holds %2$s: the link would not lead to its "
                                   "page"),
                                {Quote(page), Quote(page.substr(odd, 1))}));
    } else if (length > StrTool::kMaxAddressLength) {
        Report(f, line,
               Format(Tr("page name makes an address of %1$s characters, longer than %2$s: it "
                         "is never opened"),
                      {std::to_string(length), std::to_string(StrTool::kMaxAddressLength)}));
    }
}

int Checker::Run()
{
    std::error_code ec;
    if (!fs::is_directory(dir_, ec)) {
        err_ << PathText(dir_) << ": "
             << Format(Tr("cannot read the data directory: %s"),
                       {ec ? Texts::Reason(ec) : std::string(Tr("not a directory"))})
             << "\n";
        return kCannotRead;
    }
    Load();
    for (const LoadedFile& f : files_) {
        if (f.state == LoadedFile::State::Missing) {
            if (f.file->kind == FileKind::Index) {
                Report(f, 0, Tr("missing: the article index, so no word shows a link"));
            } else {
                Report(f, 0,
                       Format(f.file->kind == FileKind::Words
                                  ? Tr("missing: words beginning with %s cannot be looked up")
                                  : Tr("missing: phrases beginning with %s cannot be looked up"),
                              {f.file->letters}));
            }
        }
        if (f.state != LoadedFile::State::Read) {
            continue;
        }
        // A failure while checking one file (memory running out) is reported with its name,
        // and the other files are still checked.
        try {
            CheckBytes(f);
            CheckHeader(f);
            std::map<std::string, int> firstLineOfKey;
            for (std::size_t i = 1; i < f.lines().size(); ++i) {
                switch (f.file->kind) {
                case FileKind::Words:
                    CheckWordLine(f, i);
                    break;
                case FileKind::Phrases:
                    CheckPhraseLine(f, i, firstLineOfKey);
                    break;
                case FileKind::Index:
                    CheckIndexLine(f, i, firstLineOfKey);
                    break;
                }
            }
        } catch (const std::exception& e) {
            err_ << f.pathText << ": "
                 << Format(Tr("cannot check the file: %s"), {FailureReason(e)}) << "\n";
            unreadable_ = true;
        }
    }
    // Warnings follow the counts, so that the line reads as it always has up to there.
    out_ << PathText(dir_) << ": "
         << Counted(TrN("%s problem", "%s problems", problems_), problems_) << "; "
         << Counted(TrN("%s file", "%s files", files_.size()), files_.size()) << ", "
         << Counted(TrN("%s entry", "%s entries", entries_), entries_) << ", "
         << Counted(TrN("%s phrase", "%s phrases", phrases_), phrases_) << ", "
         << Counted(TrN("%s index key", "%s index keys", keys_), keys_);
    if (warnings_ > 0) {
        out_ << "; " << Counted(TrN("%s warning", "%s warnings", warnings_), warnings_);
    }
    if (unreadable_) {
        out_ << "; " << Tr("some files unreadable");
    }
    out_ << "\n";
    if (unreadable_) {
        return kCannotRead;
    }
    return problems_ == 0 ? kClean : kProblems;
}

} // namespace

// The Checker keeps references to both streams and lives only for this call.
int Check(const fs::path& dir, std::ostream& out, std::ostream& err)
{
    return Checker(dir, out, err).Run();
}

} // namespace DatTool
