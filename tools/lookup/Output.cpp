// SPDX-License-Identifier: GPL-3.0-or-later
// The answers written as they come: as text for a reader's terminal and as one JSON object on
// one line, and the lists and searches.
#include "Output.h"

#include "StrTool/CodePage.h"
#include "StrTool/Text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace Lookup {

namespace {

using nlohmann::json;

// The colours of a terminal: the window's red query and not-found lines, its navy headings.
constexpr const char* kRed = "\x1b[1;31m";
constexpr const char* kBlue = "\x1b[1;34m";
// Yellow marks notes about how a match was found or why a chain of references stops; cyan marks
// the article link.
constexpr const char* kYellow = "\x1b[33m";
constexpr const char* kCyan = "\x1b[36m";
constexpr const char* kReset = "\x1b[0m";

// The UTF-8 of each Windows-1251 byte, the code page's own conversion in one table (answers are
// mostly this). For a terminal a control character is shown as U+FFFD, so that no byte of the
// data can move the cursor or change the terminal; JSON escapes them itself.
struct Utf8Table
{
    // Not terminated: size tells how many of the four bytes count. Converted copies all four
    // regardless, so the unused ones must exist too.
    char bytes[256][4];
    unsigned char size[256];
};

Utf8Table MakeUtf8Table(bool safe)
{
    // Zeroed, so the bytes past each size are defined when they are copied.
    Utf8Table table{};
    for (int b = 0; b < 256; ++b) {
        // Tab, CR and LF count as control characters too, so a dictionary string cannot break its
        // output line. Bytes 0x80 to 0x9F are not tested, because Windows-1251 has letters and
        // punctuation there.
        const bool control = b < 0x20 || b == 0x7F;
        const std::string utf8 = safe && control ? std::string("\xEF\xBF\xBD")
                                                 : StrTool::ToUtf8(std::string(1, char(b)));
        // Each conversion must fit the four bytes of its row, and the buffer in Converted relies
        // on no more than three.
        std::copy(utf8.begin(), utf8.end(), table.bytes[b]);
        table.size[b] = static_cast<unsigned char>(utf8.size());
    }
    return table;
}

// Appends the conversion of cp1251 to out.
void AppendConverted(std::string_view cp1251, const Utf8Table& table, std::string& out)
{
    // Three bytes at most for each, and room for copying four bytes whatever the size, so that
    // the copy has no branch; written into a buffer of its own, which is not cleared first.
    thread_local std::vector<char> buffer;
    if (buffer.size() < cp1251.size() * 3 + 4) {
        buffer.resize(cp1251.size() * 3 + 4);
    }
    char* p = buffer.data();
    for (const char c : cp1251) {
        const auto b = static_cast<unsigned char>(c);
        std::memcpy(p, table.bytes[b], 4);
        p += table.size[b];
    }
    out.append(buffer.data(), static_cast<std::size_t>(p - buffer.data()));
}

// Replaces out by the conversion of cp1251, reusing its memory.
void ConvertInto(std::string_view cp1251, const Utf8Table& table, std::string& out)
{
    out.clear();
    AppendConverted(cp1251, table, out);
}

std::string Converted(std::string_view cp1251, const Utf8Table& table)
{
    std::string out;
    AppendConverted(cp1251, table, out);
    return out;
}

const Utf8Table& TerminalTable()
{
    static const Utf8Table table = MakeUtf8Table(true);
    return table;
}

const Utf8Table& JsonTable()
{
    static const Utf8Table table = MakeUtf8Table(false);
    return table;
}

// Dictionary text for a terminal.
std::string Safe(std::string_view cp1251)
{
    return Converted(cp1251, TerminalTable());
}

// Dictionary text for JSON.
std::string Utf8(std::string_view cp1251)
{
    return Converted(cp1251, JsonTable());
}

// Lines of text, each indented and, on a terminal, in colour.
class Writer
{
public:
    Writer(const Style& style, std::string& out) : style_(style), out_(out) {}

