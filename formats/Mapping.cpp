// SPDX-License-Identifier: GPL-3.0-or-later
// The mapping of neutral articles onto Taliver's entries: headwords to files, grammar to codes,
// lines to senses, and UTF-8 to the Windows-1251 of the data files.
#include "Mapping.h"

#include "StrTool/Catalogue.h"
#include "StrTool/CodePage.h"
#include "StrTool/Entry.h"
#include "StrTool/Literal.h"
#include "StrTool/TaliverConfig.h"
#include "StrTool/Text.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace Formats {

namespace {

using StrTool::Cp1251;

// --- Characters ---------------------------------------------------------------------------

// The characters that a data line reserves, and the plain form each is written in.
struct Reserved
{
    char byte;
    std::string_view written; // Windows-1251
    std::string_view kind;
};
constexpr auto kBrokenBar = Cp1251(u8"¦");
constexpr auto kNumero = Cp1251(u8"№");
const std::array<Reserved, 4> kReserved = {{
    {'|', kBrokenBar.view(), "\"|\" written as \"¦\""},
    {'&', "+", "\"&\" written as \"+\""},
    {'@', "(at)", "\"@\" written as \"(at)\""},
    {'#', kNumero.view(), "\"#\" written as \"№\""},
}};

constexpr std::string_view kPlainForm = "character written in its plain form";

bool IsStressMark(char32_t cp)
{
    return cp == 0x0301 || cp == 0x0300 || cp == 0x00B4;
}

bool IsInvisible(char32_t cp)
{
    return (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) || cp == 0x2060 ||
           (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

// The plain form of a few characters that a decomposition leaves as they are: spaces of other
// widths, dashes and minus signs, primes, and signs of comparison.
std::optional<std::string_view> PlainSign(char32_t cp)
{
    if ((cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F || cp == 0x3000 ||
        cp == 0x1680) {
        return " ";
    }
    switch (cp) {
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2043:
    case 0x2212:
        return "-";
    case 0x2015:
        return "\x97"; // the em dash of the code page
    case 0x2032:
    case 0x2035:
    case 0x201B:
        return "'";
    case 0x2033:
    case 0x201F:
        return "\"";
    case 0x2044:
        return "/";
    case 0x00D7:
        return "x";
    case 0x2264:
        return "<=";
    case 0x2265:
        return ">=";
    default:
        return std::nullopt;
    }
}

// The byte of a code point that the code page holds, or -1.
int ByteOf(char32_t cp)
{
    if (cp >= 0x0410 && cp <= 0x044F) {
        return static_cast<int>(cp - 0x0410 + 0xC0);
    }
    return StrTool::CodePointToCp1251(cp);
}

// The compatibility decomposition of cp in the code page, its marks dropped ("é" as "e",
// "ﬁ" as "fi", "½" as "1/2"), or nothing when some part of it has no byte.
std::optional<std::string> Decomposed(char32_t cp)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    icu::UnicodeString parts;
    if (U_FAILURE(status) || nfkd == nullptr ||
        !nfkd->getDecomposition(static_cast<UChar32>(cp), parts)) {
        return std::nullopt;
    }
    std::string out;
    for (int32_t i = 0; i < parts.length(); i = parts.moveIndex32(i, 1)) {
        const auto part = static_cast<char32_t>(parts.char32At(i));
        if (part >= 0x0300 && part <= 0x036F) {
            continue;
        }
        const int byte = ByteOf(part);
        if (byte >= 0 && byte >= 0x20 &&
            std::none_of(kReserved.begin(), kReserved.end(),
                         [&](const Reserved& r) { return r.byte == static_cast<char>(byte); })) {
            out.push_back(static_cast<char>(byte));
        } else if (const auto sign = PlainSign(part)) {
            out += *sign;
        } else {
            return std::nullopt;
        }
    }
    if (out.empty()) {
        return std::nullopt;
    }
    return out;
}

// DictionaryText, and whether anything was changed.
std::string ConvertText(std::string_view utf8, Tally& changes, bool headword, bool& changed)
{
    std::string out;
    out.reserve(utf8.size());
    const auto note = [&](std::string_view kind) {
        changes.Add(kind);
        changed = true;
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // The characters of most texts first: printable ASCII but the four reserved, and the
        // Cyrillic letters А-я.
        if (c >= 0x20 && c < 0x7F && c != '|' && c != '&' && c != '@' && c != '#') {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        if ((c == 0xD0 || c == 0xD1) && i + 1 < utf8.size()) {
            const auto next = static_cast<unsigned char>(utf8[i + 1]);
            if (c == 0xD0 && next >= 0x90 && next <= 0xBF) {
                out.push_back(static_cast<char>(next + 0x30));
                i += 2;
                continue;
            }
            if (c == 0xD1 && next >= 0x80 && next <= 0x8F) {
                out.push_back(static_cast<char>(next + 0x70));
                i += 2;
                continue;
            }
        }
        if (c < 0x80) {
            ++i;
            const auto reserved =
                std::find_if(kReserved.begin(), kReserved.end(), [&](const Reserved& r) {
                    return static_cast<unsigned char>(r.byte) == c;
                });
            if (reserved != kReserved.end()) {
                out += reserved->written;
                note(reserved->kind);
            } else if (c == '\t') {
                out.push_back(' ');
                note("tab written as a space");
            } else if (c < 0x20 || c == 0x7F) {
                note("control character dropped");
            } else {
                out.push_back(static_cast<char>(c));
            }
            continue;
        }
        char32_t cp = 0;
        const std::size_t length = StrTool::DecodeUtf8(utf8, i, cp);
        if (length == 0) {
            out.push_back('?');
            note("malformed UTF-8 written as \"?\"");
            ++i;
            continue;
        }
        i += length;
        const int byte = ByteOf(cp);
        if (byte >= 0) {
            out.push_back(static_cast<char>(byte));
            continue;
        }
        const auto last = out.empty() ? 0 : static_cast<unsigned char>(out.back());
        if (IsStressMark(cp)) {
            note(headword ? "stress mark dropped from a headword" : "stress mark dropped");
        } else if (cp == 0x0308 && (last == 0xE5 || last == 0xC5)) {
            out.back() = static_cast<char>(last == 0xE5 ? 0xB8 : 0xA8);
            note("letter and its combining mark joined");
        } else if (cp == 0x0306 && (last == 0xE8 || last == 0xC8)) {
            out.back() = static_cast<char>(last + 1);
            note("letter and its combining mark joined");
        } else if (IsInvisible(cp)) {
            note("invisible character dropped");
        } else if (cp >= 0x0300 && cp <= 0x036F) {
            note("combining mark dropped");
        } else if (cp == 0xFFFD) {
            out.push_back('?');
            note("replacement character written as \"?\"");
        } else if (const auto sign = PlainSign(cp)) {
            out += *sign;
            note(kPlainForm);
        } else if (const auto plain = Decomposed(cp)) {
            out += *plain;
            note(kPlainForm);
        } else {
            char code[16];
            std::snprintf(code, sizeof code, "[U+%04X]", static_cast<unsigned>(cp));
            out += code;
            note("character written as [U+XXXX]");
        }
    }
    return out;
}

// --- Text of the articles ------------------------------------------------------------------

// The lowercase of the Cyrillic and ASCII capitals of UTF-8 text, each letter as long as it
// was, so that a place in the one is the same place in the other.
std::string LowerUtf8(std::string_view text)
{
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto& c = reinterpret_cast<unsigned char&>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            c += 32;
        } else if (i + 1 < out.size()) {
            auto& next = reinterpret_cast<unsigned char&>(out[i + 1]);
            if (c == 0xD0 && next >= 0x90 && next <= 0x9F) { // А-П
                next += 0x20;
                ++i;
            } else if (c == 0xD0 && next >= 0xA0 && next <= 0xAF) { // Р-Я
                c = 0xD1;
                next -= 0x20;
                ++i;
            } else if (c == 0xD0 && next == 0x81) { // Ё
                c = 0xD1;
                next = 0x91;
                ++i;
            }
        }
    }
    return out;
}

// The head of a text that a run of abbreviations could fill: the run is read no further.
constexpr std::size_t kRunBytes = 256;

bool IsBlank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsNoBreakSpace(std::string_view text, std::size_t i)
{
    return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
           static_cast<unsigned char>(text[i + 1]) == 0xA0;
}

// text with its runs of blanks (and no-break spaces) made one space, trimmed.
std::string Squeezed(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t word = i;
        while (word < text.size() &&
               (IsBlank(static_cast<unsigned char>(text[word])) || IsNoBreakSpace(text, word))) {
            word += IsNoBreakSpace(text, word) ? 2 : 1;
        }
        if (word == text.size()) {
            break;
        }
        std::size_t end = word;
        while (end < text.size() && !IsBlank(static_cast<unsigned char>(text[end])) &&
               !IsNoBreakSpace(text, end)) {
            ++end;
        }
        if (!out.empty()) {
            out.push_back(' ');
        }
        out.append(text, word, end - word);
        i = end;
    }
    return out;
}

bool IsAllBlank(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return IsBlank(static_cast<unsigned char>(c)); });
}

