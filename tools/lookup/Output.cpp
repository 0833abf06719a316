// SPDX-License-Identifier: GPL-3.0-or-later
#include "Output.h"

#include "StrTool/CodePage.h"
#include "StrTool/Text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Lookup {

namespace {

using nlohmann::json;

// The colours of a terminal: the window's red query and not-found lines, its navy headings.
constexpr const char* kRed = "\x1b[1;31m";
constexpr const char* kBlue = "\x1b[1;34m";
constexpr const char* kYellow = "\x1b[33m";
constexpr const char* kCyan = "\x1b[36m";
constexpr const char* kReset = "\x1b[0m";

// The UTF-8 of each Windows-1251 byte, the code page's own conversion in one table (answers are
// mostly this). For a terminal a control character is shown as U+FFFD, so that no byte of the
// data can move the cursor or change the terminal; JSON escapes them itself.
struct Utf8Table
{
    char bytes[256][4];
    unsigned char size[256];
};

Utf8Table MakeUtf8Table(bool safe)
{
    Utf8Table table{};
    for (int b = 0; b < 256; ++b) {
        const bool control = b < 0x20 || b == 0x7F;
        const std::string utf8 = safe && control ? std::string("\xEF\xBF\xBD")
                                                 : StrTool::ToUtf8(std::string(1, char(b)));
        std::copy(utf8.begin(), utf8.end(), table.bytes[b]);
        table.size[b] = static_cast<unsigned char>(utf8.size());
    }
    return table;
}

std::string Converted(std::string_view cp1251, const Utf8Table& table)
{
    // Three bytes at most for each, and room for copying four bytes whatever the size, so that
    // the copy has no branch.
    std::string out(cp1251.size() * 3 + 4, '\0');
    char* p = out.data();
    for (const char c : cp1251) {
        const auto b = static_cast<unsigned char>(c);
        std::memcpy(p, table.bytes[b], 4);
        p += table.size[b];
    }
    out.resize(static_cast<std::size_t>(p - out.data()));
    return out;
}

// Dictionary text for a terminal.
std::string Safe(std::string_view cp1251)
{
    static const Utf8Table table = MakeUtf8Table(true);
    return Converted(cp1251, table);
}

// Dictionary text for JSON.
std::string Utf8(std::string_view cp1251)
{
    static const Utf8Table table = MakeUtf8Table(false);
    return Converted(cp1251, table);
}

// Lines of text, each indented and, on a terminal, in colour.
class Writer
{
public:
    Writer(const Style& style, std::string& out) : style_(style), out_(out) {}

