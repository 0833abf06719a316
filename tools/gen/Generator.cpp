// SPDX-License-Identifier: GPL-3.0-or-later
// The generator of made-up dictionaries of any size, the same bytes for the same seed.
#include "Generator.h"

#include "StrTool/Catalogue.h"
#include "StrTool/Literal.h"
#include "StrTool/Text.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace TaliverGen {

namespace {

// ---------------------------------------------------------------------------------------------
// Text in the source is UTF-8; the files are Windows-1251. Fixed texts are Cp1251 literals; the
// tables of weighted texts below go through FromUtf8.
using StrTool::Cp1251;

// Alphabetical rank of a byte, ignoring case, with ё right after е (its code is far below а).
int Rank(char c)
{
    const auto b = static_cast<unsigned char>(StrTool::LowerChar(c));
    // The doubled code leaves an odd number free between neighbouring letters. The letter е gets 2
    // * 0xE5 = 458, ё gets 459 and ж gets 460, so ё falls between them without moving any other
    // letter.
    return b == 0xB8 ? 2 * 0xE5 + 1 : 2 * b;
}

// Strings that differ only in letter case compare as equal here, so sorts that must give
// repeatable bytes have to be stable. A string that is a prefix of another comes first.
bool AlphaLess(std::string_view a, std::string_view b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return Rank(x) < Rank(y); });
}

// Knows lowercase letters only, so callers test words before their first letter is raised. The
// letter й does not count as a vowel.
bool IsVowel(unsigned char c)
{
    static const std::string vowels = Cp1251(u8"аеёиоуыэюя").str();
    return vowels.find(static_cast<char>(c)) != std::string::npos;
}

// The weighted choices multiply and add doubles. They come out alike everywhere as long as each
// operation is rounded to a double as it is written: no wider evaluation, and no fused
// multiply-add (which the build turns off for this library).
static_assert(std::numeric_limits<double>::is_iec559 && FLT_EVAL_METHOD == 0,
              "the generator's bytes rest on doubles evaluated as IEEE binary64");

// ---------------------------------------------------------------------------------------------
// Random numbers: SplitMix64, so that a seed gives the same dictionary everywhere. Integers are
// drawn in 64-bit arithmetic; the fractions of Unit are exact multiples of 2^-53.

// The high 64 bits of the 128-bit product a * b, from products of 32-bit halves (none of the
// sums below can overflow).
std::uint64_t MultiplyHigh(std::uint64_t a, std::uint64_t b)
{
    const std::uint64_t aLow = a & 0xFFFF'FFFFu;
    const std::uint64_t aHigh = a >> 32;
    const std::uint64_t bLow = b & 0xFFFF'FFFFu;
    const std::uint64_t bHigh = b >> 32;
    const std::uint64_t lowLow = aLow * bLow;
    const std::uint64_t highLow = aHigh * bLow;
    // The largest value this sum can reach is (2^32-1)^2 + 2 * (2^32-1) = 2^64 - 1, which just
    // fits. Adding the whole of highLow instead of its low half would break that bound, so its
    // high half is added in the return statement.
    const std::uint64_t middle = (lowLow >> 32) + (highLow & 0xFFFF'FFFFu) + aLow * bHigh;
    return aHigh * bHigh + (highLow >> 32) + (middle >> 32);
}

// The order and number of draws are part of the output: one draw added, dropped or moved changes
// everything generated later from the same Rng.
class Rng
{
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}

    std::uint64_t Next()
    {
        // The state moves by a fixed odd step and wraps modulo 2^64, which unsigned arithmetic
        // defines, so it passes through every 64-bit value before repeating. The lines below only
        // scramble a copy of it; the state itself stays a plain counter.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number in [0, n); n > 0: n times a random fraction of 64 bits, rounded down.
    std::size_t Below(std::size_t n)
    {
        // A draw of 2^63 with n = 10 gives floor(2^63 * 10 / 2^64) = 5. No remainder is taken and
        // no draw is rejected, so each call uses exactly one number of the sequence.
        return static_cast<std::size_t>(MultiplyHigh(Next(), std::uint64_t{n}));
    }
    // 53 random bits: the fraction Bits53() / 2^53 is what Unit gives.
    std::uint64_t Bits53() { return Next() >> 11; }
    // A number in [0, 1).
    double Unit() { return static_cast<double>(Bits53()) * 0x1.0p-53; }
    // Unit stays below 1, so p = 1 always succeeds and p = 0 never does. One number is drawn
    // whatever p is.
    bool Chance(double p) { return Unit() < p; }

private:
    std::uint64_t state_;
};

// ---------------------------------------------------------------------------------------------
// Natural numbers of any size, as 32-bit digits with the lowest first and no leading zero digit:
// enough to compare powers exactly.
using Natural = std::vector<std::uint32_t>;

// Zero becomes the empty vector, and 2^32 becomes {0, 1}. The other functions rely on this form,
// with no zero digit at the top.
Natural NaturalOf(std::uint64_t value)
{
    Natural n;
    for (; value != 0; value >>= 32) {
        n.push_back(static_cast<std::uint32_t>(value));
    }
    return n;
}

Natural Multiply(const Natural& a, const Natural& b)
{
    // Zero has no digits and must leave here: the trimming loop at the end would otherwise strip
    // an all-zero product down to nothing and then call back() on an empty vector.
    if (a.empty() || b.empty()) {
        return {};
    }
    Natural product(a.size() + b.size(), 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < b.size(); ++j) {
            // The product of two 32-bit digits plus two more 32-bit values is at most 2^64 - 1, so
            // t cannot overflow.
            const std::uint64_t t = std::uint64_t{a[i]} * b[j] + product[i + j] + carry;
            product[i + j] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        // Earlier rows reached only index i - 1 + b.size(), so this digit is still untouched and
        // the carry can be assigned rather than added.
        product[i + b.size()] = static_cast<std::uint32_t>(carry);
    }
    // Restores the rule of no leading zero digit, which Less needs. Both factors are nonzero here,
    // so the loop meets a nonzero digit before the vector runs out.
    while (product.back() == 0) {
        product.pop_back();
    }
    return product;
}

// Plain repeated multiplication, with exponent 0 giving 1. The exponents used here are 10 and 13,
// so nothing faster is needed.
Natural Power(const Natural& base, int exponent)
{
    Natural result = NaturalOf(1);
    for (int i = 0; i < exponent; ++i) {
        result = Multiply(result, base);
    }
    return result;
}

// n * 2^bits.
Natural ShiftLeft(const Natural& n, std::size_t bits)
{
    if (n.empty()) {
        return {};
    }
    // Whole digits of the shift become zeros at the low end, and the rest is done bit by bit. A
    // shift of 13 * 53 = 689 bits gives 21 zero digits and rest = 17.
    Natural shifted(bits / 32, 0);
    const std::size_t rest = bits % 32;
    std::uint32_t carry = 0;
    for (const std::uint32_t digit : n) {
        // The digit is widened before the shift so that no bit is lost; the cast keeps the low 32
        // bits, and the bits pushed out at the top go into carry for the next digit.
        shifted.push_back(static_cast<std::uint32_t>((std::uint64_t{digit} << rest) | carry));
        // Shifting a 32-bit value by 32 is undefined, so a shift by whole digits must take the
        // other branch, where nothing is carried.
        carry = rest == 0 ? 0 : digit >> (32 - rest);
    }
    if (carry != 0) {
        shifted.push_back(carry);
    }
    return shifted;
}

// Comparing by length first is right only while neither number has a leading zero digit. With
// equal lengths the digits are compared from the highest down, hence the reverse iterators.
bool Less(const Natural& a, const Natural& b)
{
    if (a.size() != b.size()) {
        return a.size() < b.size();
    }
    return std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend());
}

