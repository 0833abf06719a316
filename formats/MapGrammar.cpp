// SPDX-License-Identifier: GPL-3.0-or-later
// The grammar labels of the mapping: the abbreviations Russian dictionaries mark grammar with,
// read from the head of a sense into Taliver's codes, and the labels those codes are shown as.
#include "MapSteps.h"
#include "Mapping.h"

#include "StrTool/Entry.h"
#include "StrTool/Text.h"

#include <algorithm>
#include <array>

namespace Formats::Map {

namespace {

// The head of a text that a run of abbreviations could fill: the run is read no further.
constexpr std::size_t kRunBytes = 256;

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

// The bytes an abbreviation begins with: most words of a text begin with none, and are passed
// at once.
const std::array<bool, 256>& FirstBytes()
{
    static const std::array<bool, 256> first = [] {
        std::array<bool, 256> bytes{};
        for (const Abbreviation& a : Abbreviations()) {
            bytes[static_cast<unsigned char>(a.text.front())] = true;
        }
        return bytes;
    }();
    return first;
}

bool IsSeparator(char c)
{
    return IsBlank(static_cast<unsigned char>(c)) || c == ',' || c == ';';
}

// The abbreviation that text begins with at position, without regard to case (as LowerUtf8
// has it), ending where a word ends. The lowercase changes no separator, so that the ends are
// read from text itself.
const Abbreviation* AbbreviationAt(std::string_view text, std::size_t position, bool grammar)
{
    if (position >= text.size() || !FirstBytes()[LowerByteAt(text, position)]) {
        return nullptr;
    }
    const std::string_view rest = text.substr(position);
    for (const Abbreviation& a : Abbreviations()) {
        if ((a.inText || grammar) && LowerHolds(text, position, a.text)) {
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

// The tokens of text in a span the source marks as grammar, and whether one of them is known.
bool GrammarTokens(std::string_view text, std::vector<Token>& out)
{
    bool known = false;
    std::size_t p = 0;
    while (p < text.size()) {
        if (IsSeparator(text[p]) || text[p] == '(' || text[p] == ')') {
            ++p;
            continue;
        }
        if (const Abbreviation* a = AbbreviationAt(text, p, true)) {
            out.push_back({std::string(text.substr(p, a->text.size())), a->mark, a->code});
            p += a->text.size();
            known = true;
            continue;
        }
        std::size_t end = p;
        while (end < text.size() && !IsSeparator(text[end]) && text[end] != ')') {
            ++end;
        }
        out.push_back({std::string(text.substr(p, end - p))});
        p = end;
    }
    return known;
}

// The tokens of one span the source marks as grammar. A span that holds none of the
// abbreviations is one token as written, read from its expansion where the source gives one.
void GrammarSpanTokens(const SpanView& span, std::vector<Token>& tokens)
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

// Reads the abbreviations plain text begins with, each given to token (when set); returns the
// place where the run stops inside text, or nothing when text is all abbreviations.
template <class Found>
std::optional<std::size_t> ReadTextRun(std::string_view text, const Found& token)
{
    const std::string_view head = text.substr(0, kRunBytes);
    std::size_t p = 0;
    while (p < text.size()) {
        if (p >= head.size()) {
            return p;
        }
        if (IsSeparator(head[p])) {
            ++p;
            continue;
        }
        const Abbreviation* a = AbbreviationAt(head, p, false);
        if (a == nullptr) {
            return p;
        }
        token(p, *a);
        p += a->text.size();
    }
    return std::nullopt;
}

} // namespace

Run ParseRun(const SpanViews& spans)
{
    Run run;
    std::vector<Token> tokens;
    std::size_t i = 0;
    for (; i < spans.size(); ++i) {
        const SpanView& span = spans[i];
        if (span.kind == SpanKind::Label || span.kind == SpanKind::Grammar) {
            GrammarSpanTokens(span, tokens);
            continue;
        }
        if (span.kind != SpanKind::Text) {
            break;
        }
        const auto stopped = ReadTextRun(span.text, [&](std::size_t p, const Abbreviation& a) {
            tokens.push_back({std::string(span.text.substr(p, a.text.size())), a.mark, a.code});
        });
        if (stopped) {
            run.cut = SpanView{SpanKind::Text, span.text.substr(*stopped), {}};
            ++i;
            break;
        }
    }
    run.next = i;
    run.consumedAll = !run.cut && run.next == spans.size();
    run.codes = Resolve(tokens);
    for (const Token& t : tokens) {
        if (!t.held && !t.text.empty()) {
            if (!run.kept.empty()) {
                run.kept += ' ';
            }
            run.kept += t.text;
        }
    }
    return run;
}

bool IsAllGrammar(const SpanViews& spans)
{
    for (const SpanView& span : spans) {
        if (span.kind == SpanKind::Label || span.kind == SpanKind::Grammar) {
            continue;
        }
        if (span.kind != SpanKind::Text ||
            ReadTextRun(span.text, [](std::size_t, const Abbreviation&) {})) {
            return false;
        }
    }
    return true;
}

SpanViews RestOf(const Run& run, const SpanViews& spans)
{
    SpanViews rest;
    rest.reserve(spans.size() - run.next + 1);
    if (run.cut) {
        rest.push_back(*run.cut);
    }
    rest.insert(rest.end(), spans.begin() + static_cast<std::ptrdiff_t>(run.next), spans.end());
    return rest;
}

std::string TrimLabel(std::string_view label)
{
    std::string text = Squeezed(label);
    while (!text.empty() && (text.back() == ',' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

} // namespace Formats::Map

namespace Formats {

std::string LabelText(const Codes& codes)
{
    const std::string label =
        StrTool::GrammarLabel(StrTool::Grammar{codes.partOfSpeech, codes.gender, codes.animacy});
    return Map::TrimLabel(StrTool::ToUtf8(label));
}

} // namespace Formats