bool StartsWith(std::string_view text, std::string_view start)
{
    return text.substr(0, start.size()) == start;
}

// The text of spans as a sense shows it: an example in «», every other kind as written.
std::string SpansText(const std::vector<Span>& spans)
{
    std::string text;
    for (const Span& span : spans) {
        if (span.kind == SpanKind::Example) {
            const std::string inner = Squeezed(span.text);
            if (inner.empty()) {
                continue;
            }
            const bool quoted = StartsWith(inner, "«") || StartsWith(inner, "\"");
            text += quoted ? inner : "«" + inner + "»";
        } else {
            text += span.text;
        }
    }
    return Squeezed(text);
}

// --- Grammar -------------------------------------------------------------------------------

enum class Mark { PartOfSpeech, Gender, Animacy, Aspect, Other };

struct Abbreviation
{
    std::string_view text; // lowercase UTF-8
    Mark mark;
    int code;
    bool inText; // read from plain text too, not only from a span marked as grammar
};

// The abbreviations of Russian dictionaries and the full words of their expansions, the longer
// before the shorter they begin with. «союз» and the full words are read only from a span the
// source marks as grammar: in plain text they are as likely the first word of a sense.
const std::vector<Abbreviation>& Abbreviations()
{
    static const std::vector<Abbreviation> list = {
        {"м. и ж.", Mark::Gender, 4, true},
        {"сущ.", Mark::PartOfSpeech, 1, true},
        {"прил.", Mark::PartOfSpeech, 2, true},
        {"гл.", Mark::PartOfSpeech, 3, true},
        {"нареч.", Mark::PartOfSpeech, 4, true},
        {"прич.", Mark::PartOfSpeech, 5, true},
        {"деепр.", Mark::PartOfSpeech, 5, true},
        {"межд.", Mark::PartOfSpeech, 6, true},
        {"мест.", Mark::PartOfSpeech, 7, true},
        {"числ.", Mark::PartOfSpeech, 8, true},
        {"предл.", Mark::PartOfSpeech, 9, true},
        {"част.", Mark::PartOfSpeech, 10, true},
        {"союз", Mark::PartOfSpeech, 11, false},
        {"собств.", Mark::PartOfSpeech, 12, true},
        {"м.", Mark::Gender, 1, true},
        {"ж.", Mark::Gender, 2, true},
        {"ср.", Mark::Gender, 3, true},
        {"с.", Mark::Gender, 3, true},
        {"одуш.", Mark::Animacy, 1, true},
        {"неодуш.", Mark::Animacy, 2, true},
        {"сов.", Mark::Aspect, 0, true},
        {"несов.", Mark::Aspect, 0, true},
        {"имя существительное", Mark::PartOfSpeech, 1, false},
        {"существительное", Mark::PartOfSpeech, 1, false},
        {"имя прилагательное", Mark::PartOfSpeech, 2, false},
        {"прилагательное", Mark::PartOfSpeech, 2, false},
        {"глагол", Mark::PartOfSpeech, 3, false},
        {"наречие", Mark::PartOfSpeech, 4, false},
        {"причастие", Mark::PartOfSpeech, 5, false},
        {"деепричастие", Mark::PartOfSpeech, 5, false},
        {"междометие", Mark::PartOfSpeech, 6, false},
        {"местоимение", Mark::PartOfSpeech, 7, false},
        {"имя числительное", Mark::PartOfSpeech, 8, false},
        {"числительное", Mark::PartOfSpeech, 8, false},
        {"предлог", Mark::PartOfSpeech, 9, false},
        {"частица", Mark::PartOfSpeech, 10, false},
        {"имя собственное", Mark::PartOfSpeech, 12, false},
        {"мужской и женский род", Mark::Gender, 4, false},
        {"общий род", Mark::Gender, 4, false},
        {"мужской род", Mark::Gender, 1, false},
        {"женский род", Mark::Gender, 2, false},
        {"средний род", Mark::Gender, 3, false},
        {"одушевлённое", Mark::Animacy, 1, false},
        {"одушевленное", Mark::Animacy, 1, false},
        {"неодушевлённое", Mark::Animacy, 2, false},
        {"неодушевленное", Mark::Animacy, 2, false},
        {"совершенный вид", Mark::Aspect, 0, false},
        {"несовершенный вид", Mark::Aspect, 0, false},
    };
    return list;
}

