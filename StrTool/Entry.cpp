// SPDX-License-Identifier: GPL-3.0-or-later
// The decoders of one dictionary line: the headword match, the label, the senses, the reference.
#include "Entry.h"

#include "Literal.h"
#include "Text.h"

#include <limits>
#include <span>

namespace StrTool {

namespace {

constexpr auto kNoun = Cp1251(u8" Существительное,");
constexpr auto kAdjective = Cp1251(u8" Прилагательное");
constexpr auto kVerb = Cp1251(u8" Глагол");
constexpr auto kAdverb = Cp1251(u8" Наречие");
constexpr auto kParticiple = Cp1251(u8" Причастие (Деепричастие)");
constexpr auto kInterjection = Cp1251(u8" Междометие");
constexpr auto kPronoun = Cp1251(u8" Местоимение");
constexpr auto kNumeral = Cp1251(u8" Числительное");
constexpr auto kPreposition = Cp1251(u8" Предлог");
constexpr auto kParticle = Cp1251(u8" Частица");
constexpr auto kConjunction = Cp1251(u8" Союз");
constexpr auto kProperName = Cp1251(u8" Имя собственное");

constexpr auto kMasculine = Cp1251(u8" мужской род,");
constexpr auto kFeminine = Cp1251(u8" женский род,");
constexpr auto kNeuter = Cp1251(u8" средний род,");
constexpr auto kCommon = Cp1251(u8" общий род,");

constexpr auto kAnimate = Cp1251(u8" одушевлённое");
constexpr auto kInanimate = Cp1251(u8" неодушевлённое");

// The label of each code of a field, from code 1 on.
constexpr std::string_view kPartsOfSpeech[] = {
    kNoun.view(),         // 1
    kAdjective.view(),    // 2
    kVerb.view(),         // 3
    kAdverb.view(),       // 4
    kParticiple.view(),   // 5
    kInterjection.view(), // 6
    kPronoun.view(),      // 7
    kNumeral.view(),      // 8
    kPreposition.view(),  // 9
    kParticle.view(),     // 10
    kConjunction.view(),  // 11
    kProperName.view(),   // 12
};
constexpr std::string_view kGenders[] = {
    kMasculine.view(), // 1
    kFeminine.view(),  // 2
    kNeuter.view(),    // 3
    kCommon.view(),    // 4
};
constexpr std::string_view kAnimacies[] = {
    kAnimate.view(),   // 1
    kInanimate.view(), // 2
};

// The label of code in labels; empty for a code outside them (0, a negative one, one too large).
std::string_view Label(std::span<const std::string_view> labels, std::int32_t code)
{
    if (code < 1 || static_cast<std::size_t>(code) > labels.size()) {
        return {};
    }
    return labels[static_cast<std::size_t>(code) - 1];
}

// The digits gathered since the last clearing, read as a decimal number as they arrive. A
// value above 2147483647 is remembered as too large and reads as 0, a number that labels
// nothing; any number of leading zeros is fine.
class DigitText
{
public:
    void Add(char digit)
    {
        empty_ = false;
        const std::int64_t d = digit - '0';
        if (!tooLarge_ && value_ > (kMax - d) / 10) {
            tooLarge_ = true;
        }
        if (!tooLarge_) {
            value_ = value_ * 10 + d;
        }
    }
    bool Empty() const { return empty_; }
    std::int32_t Number() const { return tooLarge_ ? 0 : static_cast<std::int32_t>(value_); }
    void Clear() { *this = DigitText(); }

private:
    static constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    std::int64_t value_ = 0;
    bool empty_ = true;
    bool tooLarge_ = false;
};

// The pieces of text between the separators "&", from start on: the first piece ends at the
// first "&" after start.
std::vector<std::string> SplitAtAmpersands(std::string_view text, std::size_t start)
{
    std::vector<std::string> pieces;
    for (;;) {
        const std::size_t end = text.find('&', start);
        pieces.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return pieces;
        }
        start = end + 1;
    }
}

} // namespace