// floor(span * u^(13/10)) for the fraction u = bits / 2^53 (bits < 2^53), a number in
// [0, span) that small values favour, computed exactly: it is the number of k in 1 ... span-1
// with span * u^1.3 >= k, that is with bits^13 * span^10 >= k^10 * 2^(13*53). The least bits
// that reach each k are found once, by bisection.
template <std::uint64_t span> std::size_t SkewedBelow(std::uint64_t bits)
{
    constexpr std::size_t kBits = 53;
    // Each span gets its own table, built on the first call and only read afterwards. That one
    // build does all the big-number work; later calls cost a binary search.
    static const std::vector<std::uint64_t> thresholds = [] {
        // This factor is the same for every k and every step of the bisection, so it is computed
        // once outside the loops.
        const Natural spanPower = Power(NaturalOf(span), 10);
        std::vector<std::uint64_t> least;
        for (std::uint64_t k = 1; k < span; ++k) {
            const Natural wanted = ShiftLeft(Power(NaturalOf(k), 10), 13 * kBits);
            std::uint64_t low = 0;
            std::uint64_t high = std::uint64_t{1} << kBits; // reaches every k < span
            while (low < high) {
                const std::uint64_t middle = low + (high - low) / 2;
                // The left side grows with middle, so the test changes from true to false once,
                // and the search ends on the first value for which it is false.
                if (Less(Multiply(Power(NaturalOf(middle), 13), spanPower), wanted)) {
                    low = middle + 1;
                } else {
                    high = middle;
                }
            }
            least.push_back(low);
        }
        return least;
    }();
    // Counts the thresholds that are not above bits; upper_bound lets a value equal to a threshold
    // count as having reached it. There are span - 1 thresholds, so the result runs from 0 to span
    // - 1. With span 360 and u = 0.5, 360 * 0.5^1.3 is about 146.2, which gives 146.
    return static_cast<std::size_t>(std::upper_bound(thresholds.begin(), thresholds.end(), bits) -
                                    thresholds.begin());
}

// Gives each part of the dictionary its own random sequence, so extra draws for one letter do not
// shift those of another. The multiplier is odd and the mixing reversible, so different stream
// numbers under one seed give different results. Builder uses 1 + i for headwords, 100 + i for
// word files, 200 + i for phrase files and 300 for the index; with 30 letters these ranges do not
// meet.
std::uint64_t Stream(std::uint64_t seed, std::uint64_t stream)
{
    Rng mix(seed ^ (stream * 0xD1B54A32D192ED03ull));
    return mix.Next();
}

// Weighted choices among cp1251 strings.
class Choice
{
public:
    // An empty Choice only fills an unused slot in the tables indexed by code. Pick needs at least
    // one item, since size() - 1 would wrap round on an empty list.
    Choice() = default;
    Choice(std::initializer_list<std::pair<std::string_view, double>> items)
    {
        for (const auto& [text, weight] : items) {
            Add(StrTool::FromUtf8(text), weight);
        }
    }
    // Weights are relative and need not add up to anything in particular. Weights of 4, 3 and 1
    // are stored as the running totals 4, 7 and 8.
    void Add(std::string text, double weight)
    {
        total_ += weight;
        items_.push_back(std::move(text));
        cumulative_.push_back(total_);
    }
    // The reference points into this object. Callers keep it, or a view of it, without copying,
    // which works because the tables behind T() are never changed or destroyed during generation.
    const std::string& Pick(Rng& rng) const
    {
        const double x = rng.Unit() * total_;
        // Finds the first running total above x. With totals 4, 7 and 8, an x of 4 gives the
        // second item, so each item owns the range from the total before it up to, but not
        // including, its own.
        const auto it = std::upper_bound(cumulative_.begin(), cumulative_.end(), x);
        // Holds the index on the last item even if x should not lie below the last total.
        const auto index = std::min<std::size_t>(it - cumulative_.begin(), items_.size() - 1);
        return items_[index];
    }
    bool Empty() const { return items_.empty(); }

private:
    std::vector<std::string> items_;
    // Runs parallel to items_: element i is the sum of the weights of items 0 to i, so it rises
    // and can be searched by bisection.
    std::vector<double> cumulative_;
    double total_ = 0;
};

// Returns an index from 0, so callers whose codes or counts start at 1 add 1. With weights 95, 4
// and 1 and Unit() at 0.97, x is 97; taking off 95 leaves 2, which is below 4, so the index is 1.
template <std::size_t N> int PickIndex(Rng& rng, const std::array<double, N>& weights)
{
    double total = 0;
    for (double w : weights) {
        total += w;
    }
    double x = rng.Unit() * total;
    for (std::size_t i = 0; i < N; ++i) {
        if (x < weights[i]) {
            return static_cast<int>(i);
        }
        x -= weights[i];
    }
    // Reached only if rounding in the subtractions leaves x not below the last weight; the last
    // index is then the right answer.
    return static_cast<int>(N - 1);
}

// ---------------------------------------------------------------------------------------------
// Word building blocks.

