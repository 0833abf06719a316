// SPDX-License-Identifier: GPL-3.0-or-later
// Other spellings a reader may have meant: е and ё swapped, the Latin layout, edit distances.
#include "Spelling.h"

#include "Literal.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace StrTool {

namespace {

constexpr char kYe = Cp1251(u8"е").bytes[0];
constexpr char kYo = Cp1251(u8"ё").bytes[0];

// The Cyrillic letter on each key of the Latin layout, by the byte that key types there.
struct Layout
{
    std::array<char, 128> letter{};
};

constexpr Layout MakeLayout()
{
    Layout layout;
    // The keys in the order of the Latin row and of the Russian row on the same keys.
    constexpr std::string_view latinSmall = "qwertyuiop[]asdfghjkl;'zxcvbnm,.`";
    constexpr std::string_view latinCapital = "QWERTYUIOP{}ASDFGHJKL:\"ZXCVBNM<>~";
    constexpr auto russianSmall = Cp1251(u8"йцукенгшщзхъфывапролджэячсмитьбюё");
    constexpr auto russianCapital = Cp1251(u8"ЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮЁ");
    for (std::size_t i = 0; i < latinSmall.size(); ++i) {
        layout.letter[static_cast<unsigned char>(latinSmall[i])] = russianSmall.bytes[i];
        layout.letter[static_cast<unsigned char>(latinCapital[i])] = russianCapital.bytes[i];
    }
    return layout;
}

constexpr Layout kLayout = MakeLayout();

} // namespace

std::vector<std::string> YoVariants(std::string_view text, std::size_t limit)
{
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == kYe || text[i] == kYo) {
            places.push_back(i);
        }
    }
    std::vector<std::string> variants;
    // The spellings that change k letters, for k = 1, 2, ...: each choice of k places, in the
    // order of their first place, then their second, ...
    std::vector<std::size_t> chosen;
    for (std::size_t k = 1; k <= places.size() && variants.size() < limit; ++k) {
        chosen.resize(k);
        for (std::size_t i = 0; i < k; ++i) {
            chosen[i] = i;
        }
        for (;;) {
            std::string variant(text);
            for (const std::size_t c : chosen) {
                char& letter = variant[places[c]];
                letter = letter == kYe ? kYo : kYe;
            }
            variants.push_back(std::move(variant));
            if (variants.size() >= limit) {
                break;
            }
            // The next choice: move the last place that can move, and put the ones after it
            // right behind it.
            std::size_t i = k;
            while (i > 0 && chosen[i - 1] == places.size() - k + (i - 1)) {
                --i;
            }
            if (i == 0) {
                break;
            }
            ++chosen[i - 1];
            for (std::size_t j = i; j < k; ++j) {
                chosen[j] = chosen[j - 1] + 1;
            }
        }
    }
    return variants;
}

std::string FoldYo(std::string_view text)
{
    std::string folded(text);
    std::replace(folded.begin(), folded.end(), kYo, kYe);
    return folded;
}

bool HasLatinLetter(std::string_view text)
{
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

std::string FromLatinLayout(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 128 && kLayout.letter[byte] != 0) {
            c = kLayout.letter[byte];
        }
    }
    return out;
}

int EditDistance(std::string_view a, std::string_view b, int limit)
{
    if (limit < 0) {
        return 0;
    }
    if (a.size() > b.size()) {
        std::swap(a, b);
    }
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    const auto far = static_cast<std::size_t>(limit);
    const int over = limit + 1;
    if (m - n > far) {
        return over;
    }
    // Three rows of the table (the row before the last, the last and this one), each cell
    // capped at limit + 1. Only the cells within limit of the diagonal are computed; a cell
    // outside that band is never below limit + 1, and the band's neighbours are set to that.
    // The rows are kept between calls, so that a search over many words allocates nothing.
    thread_local std::vector<int> rows[3];
    for (std::vector<int>& r : rows) {
        r.assign(m + 2, over);
    }
    std::vector<int>* before = &rows[0];
    std::vector<int>* last = &rows[1];
    std::vector<int>* row = &rows[2];
    for (std::size_t j = 0; j <= std::min(m, far); ++j) {
        (*last)[j] = static_cast<int>(j);
    }
    for (std::size_t i = 1; i <= n; ++i) {
        const std::size_t from = i > far ? i - far : 0;
        const std::size_t to = std::min(m, i + far);
        int best = over;
        if (from == 0) {
            (*row)[0] = static_cast<int>(i);
            best = (*row)[0];
        } else {
            (*row)[from - 1] = over;
        }
        (*row)[to + 1] = over;
        for (std::size_t j = std::max<std::size_t>(from, 1); j <= to; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            int d = std::min({(*last)[j] + 1, (*row)[j - 1] + 1, (*last)[j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d = std::min(d, (*before)[j - 2] + 1);
            }
            (*row)[j] = std::min(d, over);
            best = std::min(best, (*row)[j]);
        }
        if (best > limit) {
            return over;
        }
        std::swap(before, last);
        std::swap(last, row);
    }
    return std::min((*last)[m], over);
}

} // namespace StrTool