    void Line(int indent, std::string_view text, const char* color = nullptr)
    {
        Line(indent, text, {}, color);
    }
    // A line of text (UTF-8) followed by dictionary text (Windows-1251).
    void Line(int indent, std::string_view text, std::string_view cp1251,
              const char* color = nullptr)
    {
        out_.append(static_cast<std::size_t>(indent), ' ');
        const bool colored = style_.color && color != nullptr && (!text.empty() || !cp1251.empty());
        if (colored) {
            out_ += color;
        }
        out_ += text;
        AppendConverted(cp1251, TerminalTable(), out_);
        if (colored) {
            out_ += kReset;
        }
        out_ += '\n';
    }
    // An empty line ends each answer.
    void End() { out_ += '\n'; }

private:
    const Style& style_;
    std::string& out_;
};

// A writer of a text of its own, for the short answers written at once.
class TextWriter : public Writer
{
public:
    explicit TextWriter(const Style& style) : Writer(style, text_) {}
    std::string Take()
    {
        End();
        return std::move(text_);
    }

private:
    std::string text_;
};

std::string Quoted(std::string_view cp1251)
{
    return "«" + Safe(cp1251) + "»";
}

void Senses(Writer& w, int indent, const std::vector<std::string>& senses)
{
    if (senses.empty()) {
        w.Line(indent, ""); // the window shows an entry without senses as an empty line
    }
    char number[24];
    for (std::size_t i = 0; i < senses.size(); ++i) {
        char* end = std::to_chars(number, number + sizeof number - 2, i + 1).ptr;
        *end++ = '.';
        *end++ = ' ';
        w.Line(indent, std::string_view(number, static_cast<std::size_t>(end - number)), senses[i]);
    }
}

std::string Joined(const StrTool::ListItems& items, std::size_t shown)
{
    std::string text;
    for (std::size_t i = 0; i < std::min(shown, items.size()); ++i) {
        text += (i == 0 ? "" : ", ") + Safe(items[i]);
    }
    if (items.size() > shown) {
        text += " … (всего " + std::to_string(items.size()) + ")";
    }
    return text;
}

// The window's hint to reorder a phrase's words ends «…или выбрать строку из списка»: the
// terminal names its suggestions on a line after the hint, and has no list.
constexpr const char* kReorderHint = "Попробуйте изменить порядок слов, например «Электрический "
                                     "автомат» поменять на «Автомат электрический».";
constexpr const char* kReorderHintAndSuggestions =
    "Попробуйте изменить порядок слов, например «Электрический автомат» поменять на «Автомат "
    "электрический», или выбрать одно из словосочетаний, предложенных ниже.";

// What a near word is a form of, after its line: « — также форма слова «идти»».
std::string FormOf(const StrTool::Lines& headwords)
{
    if (headwords.empty()) {
        return {};
    }
    std::string text = headwords.size() == 1 ? " — также форма слова " : " — также форма слов ";
    for (std::size_t i = 0; i < headwords.size(); ++i) {
        text += (i == 0 ? "" : ", ") + Quoted(headwords[i]);
    }
    return text;
}

std::string EchoLine(std::string_view queryCp1251)
{
    // Needed only for the call: the "…" that Echo adds already shows the cut to a reader.
    bool cut = false;
    return "Запрос: " + Echo(StrTool::ToUtf8(queryCp1251), cut);
}

const char* FoundByName(StrTool::FoundBy rule)
{
    switch (rule) {
    case StrTool::FoundBy::Exact:
        return "exact";
    case StrTool::FoundBy::Yo:
        return "ё";
    case StrTool::FoundBy::Form:
        return "form";
    case StrTool::FoundBy::Order:
        return "order";
    case StrTool::FoundBy::Near:
        return "near";
    case StrTool::FoundBy::None:
        break;
    }
    return "none";
}

// Picks a name by a code that counts from 1: code 2 of {"animate", "inanimate"} gives "inanimate".
// Code 0, a negative code or one past the list gives null. The order of each list is therefore
// fixed by the codes.
json Name(std::int32_t code, std::initializer_list<const char*> names)
{
    // The test for less than 1 comes first, so that a negative code is never cast to a huge
    // unsigned number.
    if (code < 1 || static_cast<std::size_t>(code) > names.size()) {
        return nullptr;
    }
    return *(names.begin() + (code - 1));
}

json LinkJson(const StrTool::ArticleLink& link)
{
    return link.found ? json(Utf8(link.url)) : json(nullptr);
}

} // namespace