struct Tables
{
    // A weight counts only against the others in its list: these add up to 40.2, so о comes up in
    // about 22 per cent of the picks. Changing a weight, or the order of items, changes the
    // dictionary that a seed gives.
    Choice vowels{{"а", 8}, {"о", 9}, {"е", 8}, {"и", 7},  {"у", 3},
                  {"ы", 2}, {"я", 2}, {"ю", 1}, {"э", 0.2}};
    // After г, к, х, ж, ш, ч, щ, ц the vowels ы, я, ю and э do not follow.
    Choice hardVowels{{"а", 8}, {"о", 9}, {"е", 8}, {"и", 7}, {"у", 3}};
    Choice consonants{{"н", 6}, {"т", 6},   {"р", 6}, {"с", 5},   {"л", 5},   {"в", 5},  {"к", 5},
                      {"п", 3}, {"м", 4},   {"д", 4}, {"б", 2},   {"г", 2},   {"з", 2},  {"ж", 1},
                      {"ш", 1}, {"ч", 1.5}, {"х", 1}, {"ц", 0.7}, {"щ", 0.5}, {"ф", 0.5}};
    Choice codas{{"н", 3}, {"р", 3}, {"л", 3}, {"с", 2}, {"т", 2}, {"к", 2}, {"в", 1}, {"м", 1}};
    Choice clusters{{"ст", 3}, {"пр", 2}, {"тр", 2}, {"кр", 2}, {"бр", 1},   {"др", 1},
                    {"гр", 1}, {"вл", 1}, {"сл", 1}, {"ск", 1}, {"зв", 0.5}, {"св", 1}};
    // Closing consonants for nouns that drew the empty ending while the word still ends in a
    // vowel.
    Choice finals{{"н", 3}, {"р", 3}, {"к", 3}, {"т", 3}, {"л", 2}, {"в", 1}, {"с", 2}};

    // Endings by part of speech; nouns by gender (1 ... 4).
    std::array<Choice, 5> nounEndings{
        Choice{},
        Choice{{"", 4},
               {"ник", 4},
               {"тель", 3},
               {"ец", 2},
               {"ок", 2},
               {"изм", 1},
               {"ист", 1.5},
               {"ер", 1},
               {"ан", 1}},
        Choice{{"а", 4},
               {"ка", 4},
               {"ость", 4},
               {"ина", 2},
               {"ция", 1.5},
               {"ота", 1},
               {"ица", 2},
               {"ня", 1},
               {"ь", 1}},
        Choice{
            {"ение", 4}, {"ание", 3}, {"ство", 3}, {"ие", 1}, {"о", 2}, {"ище", 1}, {"тие", 0.5}},
        Choice{{"яга", 1}, {"ака", 1}, {"ила", 1}, {"уля", 0.5}},
    };
    // Indexed by the part of speech, 2 to 12. Slots 0 and 1 are empty and must not be picked from:
    // nouns, code 1, take their endings from nounEndings.
    std::array<Choice, 13> endings{
        Choice{},
        Choice{},
        Choice{{"ный", 5},
               {"ной", 2},
               {"ский", 3},
               {"овый", 2},
               {"ий", 1},
               {"ельный", 1},
               {"истый", 1},
               {"енький", 0.5},
               {"ачий", 0.3}},
        Choice{{"ать", 5},
               {"ить", 5},
               {"еть", 2},
               {"овать", 3},
               {"нуть", 2},
               {"иться", 2},
               {"аться", 2},
               {"ывать", 2}},
        Choice{{"о", 4}, {"но", 3}, {"ски", 1}, {"ьно", 1}, {"ом", 0.5}},
        Choice{{"ющий", 3}, {"вший", 2}, {"емый", 1}, {"анный", 2}, {"ив", 1}, {"ав", 1}},
        Choice{{"х", 1}, {"й", 1}, {"", 1}},
        Choice{{"й", 1}, {"то", 1}, {"", 1}},
        Choice{{"ь", 1}, {"еро", 1}, {"сот", 0.5}},
        Choice{{"", 1}},
        Choice{{"", 1}, {"же", 0.5}},
        Choice{{"", 1}, {"бы", 0.5}},
        Choice{{"ов", 3}, {"ин", 2}, {"ск", 2}, {"ия", 2}, {"ево", 1}, {"ино", 1}},
    };

    // The sense texts: usage labels, openers by part of speech, and the words that fill them.
    Choice labels{{"Разг.", 3}, {"Устар.", 2}, {"Перен.", 3},
                  {"Спец.", 2}, {"Книжн.", 1}, {"Прост.", 1}};
    // Indexed by part of speech from 1 to 12. Slot 0 serves the senses of phrases, which have no
    // part of speech.
    std::array<Choice, 13> openers{
        Choice{{"Употребляется при", 1}, {"Выражает", 1}, {"Служит для", 1}},
        Choice{{"Тот, кто", 3},
               {"То, что", 3},
               {"Действие по значению глагола", 3},
               {"Место, где", 2},
               {"Предмет, который", 2},
               {"Лицо, которое", 2},
               {"Состояние, при котором", 1},
               {"Небольшой", 1},
               {"Вид", 2},
               {"Часть", 1},
               {"Устройство для", 1},
               {"Свойство по значению прилагательного", 2}},
        Choice{{"Относящийся к", 4},
               {"Свойственный", 2},
               {"Такой, который", 2},
               {"Имеющий", 2},
               {"Сделанный из", 1},
               {"Похожий на", 1}},
        Choice{{"Делать", 3},
               {"Совершать", 2},
               {"Становиться", 2},
               {"Приводить в", 1},
               {"Заниматься", 1},
               {"Быть", 1},
               {"Заставлять", 1}},
        Choice{{"Так, как", 2}, {"В таком виде, что", 1}, {"По способу", 1}, {"Очень", 1}},
        Choice{{"Такой, который", 2}, {"Тот, что", 1}, {"Совершив", 1}},
        Choice{{"Выражает", 2}, {"Возглас при", 1}},
        Choice{{"Указывает на", 2}, {"Заменяет", 1}},
        Choice{{"Число, равное", 1}, {"Количество", 1}},
        Choice{{"Обозначает", 1}, {"Указывает на", 1}},
        Choice{{"Усиливает", 1}, {"Выделяет", 1}},
        Choice{{"Соединяет", 1}, {"Присоединяет", 1}},
        Choice{{"Название", 2}, {"Город, где", 1}, {"Река, на которой", 1}, {"Местность", 1}},
    };
    Choice fillers{
        {"действие", 3}, {"свойство", 2},   {"состояние", 2}, {"предмет", 3},   {"человек", 3},
        {"место", 2},    {"часть", 2},      {"время", 2},     {"способ", 2},    {"вид", 2},
        {"род", 1},      {"устройство", 1}, {"явление", 1},   {"работа", 2},    {"значение", 1},
        {"качество", 1}, {"признак", 1},    {"процесс", 1},   {"результат", 1}, {"вещество", 1},
        {"растение", 1}, {"животное", 1},   {"орудие", 1},    {"занятие", 1},   {"помещение", 1},
        {"изделие", 1},  {"большой", 2},    {"малый", 1},     {"старый", 1},    {"новый", 1},
        {"особый", 1},   {"обычный", 1},    {"сильный", 1},   {"лёгкий", 1},    {"тёмный", 1},
        {"светлый", 1},  {"общий", 1},      {"прямой", 1},    {"чей-либо", 1},  {"что-либо", 2},
        {"кто-либо", 1}, {"обычно", 1},     {"очень", 1},     {"всякий", 1}};
    // These words are short, which gives them a second use: Sense falls back on them when a longer
    // word would pass its size limit.
    Choice functionWords{{"и", 5},   {"в", 5},   {"на", 4},  {"с", 3},     {"по", 3},  {"для", 3},
                         {"от", 2},  {"к", 2},   {"о", 1},   {"из", 2},    {"без", 1}, {"при", 1},
                         {"как", 2}, {"или", 2}, {"что", 2}, {"также", 1}, {"не", 2}};
    Choice linkWords{{"который", 2}, {"что", 2}, {"и", 3}, {"а также", 1}, {"или", 1}};
    Choice phraseLinks{{"в", 4},  {"на", 4}, {"до", 2},  {"по", 3}, {"без", 2}, {"с", 3},
                       {"из", 2}, {"за", 2}, {"под", 1}, {"не", 2}, {"и", 2}};
};

