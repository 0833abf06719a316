// SPDX-License-Identifier: GPL-3.0-or-later
#include "FullText.h"

#include "Dictionary.h"
#include "Entry.h"
#include "Literal.h"
#include "Query.h"
#include "Text.h"
#include "WordForms.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <bitset>
#include <cstdint>
#include <exception>
#include <future>
#include <mutex>
#include <thread>

namespace StrTool {

namespace {

constexpr std::size_t kMaxWords = 16;
constexpr int kPhraseOffset = 100;

// For each byte: 0 when it ends a word, else the byte as the search compares it (lowercased,
// е for ё).
constexpr std::array<unsigned char, 256> MakeFold()
{
    std::array<unsigned char, 256> fold{};
    for (int b = '0'; b <= '9'; ++b) {
        fold[b] = static_cast<unsigned char>(b);
    }
    for (int b = 'a'; b <= 'z'; ++b) {
        fold[b] = static_cast<unsigned char>(b);
        fold[b - 32] = static_cast<unsigned char>(b);
    }
    for (int b = 0xE0; b <= 0xFF; ++b) {
        fold[b] = static_cast<unsigned char>(b);
        fold[b - 32] = static_cast<unsigned char>(b);
    }
    constexpr unsigned char ye = static_cast<unsigned char>(Cp1251(u8"е").bytes[0]);
    fold[static_cast<unsigned char>(Cp1251(u8"ё").bytes[0])] = ye;
    fold[static_cast<unsigned char>(Cp1251(u8"Ё").bytes[0])] = ye;
    return fold;
}
constexpr std::array<unsigned char, 256> kFold = MakeFold();

std::uint64_t HashOf(std::string_view text)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    }
    return hash;
}

// The forms looked for, each with the query words it stands for, in a table open to lookups
// from many threads at once.
class FormTable
{
public:
    void Add(const std::string& form, std::uint32_t word, bool asGiven)
    {
        if (form.empty()) {
            return;
        }
        for (Slot& slot : pending_) {
            if (slot.form == form) {
                slot.words |= 1u << word;
                slot.given |= asGiven ? 1u << word : 0u;
                return;
            }
        }
        pending_.push_back({form, 1u << word, asGiven ? 1u << word : 0u});
        shortest_ = std::min(shortest_, form.size());
        longest_ = std::max(longest_, form.size());
        starts_.set(Start(static_cast<unsigned char>(form[0]),
                          form.size() > 1 ? static_cast<unsigned char>(form[1]) : 0));
    }
    // Whether some form is as long as a word of length bytes that begins with first and second
    // (0 for a word of one letter): the cheap test that most words of a text fail.
    bool MayHold(std::size_t length, unsigned char first, unsigned char second) const
    {
        return length >= shortest_ && length <= longest_ && starts_.test(Start(first, second));
    }
    void Seal()
    {
        std::size_t size = 16;
        while (size < pending_.size() * 4) {
            size *= 2;
        }
        slots_.assign(size, Slot{});
        mask_ = size - 1;
        for (Slot& slot : pending_) {
            std::size_t at = HashOf(slot.form) & mask_;
            while (!slots_[at].form.empty()) {
                at = (at + 1) & mask_;
            }
            slots_[at] = std::move(slot);
        }
        pending_.clear();
    }
    // The words that form stands for, and of those the ones it gives as they were given.
    std::pair<std::uint32_t, std::uint32_t> Find(std::string_view form) const
    {
        if (form.size() < shortest_ || form.size() > longest_) {
            return {0, 0};
        }
        for (std::size_t at = HashOf(form) & mask_;; at = (at + 1) & mask_) {
            const Slot& slot = slots_[at];
            if (slot.form.empty()) {
                return {0, 0};
            }
            if (slot.form == form) {
                return {slot.words, slot.given};
            }
        }
    }

private:
    struct Slot
    {
        std::string form;
        std::uint32_t words = 0;
        std::uint32_t given = 0;
    };
    static std::size_t Start(unsigned char first, unsigned char second)
    {
        return std::size_t{first} << 8 | second;
    }
    std::vector<Slot> pending_;
    std::vector<Slot> slots_;
    std::bitset<65536> starts_;
    std::size_t mask_ = 0;
    std::size_t shortest_ = SIZE_MAX;
    std::size_t longest_ = 0;
};

// One entry found while scanning, with what orders it.
struct Found
{
    bool inOneSense = false;
    int given = 0;              // words of the best sense as they were given
    std::size_t senseBytes = 0; // the length of the best sense
    std::size_t file = 0;       // the file's place among the files scanned
    std::size_t line = 0;
    std::size_t sense = 0; // from 0
    std::string text;      // the whole line, kept for the best only
};

