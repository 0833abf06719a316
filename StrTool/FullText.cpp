// SPDX-License-Identifier: GPL-3.0-or-later
// The full-text search in its steps: the words of the query, the forms each stands for, the
// senses of those forms in the index, the entries ranked, the hits shown.
#include "FullText.h"

#include "Dictionary.h"
#include "Entry.h"
#include "FullTextSteps.h"
#include "Query.h"
#include "SenseIndex.h"
#include "Spelling.h"
#include "Text.h"
#include "WordForms.h"

#include <algorithm>
#include <exception>
#include <map>
#include <thread>

namespace StrTool {

using namespace FullTextSteps;

namespace {

// The spellings with ё for е of a query word that are asked for its dictionary forms.
constexpr std::size_t kYoSpellings = 8;

std::string_view Before(std::string_view text, char c)
{
    return text.substr(0, std::min(text.find(c), text.size()));
}

} // namespace

namespace FullTextSteps {

TextSearch SearchOf(const std::vector<QueryWord>& words)
{
    TextSearch search;
    for (const QueryWord& word : words) {
        search.words.push_back(word.folded);
    }
    return search;
}

std::vector<QueryWord> QueryWords(std::string_view query)
{
    std::vector<QueryWord> words;
    QueryWord word;
    const auto end = [&] {
        if (!word.folded.empty() && words.size() < kMaxWords &&
            std::none_of(words.begin(), words.end(),
                         [&](const QueryWord& w) { return w.folded == word.folded; })) {
            word.typed = AnsiLowerCase(word.typed);
            words.push_back(std::move(word));
        }
        word = {};
    };
    for (const char c : query) {
        const unsigned char folded = kWordFold[static_cast<unsigned char>(c)];
        if (folded != 0) {
            word.folded.push_back(static_cast<char>(folded));
            word.typed.push_back(c);
        } else {
            end();
        }
    }
    end();
    return words;
}

std::vector<WordForm> FormsOf(const QueryWord& word, WordForms* forms,
                              const std::function<bool(std::string_view)>& present)
{
    std::vector<WordForm> found{{word.folded, true}};
    const auto add = [&](const std::string& form) {
        if (!form.empty() && std::none_of(found.begin(), found.end(),
                                          [&](const WordForm& f) { return f.form == form; })) {
            found.push_back({form, false});
        }
    };
    if (forms == nullptr) {
        return found;
    }
    std::vector<std::string> spellings{word.typed, word.folded};
    for (std::string& variant : YoVariants(word.folded, kYoSpellings)) {
        spellings.push_back(std::move(variant));
    }
    std::vector<std::string> lemmas;
    const auto lemma = [&](const std::string& text) {
        if (std::find(lemmas.begin(), lemmas.end(), text) == lemmas.end()) {
            lemmas.push_back(text);
        }
    };
    for (std::size_t i = 0; i < spellings.size(); ++i) {
        if (std::find(spellings.begin(), spellings.begin() + static_cast<std::ptrdiff_t>(i),
                      spellings[i]) == spellings.begin() + static_cast<std::ptrdiff_t>(i)) {
            for (const std::string& stem : forms->Stems(spellings[i])) {
                lemma(stem);
            }
        }
    }
    lemma(word.folded);
    for (const std::string& text : lemmas) {
        for (const std::string& part : SearchWords(text)) {
            add(part);
        }
        for (const std::string& form : forms->FormsAmong(text, present)) {
            const std::vector<std::string> parts = SearchWords(form);
            // A form of two words (a hyphen) never stands for one word of the text.
            if (parts.size() == 1) {
                add(parts[0]);
            }
        }
    }
    return found;
}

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

} // namespace FullTextSteps

namespace {

// ---------------------------------------------------------------------------------------------
// The search in the index.

// The index's record of a word or a line no longer holds: it is made again.
struct IndexBroken
{
};

// For each query word, the index's words that stand for it, each with whether it is the word
// as given.
using Matches = std::vector<std::vector<std::pair<SenseIndex::WordId, bool>>>;

Matches MatchWords(const SenseIndex& index, const std::vector<std::vector<WordForm>>& forms)
{
    Matches matches(forms.size());
    for (std::size_t w = 0; w < forms.size(); ++w) {
        for (const WordForm& form : forms[w]) {
            const SenseIndex::WordId id = index.Find(form.form);
            if (id == SenseIndex::kNoWord) {
                continue;
            }
            auto& mine = matches[w];
            const auto at = std::find_if(mine.begin(), mine.end(),
                                         [&](const auto& match) { return match.first == id; });
            if (at == mine.end()) {
                mine.emplace_back(id, form.given);
            } else {
                at->second = at->second || form.given;
            }
        }
    }
    return matches;
}

// The entry found with its best sense, kept when it is among the best.
void Offer(const SenseIndex& index, std::uint32_t entry, std::uint32_t sense, bool inOneSense,
           int given, BestFound& best)
{
    Found found;
    found.inOneSense = inOneSense;
    found.given = given;
    found.senseBytes = index.SenseBytes(sense);
    found.line = entry;
    found.sense = sense - index.FirstSense(entry);
    if (best.Wants(found)) {
        best.Keep(std::move(found));
    }
}

// The senses of a word of the index into scratch.senses; IndexBroken when they do not hold.
const std::vector<std::uint32_t>& SensesOf(const SenseIndex& index, SenseIndex::WordId word,
                                           SenseIndexKeeper::Scratch& scratch)
{
    if (!index.SensesOf(word, scratch.senses)) {
        throw IndexBroken{};
    }
    return scratch.senses;
}

// One query word as given that is a common word with at least limit entries of its own: the
// best are the first of its head, every one ahead of the entries of its other forms; the count
// is that of the set of the entries of all of them. False when it is not such a word.
bool RankCommonWord(const SenseIndex& index, const Matches::value_type& matches, std::size_t limit,
                    SenseIndexKeeper::Scratch& scratch, BestFound& best, std::size_t& total)
{
    const auto given = std::find_if(matches.begin(), matches.end(),
                                    [](const auto& match) { return match.second; });
    if (given == matches.end() || limit > SenseIndex::kHeadSenses) {
        return false;
    }
    const std::optional<SenseIndex::Common> common = index.CommonWord(given->first);
    if (!common || common->head.size() < limit) {
        return false;
    }
    std::vector<std::uint64_t>& entries = scratch.entrySet;
    entries.assign(common->entries.begin(), common->entries.end());
    for (const auto& [id, isGiven] : matches) {
        if (id == given->first) {
            continue;
        }
        if (const std::optional<SenseIndex::Common> other = index.CommonWord(id)) {
            for (std::size_t i = 0; i < entries.size(); ++i) {
                entries[i] |= other->entries[i];
            }
            continue;
        }
        for (const std::uint32_t sense : SensesOf(index, id, scratch)) {
            const std::uint32_t entry = index.EntryOf(sense);
            entries[entry / 64] |= std::uint64_t{1} << (entry % 64);
        }
    }
    for (const std::uint64_t bits : entries) {
        total += static_cast<std::size_t>(std::popcount(bits));
    }
    for (std::size_t i = 0; i < limit; ++i) {
        const std::uint32_t sense = common->head[i];
        Offer(index, index.EntryOf(sense), sense, true, 1, best);
    }
    return true;
}

// One query word: every entry with one of its forms is found. Its best sense is its first that
// holds the word as given, else its first with a form; the entries' first senses of either kind
// are marked in scratch (each sense plus one), which is left all zero.
void RankOneWord(const SenseIndex& index, const Matches::value_type& matches,
                 SenseIndexKeeper::Scratch& scratch, BestFound& best, std::size_t& total)
{
    auto& firstForm = scratch.entryWords;
    auto& firstGiven = scratch.senseWords; // by entry, here
    std::vector<std::uint32_t>& touched = scratch.touched;
    touched.clear();
    const auto clear = [&] {
        for (const std::uint32_t entry : touched) {
            firstForm[entry] = 0;
            firstGiven[entry] = 0;
        }
        touched.clear();
    };
    try {
        for (const auto& [id, given] : matches) {
            for (const std::uint32_t sense : SensesOf(index, id, scratch)) {
                const std::uint32_t entry = index.EntryOf(sense);
                std::uint32_t& form = firstForm[entry];
                if (form == 0) {
                    touched.push_back(entry);
                    form = sense + 1;
                } else {
                    form = std::min(form, sense + 1);
                }
                if (given) {
                    std::uint32_t& mine = firstGiven[entry];
                    mine = mine == 0 ? sense + 1 : std::min(mine, sense + 1);
                }
            }
        }
    } catch (const IndexBroken&) {
        clear();
        throw;
    }
    total += touched.size();
    for (const std::uint32_t entry : touched) {
        const std::uint32_t given = firstGiven[entry];
        Offer(index, entry, (given != 0 ? given : firstForm[entry]) - 1, true, given != 0 ? 1 : 0,
              best);
    }
    clear();
}

// Every entry whose senses hold every query word: counted, and the best of them kept. The words
// and senses are marked in scratch, which is left as it was found (all zero).
void RankEntries(const SenseIndex& index, const Matches& matches, std::size_t limit,
                 SenseIndexKeeper::Scratch& scratch, BestFound& best, std::size_t& total)
{
    if (matches.size() == 1) {
        if (!RankCommonWord(index, matches.front(), limit, scratch, best, total)) {
            RankOneWord(index, matches.front(), scratch, best, total);
        }
        return;
    }
    auto& senseWords = scratch.senseWords;
    auto& entryWords = scratch.entryWords;
    std::vector<std::uint32_t>& touched = scratch.touched;
    touched.clear();
    const auto clear = [&] {
        for (const std::uint32_t entry : touched) {
            for (std::uint32_t s = index.FirstSense(entry); s < index.FirstSense(entry + 1); ++s) {
                senseWords[s] = 0;
            }
            entryWords[entry] = 0;
        }
        touched.clear();
    };
    // 1. The senses of each word's forms, marked with the word (and as given).
    try {
        for (std::size_t w = 0; w < matches.size(); ++w) {
            const std::uint32_t bit = 1u << w;
            for (const auto& [id, given] : matches[w]) {
                const std::uint32_t mark = given ? bit | bit << 16 : bit;
                for (const std::uint32_t sense : SensesOf(index, id, scratch)) {
                    const std::uint32_t entry = index.EntryOf(sense);
                    if (entryWords[entry] == 0) {
                        touched.push_back(entry);
                    }
                    entryWords[entry] |= bit;
                    senseWords[sense] |= mark;
                }
            }
        }
    } catch (const IndexBroken&) {
        clear();
        throw;
    }
    // 2. The entries that hold them all, each with its best sense: the first that holds the
    // most words, and among those the most as given.
    const std::uint32_t all = AllWords(matches.size());
    for (const std::uint32_t entry : touched) {
        if (entryWords[entry] != all) {
            continue;
        }
        ++total;
        int bestCount = -1;
        int bestGiven = 0;
        std::uint32_t bestSense = 0;
        for (std::uint32_t s = index.FirstSense(entry); s < index.FirstSense(entry + 1); ++s) {
            const int count = Bits(senseWords[s] & 0xFFFFu);
            const int given = Bits(senseWords[s] >> 16);
            if (count > bestCount || (count == bestCount && given > bestGiven)) {
                bestCount = count;
                bestGiven = given;
                bestSense = s;
            }
        }
        Offer(index, entry, bestSense, bestCount == Bits(all), bestGiven, best);
    }
    clear();
}

// The hits, best first, each with its line read from its file.
std::vector<SenseHit> ShowHits(const SenseIndex& index, std::vector<Found> found)
{
    std::sort(found.begin(), found.end(), Better);
    std::map<std::size_t, std::unique_ptr<OpenFile>> opened;
    std::vector<SenseHit> hits;
    for (Found& hit : found) {
        const SenseIndex::Place place = index.LineOf(static_cast<std::uint32_t>(hit.line));
        std::unique_ptr<OpenFile>& file = opened[place.file];
        if (!file) {
            file = std::make_unique<OpenFile>(index.Sources()[place.file].path);
            if (file->stamp() != index.Stamp(place.file)) {
                throw IndexBroken{};
            }
        }
        hit.text = file->ReadAt(place.offset, place.length);
        if (hit.text.size() != place.length) {
            throw IndexBroken{};
        }
        hits.push_back(Shown(hit, index.Sources()[place.file].phrase));
    }
    return hits;
}

// The dictionary forms of every query word, found while the index is read or made: that may
// load the forms' dictionary, which takes about as long.
std::vector<std::vector<WordForm>> FormsWhileIndexing(const std::vector<QueryWord>& words,
                                                      WordForms* forms, SenseIndexKeeper& keeper,
                                                      std::shared_ptr<const SenseIndex>& index)
{
    index = keeper.Held();
    if (!index && forms != nullptr) {
        // The index is made on a thread of its own while this one loads the forms at the first
        // question (the answers are asked again once the index is there, and then come from
        // what is loaded): the forms' dictionary is many small blocks of memory, which this
        // thread's heap takes from the system in far fewer calls than a new thread's, each a
        // wait for the threads of the index taking memory of their own.
        std::exception_ptr failure;
        std::thread making;
        try {
            making = std::thread([&] {
                try {
                    index = keeper.Current(1);
                } catch (...) {
                    failure = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            // no thread to spare: the index is made here, then the forms loaded
        }
        if (making.joinable()) {
            try {
                (void)forms->Stems(words.front().folded);
            } catch (...) {
                // asked again below, where a failure is reported
            }
            making.join();
            if (failure) {
                std::rethrow_exception(failure);
            }
        } else {
            index = keeper.Current();
        }
    } else if (!index) {
        index = keeper.Current();
    }
    const SenseIndex& held = *index;
    const auto present = [&held](std::string_view form) {
        const std::vector<std::string> parts = SearchWords(form);
        return parts.size() == 1 && held.Find(parts[0]) != SenseIndex::kNoWord;
    };
    std::vector<std::vector<WordForm>> found;
    found.reserve(words.size());
    for (const QueryWord& word : words) {
        found.push_back(FormsOf(word, forms, present));
    }
    return found;
}

} // namespace

std::vector<std::string> SearchWords(std::string_view text)
{
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        const unsigned char folded = kWordFold[static_cast<unsigned char>(c)];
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

TextSearch SearchSenses(std::string_view query, Dictionary& dictionary, WordForms* forms,
                        std::size_t limit)
{
    const std::vector<QueryWord> words = QueryWords(query);
    TextSearch search = SearchOf(words);
    if (words.empty()) {
        return search;
    }
    SenseIndexKeeper& keeper = dictionary.SenseIndexes();
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            std::shared_ptr<const SenseIndex> index;
            const std::vector<std::vector<WordForm>> found =
                FormsWhileIndexing(words, forms, keeper, index);
            BestFound best(limit);
            search.total = 0;
            RankEntries(*index, MatchWords(*index, found), limit, keeper.ScratchFor(*index), best,
                        search.total);
            search.hits = ShowHits(*index, std::move(best.Items()));
            return search;
        } catch (const IndexBroken&) {
            // A file changed since its index was made, or the kept index does not hold: it is
            // made again from the files.
            keeper.Discard();
        }
    }
    // The files changed while their index was made again: the answer comes from them as
    // they are.
    return Scan::SearchSenses(query, dictionary, forms, limit);
}

} // namespace StrTool