// The tables are converted to Windows-1251 once, on first use, and stay alive to the end of the
// program, so views into them may be kept.
const Tables& T()
{
    static const Tables tables;
    return tables;
}

// The first two letters of headwords, by letter: the big letters carry the word-forming
// prefixes, so that a two-letter start has thousands of words behind it.
Choice Starts(unsigned char letter)
{
    const std::string l(1, static_cast<char>(letter));
    const std::string_view name = l;
    // Letters with a list of their own return from these branches; the rest fall through to the
    // general rules further down, which build starts from the letter and a suitable second one.
    if (name == Cp1251(u8"п").view()) {
        return {{"по", 30}, {"пр", 26}, {"пе", 8}, {"па", 8},   {"пл", 4},  {"пу", 3},
                {"пи", 4},  {"пы", 1},  {"пя", 1}, {"пс", 0.5}, {"пт", 0.5}};
    }
    if (name == Cp1251(u8"с").view()) {
        return {{"со", 12}, {"ст", 12},  {"са", 7},   {"се", 6},   {"си", 4},   {"ск", 5},
                {"сп", 6},  {"св", 5},   {"сл", 5},   {"см", 4},   {"сн", 2},   {"су", 4},
                {"сы", 1},  {"сх", 1},   {"сб", 1},   {"сд", 1},   {"сж", 0.5}, {"сц", 0.5},
                {"сч", 1},  {"сю", 0.5}, {"ся", 0.2}, {"сг", 0.5}, {"сз", 0.3}};
    }
    if (name == Cp1251(u8"н").view()) {
        return {{"не", 35}, {"на", 30}, {"но", 8}, {"ни", 7},
                {"ну", 2},  {"ны", 1},  {"ня", 1}, {"нё", 0.3}};
    }
    if (name == Cp1251(u8"к").view()) {
        return {{"ко", 25}, {"ка", 22}, {"кр", 12}, {"ку", 8}, {"кл", 8},
                {"ки", 5},  {"ке", 2},  {"кв", 3},  {"кн", 2}, {"кс", 0.5}};
    }
    if (name == Cp1251(u8"о").view()) {
        return {{"об", 22}, {"от", 18}, {"ос", 10}, {"оп", 7}, {"ок", 6},   {"ор", 6}, {"од", 6},
                {"ол", 4},  {"ом", 3},  {"он", 3},  {"ов", 4}, {"оз", 4},   {"ож", 2}, {"оч", 2},
                {"ох", 2},  {"ощ", 1},  {"ош", 1},  {"оф", 1}, {"оц", 0.5}, {"ог", 3}};
    }
    if (name == Cp1251(u8"р").view()) {
        return {{"ра", 35}, {"ро", 14}, {"ре", 12},  {"ры", 3},  {"ру", 6},
                {"ри", 5},  {"ря", 2},  {"рж", 0.3}, {"рт", 0.3}};
    }
    if (name == Cp1251(u8"в").view()) {
        return {{"вы", 20}, {"во", 15}, {"ва", 8}, {"ве", 10}, {"вз", 8},  {"ви", 5},
                {"вр", 4},  {"вл", 3},  {"вс", 6}, {"вп", 3},  {"вк", 2},  {"вн", 3},
                {"ву", 1},  {"вт", 1},  {"вх", 1}, {"вя", 1},  {"вё", 0.3}};
    }
    if (name == Cp1251(u8"з").view()) {
        return {{"за", 50}, {"зв", 5}, {"зе", 6}, {"зи", 3}, {"зл", 3},
                {"зн", 3},  {"зо", 5}, {"зу", 2}, {"зы", 1}, {"зя", 1}};
    }
    // Words in ё have no row in the letter table, so their starts are listed here and they go into
    // the data of е, where Rank sorts them after the words in е.
    if (name == Cp1251(u8"е").view()) {
        return {{"ед", 4}, {"ез", 3},   {"ел", 5}, {"ем", 3}, {"ер", 4},
                {"ес", 3}, {"еж", 2},   {"ёж", 1}, {"ёл", 2}, {"ём", 1},
                {"ёр", 1}, {"ёк", 0.5}, {"ев", 2}, {"ег", 1}, {"ещ", 0.5}};
    }
    // IsVowel does not count й, so without this list it would get the consonant rule and starts
    // such as "йы".
    if (name == Cp1251(u8"й").view()) {
        return {{"йо", 8}, {"йе", 1}, {"йу", 0.5}};
    }
    if (name == Cp1251(u8"ы").view()) {
        return {{"ык", 1}, {"ым", 1}, {"ыр", 1}, {"ыс", 1}};
    }
    Choice starts;
    if (IsVowel(letter)) {
        for (const auto& [c, w] :
             std::initializer_list<std::pair<std::string_view, double>>{{"в", 3},
                                                                        {"д", 3},
                                                                        {"з", 2},
                                                                        {"к", 3},
                                                                        {"л", 3},
                                                                        {"м", 3},
                                                                        {"н", 4},
                                                                        {"п", 2},
                                                                        {"р", 4},
                                                                        {"с", 4},
                                                                        {"т", 3},
                                                                        {"б", 2},
                                                                        {"г", 2},
                                                                        {"х", 1},
                                                                        {"ф", 1},
                                                                        {"ж", 0.5},
                                                                        {"ш", 1},
                                                                        {"ч", 1},
                                                                        {"ц", 0.3}}) {
            // A vowel is followed by a consonant here, so MakeEntry may either add a vowel next or
            // go straight on to a syllable.
            starts.Add(l + StrTool::FromUtf8(c), w);
        }
        return starts;
    }
    static const std::string hushing = Cp1251(u8"гкхжшчщц").str();
    // The same letters that EndsHard tests; for them the starts with ы, я and ю below are left
    // out.
    const bool hard = hushing.find(static_cast<char>(letter)) != std::string::npos;
    for (const auto& [v, w] : std::initializer_list<std::pair<std::string_view, double>>{
             {"а", 5}, {"о", 6}, {"е", 4}, {"и", 4}, {"у", 3}}) {
        starts.Add(l + StrTool::FromUtf8(v), w);
    }
    if (!hard) {
        starts.Add(l + Cp1251(u8"ы").str(), 1);
        starts.Add(l + Cp1251(u8"я").str(), 1);
        starts.Add(l + Cp1251(u8"ю").str(), 0.4);
    }
    static const std::string clusterable = Cp1251(u8"бвгдкптфхз").str();
    if (clusterable.find(static_cast<char>(letter)) != std::string::npos) {
        // These starts end in two consonants, and MakeEntry then always puts a vowel after them.
        starts.Add(l + Cp1251(u8"р").str(), 3);
        starts.Add(l + Cp1251(u8"л").str(), 2);
    }
    return starts;
}