std::int32_t MatchHeadword(std::string_view query, std::string_view line)
{
    // The gathered text is compared with the query while it grows: once a byte differs, or
    // the text is longer than the query, no later "|" can match, so the walk stops there.
    std::size_t gathered = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '|') {
            if (gathered == query.size()) {
                // A line longer than the result type can count is not a dictionary line.
                if (i + 1 > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
                    return 0;
                }
                return static_cast<std::int32_t>(i + 1);
            }
            continue;
        }
        if (gathered == query.size() || LowerChar(c) != query[gathered]) {
            return 0;
        }
        ++gathered;
    }
    return 0;
}

Grammar GrammarCodes(std::string_view line)
{
    DigitText digits;
    Grammar codes;
    int field = 0;
    std::int32_t number = 0;
    for (char c : line) {
        if (c >= '0' && c <= '9') {
            digits.Add(c);
            continue;
        }
        if (c != '|') {
            continue;
        }
        if (field < 5) {
            ++field; // only the first four bars decide anything
        }
        if (!digits.Empty()) {
            number = digits.Number();
        }
        if (field == 2) {
            codes.partOfSpeech = number;
            digits.Clear();
        } else if (field == 3 && codes.partOfSpeech == 1) {
            codes.gender = number;
            digits.Clear();
        } else if (field == 4 && codes.partOfSpeech == 1) {
            codes.animacy = number;
            digits.Clear();
        }
        // Nothing later changes a code: a noun's last one is in field 4, any other word's in 2.
        if (field == 4 || (field == 2 && codes.partOfSpeech != 1)) {
            break;
        }
    }
    return codes;
}

std::string GrammarLabel(std::string_view line)
{
    return GrammarLabel(GrammarCodes(line));
}

std::string GrammarLabel(const Grammar& codes)
{
    // A noun's gender and animacy are 0 until their fields are reached, and 0 labels nothing.
    std::string label(Label(kPartsOfSpeech, codes.partOfSpeech));
    if (codes.partOfSpeech == 1) {
        label += Label(kGenders, codes.gender);
        label += Label(kAnimacies, codes.animacy);
    }
    return label;
}

std::vector<std::string> WordSenses(std::string_view line)
{
    const std::size_t first = line.find('&');
    if (first == std::string_view::npos) {
        return {};
    }
    return SplitAtAmpersands(line, first + 1);
}

std::vector<std::string> PhraseSenses(std::string_view line)
{
    const std::size_t bar = line.find('|');
    if (bar == std::string_view::npos) {
        return {std::string()};
    }
    return SplitAtAmpersands(line, bar + 1);
}

std::string NumberedSenses(const std::vector<std::string>& senses)
{
    std::string out;
    for (std::size_t i = 0; i < senses.size(); ++i) {
        if (i > 0) {
            out += "\r\n";
        }
        out += std::to_string(i + 1);
        out += ". ";
        out += senses[i];
    }
    return out;
}

std::string SenseText(std::string_view line)
{
    if (line.find('@') != std::string_view::npos) {
        return " ";
    }
    return NumberedSenses(WordSenses(line));
}

std::string ReferenceTarget(std::string_view line)
{
    std::string out;
    const std::size_t at = line.find('@');
    if (at == std::string_view::npos) {
        return out;
    }
    for (char c : line.substr(at + 1)) {
        if (c != '@') {
            out.push_back(c);
        }
    }
    return out;
}

std::string PhraseSenseText(std::string_view line)
{
    return NumberedSenses(PhraseSenses(line));
}

Entry WordEntryOf(std::string_view line)
{
    Entry entry;
    entry.headword = TextBefore(line, '|');
    entry.grammar = GrammarCodes(line);
    entry.label = GrammarLabel(entry.grammar);
    entry.reference = line.find('@') != std::string_view::npos;
    if (entry.reference) {
        entry.target = ReferenceTarget(line);
    } else {
        entry.senses = WordSenses(line);
    }
    return entry;
}

Entry PhraseEntryOf(std::string_view line)
{
    Entry entry;
    entry.headword = TextBefore(line, '|');
    entry.senses = PhraseSenses(line);
    return entry;
}

} // namespace StrTool
