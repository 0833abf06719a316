// SPDX-License-Identifier: GPL-3.0-or-later
#include "Answer.h"

#include "Catalogue.h"
#include "CodePage.h"
#include "Dictionary.h"
#include "Query.h"
#include "Spelling.h"
#include "Text.h"
#include "WordForms.h"

#include <algorithm>
#include <set>

namespace StrTool {

namespace {

constexpr std::size_t kMaxYoVariants = 64;
// The most references followed for one answer, however they branch.
constexpr int kMaxFollowed = 32;
// Near misses: the most shown with their entries (those nearest), and the most named after them.
constexpr std::size_t kMaxNearMatches = 3;
constexpr std::size_t kMaxNearNamed = 10;
// Near misses are looked for from this length on: shorter words are all near one another.
constexpr std::size_t kShortestNear = 3;

std::string_view Before(std::string_view text, char c)
{
    return text.substr(0, std::min(text.find(c), text.size()));
}

// The senses of numbered sense text ("1. a\r\n2. b"), without their numbers.
std::vector<std::string> Senses(std::string_view numbered)
{
    std::vector<std::string> senses;
    if (numbered.empty()) {
        return senses;
    }
    std::size_t start = 0;
    for (std::size_t number = 1;; ++number) {
        const std::size_t end = numbered.find("\r\n", start);
        const std::string_view piece =
            numbered.substr(start, end == std::string_view::npos ? end : end - start);
        const std::size_t numberSize = std::to_string(number).size() + 2; // "N. "
        senses.emplace_back(piece.substr(std::min(numberSize, piece.size())));
        if (end == std::string_view::npos) {
            return senses;
        }
        start = end + 2;
    }
}

} // namespace

std::vector<std::string> WordSenses(std::string_view line)
{
    // SenseText's numbered text, split where it puts the numbers: at each "&" from the first.
    std::vector<std::string> senses;
    std::size_t at = line.find('&');
    while (at != std::string_view::npos) {
        const std::size_t next = line.find('&', at + 1);
        senses.emplace_back(
            line.substr(at + 1, next == std::string_view::npos ? next : next - at - 1));
        at = next;
    }
    return senses;
}

namespace {

WordEntry WordLineEntry(std::string_view line)
{
    WordEntry entry;
    entry.headword = Before(line, '|');
    entry.grammar = GrammarCodes(line);
    entry.label = GrammarLabel(entry.grammar);
    // SenseText gives " " for every line that holds "@", whatever else it holds.
    if (line.find('@') != std::string_view::npos) {
        entry.reference = true;
        entry.target = ReferenceTarget(line);
    } else {
        entry.senses = WordSenses(line);
    }
    return entry;
}

// The link as the window opens it: an address longer than it opens is no address.
ArticleLink Openable(ArticleLink link)
{
    if (link.found && link.url.size() > kMaxAddressLength) {
        return {};
    }
    return link;
}

// The lookup of Enter, without following references.
Lookup LookUpPlainly(std::string_view text, Dictionary& dictionary)
{
    Lookup lookup;
    lookup.text = NormalizeQuery(text);
    if (lookup.text.empty()) {
        return lookup;
    }
    const std::string lower = AnsiLowerCase(lookup.text);
    lookup.phrase = CountWords(lookup.text) > 1;
    if (FileNumber(lower[0]) == 0) {
        lookup.noFile = true;
        return lookup;
    }
    if (!lookup.phrase) {
        bool withSenses = false;
        for (const std::string& line : dictionary.WordLines(lower)) {
            lookup.entries.push_back(WordLineEntry(line));
            withSenses = withSenses || !lookup.entries.back().reference;
        }
        if (withSenses) {
            lookup.link = Openable(dictionary.FindArticleLink(lower));
        }
        return lookup;
    }
    const PhraseSearch search = dictionary.FindPhrase(lower);
    if (search.found == 1) {
        const std::string line = NormalizeQuery(search.strList.at(0));
        WordEntry entry;
        entry.headword = Before(line, '|');
        entry.senses = Senses(PhraseSenseText(line));
        lookup.entries.push_back(std::move(entry));
        lookup.link = Openable(dictionary.FindArticleLink(lookup.text));
    }
    return lookup;
}

// The references met on the way from the query, so that a loop is seen, and how many were
// followed.
struct Way
{
    std::vector<std::string> keys;
    int followed = 0;
};

// The key of a text as a lookup compares it: what the window's field holds once the text is
// written into it (leading blanks dropped), normalised and lowercased.
std::string KeyOf(std::string_view text)
{
    return AnsiLowerCase(NormalizeQuery(TrimLeft(text)));
}

Lookup LookUpFollowing(std::string_view text, Dictionary& dictionary, Way& way, int steps)
{
    Lookup lookup = LookUpPlainly(text, dictionary);
    for (WordEntry& entry : lookup.entries) {
        if (!entry.reference) {
            continue;
        }
        const std::string key = KeyOf(entry.target);
        if (key.empty()) {
            entry.follow = WordEntry::Follow::Missing;
        } else if (std::find(way.keys.begin(), way.keys.end(), key) != way.keys.end()) {
            entry.follow = WordEntry::Follow::Loop;
        } else if (steps >= kMaxReferenceSteps || way.followed >= kMaxFollowed) {
            entry.follow = WordEntry::Follow::TooFar;
        } else {
            ++way.followed;
            way.keys.push_back(key);
            Lookup target =
                LookUpFollowing(NormalizeQuery(TrimLeft(entry.target)), dictionary, way, steps + 1);
            way.keys.pop_back();
            if (target.Found()) {
                entry.follow = WordEntry::Follow::Followed;
                entry.followed.push_back(std::move(target));
            } else {
                entry.follow = WordEntry::Follow::Missing;
            }
        }
    }
    return lookup;
}

struct Near
{
    std::string head;
    int distance;
    bool layout;
    std::size_t order; // the order in which it was met
    bool sameLetters = false;
    bool sameStart = false;
    bool sameLength = false;
};

// The headwords of word file number within limit of word (itself excepted).
void AddNear(std::string_view word, int number, int limit, bool layout, Dictionary& dictionary,
             std::vector<Near>& found)
{
    dictionary.ForEachHeadword(number, [&](std::string_view head) {
        if (head == word) {
            return;
        }
        const int distance = EditDistance(word, head, limit);
        if (distance <= limit) {
            found.push_back({std::string(head), distance, layout, found.size()});
        }
    });
}

// The word files, for a search of near misses beyond the first letter's.
std::vector<int> WordFileNumbers()
{
    std::set<int> numbers;
    for (int byte = 0; byte < 256; ++byte) {
        if (const int n = FileNumber(static_cast<char>(byte)); n != 0) {
            numbers.insert(n);
        }
    }
    return {numbers.begin(), numbers.end()};
}

// Near misses of lower, a single word: a text typed on the Latin layout first, then the
// headwords within a typo or two in the file of its first letter, then in every word file.
bool FindNear(const std::string& lower, Dictionary& dictionary, Answer& answer)
{
    std::vector<std::pair<std::string, bool>> words{{lower, false}};
    if (HasLatinLetter(lower)) {
        const std::string russian = AnsiLowerCase(FromLatinLayout(lower));
        Way way{{russian}, 0};
        Lookup lookup = LookUpFollowing(russian, dictionary, way, 0);
        if (lookup.Found()) {
            answer.matches.push_back({russian, 0, true, std::move(lookup)});
            return true;
        }
        words.emplace_back(russian, true);
    }
    std::vector<Near> found;
    for (const auto& [word, layout] : words) {
        if (word.size() < kShortestNear) {
            continue;
        }
        const int limit = word.size() <= 4 ? 1 : 2;
        if (const int number = FileNumber(word[0]); number != 0) {
            AddNear(word, number, limit, layout, dictionary, found);
        }
    }
    if (found.empty()) {
        // A typo in the first letter: the headwords of every file.
        for (const auto& [word, layout] : words) {
            if (word.size() < kShortestNear) {
                continue;
            }
            const int limit = word.size() <= 4 ? 1 : 2;
            for (const int number : WordFileNumbers()) {
                if (number != FileNumber(word[0])) {
                    AddNear(word, number, limit, layout, dictionary, found);
                }
            }
        }
    }
    if (found.empty()) {
        return false;
    }
    // Best first: the fewest edits; among as many, a word of the same letters (a swapped pair),
    // then one that begins with the same letter, then one as long, then the order met.
    for (Near& near : found) {
        const std::string& word = near.layout ? words.back().first : lower;
        std::string letters = near.head;
        std::string typed = word;
        std::sort(letters.begin(), letters.end());
        std::sort(typed.begin(), typed.end());
        near.sameLetters = letters == typed;
        near.sameStart = !near.head.empty() && near.head[0] == word[0];
        near.sameLength = near.head.size() == word.size();
    }
    std::stable_sort(found.begin(), found.end(), [](const Near& a, const Near& b) {
        if (a.distance != b.distance) {
            return a.distance < b.distance;
        }
        if (a.sameLetters != b.sameLetters) {
            return a.sameLetters;
        }
        if (a.sameStart != b.sameStart) {
            return a.sameStart;
        }
        if (a.sameLength != b.sameLength) {
            return a.sameLength;
        }
        return a.order < b.order;
    });
    std::set<std::string> seen;
    for (const Near& near : found) {
        if (!seen.insert(near.head).second) {
            continue;
        }
        if (near.distance == found.front().distance && answer.matches.size() < kMaxNearMatches) {
            Way way{{near.head}, 0};
            Lookup lookup = LookUpFollowing(near.head, dictionary, way, 0);
            if (lookup.Found()) {
                answer.matches.push_back(
                    {near.head, near.distance, near.layout, std::move(lookup)});
                continue;
            }
        }
        if (answer.suggestions.size() < kMaxNearNamed) {
            answer.suggestions.push_back(near.head);
        }
    }
    return !answer.matches.empty();
}

// The spellings with ё for е and е for ё that some entry has.
bool FindYo(const std::string& lower, Dictionary& dictionary, Answer& answer)
{
    for (const std::string& variant : YoVariants(lower, kMaxYoVariants)) {
        Way way{{variant}, 0};
        Lookup lookup = LookUpFollowing(variant, dictionary, way, 0);
        if (lookup.Found()) {
            answer.matches.push_back({variant, 0, false, std::move(lookup)});
        }
    }
    return !answer.matches.empty();
}

// The dictionary forms of the word that are headwords (or are once е and ё are swapped).
bool FindForms(const std::string& lower, Dictionary& dictionary, WordForms& forms, Answer& answer)
{
    std::set<std::string> seen{lower};
    for (const std::string& stem : forms.Stems(lower)) {
        const std::string key = AnsiLowerCase(stem);
        if (key.empty() || !seen.insert(key).second || CountWords(key) > 1) {
            continue;
        }
        std::vector<std::string> spellings{key};
        for (std::string& variant : YoVariants(key, kMaxYoVariants)) {
            spellings.push_back(std::move(variant));
        }
        for (const std::string& spelling : spellings) {
            Way way{{spelling}, 0};
            Lookup lookup = LookUpFollowing(spelling, dictionary, way, 0);
            if (lookup.Found()) {
                answer.matches.push_back({spelling, 0, false, std::move(lookup)});
                break;
            }
        }
    }
    return !answer.matches.empty();
}

} // namespace

TerminalQuery FromTerminalText(std::string_view utf8)
{
    TerminalQuery query;
    std::size_t i = 0;
    std::size_t character = 0;
    query.text.reserve(utf8.size());
    while (i < utf8.size()) {
        ++character;
        char32_t cp = 0;
        const std::size_t length = DecodeUtf8(utf8, i, cp);
        if (length == 0) {
            query.problem = TerminalQuery::Problem::Malformed;
            query.character = character;
            query.text.clear();
            return query;
        }
        i += length;
        if (LeavesWordTheSame(cp)) {
            continue;
        }
        const int byte = CodePointToCp1251(cp);
        if (cp < 0x20 || (cp >= 0x80 && cp < 0xA0) || byte < 0) {
            query.problem = cp < 0x20 || cp < 0xA0 ? TerminalQuery::Problem::Control
                                                   : TerminalQuery::Problem::NoByte;
            query.codePoint = cp;
            query.character = character;
            query.text.clear();
            return query;
        }
        query.text.push_back(static_cast<char>(byte));
    }
    return query;
}

Lookup LookUpExactly(std::string_view text, Dictionary& dictionary)
{
    Way way{{KeyOf(text)}, 0};
    return LookUpFollowing(text, dictionary, way, 0);
}

Answer Respond(std::string_view query, Dictionary& dictionary, WordForms* forms)
{
    Answer answer;
    answer.query = NormalizeQuery(query);
    if (answer.query.empty()) {
        answer.status = Answer::Status::Empty;
        return answer;
    }
    Lookup exact = LookUpExactly(answer.query, dictionary);
    if (exact.Found()) {
        answer.status = Answer::Status::Found;
        answer.foundBy = FoundBy::Exact;
        answer.matches.push_back({answer.query, 0, false, std::move(exact)});
        return answer;
    }
    const std::string lower = AnsiLowerCase(answer.query);
    const bool oneWord = !exact.phrase;
    if (lower.size() <= kMaxSpellingLength) {
        if (FindYo(lower, dictionary, answer)) {
            answer.foundBy = FoundBy::Yo;
        } else if (oneWord && forms != nullptr && FindForms(lower, dictionary, *forms, answer)) {
            answer.foundBy = FoundBy::Form;
        } else if (oneWord && FindNear(lower, dictionary, answer)) {
            answer.foundBy = FoundBy::Near;
        }
    }
    if (answer.foundBy != FoundBy::None) {
        answer.status = Answer::Status::Found;
        return answer;
    }
    // Nothing found: the window's own suggestions.
    answer.status = Answer::Status::NotFound;
    answer.suggestions.clear();
    answer.noFile = exact.noFile;
    if (exact.noFile) {
        return answer;
    }
    if (oneWord) {
        if (lower.size() > 1) {
            answer.suggestions = dictionary.SuggestByPrefix(lower);
        }
    } else {
        answer.reorderHint = true;
        answer.suggestions = dictionary.SuggestPhrases(lower);
    }
    return answer;
}

WordList ListFor(std::string_view text, Dictionary& dictionary)
{
    WordList list;
    // The field drops its leading blanks as they are typed.
    const std::string searchText = AnsiLowerCase(TrimLeft(text));
    if (searchText.size() < 2) {
        return list;
    }
    if (CountWords(searchText) == 1) {
        if (FileNumber(searchText[0]) == 0) {
            list.foreign = true;
            return list;
        }
        list.items = dictionary.ListWords(searchText);
    } else {
        list.items = dictionary.ListPhrases(searchText);
    }
    return list;
}

} // namespace StrTool