bool EndsHard(const std::string& s)
{
    static const std::string hard = Cp1251(u8"гкхжшчщц").str();
    return !s.empty() && hard.find(s.back()) != std::string::npos;
}

// Looks only at the last letter of the text before it, so the consonant must already be appended
// when this is called.
const std::string& Vowel(Rng& rng, const std::string& before)
{
    return EndsHard(before) ? T().hardVowels.Pick(rng) : T().vowels.Pick(rng);
}

void AppendSyllable(Rng& rng, std::string& word)
{
    // One draw settles both ends of the syllable: below 0.1 it opens with a cluster, above 0.7 it
    // closes with a coda, and between them it is one consonant and a vowel. A cluster and a coda
    // therefore never meet in one syllable, which stays at two or three letters.
    const double kind = rng.Unit();
    if (kind < 0.1) {
        word += T().clusters.Pick(rng);
    } else {
        word += T().consonants.Pick(rng);
    }
    word += Vowel(rng, word);
    if (kind > 0.7) {
        word += T().codas.Pick(rng);
    }
}

// Joins the ending without leaving two vowels side by side: "пода" + "ение" gives "подение". The
// word must not be empty, since its last letter is read.
void AppendEnding(std::string& word, const std::string& ending)
{
    if (ending.empty()) {
        return;
    }
    constexpr char kSoftSign = Cp1251(u8"ь").bytes[0];
    const bool wordVowel = IsVowel(static_cast<unsigned char>(word.back()));
    const bool endVowel = IsVowel(static_cast<unsigned char>(ending.front()));
    // The length test keeps very short words from losing their vowel. Only one letter is removed,
    // so a vowel before it would stay.
    if (wordVowel && endVowel && word.size() > 3) {
        word.pop_back();
    } else if (wordVowel && ending.front() == kSoftSign) {
        // The soft sign follows a consonant only.
        word += Cp1251(u8"л").view();
    }
    word += ending;
}

// The codes as they are written in the word files. For nouns (pos 1) gender is 1 to 4 and animacy
// 1 or 2; for other parts of speech both stay 0 and are not written.
struct Entry
{
    std::string head;
    int pos = 1;
    int gender = 0;
    int animacy = 0;
};

// Builds a word as start, optional vowel, syllables and ending. The part of speech is drawn first
// because the number of syllables and the choice of endings depend on it.
Entry MakeEntry(Rng& rng, const Choice& starts)
{
    Entry e;
    e.pos = 1 + PickIndex(
                    rng, std::array<double, 12>{50, 20, 17, 5, 3, 0.6, 0.3, 0.3, 0.2, 0.2, 0.2, 3});
    std::string word = starts.Pick(rng);
    // Codes 6 to 11 have short endings or none, and they are held to a single syllable so that the
    // whole word stays short.
    const bool shortWord = e.pos >= 6 && e.pos <= 11;
    const int syllables = shortWord ? 1 : 1 + PickIndex(rng, std::array<double, 3>{35, 45, 20});
    // A start of two consonants such as "пр" always gets a vowel; one such as "об" gets it in 60
    // per cent of cases. The chance is drawn only in the second case. Reading the last letter but
    // one is in range because every start has two letters.
    if (!IsVowel(static_cast<unsigned char>(word.back())) &&
        (!IsVowel(static_cast<unsigned char>(word[word.size() - 2])) || rng.Chance(0.6))) {
        word += Vowel(rng, word);
    }
    for (int i = 0; i < syllables; ++i) {
        AppendSyllable(rng, word);
    }
    std::string ending;
    if (e.pos == 1) {
        e.gender = 1 + PickIndex(rng, std::array<double, 4>{45, 38, 15, 2});
        ending = T().nounEndings[e.gender].Pick(rng);
        // Only the list for gender 1 holds an empty ending. Without this step such a noun could
        // end in the bare vowel of its last syllable.
        if (ending.empty() && IsVowel(static_cast<unsigned char>(word.back()))) {
            ending = T().finals.Pick(rng);
        }
        static const std::vector<std::string> people = {
            Cp1251(u8"ник").str(), Cp1251(u8"тель").str(), Cp1251(u8"ец").str(),
            Cp1251(u8"ист").str(), Cp1251(u8"ер").str()};
        // The ending is compared as drawn, before AppendEnding joins it to the word. A noun with
        // one of these endings gets animacy 1 in 80 per cent of cases, any other in 10 per cent.
        const bool person = std::find(people.begin(), people.end(), ending) != people.end();
        e.animacy = rng.Chance(person ? 0.8 : 0.1) ? 1 : 2;
    } else {
        ending = T().endings[e.pos].Pick(rng);
    }
    AppendEnding(word, ending);
    // Raised only after the word is complete, because the vowel and hard-consonant tests work on
    // lowercase letters. Sorting ignores case, so these words stand among the others.
    if (e.pos == 12) {
        word[0] = StrTool::UpperChar(word[0]);
    }
    e.head = std::move(word);
    return e;
}