bool Better(const Found& a, const Found& b)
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

// The senses of a line and the words each holds. A word file's senses follow its first "&" and
// a line holding "@" has none; a phrase's follow its first "|". Each sense ends at "&".
class SenseScan
{
public:
    SenseScan(const FormTable& forms, std::uint32_t all) : forms_(forms), all_(all) {}

    // Whether the line holds every word; if so found holds its best sense.
    bool Scan(std::string_view line, bool phrase, Found& found) const
    {
        std::size_t start;
        if (phrase) {
            start = line.find('|');
        } else {
            if (line.find('@') != std::string_view::npos) {
                return false;
            }
            start = line.find('&');
        }
        if (start == std::string_view::npos) {
            return false;
        }
        std::uint32_t seen = 0;
        int bestCount = -1;
        int bestGiven = 0;
        std::size_t bestIndex = 0;
        std::size_t bestBytes = 0;
        std::size_t index = 0;
        std::size_t senseStart = start + 1;
        std::uint32_t senseWords = 0;
        std::uint32_t senseGiven = 0;
        const auto endSense = [&](std::size_t end) {
            seen |= senseWords;
            const int count = std::popcount(senseWords);
            const int given = std::popcount(senseGiven);
            if (count > bestCount || (count == bestCount && given > bestGiven)) {
                bestCount = count;
                bestGiven = given;
                bestIndex = index;
                bestBytes = end - senseStart;
            }
            senseWords = 0;
            senseGiven = 0;
            ++index;
            senseStart = end + 1;
        };
        const auto fold = [](char c) { return kFold[static_cast<unsigned char>(c)]; };
        char word[64];
        for (std::size_t i = start + 1; i < line.size();) {
            const char c = line[i];
            if (c == '&') {
                endSense(i++);
                continue;
            }
            if (fold(c) == 0) {
                ++i;
                continue;
            }
            // A word: it is folded and looked for only when its length and its first two
            // letters are those of some form, which most words of a text are not.
            std::size_t end = i + 1;
            while (end < line.size() && fold(line[end]) != 0) {
                ++end;
            }
            const std::size_t length = end - i;
            const unsigned char second = length > 1 ? fold(line[i + 1]) : 0;
            if (length <= sizeof word && forms_.MayHold(length, fold(c), second)) {
                for (std::size_t k = 0; k < length; ++k) {
                    word[k] = static_cast<char>(fold(line[i + k]));
                }
                const auto [words, given] = forms_.Find(std::string_view(word, length));
                senseWords |= words;
                senseGiven |= given;
            }
            i = end;
        }
        endSense(line.size());
        if (seen != all_) {
            return false;
        }
        found.inOneSense = bestCount == std::popcount(all_);
        found.given = bestGiven;
        found.senseBytes = bestBytes;
        found.sense = bestIndex;
        return true;
    }

private:
    const FormTable& forms_;
    std::uint32_t all_;
};

std::string_view Before(std::string_view text, char c)
{
    return text.substr(0, std::min(text.find(c), text.size()));
}

// The sense of a hit as the window shows it, through the decoders the window uses.
SenseHit Shown(const Found& found, bool phrase)
{
    SenseHit hit;
    hit.phrase = phrase;
    hit.sense = found.sense + 1;
    hit.inOneSense = found.inOneSense;
    std::string numbered;
    if (phrase) {
        const std::string line = NormalizeQuery(found.text);
        hit.headword = Before(line, '|');
        numbered = PhraseSenseText(line);
    } else {
        hit.headword = Before(found.text, '|');
        hit.label = GrammarLabel(found.text);
        numbered = SenseText(found.text);
    }
    // The sense found.sense of "1. a\r\n2. b", without its number.
    std::size_t start = 0;
    for (std::size_t i = 0; i < found.sense && start != std::string::npos; ++i) {
        start = numbered.find("\r\n", start);
        start = start == std::string::npos ? start : start + 2;
    }
    if (start != std::string::npos) {
        const std::size_t end = numbered.find("\r\n", start);
        std::string piece = numbered.substr(start, end == std::string::npos ? end : end - start);
        const std::size_t numberSize = std::to_string(hit.sense).size() + 2;
        hit.text = piece.substr(std::min(numberSize, piece.size()));
    }
    return hit;
}

} // namespace