bool IsSeparator(char c)
{
    return IsBlank(static_cast<unsigned char>(c)) || c == ',' || c == ';';
}

// The abbreviation that lower (lowercase) begins with at position, ending where a word ends.
const Abbreviation* AbbreviationAt(std::string_view lower, std::size_t position, bool grammar)
{
    const std::string_view rest = lower.substr(position);
    for (const Abbreviation& a : Abbreviations()) {
        if ((a.inText || grammar) && StartsWith(rest, a.text)) {
            const std::size_t end = a.text.size();
            if (end == rest.size() || IsSeparator(rest[end]) || rest[end] == '(' ||
                rest[end] == ')') {
                return &a;
            }
        }
    }
    return nullptr;
}

struct Token
{
    std::string text; // as written
    Mark mark = Mark::Other;
    int code = 0;
    bool held = false;
};

// The grammar at the head of a sense: the spans the source marks as grammar and the
// abbreviations that plain text begins with, up to the first word that is neither.
struct Run
{
    Codes codes;
    std::string kept;       // the grammar text no code holds, UTF-8
    std::vector<Span> rest; // what follows the grammar
    bool consumedAll = false;
};

// The tokens of text in a span the source marks as grammar, and whether one of them is known.
bool GrammarTokens(std::string_view text, std::vector<Token>& out)
{
    const std::string lower = LowerUtf8(text);
    bool known = false;
    std::size_t p = 0;
    while (p < lower.size()) {
        if (IsSeparator(lower[p]) || lower[p] == '(' || lower[p] == ')') {
            ++p;
            continue;
        }
        if (const Abbreviation* a = AbbreviationAt(lower, p, true)) {
            out.push_back({std::string(text.substr(p, a->text.size())), a->mark, a->code});
            p += a->text.size();
            known = true;
            continue;
        }
        std::size_t end = p;
        while (end < lower.size() && !IsSeparator(lower[end]) && lower[end] != ')') {
            ++end;
        }
        out.push_back({std::string(text.substr(p, end - p))});
        p = end;
    }
    return known;
}

// The tokens of one span the source marks as grammar. A span that holds none of the
// abbreviations is one token as written, read from its expansion where the source gives one.
void GrammarSpanTokens(const Span& span, std::vector<Token>& tokens)
{
    std::vector<Token> own;
    if (GrammarTokens(span.text, own)) {
        tokens.insert(tokens.end(), own.begin(), own.end());
        return;
    }
    const std::string whole = Squeezed(span.text);
    std::vector<Token> expanded;
    if (!span.expanded.empty() && GrammarTokens(span.expanded, expanded) &&
        std::all_of(expanded.begin(), expanded.end(),
                    [](const Token& t) { return t.mark != Mark::Other; })) {
        // The span's own text stands for all of them: it stays unless the first is held.
        for (std::size_t i = 0; i < expanded.size(); ++i) {
            expanded[i].text = i == 0 ? whole : std::string();
        }
        tokens.insert(tokens.end(), expanded.begin(), expanded.end());
        return;
    }
    if (!whole.empty()) {
        tokens.push_back({whole});
    }
}