// ---------------------------------------------------------------------------------------------
// Letters and their shares of the headwords (per cent), the seven big ones first in weight.

const std::vector<std::pair<std::string_view, double>>& LetterTable()
{
    // The shares add up to 104.32; Apportion divides by their sum, so a share can be changed
    // without adjusting the others. Row order matters too: a letter's position goes into its
    // stream numbers, so moving a row changes the text a seed gives.
    static const std::vector<std::pair<std::string_view, double>> table = {
        {"а", 3.2}, {"б", 3.4},  {"в", 5.2},  {"г", 2.4},  {"д", 4.0}, {"е", 0.5},
        {"ж", 0.8}, {"з", 3.6},  {"и", 2.4},  {"й", 0.05}, {"к", 7.0}, {"л", 2.2},
        {"м", 4.2}, {"н", 7.5},  {"о", 6.8},  {"п", 19.5}, {"р", 5.4}, {"с", 10.5},
        {"т", 4.3}, {"у", 2.6},  {"ф", 1.6},  {"х", 1.5},  {"ц", 0.6}, {"ч", 1.3},
        {"ш", 1.5}, {"щ", 0.35}, {"ы", 0.02}, {"э", 1.2},  {"ю", 0.2}, {"я", 0.5}};
    return table;
}

// Splits total over the letters by their shares, at least one each (largest remainders).
std::vector<int> Apportion(int total)
{
    const auto& letters = Letters();
    // With fewer items than letters the promise of at least one each cannot be kept. The callers
    // rely on that promise, since Phrase draws from a letter's headwords without checking for an
    // empty list.
    if (total < static_cast<int>(letters.size())) {
        throw std::invalid_argument("too few entries for every letter to have one");
    }
    double sum = 0;
    for (const auto& l : letters) {
        sum += l.share;
    }
    std::vector<int> counts(letters.size());
    std::vector<std::pair<double, std::size_t>> remainders;
    int given = 0;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        // For a total of 1000, п has the quota 1000 * 19.5 / 104.32, about 186.9, and starts with
        // 186; ы has about 0.19 and is raised to 1.
        const double quota = total * letters[i].share / sum;
        counts[i] = std::max(1, static_cast<int>(quota));
        given += counts[i];
        remainders.emplace_back(quota - std::floor(quota), i);
    }
    // Stable, so that letters with equal remainders keep the order of the table and the counts do
    // not depend on the library's sort.
    std::stable_sort(remainders.begin(), remainders.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // Hands out what rounding down left over, one at a time from the largest remainder, starting
    // again at the top if every letter has had one.
    for (std::size_t k = 0; given < total; k = (k + 1) % remainders.size()) {
        ++counts[remainders[k].second];
        ++given;
    }
    // Raising small letters to 1 can overshoot the total, and the largest counts then pay for it.
    // While given is above total, and total is at least the number of letters, the largest count
    // is at least 2, so no letter drops to 0.
    while (given > total) {
        const auto largest = std::max_element(counts.begin(), counts.end());
        --*largest;
        --given;
    }
    return counts;
}

std::string Number(long long n)
{
    return std::to_string(n);
}

// Every line, the last one included, ends in CR LF, whatever system the generator runs on.
void AddLine(std::string& out, std::string_view line)
{
    out += line;
    out += "\r\n";
}

// ---------------------------------------------------------------------------------------------

class Builder
{
public:
    Builder(std::uint64_t seed, const Sizes& sizes) : seed_(seed), sizes_(sizes) {}