std::string Echo(std::string_view utf8, bool& cut)
{
    std::string out;
    std::size_t characters = 0;
    cut = false;
    for (std::size_t i = 0; i < utf8.size();) {
        // Tested before the next character is decoded, while input remains: a query of exactly 200
        // characters ends the loop uncut, and the 201st sets the flag.
        if (characters == kEchoCharacters) {
            cut = true;
            out += "…";
            break;
        }
        char32_t cp = 0;
        const std::size_t length = StrTool::DecodeUtf8(utf8, i, cp);
        // U+0080 to U+009F are control characters too; some terminals take U+009B as the start of
        // a control sequence.
        if (length == 0 || cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
            out += "\xEF\xBF\xBD";
            // A length of 0 marks a malformed byte. Stepping over one byte keeps the loop moving,
            // and each such byte counts as one character towards the limit.
            i += length == 0 ? 1 : length;
        } else {
            out.append(utf8.substr(i, length));
            i += length;
        }
        ++characters;
    }
    return out;
}

void Out::Flush()
{
    if (!text_.empty()) {
        write_(text_);
        text_.clear();
    }
}

void WriteJsonLine(const json& object, Out& out)
{
    out.Text() += object.dump(-1, ' ', false, json::error_handler_t::replace);
    out.Text() += '\n';
}

namespace {

// The answer as text: the pane's lines, a followed target's indented below its entry, and the
// lines the terminal adds.
class TextOutput final : public AnswerOutput
{
public:
    TextOutput(const Style& style, Out& out) : style_(style), out_(out), w_(style, out.Text()) {}

    void Begin(const StrTool::AnswerHead& head) override
    {
        head_ = &head;
        begun_ = true;
        using Status = StrTool::Answer::Status;
        if (head.status == Status::Empty) {
            w_.Line(0, "Введите запрос!", kRed);
            return;
        }
        w_.Line(0, EchoLine(head.query), kRed);
        if (head.status == Status::NotFound) {
            w_.Line(0, "По вашему запросу ничего не найдено", kRed);
            if (head.reorderHint) {
                // The window's hint, less its list: the suggestions here are the line below.
                w_.Line(0, head.suggestions.empty() ? kReorderHint : kReorderHintAndSuggestions);
            }
            if (!head.suggestions.empty()) {
                w_.Line(0, "Возможно, вы искали: " +
                               Joined(head.suggestions, style_.limit.value_or(kTextSuggestions)));
            }
        }
    }
    void BeginLookup(const StrTool::LookupHead& lookup, int depth) override
    {
        phrases_.push_back(lookup.phrase);
        if (depth > 0) {
            return;
        }
        const std::string layout = lookup.layout ? " (в русской раскладке)" : "";
        switch (head_->foundBy) {
        case StrTool::FoundBy::Yo:
            w_.Line(0, "Найдено с заменой е и ё: " + Quoted(lookup.text) + layout, kYellow);
            break;
        case StrTool::FoundBy::Form:
            w_.Line(0, "Найдено по начальной форме: " + Quoted(lookup.text) + layout, kYellow);
            break;
        case StrTool::FoundBy::Order:
            w_.Line(0, "Найдено с другим порядком слов: " + Quoted(lookup.text), kYellow);
            break;
        case StrTool::FoundBy::Near:
            w_.Line(0,
                    "Найдено похожее слово: " + Quoted(lookup.text) + layout +
                        (lookup.distance > 0 ? ", исправлений: " + std::to_string(lookup.distance)
                                             : std::string()) +
                        FormOf(lookup.formOf),
                    kYellow);
            break;
        case StrTool::FoundBy::Exact:
        case StrTool::FoundBy::None:
            break;
        }
    }
    void BeginEntry(const StrTool::WordEntry& entry, int number) override
    {
        const int indent = Indent();
        if (phrases_.back()) {
            w_.Line(indent, "Значение:", kBlue);
            Senses(w_, indent, entry.senses);
        } else {
            // The label brings its own leading space: three spaces after the colon, as the pane.
            w_.Line(indent, "Значение " + std::to_string(number) + ":  ", entry.label, kBlue);
            if (!entry.reference) {
                Senses(w_, indent, entry.senses);
            } else {
                w_.Line(indent, "По значению: ", entry.target);
                Unfollowed(entry, indent + 4);
            }
        }
        out_.Spill();
    }
    void EndEntry(const StrTool::WordEntry& /*entry*/) override {}
    void EndLookup(const StrTool::ArticleLink& link) override
    {
        if (link.found) {
            w_.Line(Indent(), "Статья: ", link.url, kCyan);
        }
        phrases_.pop_back();
    }
    void End() override
    {
        if (head_->foundBy == StrTool::FoundBy::Near && !head_->suggestions.empty()) {
            w_.Line(0, "Ещё похожие слова: " +
                           Joined(head_->suggestions, style_.limit.value_or(kTextSuggestions)));
        }
        w_.End();
    }
    void Failed(std::string_view /*query*/, const std::string& /*message*/) override
    {
        // The reason goes to standard error; an answer begun ends as any other.
        if (begun_) {
            w_.End();
        }
    }

private:
    int Indent() const { return 4 * (static_cast<int>(phrases_.size()) - 1); }