// Which tokens the codes hold, and the codes: the first part of speech named (a proper name
// over a noun), else a noun where a gender or animacy is named, else a verb where an aspect
// is; a noun's first gender, and its animacy. A noun is named only with a gender.
Codes Resolve(std::vector<Token>& tokens)
{
    Codes codes;
    bool noun = false;
    bool verb = false;
    for (const Token& t : tokens) {
        if (t.mark == Mark::PartOfSpeech) {
            if (codes.partOfSpeech == 0) {
                codes.partOfSpeech = t.code;
            } else if ((codes.partOfSpeech == 1 && t.code == 12)) {
                codes.partOfSpeech = 12;
            }
        }
        noun = noun || t.mark == Mark::Gender || t.mark == Mark::Animacy;
        verb = verb || t.mark == Mark::Aspect;
    }
    if (codes.partOfSpeech == 0) {
        codes.partOfSpeech = noun ? 1 : verb ? 3 : 0;
    }
    // A noun's code is written with its gender: without one, what was named stays text.
    const bool gender = std::any_of(tokens.begin(), tokens.end(),
                                    [](const Token& t) { return t.mark == Mark::Gender; });
    if (codes.partOfSpeech == 1 && !gender) {
        codes.partOfSpeech = 0;
    }
    for (Token& t : tokens) {
        switch (t.mark) {
        case Mark::PartOfSpeech:
            t.held = t.code == codes.partOfSpeech || (codes.partOfSpeech == 12 && t.code == 1);
            break;
        case Mark::Gender:
            if (codes.partOfSpeech == 1 && codes.gender == 0) {
                codes.gender = t.code;
                t.held = true;
            }
            break;
        default:
            break;
        }
    }
    for (Token& t : tokens) {
        if (t.mark == Mark::Animacy && codes.partOfSpeech == 1 && codes.gender != 0 &&
            codes.animacy == 0) {
            codes.animacy = t.code;
            t.held = true;
        }
    }
    return codes;
}

Run ParseRun(const std::vector<Span>& spans)
{
    Run run;
    std::vector<Token> tokens;
    std::size_t i = 0;
    for (; i < spans.size(); ++i) {
        const Span& span = spans[i];
        if (span.kind == SpanKind::Label || span.kind == SpanKind::Grammar) {
            GrammarSpanTokens(span, tokens);
            continue;
        }
        if (span.kind != SpanKind::Text) {
            break;
        }
        const std::string lower = LowerUtf8(std::string_view(span.text).substr(0, kRunBytes));
        std::size_t p = 0;
        bool stopped = false;
        while (p < span.text.size()) {
            if (p >= lower.size()) {
                stopped = true;
                break;
            }
            if (IsSeparator(lower[p])) {
                ++p;
                continue;
            }
            const Abbreviation* a = AbbreviationAt(lower, p, false);
            if (a == nullptr) {
                stopped = true;
                break;
            }
            tokens.push_back({span.text.substr(p, a->text.size()), a->mark, a->code});
            p += a->text.size();
        }
        if (stopped) {
            run.rest.push_back({SpanKind::Text, span.text.substr(p), {}});
            ++i;
            break;
        }
    }
    run.rest.insert(run.rest.end(), spans.begin() + static_cast<std::ptrdiff_t>(i), spans.end());
    run.consumedAll = run.rest.empty();
    run.codes = Resolve(tokens);
    for (const Token& t : tokens) {
        if (!t.held && !t.text.empty()) {
            run.kept += (run.kept.empty() ? "" : " ") + t.text;
        }
    }
    return run;
}

// --- Lines, homonyms and senses ------------------------------------------------------------

struct Piece
{
    int level = 0;
    bool marked = false;    // the source marks a sense here
    bool numbered = false;  // the line began with «1.», «2)»
    bool onlyNotes = false; // nothing but examples and comments
    std::vector<Span> spans;
};

// The Roman numeral of a homonym group that text is, 0 for none: «I», «II.», «III)».
int RomanNumeral(std::string_view text)
{
    static const std::array<std::string_view, 10> numerals = {"I",  "II",  "III",  "IV", "V",
                                                              "VI", "VII", "VIII", "IX", "X"};
    std::string_view t = text;
    if (!t.empty() && (t.back() == '.' || t.back() == ')')) {
        t.remove_suffix(1);
    }
    for (std::size_t n = 0; n < numerals.size(); ++n) {
        if (t == numerals[n]) {
            return static_cast<int>(n + 1);
        }
    }
    return 0;
}

// Strips a sense number («1.», «12)») from the head of the line's first text span.
bool StripNumber(std::vector<Span>& spans)
{
    for (Span& span : spans) {
        if (span.kind != SpanKind::Text) {
            return false;
        }
        std::size_t p = 0;
        while (p < span.text.size() && IsBlank(static_cast<unsigned char>(span.text[p]))) {
            ++p;
        }
        if (p == span.text.size()) {
            continue;
        }
        std::size_t digits = p;
        while (digits < span.text.size() && span.text[digits] >= '0' && span.text[digits] <= '9') {
            ++digits;
        }
        if (digits == p || digits - p > 3 || digits == span.text.size() ||
            (span.text[digits] != '.' && span.text[digits] != ')')) {
            return false;
        }
        const std::size_t after = digits + 1;
        if (after < span.text.size() && !IsBlank(static_cast<unsigned char>(span.text[after]))) {
            return false;
        }
        span.text.erase(0, after);
        return true;
    }
    return false;
}

void Append(std::vector<Span>& to, const std::vector<Span>& spans)
{
    if (!to.empty() && !spans.empty()) {
        to.push_back({SpanKind::Text, " ", {}});
    }
    to.insert(to.end(), spans.begin(), spans.end());
}

void Prepend(std::vector<Span>& to, std::string_view text)
{
    if (!text.empty()) {
        to.insert(to.begin(), {SpanKind::Text, std::string(text) + " ", {}});
    }
}

struct Group
{
    Codes codes;
    std::vector<std::vector<Span>> senses;
};