    // The order of the steps matters: BuildHeadwords fills entries_ and pool_, the word files need
    // both and fill withSenses_, the phrase files fill phrases_, and the index draws from the last
    // two. The lists are appended to and never cleared, so a Builder is good for one Run.
    std::vector<DataFile> Run()
    {
        BuildHeadwords();
        std::vector<DataFile> files;
        const auto& letters = Letters();
        for (std::size_t i = 0; i < letters.size(); ++i) {
            files.push_back({"dat/" + Number(letters[i].file), WordFile(i)});
        }
        const auto phraseCounts = Apportion(sizes_.phrases);
        for (std::size_t i = 0; i < letters.size(); ++i) {
            files.push_back({"dat/" + Number(StrTool::kPhraseFileOffset + letters[i].file),
                             PhraseFile(i, phraseCounts[i])});
        }
        files.push_back({"dat/33", ArticleIndex()});
        return files;
    }

private:
    void BuildHeadwords()
    {
        const auto& letters = Letters();
        const auto counts = Apportion(sizes_.entries);
        // Sized once for all letters. After this method neither the outer vector nor the inner
        // ones change, which is what lets withSenses_ keep pointers to the headwords.
        entries_.resize(letters.size());
        for (std::size_t i = 0; i < letters.size(); ++i) {
            Rng rng(Stream(seed_, 1 + i));
            const Choice starts = Starts(letters[i].byte);
            auto& list = entries_[i];
            list.reserve(counts[i]);
            while (static_cast<int>(list.size()) < counts[i]) {
                Entry e = MakeEntry(rng, starts);
                // Some headwords have several entries: homonyms, or one word in two roles.
                const int copies = 1 + PickIndex(rng, std::array<double, 3>{95, 4, 1});
                // The count is tested again inside, so a group of homonyms is cut short rather
                // than letting the letter pass its quota.
                for (int c = 0; c < copies && static_cast<int>(list.size()) < counts[i]; ++c) {
                    list.push_back(e);
                    // In half the cases the next copy takes the codes of another word while the
                    // spelling stays. The three codes move together because gender and animacy are
                    // set for nouns only. The draw is made after the last copy too, where its
                    // result goes unused but still advances the sequence.
                    if (rng.Chance(0.5)) {
                        Entry other = MakeEntry(rng, starts);
                        e.pos = other.pos;
                        e.gender = other.gender;
                        e.animacy = other.animacy;
                    }
                }
            }
            // Homonyms compare as equal, and the stable sort keeps them in the order they were
            // made, so the bytes stay repeatable.
            std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
                return AlphaLess(a.head, b.head);
            });
            for (const auto& e : list) {
                // One element per entry, so a headword with several entries is also drawn more
                // often.
                pool_.push_back(StrTool::AnsiLowerCase(e.head));
            }
        }
    }

    // A headword of any letter, lowercased.
    std::string_view AnyHeadword(Rng& rng) const { return pool_[rng.Below(pool_.size())]; }

    // Gives 45 per cent headwords, 35 per cent fillers and 20 per cent function words. The view
    // points into pool_ or the static tables, neither of which changes while senses are written.
    std::string_view SenseWord(Rng& rng) const
    {
        const double kind = rng.Unit();
        if (kind < 0.45) {
            return AnyHeadword(rng);
        }
        if (kind < 0.8) {
            return T().fillers.Pick(rng);
        }
        return T().functionWords.Pick(rng);
    }

    // One sense of 40 to 400 bytes, some 190 on average: an optional usage label, an opener,
    // words, a full stop.
    std::string Sense(Rng& rng, int pos) const
    {
        constexpr std::size_t kMin = 40;
        constexpr std::size_t kMax = 400;
        // The skewed draw is 0 to 359, so the target lies between 40 and 399 bytes and shorter
        // senses are the more common.
        const std::size_t target = kMin + SkewedBelow<kMax - kMin>(rng.Bits53());
        std::string s;
        if (rng.Chance(0.15)) {
            s += T().labels.Pick(rng);
            s += ' ';
        }
        s += T().openers[pos].Pick(rng);
        while (s.size() < target) {
            std::string_view word = SenseWord(rng);
            std::string_view sep = " ";
            if (rng.Chance(0.08)) {
                sep = ", ";
                // The word drawn above is dropped in favour of a link word, but its draws have
                // been used up all the same.
                word = T().linkWords.Pick(rng);
            } else if (rng.Chance(0.04) && s.find(':') == std::string::npos) {
                sep = ": ";
            }
            // The 1 is room for the closing full stop. With 390 bytes written, a space and a word
            // of 9 bytes would make 401, so a function word is tried instead; "в" makes 393 and
            // fits. If that is too long as well, the sense ends here.
            if (s.size() + sep.size() + word.size() + 1 > kMax) {
                word = T().functionWords.Pick(rng);
                sep = " ";
                if (s.size() + sep.size() + word.size() + 1 > kMax) {
                    break;
                }
            }
            s += sep;
            s += word;
        }
        s += '.';
        return s;
    }

    // Writes a heading line and then one line per entry: headword|code|, for nouns also
    // gender|animacy|, then either @target or the senses. It also records in withSenses_ which
    // headwords the article index may use.
    std::string WordFile(std::size_t letter)
    {
        Rng rng(Stream(seed_, 100 + letter));
        const auto& list = entries_[letter];
        std::string out;
        // Room for about three senses of some 190 bytes and the fields before them. It only saves
        // reallocations; longer lines still fit.
        out.reserve(list.size() * 640);
        const std::string capital(1, StrTool::UpperChar(static_cast<char>(Letters()[letter].byte)));
        AddLine(out, Cp1251(u8"ТАЛИВЕР: слова на букву ").str() + capital +
                         Cp1251(u8", статей: ").str() + Number(list.size()));
        std::string line;
        for (const auto& e : list) {
            line = e.head;
            line += '|';
            line += Number(e.pos);
            line += '|';
            // A reference keeps the codes of its part of speech: a noun's gender and animacy
            // stand before the target as they stand before senses.
            const bool reference = rng.Chance(0.05);
            if (e.pos == 1) {
                line += Number(e.gender);
                line += '|';
                line += Number(e.animacy);
                line += '|';
            }
            if (reference) {
                // The entry sends the reader to another headword.
                line += '@';
                // The target comes from pool_ and is therefore in lowercase, even where the
                // headword itself is written with a capital.
                line += AnyHeadword(rng);
                AddLine(out, line);
                continue;
            }
            // Two to five senses, each introduced by & including the first, unlike the phrase
            // lines, where & only stands between senses.
            const int senses = 2 + PickIndex(rng, std::array<double, 4>{35, 35, 20, 10});
            for (int s = 0; s < senses; ++s) {
                line += '&';
                line += Sense(rng, e.pos);
            }
            AddLine(out, line);
            // References have already left through the continue above, so only entries with senses
            // get here, and those with code 12 are kept out of the index. The pointer leads into
            // entries_, which must not grow from here on.
            if (e.pos != 12) {
                withSenses_.push_back(&e.head);
            }
        }
        return out;
    }

    // The first word comes from this letter's own headwords, which puts the phrase in the right
    // file. One to three more words of any letter follow, each with a link word before it in 40
    // per cent of cases.
    std::string Phrase(Rng& rng, std::size_t letter) const
    {
        const auto& list = entries_[letter];
        std::string p = StrTool::AnsiLowerCase(list[rng.Below(list.size())].head);
        const int more = 1 + PickIndex(rng, std::array<double, 3>{55, 35, 10});
        for (int i = 0; i < more; ++i) {
            p += ' ';
            if (rng.Chance(0.4)) {
                p += T().phraseLinks.Pick(rng);
                p += ' ';
            }
            p += AnyHeadword(rng);
        }
        return p;
    }

    std::string PhraseFile(std::size_t letter, int count)
    {
        Rng rng(Stream(seed_, 200 + letter));
        std::unordered_set<std::string> seen;
        std::vector<std::string> lines;
        lines.reserve(count);
        // A repeated phrase is dropped and does not count, so the loop runs until it has count
        // different ones, the number the heading line states.
        while (static_cast<int>(lines.size()) < count) {
            std::string phrase = Phrase(rng, letter);
            if (!seen.insert(phrase).second) {
                continue;
            }
            // Kept in the order of making, not of sorting; ArticleIndex picks from this list by
            // position, so the order affects the output.
            phrases_.push_back(phrase);
            std::string line = phrase;
            line += '|';
            const int senses = 1 + PickIndex(rng, std::array<double, 3>{50, 35, 15});
            for (int s = 0; s < senses; ++s) {
                if (s > 0) {
                    line += '&';
                }
                line += Sense(rng, 0);
            }
            lines.push_back(std::move(line));
        }
        std::stable_sort(lines.begin(), lines.end(),
                         [](const std::string& a, const std::string& b) {
                             // Only the text before the bar is compared. With whole lines, | would
                             // be weighed against the space of a longer phrase, and since | ranks
                             // higher, "а б" would come before "а". The temporary strings live
                             // until the call returns, so the views of them are valid.
                             return AlphaLess(a.substr(0, a.find('|')), b.substr(0, b.find('|')));
                         });
        std::string out;
        const std::string capital(1, StrTool::UpperChar(static_cast<char>(Letters()[letter].byte)));
        AddLine(out, Cp1251(u8"ТАЛИВЕР: выражения на букву ").str() + capital +
                         Cp1251(u8", статей: ").str() + Number(count));
        for (const auto& l : lines) {
            AddLine(out, l);
        }
        return out;
    }

    // Turns a key into a page name: "объём" becomes "obyom", with the hard sign giving nothing.
    // Different keys can meet in one name, since й and ы both give "y" and е and э both give "e",
    // so the caller has to make names unique.
    static std::string Translit(std::string_view key)
    {
        // Indexed by the byte less 0xE0, from а at 0 to я at 31. The letter ё lies outside that
        // range and is handled on its own.
        static const std::array<std::string_view, 32> latin = {
            "a",  "b",  "v",  "g",    "d", "e", "zh", "z", "i",  "y", "k",
            "l",  "m",  "n",  "o",    "p", "r", "s",  "t", "u",  "f", "kh",
            "ts", "ch", "sh", "shch", "",  "y", "",   "e", "yu", "ya"};
        std::string out;
        for (char c : key) {
            const auto b = static_cast<unsigned char>(StrTool::LowerChar(c));
            if (b >= 0xE0) {
                out += latin[b - 0xE0];
            } else if (b == 0xB8) {
                out += "yo";
            } else if (b == ' ') {
                out += '-';
            } else {
                out += static_cast<char>(b);
            }
        }
        return out;
    }

    std::string ArticleIndex()
    {
        Rng rng(Stream(seed_, 300));
        std::unordered_set<std::string> keys;
        std::vector<std::string> chosen;
        // A tenth of the keys are phrases, or fewer if not that many exist, and words make up the
        // rest: 1000 articles mean 100 phrases and 900 words. The cap is also what guarantees that
        // the phrase loop below can finish.
        const int phraseKeys = std::min<int>(sizes_.articles / 10, phrases_.size());
        const int wordKeys = sizes_.articles - phraseKeys;
        std::unordered_set<std::string> distinctWords(withSenses_.size());
        for (const auto* w : withSenses_) {
            distinctWords.insert(*w);
        }
        // The loop below collects different spellings and would never end if there were too few.
        // The list itself cannot be counted for this, because homonyms put the same spelling in it
        // several times.
        if (static_cast<std::size_t>(wordKeys) > distinctWords.size()) {
            throw std::invalid_argument("more article keys than headwords with senses");
        }
        while (static_cast<int>(chosen.size()) < wordKeys) {
            const std::string& w = *withSenses_[rng.Below(withSenses_.size())];
            if (keys.insert(w).second) {
                chosen.push_back(w);
            }
        }
        while (static_cast<int>(chosen.size()) < sizes_.articles) {
            const std::string& p = phrases_[rng.Below(phrases_.size())];
            // A phrase contains a space and a headword does not, so phrases cannot collide with
            // the words already chosen.
            if (keys.insert(p).second) {
                chosen.push_back(p);
            }
        }
        std::sort(chosen.begin(), chosen.end(),
                  [](const std::string& a, const std::string& b) { return AlphaLess(a, b); });
        std::string out;
        AddLine(out, Cp1251(u8"ТАЛИВЕР: указатель статей, ключей: ").str() + Number(chosen.size()));
        std::unordered_set<std::string> pages;
        for (const auto& key : chosen) {
            std::string page = Translit(key);
            // The first key to reach a name gets it plain, and later ones get "-2", "-3" and so on
            // until insert accepts the name. Keys are taken in sorted order, so that order decides
            // who gets the plain one.
            for (int n = 2; !pages.insert(page).second; ++n) {
                page = Translit(key) + "-" + Number(n);
            }
            std::string line = key;
            line += '#';
            line += page;
            AddLine(out, line);
        }
        return out;
    }

    std::uint64_t seed_;
    Sizes sizes_;
    // Entries by letter, in the order of Letters(), each list sorted once BuildHeadwords is done.
    std::vector<std::vector<Entry>> entries_;
    std::vector<std::string> pool_;
    // One pointer into entries_ for each entry that the index may name, homonyms included.
    std::vector<const std::string*> withSenses_;
    std::vector<std::string> phrases_;
};

} // namespace