    void Line(int indent, std::string_view text, const char* color = nullptr)
    {
        out_.append(static_cast<std::size_t>(indent), ' ');
        if (style_.color && color != nullptr && !text.empty()) {
            out_ += color;
            out_ += text;
            out_ += kReset;
        } else {
            out_ += text;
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
    for (std::size_t i = 0; i < senses.size(); ++i) {
        w.Line(indent, std::to_string(i + 1) + ". " + Safe(senses[i]));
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

std::string EchoLine(std::string_view queryCp1251)
{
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
    case StrTool::FoundBy::Near:
        return "near";
    case StrTool::FoundBy::None:
        break;
    }
    return "none";
}

json Name(std::int32_t code, std::initializer_list<const char*> names)
{
    if (code < 1 || static_cast<std::size_t>(code) > names.size()) {
        return nullptr;
    }
    return *(names.begin() + (code - 1));
}

json LinkJson(const StrTool::ArticleLink& link)
{
    return link.found ? json(Utf8(link.url)) : json(nullptr);
}

// An entry as JSON; a followed reference's target is not in it ("entries" is null there).
json EntryJson(const StrTool::WordEntry& entry, int number)
{
    json j;
    j["number"] = number;
    j["headword"] = Utf8(entry.headword);
    std::string label = Utf8(entry.label);
    label.erase(0, label.find_first_not_of(' ') == std::string::npos
                       ? label.size()
                       : label.find_first_not_of(' '));
    j["label"] = label;
    j["part_of_speech"] =
        Name(entry.grammar.partOfSpeech,
             {"noun", "adjective", "verb", "adverb", "participle", "interjection", "pronoun",
              "numeral", "preposition", "particle", "conjunction", "proper_name"});
    const bool noun = entry.grammar.partOfSpeech == 1;
    j["gender"] = noun ? Name(entry.grammar.gender, {"masculine", "feminine", "neuter", "common"})
                       : json(nullptr);
    j["animacy"] = noun ? Name(entry.grammar.animacy, {"animate", "inanimate"}) : json(nullptr);
    json senses = json::array();
    for (const std::string& sense : entry.senses) {
        senses.push_back(Utf8(sense));
    }
    j["senses"] = senses;
    if (!entry.reference) {
        j["reference"] = nullptr;
        return j;
    }
    json reference;
    reference["target"] = Utf8(entry.target);
    using Follow = StrTool::WordEntry::Follow;
    const char* followed = entry.follow == Follow::Followed ? "entries"
                           : entry.follow == Follow::Loop   ? "loop"
                           : entry.follow == Follow::TooFar ? "too_far"
                                                            : "missing";
    reference["followed"] = followed;
    reference["phrase"] = nullptr;
    reference["entries"] = entry.follow == Follow::Followed ? json(nullptr) : json::array();
    reference["article"] = nullptr;
    j["reference"] = reference;
    return j;
}

json Base(std::string_view utf8)
{
    bool cut = false;
    json j;
    j["query"] = Echo(utf8, cut);
    j["query_cut"] = cut;
    return j;
}

} // namespace

std::string Echo(std::string_view utf8, bool& cut)
{
    std::string out;
    std::size_t characters = 0;
    cut = false;
    for (std::size_t i = 0; i < utf8.size();) {
        if (characters == kEchoCharacters) {
            cut = true;
            out += "…";
            break;
        }
        char32_t cp = 0;
        const std::size_t length = StrTool::DecodeUtf8(utf8, i, cp);
        if (length == 0 || cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
            out += "\xEF\xBF\xBD";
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
                w_.Line(0, "Попробуйте изменить порядок слов, например «Электрический автомат» "
                           "поменять на «Автомат электрический», или выбрать строку из списка.");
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
        switch (head_->foundBy) {
        case StrTool::FoundBy::Yo:
            w_.Line(0, "Найдено с заменой е и ё: " + Quoted(lookup.text), kYellow);
            break;
        case StrTool::FoundBy::Form:
            w_.Line(0, "Найдено по начальной форме: " + Quoted(lookup.text), kYellow);
            break;
        case StrTool::FoundBy::Near:
            w_.Line(0,
                    "Найдено похожее слово: " + Quoted(lookup.text) +
                        (lookup.layout ? " (в русской раскладке)" : "") +
                        (lookup.distance > 0 ? ", исправлений: " + std::to_string(lookup.distance)
                                             : std::string()),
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
            w_.Line(indent, "Значение " + std::to_string(number) + ":  " + Safe(entry.label),
                    kBlue);
            if (!entry.reference) {
                Senses(w_, indent, entry.senses);
            } else {
                w_.Line(indent, "По значению: " + Safe(entry.target));
                Unfollowed(entry, indent + 4);
            }
        }
        out_.Spill();
    }
    void EndEntry(const StrTool::WordEntry& /*entry*/) override {}
    void EndLookup(const StrTool::ArticleLink& link) override
    {
        if (link.found) {
            w_.Line(Indent(), "Статья: " + Safe(link.url), kCyan);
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

// One JSON value written piece by piece: every key and every value is dumped by the library,
// and only the brackets and separators between them are written here. An object whose member
// key is written piece by piece is opened around it (OpenAround): its other members, in the
// library's order of keys, are written before and after it, so that the line is the one the
// library would write for the whole object.
class JsonPieces
{
public:
    explicit JsonPieces(std::string& out) : out_(out) {}

    // Opens object around its member key: the members before it are written, then the key; the
    // value follows from the caller, then CloseAround writes the members after it.
    void OpenAround(const json& object, const char* key)
    {
        Open('{');
        auto member = object.begin();
        for (; member != object.end() && member.key() != key; ++member) {
            Key(member.key());
            Value(member.value());
        }
        Key(key);
        json after = json::object();
        if (member != object.end()) {
            for (++member; member != object.end(); ++member) {
                after[member.key()] = member.value();
            }
        }
        rests_.push_back(std::move(after));
    }
    // The members after the one opened around, changed by change first. A key left without its
    // value (an answer cut short) is given null.
    void CloseAround(const std::function<void(json&)>& change = {})
    {
        if (afterKey_) {
            Value(nullptr);
        }
        json after = std::move(rests_.back());
        rests_.pop_back();
        if (change) {
            change(after);
        }
        for (auto member = after.begin(); member != after.end(); ++member) {
            Key(member.key());
            Value(member.value());
        }
        Close();
    }
    void OpenArray() { Open('['); }
    void Value(const json& value)
    {
        Separate();
        out_ += value.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    void Close()
    {
        out_ += closers_.back();
        closers_.pop_back();
        firsts_.pop_back();
        afterKey_ = false;
    }
    // The brackets open, the innermost last: '}' for an object, ']' for an array.
    const std::string& Closers() const { return closers_; }
    std::size_t Rests() const { return rests_.size(); }

private:
    void Open(char bracket)
    {
        Separate();
        out_ += bracket;
        closers_ += bracket == '{' ? '}' : ']';
        firsts_.push_back(true);
    }
    void Key(const std::string& key)
    {
        Separate();
        out_ += json(key).dump();
        out_ += ':';
        afterKey_ = true;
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

    std::string& out_;
    std::string closers_;
    std::vector<bool> firsts_;
    std::vector<json> rests_;
    bool afterKey_ = false;
};

// The answer as one JSON object on one line, written as it is given: the library's order of
// keys puts every member but the entries before or after them, and each lookup's link, which
// comes before its entries, is given with its head (LinkFirst).
class JsonOutput final : public AnswerOutput
{
public:
    JsonOutput(const Style& style, Out& out) : style_(style), out_(out), j_(out.Text()) {}

    bool LinkFirst() const override { return true; }
    void Begin(const StrTool::AnswerHead& head) override
    {
        using Status = StrTool::Answer::Status;
        json j = Base(StrTool::ToUtf8(head.query));
        j["status"] = head.status == Status::Found      ? "found"
                      : head.status == Status::NotFound ? "not_found"
                                                        : "empty";
        j["found"] = FoundByName(head.foundBy);
        j["matches"] = nullptr;
        json suggestions = json::array();
        const std::size_t shown =
            std::min(head.suggestions.size(), style_.limit.value_or(kJsonSuggestions));
        for (std::size_t i = 0; i < shown; ++i) {
            suggestions.push_back(Utf8(head.suggestions[i]));
        }
        j["suggestions"] = suggestions;
        j["suggestions_total"] = head.suggestions.size();
        j["reorder_hint"] = head.reorderHint;
        j["message"] = head.status == Status::Empty ? json("Введите запрос!")
                       : head.status == Status::NotFound
                           ? json("По вашему запросу ничего не найдено")
                           : json(nullptr);
        j_.OpenAround(j, "matches");
        j_.OpenArray();
    }
    void BeginLookup(const StrTool::LookupHead& lookup, int depth) override
    {
        json j;
        if (depth == 0) {
            j["text"] = Utf8(lookup.text);
            j["distance"] = lookup.distance;
            j["layout"] = lookup.layout;
        } else {
            // A followed reference's target: the entry's reference.
            j["target"] = Utf8(targets_.back());
            j["followed"] = "entries";
        }
        j["phrase"] = lookup.phrase;
        j["article"] = LinkJson(lookup.link);
        j["entries"] = nullptr;
        j_.OpenAround(j, "entries");
        j_.OpenArray();
    }
    void BeginEntry(const StrTool::WordEntry& entry, int number) override
    {
        const json j = EntryJson(entry, number);
        if (entry.follow == StrTool::WordEntry::Follow::Followed) {
            targets_.push_back(entry.target);
            j_.OpenAround(j, "reference");
        } else {
            j_.Value(j);
        }
        out_.Spill();
    }
    void EndEntry(const StrTool::WordEntry& entry) override
    {
        if (entry.follow == StrTool::WordEntry::Follow::Followed) {
            targets_.pop_back();
            j_.CloseAround();
        }
    }
    void EndLookup(const StrTool::ArticleLink& /*link*/) override
    {
        j_.Close();
        j_.CloseAround();
    }
    void End() override
    {
        j_.Close();
        j_.CloseAround();
        out_.Text() += '\n';
    }
    void Failed(std::string_view query, const std::string& message) override
    {
        if (j_.Rests() == 0) {
            out_.Text() +=
                FailedJson(query, message).dump(-1, ' ', false, json::error_handler_t::replace) +
                "\n";
            return;
        }
        // What was written of the answer is closed as it stands, and the answer says why it
        // ends there.
        while (j_.Rests() > 1 || j_.Closers().back() == ']') {
            if (j_.Closers().back() == ']') {
                j_.Close();
            } else {
                j_.CloseAround();
            }
        }
        j_.CloseAround([&](json& rest) {
            rest["status"] = "error";
            rest["message"] = message;
        });
        out_.Text() += '\n';
    }

private:
    const Style& style_;
    Out& out_;
    JsonPieces j_;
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

std::string ProblemText(const StrTool::TerminalQuery& query)
{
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
            character = {static_cast<char>(0xC0 | (cp >> 6)),
                         static_cast<char>(0x80 | (cp & 0x3F))};
        } else if (cp < 0x10000) {
            character = {static_cast<char>(0xE0 | (cp >> 12)),
                         static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                         static_cast<char>(0x80 | (cp & 0x3F))};
        } else {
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
    json j = Base(utf8);
    j["status"] = "cannot_look_up";
    j["found"] = "none";
    j["matches"] = json::array();
    j["suggestions"] = json::array();
    j["suggestions_total"] = 0;
    j["reorder_hint"] = false;
    j["message"] = "Этот запрос нельзя найти: " + ProblemText(query);
    return j;
}

json FailedJson(std::string_view utf8, const std::string& message)
{
    json j = Base(utf8);
    j["status"] = "error";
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
    json j;
    j["list"] = Echo(utf8, cut);
    j["items"] = nullptr;
    j["total"] = list.items.size();
    j["foreign"] = list.foreign;
    JsonPieces pieces(out.Text());
    pieces.OpenAround(j, "items");
    pieces.OpenArray();
    const std::size_t shown = std::min(list.items.size(), style.limit.value_or(list.items.size()));
    for (std::size_t i = 0; i < shown; ++i) {
        pieces.Value(Utf8(list.items[i]));
        out.Spill();
    }
    pieces.Close();
    pieces.CloseAround();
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
        std::string label = Safe(hit.label);
        label.erase(0, std::min(label.find_first_not_of(' '), label.size()));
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
        std::string label = Utf8(hit.label);
        label.erase(0, std::min(label.find_first_not_of(' '), label.size()));
        h["label"] = label;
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