// The senses of one homonym group's pieces: a sense begins at each line the source marks or
// numbers, else at each line of the outermost level; examples and comments stay in theirs.
std::vector<std::vector<Span>> Senses(const std::vector<Piece>& pieces, std::vector<Span>& head)
{
    const bool marks = std::any_of(pieces.begin(), pieces.end(),
                                   [](const Piece& p) { return p.marked || p.numbered; });
    int outermost = std::numeric_limits<int>::max();
    for (const Piece& p : pieces) {
        if (!p.onlyNotes) {
            outermost = std::min(outermost, p.level);
        }
    }
    std::vector<std::vector<Span>> senses;
    for (const Piece& p : pieces) {
        const bool starts =
            marks ? (p.marked || p.numbered) : (!p.onlyNotes && p.level == outermost);
        if (starts) {
            senses.push_back(p.spans);
        } else if (senses.empty()) {
            Append(head, p.spans);
        } else {
            Append(senses.back(), p.spans);
        }
    }
    return senses;
}

// The groups of a body read by the general rules.
std::vector<Group> Groups(const std::vector<Line>& body, bool phrase)
{
    std::vector<std::vector<Piece>> split(1);
    int nextNumeral = 1;
    for (const Line& line : body) {
        Piece piece{line.level, line.sense, false, false, line.spans};
        std::size_t length = 0;
        bool blank = true;
        for (const Span& span : piece.spans) {
            length += span.text.size();
            blank = blank && IsAllBlank(span.text);
        }
        if (blank) {
            continue;
        }
        if (length <= 16 && RomanNumeral(SpansText(piece.spans)) == nextNumeral) {
            if (nextNumeral > 1 || !split.back().empty()) {
                split.emplace_back();
            }
            ++nextNumeral;
            continue;
        }
        piece.numbered = StripNumber(piece.spans);
        piece.onlyNotes = std::all_of(piece.spans.begin(), piece.spans.end(), [](const Span& s) {
            return s.kind == SpanKind::Example || s.kind == SpanKind::Comment || IsAllBlank(s.text);
        });
        split.back().push_back(std::move(piece));
    }

    std::vector<Group> groups;
    for (std::vector<Piece>& pieces : split) {
        Group group;
        std::string keptGrammar;
        bool named = false;
        if (!phrase) {
            // Lines of grammar alone at the head of the group give its codes.
            std::vector<Span> grammar;
            std::size_t n = 0;
            while (n < pieces.size() && !pieces[n].numbered &&
                   ParseRun(pieces[n].spans).consumedAll) {
                Append(grammar, pieces[n].spans);
                ++n;
            }
            if (n > 0) {
                const Run run = ParseRun(grammar);
                group.codes = run.codes;
                keptGrammar = run.kept;
                named = run.codes.partOfSpeech != 0;
                pieces.erase(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(n));
            }
        }
        std::vector<Span> head;
        std::vector<std::vector<Span>> senses = Senses(pieces, head);
        if (senses.empty()) {
            senses.push_back(std::move(head));
            head.clear();
        }
        if (!phrase && !named) {
            Run run = ParseRun(senses.front());
            if (run.codes.partOfSpeech != 0) {
                group.codes = run.codes;
                senses.front() = std::move(run.rest);
                Prepend(senses.front(), run.kept);
            }
        }
        if (!head.empty()) {
            head.push_back({SpanKind::Text, " ", {}});
            senses.front().insert(senses.front().begin(), head.begin(), head.end());
        }
        Prepend(senses.front(), keptGrammar);

        // A later sense that names another part of speech begins an entry of its own; one
        // that names the group's own codes loses what they hold.
        group.senses.push_back(std::move(senses.front()));
        for (std::size_t s = 1; s < senses.size(); ++s) {
            if (!phrase) {
                Run run = ParseRun(senses[s]);
                if (run.codes.partOfSpeech != 0) {
                    std::vector<Span> rest = std::move(run.rest);
                    Prepend(rest, run.kept);
                    if (run.codes == group.codes) {
                        group.senses.push_back(std::move(rest));
                        continue;
                    }
                    if (run.codes.partOfSpeech != group.codes.partOfSpeech) {
                        groups.push_back(std::move(group));
                        group = Group{run.codes, {}};
                        group.senses.push_back(std::move(rest));
                        continue;
                    }
                }
            }
            group.senses.push_back(std::move(senses[s]));
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

// --- Headwords -----------------------------------------------------------------------------

struct Head
{
    std::string text; // Windows-1251
    int file = 0;
    bool phrase = false;
    std::string reason; // not empty: the headword gives no entry, and why
};

std::string_view FirstLetterReason(std::string_view utf8)
{
    char32_t cp = 0;
    if (utf8.empty() || StrTool::DecodeUtf8(utf8, 0, cp) == 0) {
        return "headword begins with a sign";
    }
    if ((cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= 0xC0 && cp <= 0x24F)) {
        return "Latin headword";
    }
    if (cp >= '0' && cp <= '9') {
        return "headword begins with a digit";
    }
    if (cp == 0x044A || cp == 0x044C || cp == 0x042A || cp == 0x042C) {
        return "headword begins with ъ or ь";
    }
    if (cp >= 0x80 && cp != 0xFFFD && !(cp >= 0x2000 && cp <= 0x2BFF)) {
        return "headword in another alphabet";
    }
    return "headword begins with a sign";
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsCyrillicLetter(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return b >= 0xC0 || b == 0xA8 || b == 0xB8;
}

// The homonym number a headword ends with dropped: «коса I», «коса 2», «коса2».
bool DropHomonymNumber(std::string& head)
{
    const std::size_t space = head.rfind(' ');
    if (space != std::string::npos && space > 0) {
        const std::string_view last = std::string_view(head).substr(space + 1);
        const bool digits =
            !last.empty() && last.size() <= 2 && std::all_of(last.begin(), last.end(), IsDigit);
        if (RomanNumeral(last) != 0 || digits) {
            head.erase(space);
            return true;
        }
    }
    if (head.size() >= 2 && IsDigit(head.back()) && IsCyrillicLetter(head[head.size() - 2]) &&
        head.find(' ') == std::string::npos) {
        head.pop_back();
        return true;
    }
    return false;
}

Head MapHead(std::string_view utf8, Tally& changes)
{
    Head head;
    const std::string shown = Squeezed(utf8);
    if (shown.size() != utf8.size() && !shown.empty()) {
        changes.Add("space in a headword dropped");
    }
    head.text = Squeezed(DictionaryText(shown, changes, true));
    if (DropHomonymNumber(head.text)) {
        changes.Add("homonym number dropped from a headword");
    }
    if (head.text.empty()) {
        head.reason = "empty headword";
        return head;
    }
    head.phrase = head.text.find(' ') != std::string::npos;
    const int number = StrTool::FileNumber(StrTool::LowerChar(head.text.front()));
    if (number == 0) {
        head.reason = FirstLetterReason(shown);
        return head;
    }
    if (!head.phrase && std::any_of(head.text.begin(), head.text.end(), IsDigit)) {
        head.reason = "word holds digits";
        return head;
    }
    head.file = head.phrase ? number + 100 : number;
    return head;
}

// --- References ----------------------------------------------------------------------------

constexpr std::array<std::string_view, 7> kReferencePrefixes = {
    "см. также", "см.", "смотри", "то же, что и", "то же, что", "то же что и", "то же что",
};

// The text after the words that say «see», nothing when text does not begin with them.
std::optional<std::string> AfterSee(const std::string& text)
{
    const std::string lower = LowerUtf8(text);
    for (const std::string_view prefix : kReferencePrefixes) {
        if (!StartsWith(lower, prefix)) {
            continue;
        }
        if (lower.size() == prefix.size() || prefix.back() == '.' ||
            IsBlank(static_cast<unsigned char>(lower[prefix.size()]))) {
            return Squeezed(std::string_view(text).substr(prefix.size()));
        }
    }
    return std::nullopt;
}

// The target of a sense that is wholly a reference: one Reference span alone or after «см.»,
// or «см. X», «то же, что X» with X a word or a few.
std::optional<std::string> ReferenceOf(const std::vector<Span>& spans)
{
    std::string outside;
    std::optional<std::string> target;
    for (const Span& span : spans) {
        if (span.kind == SpanKind::Reference) {
            if (target) {
                return std::nullopt;
            }
            target = Squeezed(span.text);
            outside += ' ';
        } else if (span.kind == SpanKind::Example) {
            return std::nullopt;
        } else {
            outside += span.text;
        }
    }
    std::string rest = Squeezed(outside);
    const auto trimPunctuation = [](std::string& t) {
        while (!t.empty() && (t.back() == '.' || t.back() == ';' || t.back() == ',')) {
            t.pop_back();
        }
        t = Squeezed(t);
    };
    if (target) {
        if (const auto after = AfterSee(rest)) {
            rest = *after;
        }
        trimPunctuation(rest);
        return rest.empty() && !target->empty() ? target : std::nullopt;
    }
    const auto after = AfterSee(rest);
    if (!after) {
        return std::nullopt;
    }
    std::string words = *after;
    trimPunctuation(words);
    if (words.empty() || std::count(words.begin(), words.end(), ' ') > 3) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < words.size();) {
        char32_t cp = 0;
        const std::size_t length = StrTool::DecodeUtf8(words, i, cp);
        const bool letter = (cp >= 0x0400 && cp <= 0x04FF) || cp == ' ' || cp == '-' ||
                            cp == 0x0301 || cp == 0x0300 || (cp >= 'A' && cp <= 'Z') ||
                            (cp >= 'a' && cp <= 'z');
        if (length == 0 || !letter) {
            return std::nullopt;
        }
        i += length;
    }
    return words;
}

// --- Taliver's own article, as its export writes it ----------------------------------------

constexpr std::string_view kMeaning = "Значение";
constexpr std::string_view kByMeaning = "По значению: ";
constexpr std::string_view kArticleLink = "Статья: ";

// A label without the spaces around it and the comma an unfinished noun label ends with.
std::string TrimLabel(std::string_view label)
{
    std::string text = Squeezed(label);
    while (!text.empty() && (text.back() == ',' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

const std::map<std::string, Codes>& CodesByLabel()
{
    static const std::map<std::string, Codes> table = [] {
        std::map<std::string, Codes> t;
        for (int pos = 0; pos <= 12; ++pos) {
            for (int gender = 0; gender <= (pos == 1 ? 4 : 0); ++gender) {
                for (int animacy = 0; animacy <= (pos == 1 ? 2 : 0); ++animacy) {
                    const Codes codes{pos, gender, animacy};
                    t.try_emplace(LabelText(codes), codes);
                }
            }
        }
        return t;
    }();
    return table;
}

struct ExportEntry
{
    Codes codes;
    std::vector<std::string> senses; // UTF-8
    std::optional<std::string> target;
};

struct ExportArticle
{
    std::vector<ExportEntry> entries;
    std::string url;
};

// The number N of a line that begins with "N. " (or is "N."), and the text after it.
std::optional<std::string> NumberedText(std::string_view line, std::size_t number)
{
    const std::string prefix = std::to_string(number) + ".";
    if (!StartsWith(line, prefix)) {
        return std::nullopt;
    }
    if (line.size() == prefix.size()) {
        return std::string();
    }
    if (line[prefix.size()] != ' ') {
        return std::nullopt;
    }
    return std::string(line.substr(prefix.size() + 1));
}

// The article as Taliver's export writes it ("Значение 1:   Глагол", "1. …", "По значению: X",
// "Статья: URL"; a phrase as "Значение:" and its senses), or nothing when it is not one.
// The head of a line's text, its leading blanks skipped.
std::string LineHead(const Line& line)
{
    std::string head;
    for (const Span& span : line.spans) {
        head.append(span.text, 0, 64);
        if (head.size() >= 64) {
            break;
        }
    }
    return Squeezed(head);
}

std::optional<ExportArticle> ReadExport(const Article& article, bool phrase)
{
    // Most articles are no export: their first two lines of text say so at once.
    int looked = 0;
    bool meaning = false;
    for (const Line& line : article.body) {
        const std::string head = LineHead(line);
        if (head.empty()) {
            continue;
        }
        meaning = StartsWith(head, kMeaning);
        if (meaning || ++looked == 2) {
            break;
        }
    }
    if (!meaning) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    for (const Line& line : article.body) {
        std::string text;
        for (const Span& span : line.spans) {
            text += span.text;
        }
        const std::string squeezed = Squeezed(text);
        if (!squeezed.empty()) {
            lines.push_back(squeezed);
        }
    }
    // A dictd article may begin with its headword.
    std::size_t i = 0;
    while (i < lines.size() && !StartsWith(lines[i], kMeaning) && !article.headwords.empty() &&
           LowerUtf8(lines[i]) == LowerUtf8(Squeezed(article.headwords.front().shown))) {
        ++i;
    }
    if (i == lines.size() || !StartsWith(lines[i], kMeaning)) {
        return std::nullopt;
    }
    ExportArticle out;
    for (; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::string numbered =
            std::string(kMeaning) + " " + std::to_string(out.entries.size() + 1) + ":";
        if (!phrase && StartsWith(line, numbered)) {
            const auto found = CodesByLabel().find(TrimLabel(line.substr(numbered.size())));
            if (found == CodesByLabel().end()) {
                return std::nullopt;
            }
            out.entries.push_back({found->second, {}, std::nullopt});
            continue;
        }
        if (phrase && out.entries.empty() && line == std::string(kMeaning) + ":") {
            out.entries.emplace_back();
            continue;
        }
        if (out.entries.empty()) {
            return std::nullopt;
        }
        ExportEntry& entry = out.entries.back();
        if (!entry.target) {
            if (const auto sense = NumberedText(line, entry.senses.size() + 1)) {
                entry.senses.push_back(*sense);
                continue;
            }
        }
        if (!phrase && !entry.target && entry.senses.empty() && StartsWith(line, kByMeaning)) {
            entry.target = line.substr(kByMeaning.size());
            continue;
        }
        if (i + 1 == lines.size() && StartsWith(line, kArticleLink)) {
            out.url = line.substr(kArticleLink.size());
            continue;
        }
        return std::nullopt;
    }
    return out;
}

// The page name of an address on the dictionary's own site, "" for another address.
std::string PageOf(std::string_view url)
{
    const std::string_view base = StrTool::kSiteBaseUrl;
    constexpr std::string_view kHtml = ".html";
    if (!StartsWith(url, base) || url.size() <= base.size() + kHtml.size() ||
        url.substr(url.size() - kHtml.size()) != kHtml) {
        return {};
    }
    return std::string(url.substr(base.size(), url.size() - base.size() - kHtml.size()));
}

// --- Entries -------------------------------------------------------------------------------

// The entries of the body, all for one headword, before any tag or further headword.
struct BodyEntry
{
    Codes codes;
    std::vector<std::string> senses; // Windows-1251
    std::string target;              // Windows-1251; not empty for a reference
};

void AddSenses(const std::vector<std::string>& utf8, BodyEntry& entry, Tally& changes)
{
    for (const std::string& sense : utf8) {
        // A sense comes squeezed; only a change can leave two spaces side by side.
        bool changed = false;
        std::string text = ConvertText(sense, changes, false, changed);
        if (changed) {
            text = Squeezed(text);
        }
        if (text.empty()) {
            changes.Add("empty sense dropped");
            continue;
        }
        entry.senses.push_back(std::move(text));
    }
}

// A target as a headword of the dictionary, "" when it could be none.
std::string TargetHead(const std::string& utf8, const std::string& self, Tally& changes)
{
    Tally scratch;
    const Head target = MapHead(utf8, scratch);
    if (!target.reason.empty() ||
        StrTool::AnsiLowerCase(target.text) == StrTool::AnsiLowerCase(self)) {
        return {};
    }
    changes.Add(scratch);
    return target.text;
}

std::vector<BodyEntry> MapBody(const Article& article, const Head& head, std::string& page,
                               Tally& changes)
{
    std::vector<BodyEntry> entries;
    if (article.codes) {
        BodyEntry entry{head.phrase ? Codes{} : *article.codes, {}, {}};
        std::vector<Span> all;
        for (const Line& line : article.body) {
            all.insert(all.end(), line.spans.begin(), line.spans.end());
        }
        const bool reference =
            !head.phrase && all.size() == 1 && all.front().kind == SpanKind::Reference;
        if (reference) {
            entry.target = TargetHead(all.front().text, head.text, changes);
        }
        if (entry.target.empty()) {
            std::vector<std::string> senses;
            for (const Line& line : article.body) {
                senses.push_back(SpansText(line.spans));
            }
            AddSenses(senses, entry, changes);
        }
        if (!entry.senses.empty() || !entry.target.empty()) {
            entries.push_back(std::move(entry));
        }
        return entries;
    }

    if (const auto exported = ReadExport(article, head.phrase)) {
        for (const ExportEntry& e : exported->entries) {
            BodyEntry entry{e.codes, {}, {}};
            if (e.target) {
                entry.target = TargetHead(*e.target, head.text, changes);
            } else {
                AddSenses(e.senses, entry, changes);
            }
            if (!entry.senses.empty() || !entry.target.empty()) {
                entries.push_back(std::move(entry));
            }
        }
        if (!exported->url.empty()) {
            page = PageOf(exported->url);
            if (page.empty()) {
                changes.Add("page address on another site dropped");
            }
        }
        return entries;
    }

    for (Group& group : Groups(article.body, head.phrase)) {
        BodyEntry entry{head.phrase ? Codes{} : group.codes, {}, {}};
        if (!head.phrase && group.senses.size() == 1) {
            if (const auto target = ReferenceOf(group.senses.front())) {
                entry.target = TargetHead(*target, head.text, changes);
            }
        }
        if (entry.target.empty()) {
            std::vector<std::string> senses;
            senses.reserve(group.senses.size());
            for (const std::vector<Span>& sense : group.senses) {
                senses.push_back(SpansText(sense));
            }
            AddSenses(senses, entry, changes);
        }
        if (!entry.senses.empty() || !entry.target.empty()) {
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

Entry MakeEntry(const Head& head, const BodyEntry& body)
{
    Entry entry;
    entry.file = head.file;
    entry.head = head.text;
    if (head.phrase) {
        entry.kind = EntryKind::Phrase;
        entry.senses = body.senses;
    } else if (!body.target.empty()) {
        entry.kind = EntryKind::Reference;
        entry.codes = body.codes;
        entry.target = body.target;
    } else {
        entry.kind = EntryKind::Word;
        entry.codes = body.codes;
        entry.senses = body.senses;
    }
    return entry;
}

} // namespace

std::string DictionaryText(std::string_view utf8, Tally& changes, bool headword)
{
    bool changed = false;
    return ConvertText(utf8, changes, headword, changed);
}

std::string ESpelling(std::string_view head)
{
    std::string out(head);
    bool changed = false;
    for (char& c : out) {
        if (c == '\xB8' || c == '\xA8') {
            c = c == '\xB8' ? '\xE5' : '\xC5';
            changed = true;
        }
    }
    return changed ? out : std::string();
}

std::string LabelText(const Codes& codes)
{
    const std::string label =
        StrTool::GrammarLabel(StrTool::Grammar{codes.partOfSpeech, codes.gender, codes.animacy});
    return TrimLabel(StrTool::ToUtf8(label));
}

std::string EntryLine(const Entry& entry)
{
    std::string line = entry.head;
    line += '|';
    if (entry.kind != EntryKind::Phrase) {
        const Codes& c = entry.codes;
        if (c.partOfSpeech != 0) {
            line += std::to_string(c.partOfSpeech) + "|";
            if (c.partOfSpeech == 1 && (c.gender != 0 || c.animacy != 0)) {
                line += std::to_string(c.gender) + "|";
                if (c.animacy != 0) {
                    line += std::to_string(c.animacy) + "|";
                }
            }
        }
        if (entry.kind == EntryKind::Reference) {
            return line + "@" + entry.target;
        }
    }
    for (std::size_t i = 0; i < entry.senses.size(); ++i) {
        if (entry.kind != EntryKind::Phrase || i > 0) {
            line += '&';
        }
        line += entry.senses[i];
    }
    return line;
}

MappedArticle MapArticle(const Article& article, const MapOptions& options, Tally& changes)
{
    MappedArticle mapped;
    std::vector<Head> heads;
    std::set<std::string> seen;
    for (const Headword& headword : article.headwords) {
        std::vector<std::string> keys = headword.keys;
        if (keys.empty()) {
            keys.push_back(headword.shown);
        }
        for (const std::string& key : keys) {
            Head head = MapHead(key, changes);
            if (!article.damage.empty()) {
                head.reason = "damaged article";
            }
            if (!head.reason.empty()) {
                mapped.skipped.push_back({key, head.reason});
            } else if (seen.insert(StrTool::AnsiLowerCase(head.text)).second) {
                heads.push_back(std::move(head));
            }
        }
    }
    if (article.headwords.empty()) {
        mapped.skipped.push_back({"", article.damage.empty() ? "no headword" : "damaged article"});
    }
    if (heads.empty()) {
        return mapped;
    }

    const Head& first = heads.front();
    std::string page = article.page;
    const std::vector<BodyEntry> body = MapBody(article, first, page, changes);
    if (body.empty()) {
        for (const Head& head : heads) {
            mapped.skipped.push_back({StrTool::ToUtf8(head.text), "no text"});
        }
        return mapped;
    }
    std::string tag;
    if (!options.sourceTag.empty()) {
        tag = "[" + DictionaryText(options.sourceTag, changes) + "] ";
    }
    const auto addTagged = [&](Entry entry) {
        if (!tag.empty() && !entry.senses.empty()) {
            entry.senses.front().insert(0, tag);
        }
        mapped.entries.push_back(std::move(entry));
    };
    for (const BodyEntry& entry : body) {
        addTagged(MakeEntry(first, entry));
    }
    std::optional<std::vector<BodyEntry>> phraseBody;
    if (first.phrase) {
        phraseBody = body;
    }
    for (std::size_t h = 1; h < heads.size(); ++h) {
        const Head& head = heads[h];
        if (!head.phrase) {
            // A further word refers to the first headword, or straight to the target of a
            // card that is itself a reference.
            BodyEntry reference{body.front().codes, {}, body.front().target};
            if (reference.target.empty()) {
                reference.target = first.text;
            }
            if (StrTool::AnsiLowerCase(reference.target) != StrTool::AnsiLowerCase(head.text)) {
                mapped.entries.push_back(MakeEntry(head, reference));
            }
            continue;
        }
        if (!phraseBody) {
            std::string unused;
            Tally scratch;
            phraseBody = MapBody(article, head, unused, scratch);
        }
        for (const BodyEntry& entry : *phraseBody) {
            addTagged(MakeEntry(head, entry));
        }
    }
    if (!page.empty()) {
        Tally scratch;
        mapped.links.push_back({first.text, DictionaryText(page, scratch)});
    }
    return mapped;
}

} // namespace Formats
