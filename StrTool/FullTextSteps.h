// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The steps that the full-text search in the index and the plain scan share: the words of the
// query, the forms each stands for, the entries found ranked and kept, and a hit shown as the
// window shows its sense.

#include "FullText.h"
#include "WordForms.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace StrTool::FullTextSteps {

// At most this many words of a query count.
inline constexpr std::size_t kMaxWords = 16;

struct QueryWord
{
    std::string folded; // as the index holds words
    std::string typed;  // lowercased, its ё kept
};

// The words of query, each once, at most kMaxWords of them.
std::vector<QueryWord> QueryWords(std::string_view query);

// The search of words begun: the words as it reports them, no hits yet.
TextSearch SearchOf(const std::vector<QueryWord>& words);

// A form a query word stands for, and whether it is the word as given.
struct WordForm
{
    std::string form; // as the index holds words
    bool given = false;
};

// The forms word stands for: itself, and with forms the words of its dictionary forms and the
// forms of those that present accepts. The dictionary forms are those of the word as typed, as
// folded and with ё for some of its е; the word itself is one of them.
std::vector<WordForm> FormsOf(const QueryWord& word, WordForms* forms,
                              const std::function<bool(std::string_view)>& present);

// One entry found, with what orders it.
struct Found
{
    bool inOneSense = false;
    int given = 0;              // words of the best sense as they were given
    std::size_t senseBytes = 0; // the length of the best sense
    std::size_t file = 0;       // the file's place among the files searched
    std::size_t line = 0;       // the line's place in its file, or the entry's in the index
    std::size_t sense = 0;      // from 0
    std::string text;           // the whole line, kept for the best only
};

inline bool Better(const Found& a, const Found& b)
{
    if (a.inOneSense != b.inOneSense) {
        return a.inOneSense;
    }
    if (a.given != b.given) {
        return a.given > b.given;
    }
    if (a.senseBytes != b.senseBytes) {
        return a.senseBytes < b.senseBytes;
    }
    return a.file != b.file ? a.file < b.file : a.line < b.line;
}

// The best limit of the entries found, kept as a heap with the worst on top.
class BestFound
{
public:
    explicit BestFound(std::size_t limit) : limit_(limit) {}
    // Whether found would be kept: then Keep it.
    bool Wants(const Found& found) const
    {
        return best_.size() < limit_ || (limit_ > 0 && Better(found, best_.front()));
    }
    void Keep(Found found)
    {
        if (best_.size() == limit_) {
            std::pop_heap(best_.begin(), best_.end(), Better);
            best_.pop_back();
        }
        best_.push_back(std::move(found));
        std::push_heap(best_.begin(), best_.end(), Better);
    }
    std::vector<Found>& Items() { return best_; }

private:
    std::size_t limit_;
    std::vector<Found> best_;
};

// The sense of a hit as the window shows it, through the decoders the window uses.
SenseHit Shown(const Found& found, bool phrase);

// The mask of count query words.
inline std::uint32_t AllWords(std::size_t count)
{
    return count >= 32 ? ~0u : (1u << count) - 1u;
}

// The bits set in a mask of the query's words (at most 16): a table, where std::popcount would
// be a call on a processor not known to count them.
inline int Bits(std::uint32_t mask)
{
    static constexpr auto kBits = [] {
        std::array<unsigned char, 256> bits{};
        for (std::size_t b = 0; b < 256; ++b) {
            bits[b] = static_cast<unsigned char>(std::popcount(b));
        }
        return bits;
    }();
    return kBits[mask & 0xFF] + kBits[(mask >> 8) & 0xFF];
}

} // namespace StrTool::FullTextSteps