    // Why a reference was not followed.
    void Unfollowed(const StrTool::WordEntry& entry, int indent)
    {
        using Follow = StrTool::WordEntry::Follow;
        switch (entry.follow) {
        case Follow::Loop:
            w_.Line(indent, "(ссылка по кругу: " + Quoted(entry.target) + " уже встречалась выше)",
                    kYellow);
            break;
        case Follow::TooFar:
            w_.Line(indent,
                    "(цепочка ссылок длиннее " + std::to_string(StrTool::kMaxReferenceSteps) +
                        " шагов: дальше не прослежено)",
                    kYellow);
            break;
        case Follow::Missing:
            w_.Line(indent, "(в словаре нет " + Quoted(entry.target) + ")", kYellow);
            break;
        case Follow::Followed:
        case Follow::None:
            break;
        }
    }

    const Style& style_;
    Out& out_;
    Writer w_;
    const StrTool::AnswerHead* head_ = nullptr;
    bool begun_ = false;
    std::vector<bool> phrases_; // of the lookups under way, the innermost last
};

// One JSON value written piece by piece: every key and every value is dumped by the library
// (through one serializer, which appends to the text), and only the brackets and separators
// between them are written here. The members of an object are written in the order of their
// keys, which is the order in which the library writes a whole object.
class JsonPieces
{
public:
    explicit JsonPieces(std::string& out)
        : out_(out), serializer_(nlohmann::detail::output_adapter<char>(out), ' ',
                                 json::error_handler_t::replace),
          text_(json::value_t::string)
    {
    }

    void OpenObject() { Open('{'); }
    void OpenArray() { Open('['); }
    // Closes the innermost object or array; a key left without its value (an answer cut short)
    // is given null first.
    void Close()
    {
        if (afterKey_) {
            Value(nullptr);
        }
        out_ += closers_.back();
        closers_.pop_back();
        firsts_.pop_back();
    }
    void Key(const char* key)
    {
        if (afterKey_) {
            Value(nullptr);
        }
        Separate();
        Dump(json(key));
        out_ += ':';
        afterKey_ = true;
    }
    void Value(const json& value)
    {
        Separate();
        Dump(value);
    }
    // A string value of dictionary text (Windows-1251) or of UTF-8 text.
    void Text(std::string_view cp1251)
    {
        ConvertInto(cp1251, JsonTable(), text_.get_ref<std::string&>());
        Value(text_);
    }
    void Utf8Text(std::string_view utf8)
    {
        text_.get_ref<std::string&>().assign(utf8);
        Value(text_);
    }
    template <class T> void Member(const char* key, const T& value)
    {
        Key(key);
        Value(value);
    }
    void TextMember(const char* key, std::string_view cp1251)
    {
        Key(key);
        Text(cp1251);
    }
    // A member whose value is an array of dictionary texts.
    void TextsMember(const char* key, const std::vector<std::string>& texts)
    {
        Key(key);
        OpenArray();
        for (const std::string& text : texts) {
            Text(text);
        }
        Close();
    }
    std::size_t Depth() const { return closers_.size(); }

private:
    void Open(char bracket)
    {
        Separate();
        out_ += bracket;
        closers_ += bracket == '{' ? '}' : ']';
        firsts_.push_back(true);
    }
    // The comma before a member or an element other than the first; none after a key.
    void Separate()
    {
        if (afterKey_) {
            afterKey_ = false;
            return;
        }
        if (!firsts_.empty()) {
            if (!firsts_.back()) {
                out_ += ',';
            }
            firsts_.back() = false;
        }
    }
    // The library's text of value, appended: what value.dump() gives.
    void Dump(const json& value) { serializer_.dump(value, false, false, 0); }