std::vector<std::string> SearchWords(std::string_view text)
{
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        const unsigned char folded = kFold[static_cast<unsigned char>(c)];
        if (folded != 0) {
            word.push_back(static_cast<char>(folded));
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) {
        words.push_back(std::move(word));
    }
    return words;
}

TextSearch SearchSenses(std::string_view query, const Dictionary& dictionary, WordForms* forms,
                        std::size_t limit)
{
    TextSearch search;
    for (std::string& word : SearchWords(query)) {
        if (search.words.size() < kMaxWords &&
            std::find(search.words.begin(), search.words.end(), word) == search.words.end()) {
            search.words.push_back(std::move(word));
        }
    }
    if (search.words.empty()) {
        return search;
    }
    // The files from the first word file to the last phrase file, each read and scanned once,
    // several at a time; each worker keeps the best it has found. The workers read their first
    // files while the forms are found (which may first load the word forms' dictionary), and
    // scan them once the forms are there.
    std::vector<int> files;
    for (const int number : Dictionary::FileNumbers()) {
        if (number != Dictionary::IndexNumber()) {
            files.push_back(number); // the article index has no senses
        }
    }
    FormTable table;
    const std::uint32_t all = search.words.size() >= 32 ? ~0u : (1u << search.words.size()) - 1u;
    const SenseScan scan(table, all);
    std::promise<void> formsFound;
    const std::shared_future<void> ready = formsFound.get_future().share();

    const std::size_t keep = limit;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> total{0};
    std::mutex failed;
    std::exception_ptr failure;
    const unsigned workers = std::max(1u, std::min({std::thread::hardware_concurrency(), 8u,
                                                    static_cast<unsigned>(files.size())}));
    std::vector<std::vector<Found>> best(workers);
    const auto work = [&](unsigned worker) {
        try {
            std::vector<Found>& mine = best[worker];
            const auto worse = [](const Found& a, const Found& b) { return Better(a, b); };
            for (std::size_t f = next++; f < files.size(); f = next++) {
                const bool phrase = files[f] > kPhraseOffset;
                const FileLines lines = dictionary.ReadWhole(files[f]);
                ready.get();
                std::size_t found = 0;
                for (std::size_t i = 1; i < lines.size(); ++i) {
                    Found hit;
                    if (!scan.Scan(lines[i], phrase, hit)) {
                        continue;
                    }
                    ++found;
                    hit.file = f;
                    hit.line = i;
                    // A heap of the best, the worst of them on top.
                    if (mine.size() < keep) {
                        hit.text.assign(lines[i]);
                        mine.push_back(std::move(hit));
                        std::push_heap(mine.begin(), mine.end(), worse);
                    } else if (keep > 0 && Better(hit, mine.front())) {
                        std::pop_heap(mine.begin(), mine.end(), worse);
                        hit.text.assign(lines[i]);
                        mine.back() = std::move(hit);
                        std::push_heap(mine.begin(), mine.end(), worse);
                    }
                }
                total += found;
            }
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failed);
            if (!failure) {
                failure = std::current_exception();
            }
            next = files.size();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned w = 1; w < workers; ++w) {
        threads.emplace_back(work, w);
    }
    try {
        for (std::uint32_t w = 0; w < search.words.size(); ++w) {
            const std::string& word = search.words[w];
            table.Add(word, w, true);
            if (forms == nullptr) {
                continue;
            }
            std::vector<std::string> lemmas = forms->Stems(word);
            lemmas.push_back(word);
            for (const std::string& lemma : lemmas) {
                for (const std::string& form : SearchWords(lemma)) {
                    table.Add(form, w, false);
                }
                for (const std::string& form : forms->Forms(lemma)) {
                    const std::vector<std::string> parts = SearchWords(form);
                    // A form of two words (a hyphen) never stands for one word of the text.
                    if (parts.size() == 1) {
                        table.Add(parts[0], w, false);
                    }
                }
            }
        }
        table.Seal();
        formsFound.set_value();
    } catch (...) {
        formsFound.set_exception(std::current_exception());
    }
    work(0);
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }

    std::vector<Found> merged;
    for (std::vector<Found>& mine : best) {
        for (Found& found : mine) {
            merged.push_back(std::move(found));
        }
    }
    std::sort(merged.begin(), merged.end(), Better);
    if (merged.size() > limit) {
        merged.resize(limit);
    }
    search.total = total;
    for (const Found& found : merged) {
        search.hits.push_back(Shown(found, files[found.file] > kPhraseOffset));
    }
    return search;
}

} // namespace StrTool
