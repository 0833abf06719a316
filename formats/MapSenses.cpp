// SPDX-License-Identifier: GPL-3.0-or-later
// The senses and references of the mapping: a body's lines cut into homonym groups and senses
// (numbered, marked or by level), the grammar at the head of each read off, and a sense that is
// wholly a reference to another word told apart from one that only mentions it.
#include "MapSteps.h"

#include "StrTool/Text.h"

#include <algorithm>
#include <array>
#include <limits>

namespace Formats::Map {

namespace {

constexpr SpanView kSpace{SpanKind::Text, " ", {}};

struct Piece
{
    int level = 0;
    bool marked = false;    // the source marks a sense here
    bool numbered = false;  // the line began with «1.», «2)»
    bool onlyNotes = false; // nothing but examples and comments
    SpanViews spans;
};

// Cuts a sense number («1.», «12)») from the head of the line's first text span.
bool StripNumber(SpanViews& spans)
{
    for (SpanView& span : spans) {
        if (span.kind != SpanKind::Text) {
            return false;
        }
        const std::string_view text = span.text;
        std::size_t p = 0;
        while (p < text.size() && IsBlank(static_cast<unsigned char>(text[p]))) {
            ++p;
        }
        if (p == text.size()) {
            continue;
        }
        std::size_t digits = p;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
            ++digits;
        }
        if (digits == p || digits - p > 3 || digits == text.size() ||
            (text[digits] != '.' && text[digits] != ')')) {
            return false;
        }
        const std::size_t after = digits + 1;
        if (after < text.size() && !IsBlank(static_cast<unsigned char>(text[after]))) {
            return false;
        }
        span.text.remove_prefix(after);
        return true;
    }
    return false;
}

void Append(SpanViews& to, const SpanViews& spans)
{
    if (!to.empty() && !spans.empty()) {
        to.push_back(kSpace);
    }
    to.insert(to.end(), spans.begin(), spans.end());
}

void Prepend(SpanViews& to, std::string_view text, TextStore& store)
{
    if (!text.empty()) {
        to.insert(to.begin(), {SpanKind::Text, store.Keep(std::string(text) + " "), {}});
    }
}

// The senses of one homonym group's pieces: a sense begins at each line the source marks or
// numbers, else at each line of the outermost level; examples and comments stay in theirs.
std::vector<SpanViews> Senses(std::vector<Piece>& pieces, SpanViews& head)
{
    const bool marks = std::any_of(pieces.begin(), pieces.end(),
                                   [](const Piece& p) { return p.marked || p.numbered; });
    int outermost = std::numeric_limits<int>::max();
    for (const Piece& p : pieces) {
        if (!p.onlyNotes) {
            outermost = std::min(outermost, p.level);
        }
    }
    std::vector<SpanViews> senses;
    for (Piece& p : pieces) {
        const bool starts =
            marks ? (p.marked || p.numbered) : (!p.onlyNotes && p.level == outermost);
        if (starts) {
            senses.push_back(std::move(p.spans));
        } else if (senses.empty()) {
            Append(head, p.spans);
        } else {
            Append(senses.back(), p.spans);
        }
    }
    return senses;
}

// --- References ----------------------------------------------------------------------------

constexpr std::array<std::string_view, 7> kReferencePrefixes = {
    "см. также", "см.", "смотри", "то же, что и", "то же, что", "то же что и", "то же что",
};
// More than the longest of them, and the byte after it.
constexpr std::size_t kSeeBytes = 24;

// The words that say «see» text begins with (without regard to case), where a word ends.
const std::string_view* SeeAt(std::string_view text)
{
    for (const std::string_view& prefix : kReferencePrefixes) {
        if (!LowerHolds(text, 0, prefix)) {
            continue;
        }
        if (text.size() == prefix.size() || prefix.back() == '.' ||
            IsBlank(static_cast<unsigned char>(text[prefix.size()]))) {
            return &prefix;
        }
    }
    return nullptr;
}

// The text after the words that say «see», nothing when text does not begin with them.
std::optional<std::string> AfterSee(std::string_view text)
{
    if (const std::string_view* prefix = SeeAt(text)) {
        return Squeezed(text.substr(prefix->size()));
    }
    return std::nullopt;
}

// Whether the squeezed text outside the spans (none of them a reference) cannot begin with
// the words that say «see», told from its first bytes: most senses are no reference, and are
// not copied to be told so.
bool SurelyNoSee(const SpanViews& spans)
{
    constexpr std::size_t kPiece = 128;
    std::string head;
    Squeezer text(head);
    for (const SpanView& span : spans) {
        // A piece cut inside a no-break space could end the head with a byte that is not
        // there: only the bytes before the head's last are read.
        text.Add(span.text.substr(0, kPiece));
        if (head.size() > kSeeBytes) {
            return SeeAt(std::string_view(head).substr(0, kSeeBytes)) == nullptr;
        }
        if (span.text.size() > kPiece) {
            return false;
        }
    }
    return false;
}

} // namespace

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