    std::string& out_;
    nlohmann::detail::serializer<json> serializer_;
    json text_; // a string value, its memory kept from one to the next
    std::string closers_;
    std::vector<bool> firsts_;
    bool afterKey_ = false;
};

// The label without its leading space.
std::string_view Unspaced(std::string_view label)
{
    return label.substr(std::min(label.find_first_not_of(' '), label.size()));
}

// The answer as one JSON object on one line, written as it is given. Each lookup's link comes
// before its entries ("article" is the first key), so it is given with its head (LinkFirst).
// Every object opened keeps, until it is closed, the members that come after the one written
// piece by piece, so that an answer cut short still closes each of them whole.
class JsonOutput final : public AnswerOutput
{
public:
    JsonOutput(const Style& style, Out& out) : style_(style), out_(out), j_(out.Text()) {}

    bool LinkFirst() const override { return true; }
    void Begin(const StrTool::AnswerHead& head) override
    {
        // What the answer's last members need, kept: a failure ends the answer after its head
        // is gone.
        using Status = StrTool::Answer::Status;
        begun_ = true;
        status_ = head.status == Status::Found      ? "found"
                  : head.status == Status::NotFound ? "not_found"
                                                    : "empty";
        message_ = head.status == Status::Empty ? json("Введите запрос!")
                   : head.status == Status::NotFound ? json("По вашему запросу ничего не найдено")
                                                     : json(nullptr);
        query_ = head.query;
        reorderHint_ = head.reorderHint;
        suggestionsTotal_ = head.suggestions.size();
        const std::size_t shown =
            std::min(head.suggestions.size(), style_.limit.value_or(kJsonSuggestions));
        suggestions_.clear();
        for (std::size_t i = 0; i < shown; ++i) {
            suggestions_.push_back(head.suggestions[i]);
        }
        j_.OpenObject();
        j_.Member("found", FoundByName(head.foundBy));
        j_.Key("matches");
        j_.OpenArray();
    }
    void BeginLookup(const StrTool::LookupHead& lookup, int depth) override
    {
        if (depth > 0) {
            // A followed reference's target: the entry's reference.
            j_.OpenObject();
            j_.Member("article", LinkJson(lookup.link));
            j_.Key("entries");
            j_.OpenArray();
            frames_.push_back([this, phrase = lookup.phrase] {
                j_.Close();
                j_.Member("followed", "entries");
                j_.Member("phrase", phrase);
                j_.TextMember("target", targets_.back());
                j_.Close();
            });
            return;
        }
        j_.OpenObject();
        j_.Member("article", LinkJson(lookup.link));
        j_.Member("distance", lookup.distance);
        j_.Key("entries");
        j_.OpenArray();
        frames_.push_back([this, formOf = lookup.formOf, layout = lookup.layout,
                           phrase = lookup.phrase, text = lookup.text] {
            j_.Close();
            j_.TextsMember("form_of", formOf);
            j_.Member("layout", layout);
            j_.Member("phrase", phrase);
            j_.TextMember("text", text);
            j_.Close();
        });
    }
    void BeginEntry(const StrTool::WordEntry& entry, int number) override
    {
        const StrTool::Grammar& grammar = entry.grammar;
        const bool noun = grammar.partOfSpeech == 1;
        j_.OpenObject();
        j_.Member("animacy",
                  noun ? Name(grammar.animacy, {"animate", "inanimate"}) : json(nullptr));
        j_.Member("gender",
                  noun ? Name(grammar.gender, {"masculine", "feminine", "neuter", "common"})
                       : json(nullptr));
        j_.TextMember("headword", entry.headword);
        j_.TextMember("label", Unspaced(entry.label));
        j_.Member("number", number);
        j_.Member("part_of_speech",
                  Name(grammar.partOfSpeech, {"noun", "adjective", "verb", "adverb", "participle",
                                              "interjection", "pronoun", "numeral", "preposition",
                                              "particle", "conjunction", "proper_name"}));
        j_.Key("reference");
        using Follow = StrTool::WordEntry::Follow;
        if (entry.follow == Follow::Followed) {
            // The target's lookup is the reference; the senses (none) follow it.
            targets_.push_back(entry.target);
            frames_.push_back([this] {
                targets_.pop_back();
                Senses({});
            });
            return;
        }
        if (!entry.reference) {
            j_.Value(nullptr);
        } else {
            j_.OpenObject();
            j_.Member("article", nullptr);
            j_.Key("entries");
            j_.Value(json::array());
            j_.Member("followed", entry.follow == Follow::Loop     ? "loop"
                                  : entry.follow == Follow::TooFar ? "too_far"
                                                                   : "missing");
            j_.Member("phrase", nullptr);
            j_.TextMember("target", entry.target);
            j_.Close();
        }
        Senses(entry.senses);
        out_.Spill();
    }
    void EndEntry(const StrTool::WordEntry& entry) override
    {
        if (entry.follow == StrTool::WordEntry::Follow::Followed) {
            CloseFrame();
        }
    }
    void EndLookup(const StrTool::ArticleLink& /*link*/) override { CloseFrame(); }
    void End() override
    {
        j_.Close();
        Tail(message_, status_);
    }
    void Failed(std::string_view query, const std::string& message) override
    {
        if (!begun_) {
            WriteJsonLine(NoAnswerJson(query, "error", message), out_);
            return;
        }
        // What was written of the answer is closed as it stands, each object with all its
        // members, and the answer says why it ends there.
        while (!frames_.empty()) {
            CloseFrame();
        }
        j_.Close();
        Tail(message, "error");
    }

private:
    void CloseFrame()
    {
        const std::function<void()> close = std::move(frames_.back());
        frames_.pop_back();
        close();
    }