const std::vector<Letter>& Letters()
{
    static const std::vector<Letter> letters = [] {
        std::vector<Letter> out;
        for (const auto& [text, share] : LetterTable()) {
            // Each table text is a single letter, so its Windows-1251 form is one byte. The file
            // number is worked out from that byte rather than stored beside the share.
            const char letter = StrTool::FromUtf8(text)[0];
            out.push_back({StrTool::FileNumber(letter), static_cast<unsigned char>(letter), share});
        }
        return out;
    }();
    return letters;
}

Sizes ScaledSizes(int entries)
{
    const Sizes full;
    const auto scaled = [&](int part) {
        // Multiplied in 64 bits before dividing, since entries * part could pass the range of int.
        // The division rounds down, and the next line lifts small results to kMinEntries.
        const long long n = static_cast<long long>(entries) * part / full.entries;
        return static_cast<int>(std::max<long long>(n, kMinEntries));
    };
    return {entries, scaled(full.phrases), scaled(full.articles)};
}

// Every call starts with a fresh Builder, so results depend on seed and sizes alone. Sizes that
// cannot be met, with fewer items than letters or more article keys than words, end in
// std::invalid_argument.
std::vector<DataFile> Generate(std::uint64_t seed, const Sizes& sizes)
{
    return Builder(seed, sizes).Run();
}

// The names in files already start with "dat/", so dir is the directory above the data. Files are
// written one after another, and those finished before a failure stay in place.
void WriteDictionary(const std::filesystem::path& dir, const std::vector<DataFile>& files)
{
    std::filesystem::create_directories(dir / "dat");
    for (const auto& f : files) {
        const auto path = dir / f.name;
        // Binary mode keeps the bytes as generated; in text mode some systems would add a second
        // CR to each line end.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(f.bytes.data(), static_cast<std::streamsize>(f.bytes.size()));
        // Closed before the test because buffered data may only reach the disk now; a failure at
        // this point sets the stream's error state, which the check below then sees.
        out.close();
        if (!out) {
            throw std::runtime_error("cannot write " + path.string());
        }
    }
}

} // namespace TaliverGen