std::vector<Group> Groups(const std::vector<Line>& body, bool phrase, TextStore& store)
{
    std::vector<std::vector<Piece>> split(1);
    int nextNumeral = 1;
    for (const Line& line : body) {
        std::size_t length = 0;
        bool blank = true;
        for (const Span& span : line.spans) {
            length += span.text.size();
            blank = blank && IsAllBlank(span.text);
        }
        if (blank) {
            continue;
        }
        Piece piece{line.level, line.sense, false, false, ViewsOf(line.spans)};
        if (length <= 16 && RomanNumeral(SpansText(piece.spans)) == nextNumeral) {
            if (nextNumeral > 1 || !split.back().empty()) {
                split.emplace_back();
            }
            ++nextNumeral;
            continue;
        }
        piece.numbered = StripNumber(piece.spans);
        piece.onlyNotes =
            std::all_of(piece.spans.begin(), piece.spans.end(), [](const SpanView& s) {
                return s.kind == SpanKind::Example || s.kind == SpanKind::Comment ||
                       IsAllBlank(s.text);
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
            SpanViews grammar;
            std::size_t n = 0;
            while (n < pieces.size() && !pieces[n].numbered && IsAllGrammar(pieces[n].spans)) {
                Append(grammar, pieces[n].spans);
                ++n;
            }
            if (n > 0) {
                Run run = ParseRun(grammar);
                group.codes = run.codes;
                keptGrammar = std::move(run.kept);
                named = run.codes.partOfSpeech != 0;
                pieces.erase(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(n));
            }
        }
        SpanViews head;
        std::vector<SpanViews> senses = Senses(pieces, head);
        if (senses.empty()) {
            senses.push_back(std::move(head));
            head.clear();
        }
        if (!phrase && !named) {
            // The grammar at the head of the group: of the lines before its numbered senses
            // where it has them, else of its first sense.
            SpanViews& first = head.empty() ? senses.front() : head;
            const Run run = ParseRun(first);
            if (run.codes.partOfSpeech != 0) {
                group.codes = run.codes;
                first = RestOf(run, first);
                Prepend(first, run.kept, store);
            }
        }
        if (!head.empty()) {
            head.push_back(kSpace);
            senses.front().insert(senses.front().begin(), head.begin(), head.end());
        }
        Prepend(senses.front(), keptGrammar, store);

        // A later sense that names another part of speech begins an entry of its own; one
        // that names the group's own codes loses what they hold.
        group.senses.push_back(std::move(senses.front()));
        for (std::size_t s = 1; s < senses.size(); ++s) {
            if (!phrase) {
                const Run run = ParseRun(senses[s]);
                if (run.codes.partOfSpeech != 0) {
                    SpanViews rest = RestOf(run, senses[s]);
                    Prepend(rest, run.kept, store);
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

std::optional<std::string> ReferenceOf(const SpanViews& spans)
{
    std::size_t references = 0;
    for (const SpanView& span : spans) {
        if (span.kind == SpanKind::Example) {
            return std::nullopt;
        }
        references += span.kind == SpanKind::Reference ? 1 : 0;
    }
    if (references > 1 || (references == 0 && SurelyNoSee(spans))) {
        return std::nullopt;
    }
    std::string outside;
    std::optional<std::string> target;
    for (const SpanView& span : spans) {
        if (span.kind == SpanKind::Reference) {
            target = Squeezed(span.text);
            outside += ' ';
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
        if (auto after = AfterSee(rest)) {
            rest = std::move(*after);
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

} // namespace Formats::Map