    // An entry's last member, its senses, and its end.
    void Senses(const std::vector<std::string>& senses)
    {
        j_.TextsMember("senses", senses);
        j_.Close();
    }

    // The answer's members after its matches, and its end.
    void Tail(const json& message, const char* status)
    {
        bool cut = false;
        j_.Member("message", message);
        j_.Key("query");
        j_.Utf8Text(Echo(StrTool::ToUtf8(query_), cut));
        j_.Member("query_cut", cut);
        j_.Member("reorder_hint", reorderHint_);
        j_.Member("status", status);
        j_.TextsMember("suggestions", suggestions_);
        j_.Member("suggestions_total", suggestionsTotal_);
        j_.Close();
        out_.Text() += '\n';
    }

    const Style& style_;
    Out& out_;
    JsonPieces j_;
    bool begun_ = false;
    const char* status_ = "";
    json message_;
    std::string query_;
    bool reorderHint_ = false;
    StrTool::Lines suggestions_; // those shown
    std::size_t suggestionsTotal_ = 0;
    // What closes each lookup and each followed entry under way, the innermost last.
    std::vector<std::function<void()>> frames_;
    std::vector<std::string> targets_; // of the followed references under way
};

} // namespace

std::unique_ptr<AnswerOutput> TextAnswer(const Style& style, Out& out)
{
    return std::make_unique<TextOutput>(style, out);
}

std::unique_ptr<AnswerOutput> JsonAnswer(const Style& style, Out& out)
{
    return std::make_unique<JsonOutput>(style, out);
}

// Returns a clause without a final stop, which the callers put after their own introduction. With
// Problem::None it is empty.
std::string ProblemText(const StrTool::TerminalQuery& query)
{
    // Room enough for any value: "U+", at most eight hexadecimal digits and the terminator take 11
    // bytes.
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(query.codePoint));
    const std::string place = " (знак " + std::to_string(query.character) + ")";
    switch (query.problem) {
    case StrTool::TerminalQuery::Problem::Malformed:
        return "в нём байты, которые не составляют текста UTF-8" + place;
    case StrTool::TerminalQuery::Problem::Control:
        return std::string("в нём управляющий знак ") + code + place;
    case StrTool::TerminalQuery::Problem::NoByte: {
        std::string character;
        const char32_t cp = query.codePoint;
        // The character itself, in UTF-8, so that the reader sees which one it is.
        if (cp < 0x800) {
            // Two bytes, right for code points from 0x80 up: U+00E9 gives C3 A9.
            character = {static_cast<char>(0xC0 | (cp >> 6)),
                         static_cast<char>(0x80 | (cp & 0x3F))};
        } else if (cp < 0x10000) {
            // Three bytes of 4, 6 and 6 bits: U+4E2D gives E4 B8 AD.
            character = {static_cast<char>(0xE0 | (cp >> 12)),
                         static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                         static_cast<char>(0x80 | (cp & 0x3F))};
        } else {
            // Four bytes of 3, 6, 6 and 6 bits: U+1F600 gives F0 9F 98 80.
            character = {static_cast<char>(0xF0 | (cp >> 18)),
                         static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                         static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                         static_cast<char>(0x80 | (cp & 0x3F))};
        }
        return "знака «" + character + "» (" + code + ") нет в кодировке словаря" + place;
    }
    case StrTool::TerminalQuery::Problem::None:
        break;
    }
    return {};
}

