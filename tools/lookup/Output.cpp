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

class Writer
{
public:
    explicit Writer(const Style& style) : style_(style) {}

    // One line, indented, in colour on a terminal.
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
    std::string Take()
    {
        out_ += '\n'; // an empty line ends each answer
        return std::move(out_);
    }

private:
    const Style& style_;
    std::string out_;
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

void Entries(Writer& w, int indent, const StrTool::Lookup& lookup)
{
    int number = 0;
    for (const StrTool::WordEntry& entry : lookup.entries) {
        ++number;
        if (lookup.phrase) {
            w.Line(indent, "Значение:", kBlue);
            Senses(w, indent, entry.senses);
            continue;
        }
        // The label brings its own leading space: three spaces after the colon, as the pane.
        w.Line(indent, "Значение " + std::to_string(number) + ":  " + Safe(entry.label), kBlue);
        if (!entry.reference) {
            Senses(w, indent, entry.senses);
            continue;
        }
        w.Line(indent, "По значению: " + Safe(entry.target));
        using Follow = StrTool::WordEntry::Follow;
        switch (entry.follow) {
        case Follow::Followed:
            Entries(w, indent + 4, entry.followed.front());
            break;
        case Follow::Loop:
            w.Line(indent + 4,
                   "(ссылка по кругу: " + Quoted(entry.target) + " уже встречалась выше)", kYellow);
            break;
        case Follow::TooFar:
            w.Line(indent + 4,
                   "(цепочка ссылок длиннее " + std::to_string(StrTool::kMaxReferenceSteps) +
                       " шагов: дальше не прослежено)",
                   kYellow);
            break;
        case Follow::Missing:
            w.Line(indent + 4, "(в словаре нет " + Quoted(entry.target) + ")", kYellow);
            break;
        case Follow::None:
            break;
        }
    }
    if (lookup.link.found) {
        w.Line(indent, "Статья: " + Safe(lookup.link.url), kCyan);
    }
}

std::string Joined(const StrTool::Lines& items, std::size_t shown)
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

json EntriesJson(const StrTool::Lookup& lookup);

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
    if (entry.follow == Follow::Followed) {
        const StrTool::Lookup& target = entry.followed.front();
        reference["phrase"] = target.phrase;
        reference["entries"] = EntriesJson(target);
        reference["article"] = LinkJson(target.link);
    } else {
        reference["phrase"] = nullptr;
        reference["entries"] = json::array();
        reference["article"] = nullptr;
    }
    j["reference"] = reference;
    return j;
}

json EntriesJson(const StrTool::Lookup& lookup)
{
    json entries = json::array();
    int number = 0;
    for (const StrTool::WordEntry& entry : lookup.entries) {
        entries.push_back(EntryJson(entry, ++number));
    }
    return entries;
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

std::string AnswerText(const StrTool::Answer& answer, const Style& style)
{
    Writer w(style);
    using Status = StrTool::Answer::Status;
    if (answer.status == Status::Empty) {
        w.Line(0, "Введите запрос!", kRed);
        return w.Take();
    }
    w.Line(0, EchoLine(answer.query), kRed);
    if (answer.status == Status::NotFound) {
        w.Line(0, "По вашему запросу ничего не найдено", kRed);
        if (answer.reorderHint) {
            w.Line(0, "Попробуйте изменить порядок слов, например «Электрический автомат» "
                      "поменять на «Автомат электрический», или выбрать строку из списка.");
        }
        if (!answer.suggestions.empty()) {
            w.Line(0, "Возможно, вы искали: " +
                          Joined(answer.suggestions, style.limit.value_or(kTextSuggestions)));
        }
        return w.Take();
    }
    for (const StrTool::Match& match : answer.matches) {
        switch (answer.foundBy) {
        case StrTool::FoundBy::Yo:
            w.Line(0, "Найдено с заменой е и ё: " + Quoted(match.text), kYellow);
            break;
        case StrTool::FoundBy::Form:
            w.Line(0, "Найдено по начальной форме: " + Quoted(match.text), kYellow);
            break;
        case StrTool::FoundBy::Near:
            w.Line(0,
                   "Найдено похожее слово: " + Quoted(match.text) +
                       (match.layout ? " (в русской раскладке)" : "") +
                       (match.distance > 0 ? ", исправлений: " + std::to_string(match.distance)
                                           : std::string()),
                   kYellow);
            break;
        case StrTool::FoundBy::Exact:
        case StrTool::FoundBy::None:
            break;
        }
        Entries(w, 0, match.lookup);
    }
    if (answer.foundBy == StrTool::FoundBy::Near && !answer.suggestions.empty()) {
        w.Line(0, "Ещё похожие слова: " +
                      Joined(answer.suggestions, style.limit.value_or(kTextSuggestions)));
    }
    return w.Take();
}

json AnswerJson(const StrTool::Answer& answer, const Style& style)
{
    using Status = StrTool::Answer::Status;
    json j = Base(StrTool::ToUtf8(answer.query));
    j["status"] = answer.status == Status::Found      ? "found"
                  : answer.status == Status::NotFound ? "not_found"
                                                      : "empty";
    j["found"] = FoundByName(answer.foundBy);
    json matches = json::array();
    for (const StrTool::Match& match : answer.matches) {
        json m;
        m["text"] = Utf8(match.text);
        m["phrase"] = match.lookup.phrase;
        m["distance"] = match.distance;
        m["layout"] = match.layout;
        m["entries"] = EntriesJson(match.lookup);
        m["article"] = LinkJson(match.lookup.link);
        matches.push_back(m);
    }
    j["matches"] = matches;
    json suggestions = json::array();
    const std::size_t shown =
        std::min(answer.suggestions.size(), style.limit.value_or(kJsonSuggestions));
    for (std::size_t i = 0; i < shown; ++i) {
        suggestions.push_back(Utf8(answer.suggestions[i]));
    }
    j["suggestions"] = suggestions;
    j["suggestions_total"] = answer.suggestions.size();
    j["reorder_hint"] = answer.reorderHint;
    j["message"] = answer.status == Status::Empty ? json("Введите запрос!")
                   : answer.status == Status::NotFound ? json("По вашему запросу ничего не найдено")
                                                       : json(nullptr);
    return j;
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
    Writer w(style);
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

std::string ListText(const StrTool::WordList& list, const Style& style)
{
    std::string out;
    const std::size_t shown = std::min(list.items.size(), style.limit.value_or(list.items.size()));
    for (std::size_t i = 0; i < shown; ++i) {
        out += Safe(list.items[i]);
        out += '\n';
    }
    return out;
}

json ListJson(std::string_view utf8, const StrTool::WordList& list, const Style& style)
{
    bool cut = false;
    json j;
    j["list"] = Echo(utf8, cut);
    json items = json::array();
    const std::size_t shown = std::min(list.items.size(), style.limit.value_or(list.items.size()));
    for (std::size_t i = 0; i < shown; ++i) {
        items.push_back(Utf8(list.items[i]));
    }
    j["items"] = items;
    j["total"] = list.items.size();
    j["foreign"] = list.foreign;
    return j;
}

std::string SearchText(const StrTool::TextSearch& search, const Style& style)
{
    Writer w(style);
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
