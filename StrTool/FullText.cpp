// SPDX-License-Identifier: GPL-3.0-or-later
// The full-text search in its steps: the words of the query, the forms each stands for, the
// senses of those forms in the index, the entries ranked, the hits shown; and the plain scan
// over every file that the tests compare it with.
#include "FullText.h"

#include "Dictionary.h"
#include "Entry.h"
#include "Query.h"
#include "SenseIndex.h"
#include "Spelling.h"
#include "Text.h"
#include "WordForms.h"
#include "Workers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <bitset>
#include <cstdint>
#include <map>
#include <set>

namespace StrTool {

namespace {

constexpr std::size_t kMaxWords = 16;
// The spellings with ё for е of a query word that are asked for its dictionary forms.
constexpr std::size_t kYoSpellings = 8;
constexpr unsigned kMaxScanners = 8;

// ---------------------------------------------------------------------------------------------
// The query's words and the forms each stands for.

struct QueryWord
{
    std::string folded; // as the index holds words
    std::string typed;  // lowercased, its ё kept
};

// The words of query, each once, at most kMaxWords of them.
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

// ---------------------------------------------------------------------------------------------
// Ranking and showing, the same for the index and the scan.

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

std::uint32_t AllWords(std::size_t count)
{
    return count >= 32 ? ~0u : (1u << count) - 1u;
}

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

// The bits set in a mask of the query's words (at most 16): a table, where std::popcount would
// be a call on a processor not known to count them.
int Bits(std::uint32_t mask)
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

// One query word: every entry with one of its forms is found. Its best sense is its first that
// holds the word as given, else its first with a form; the entries' first senses of either kind
// are marked in scratch (each sense plus one), which is left all zero.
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
        // The first question loads the forms; the answers are asked again once the index is
        // there, and then come from what is loaded.
        std::thread loading;
        try {
            loading = std::thread([&] {
                try {
                    (void)forms->Stems(words.front().folded);
                } catch (...) {
                    // asked again below, where a failure is reported
                }
            });
        } catch (const std::system_error&) {
            // no thread to spare: the forms are loaded after the index
        }
        try {
            index = keeper.Current();
        } catch (...) {
            if (loading.joinable()) {
                loading.join();
            }
            throw;
        }
        if (loading.joinable()) {
            loading.join();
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

// ---------------------------------------------------------------------------------------------
// The plain scan.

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
        Slot& slot = forms_[form];
        slot.words |= 1u << word;
        slot.given |= asGiven ? 1u << word : 0u;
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
    // The words that form stands for, and of those the ones it gives as they were given.
    std::pair<std::uint32_t, std::uint32_t> Find(std::string_view form) const
    {
        const auto at = forms_.find(form);
        return at == forms_.end() ? std::pair<std::uint32_t, std::uint32_t>{0, 0}
                                  : std::pair{at->second.words, at->second.given};
    }

private:
    struct Slot
    {
        std::uint32_t words = 0;
        std::uint32_t given = 0;
    };
    static std::size_t Start(unsigned char first, unsigned char second)
    {
        return std::size_t{first} << 8 | second;
    }
    std::map<std::string, Slot, std::less<>> forms_;
    std::bitset<65536> starts_;
    std::size_t shortest_ = SIZE_MAX;
    std::size_t longest_ = 0;
};

// Whether the line holds every word; if so found holds its best sense.
bool ScanLine(std::string_view line, bool phrase, const FormTable& forms, std::uint32_t all,
              Found& found)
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
        const int count = Bits(senseWords);
        const int given = Bits(senseGiven);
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
    const auto fold = [](char c) { return kWordFold[static_cast<unsigned char>(c)]; };
    char word[kMaxWordBytes];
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
        std::size_t end = i + 1;
        while (end < line.size() && fold(line[end]) != 0) {
            ++end;
        }
        const std::size_t length = end - i;
        const unsigned char second = length > 1 ? fold(line[i + 1]) : 0;
        if (length <= sizeof word && forms.MayHold(length, fold(c), second)) {
            for (std::size_t k = 0; k < length; ++k) {
                word[k] = static_cast<char>(fold(line[i + k]));
            }
            const auto [words, given] = forms.Find(std::string_view(word, length));
            senseWords |= words;
            senseGiven |= given;
        }
        i = end;
    }
    endSense(line.size());
    if (seen != all) {
        return false;
    }
    found.inOneSense = bestCount == Bits(all);
    found.given = bestGiven;
    found.senseBytes = bestBytes;
    found.sense = bestIndex;
    return true;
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
    TextSearch search;
    const std::vector<QueryWord> words = QueryWords(query);
    for (const QueryWord& word : words) {
        search.words.push_back(word.folded);
    }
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

TextSearch Scan::SearchSenses(std::string_view query, const Dictionary& dictionary,
                              WordForms* forms, std::size_t limit)
{
    TextSearch search;
    const std::vector<QueryWord> words = QueryWords(query);
    for (const QueryWord& word : words) {
        search.words.push_back(word.folded);
    }
    if (words.empty()) {
        return search;
    }
    FormTable table;
    const auto everyForm = [](std::string_view) { return true; };
    for (std::uint32_t w = 0; w < words.size(); ++w) {
        for (const WordForm& form : FormsOf(words[w], forms, everyForm)) {
            table.Add(form.form, w, form.given);
        }
    }
    const std::vector<SenseSource> files = dictionary.SenseFiles();
    const std::uint32_t all = AllWords(words.size());
    // Each file read and scanned once, several at a time; each worker keeps the best it has
    // found.
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> total{0};
    const unsigned workers = WorkerCount(files.size(), kMaxScanners);
    std::vector<BestFound> best(workers, BestFound(limit));
    RunWorkers(
        workers,
        [&](unsigned worker) {
            for (std::size_t f = next++; f < files.size(); f = next++) {
                const FileLines lines = LoadFileLines(files[f].path);
                for (std::size_t i = 1; i < lines.size(); ++i) {
                    Found hit;
                    if (!ScanLine(lines[i], files[f].phrase, table, all, hit)) {
                        continue;
                    }
                    ++total;
                    hit.file = f;
                    hit.line = i;
                    if (best[worker].Wants(hit)) {
                        hit.text.assign(lines[i]);
                        best[worker].Keep(std::move(hit));
                    }
                }
            }
        },
        [&] { next = files.size(); });

    std::vector<Found> merged;
    for (BestFound& mine : best) {
        for (Found& found : mine.Items()) {
            merged.push_back(std::move(found));
        }
    }
    std::sort(merged.begin(), merged.end(), Better);
    merged.resize(std::min(merged.size(), limit));
    search.total = total;
    for (const Found& found : merged) {
        search.hits.push_back(Shown(found, files[found.file].phrase));
    }
    return search;
}

} // namespace StrTool