std::string UnreadableText(std::string_view utf8, const StrTool::TerminalQuery& query,
                           const Style& style)
{
    TextWriter w(style);
    bool cut = false;
    w.Line(0, "Запрос: " + Echo(utf8, cut), kRed);
    w.Line(0, "Этот запрос нельзя найти: " + ProblemText(query), kRed);
    return w.Take();
}

json UnreadableJson(std::string_view utf8, const StrTool::TerminalQuery& query)
{
    return NoAnswerJson(utf8, "cannot_look_up", "Этот запрос нельзя найти: " + ProblemText(query));
}

json NoAnswerJson(std::string_view utf8, const char* status, const std::string& message)
{
    bool cut = false;
    json j;
    j["query"] = Echo(utf8, cut);
    j["query_cut"] = cut;
    j["status"] = status;
    j["found"] = "none";
    j["matches"] = json::array();
    j["suggestions"] = json::array();
    j["suggestions_total"] = 0;
    j["reorder_hint"] = false;
    j["message"] = message;
    return j;
}

void ListText(const StrTool::WordListItems& list, const Style& style, Out& out)
{
    const std::size_t shown = std::min(list.items.size(), style.limit.value_or(list.items.size()));
    for (std::size_t i = 0; i < shown; ++i) {
        out.Text() += Safe(list.items[i]);
        out.Text() += '\n';
        out.Spill();
    }
}

void ListJson(std::string_view utf8, const StrTool::WordListItems& list, const Style& style,
              Out& out)
{
    bool cut = false;
    JsonPieces pieces(out.Text());
    pieces.OpenObject();
    pieces.Member("foreign", list.foreign);
    pieces.Key("items");
    pieces.OpenArray();
    const std::size_t shown = std::min(list.items.size(), style.limit.value_or(list.items.size()));
    for (std::size_t i = 0; i < shown; ++i) {
        pieces.Text(list.items[i]);
        out.Spill();
    }
    pieces.Close();
    pieces.Key("list");
    pieces.Utf8Text(Echo(utf8, cut));
    pieces.Member("total", list.items.size());
    pieces.Close();
    out.Text() += '\n';
}

std::string SearchText(const StrTool::TextSearch& search, const Style& style)
{
    TextWriter w(style);
    if (search.hits.empty()) {
        w.Line(0, "По вашему запросу ничего не найдено", kRed);
        return w.Take();
    }
    for (const StrTool::SenseHit& hit : search.hits) {
        std::string head = Safe(hit.headword);
        const std::string label = Safe(Unspaced(hit.label));
        if (!label.empty()) {
            head += " — ";
            head += label;
        }
        w.Line(0, head, kBlue);
        w.Line(4, std::to_string(hit.sense) + ". " + Safe(hit.text));
    }
    if (search.total > search.hits.size()) {
        w.Line(0, "Показано " + std::to_string(search.hits.size()) + " из " +
                      std::to_string(search.total));
    }
    return w.Take();
}

json SearchJson(std::string_view utf8, const StrTool::TextSearch& search)
{
    bool cut = false;
    json j;
    j["search"] = Echo(utf8, cut);
    json words = json::array();
    for (const std::string& word : search.words) {
        words.push_back(Utf8(word));
    }
    j["words"] = words;
    json hits = json::array();
    for (const StrTool::SenseHit& hit : search.hits) {
        json h;
        h["headword"] = Utf8(hit.headword);
        h["phrase"] = hit.phrase;
        h["label"] = Utf8(Unspaced(hit.label));
        h["sense_number"] = hit.sense;
        h["sense"] = Utf8(hit.text);
        h["in_one_sense"] = hit.inOneSense;
        hits.push_back(h);
    }
    j["hits"] = hits;
    j["total"] = search.total;
    return j;
}

} // namespace Lookup
