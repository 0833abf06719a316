// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal's answer on the engine: the exact lookup, then е and ё, other orders, forms and
// near misses, each part given to the sink as it is found.
#include "Answer.h"

#include "Catalogue.h"
#include "CodePage.h"
#include "Dictionary.h"
#include "Engine.h"
#include "Query.h"
#include "Spelling.h"
#include "Text.h"
#include "WordForms.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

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
// The most phrases found with the query's words in another order.
constexpr std::size_t kMaxOrderMatches = 8;
constexpr char kYeByte = Cp1251(u8"е").bytes[0];
constexpr char kYoByte = Cp1251(u8"ё").bytes[0];

// The link as the terminal gives it: an address longer than the desktop is handed is none.
ArticleLink Openable(ArticleLink link)
{
    if (link.found && link.url.size() > kMaxAddressLength) {
        return {};
    }
    return link;
}

// The key of a text as a lookup compares it: what the window's field holds once the text is
// written into it (leading blanks dropped), normalised and lowercased.
std::string KeyOf(std::string_view text)
{
    return AnsiLowerCase(NormalizeQuery(TrimLeft(text)));
}

// The references met on the way from the query, so that a loop is seen, and how many were
// followed.
struct Way
{
    std::vector<std::string> keys;
    int followed = 0;
};

// The lookup of Enter, opened: its text read, its file loaded and its first entry read, so that
// whether it found anything is known before any of it is given.
struct Opened
{
    EnterQuery enter;
    std::optional<WordLookup> word;
    WordEntry first;
    bool found = false;
    bool linkKnown = false;
    ArticleLink link;
};

// One answer's lookups, each given to the sink as it is read.
class Responder
{
public:
    Responder(Dictionary& dictionary, AnswerSink& sink) : dictionary_(dictionary), sink_(sink) {}

    Opened Open(std::string_view text)
    {
        Opened opened;
        opened.enter = ReadEnterQuery(text);
        if (opened.enter.file == 0) {
            return opened;
        }
        if (opened.enter.kind == EnterQuery::Kind::Word) {
            opened.word.emplace(dictionary_.File(opened.enter.file), opened.enter.key);
            opened.found = opened.word->Next(opened.first);
            if (opened.found && !opened.first.reference) {
                opened.link = Openable(dictionary_.FindArticleLink(opened.enter.key));
                opened.linkKnown = true;
            }
            return opened;
        }
        PhraseLookup phrase = LookUpPhrase(opened.enter.key, *dictionary_.File(opened.enter.file));
        opened.found = phrase.found;
        static_cast<Entry&>(opened.first) = std::move(phrase.entry);
        opened.linkKnown = true;
        if (opened.found) {
            opened.link = Openable(dictionary_.FindArticleLink(opened.enter.query));
        }
        return opened;
    }

    // The link of a lookup before its entries are given: a word's is found by reading its
    // entries until one has senses.
    ArticleLink LinkAhead(const Opened& opened)
    {
        if (opened.linkKnown || !opened.found) {
            return opened.link;
        }
        WordLookup again(dictionary_.File(opened.enter.file), opened.enter.key);
        Entry entry;
        while (again.Next(entry)) {
            if (!entry.reference) {
                return Openable(dictionary_.FindArticleLink(opened.enter.key));
            }
        }
        return {};
    }

    // Gives the lookup with its entries, each reference followed when it may be.
    void Give(Opened& opened, LookupHead head, Way& way, int steps, int depth)
    {
        head.text = opened.enter.query;
        head.phrase = opened.enter.kind == EnterQuery::Kind::Phrase;
        head.noFile = opened.enter.kind != EnterQuery::Kind::Empty && opened.enter.file == 0;
        if (sink_.LinkFirst()) {
            head.link = LinkAhead(opened);
        }
        sink_.BeginLookup(head, depth);
        int number = 0;
        if (opened.found) {
            GiveEntry(opened.first, ++number, way, steps, depth);
            WordEntry next;
            while (opened.word && opened.word->Next(next)) {
                GiveEntry(next, ++number, way, steps, depth);
            }
        }
        if (!opened.linkKnown && opened.word && opened.word->WithSenses()) {
            opened.link = Openable(dictionary_.FindArticleLink(opened.enter.key));
        }
        sink_.EndLookup(opened.link);
    }

private:
    void GiveEntry(WordEntry& entry, int number, Way& way, int steps, int depth)
    {
        entry.follow = WordEntry::Follow::None;
        if (!entry.reference) {
            sink_.BeginEntry(entry, number);
            sink_.EndEntry(entry);
            return;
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
            Opened target = Open(NormalizeQuery(TrimLeft(entry.target)));
            entry.follow = target.found ? WordEntry::Follow::Followed : WordEntry::Follow::Missing;
            if (target.found) {
                sink_.BeginEntry(entry, number);
                Give(target, {}, way, steps + 1, depth + 1);
                sink_.EndEntry(entry);
            }
            way.keys.pop_back();
            if (target.found) {
                return;
            }
        }
        sink_.BeginEntry(entry, number);
        sink_.EndEntry(entry);
    }

    Dictionary& dictionary_;
    AnswerSink& sink_;
};

// A match found by one of the further rules, opened, with the way its references start from.
struct Found
{
    std::string text;
    int distance = 0;
    bool layout = false;
    Opened opened;
    Lines formOf;
};

// The further rules' matches, and the near words named after them.
struct Further
{
    std::vector<Found> matches;
    Lines named;
};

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

// A spelling of a word and whether it is the word read on the Russian layout.
struct Spelling
{
    std::string text;
    bool layout = false;
};

// Near misses of a single word, among the headwords within a typo or two of one of its
// spellings (the word as typed, and as read on the Russian layout) in the file of its first
// letter, and when that has none, in every other word file.
bool FindNear(const std::vector<Spelling>& spellings, Dictionary& dictionary, Responder& responder,
              Further& further)
{
    std::vector<Near> found;
    for (const bool everyFile : {false, true}) {
        for (const Spelling& spelling : spellings) {
            const std::string& word = spelling.text;
            if (word.size() < kShortestNear) {
                continue;
            }
            const int limit = word.size() <= 4 ? 1 : 2;
            const int own = FileNumber(word[0]);
            for (const int number : everyFile ? WordFileNumbers() : std::vector<int>{own}) {
                if (number != 0 && (number == own) != everyFile) {
                    AddNear(word, number, limit, spelling.layout, dictionary, found);
                }
            }
        }
        if (!found.empty()) {
            break;
        }
    }
    if (found.empty()) {
        return false;
    }
    // Best first: the fewest edits; among as many, a word of the same letters (a swapped pair),
    // then one that begins with the same letter, then one as long, then the order met.
    for (Near& near : found) {
        const std::string& word = near.layout ? spellings.back().text : spellings.front().text;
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
        if (near.distance == found.front().distance && further.matches.size() < kMaxNearMatches) {
            Opened opened = responder.Open(near.head);
            if (opened.found) {
                further.matches.push_back(
                    {near.head, near.distance, near.layout, std::move(opened), {}});
                continue;
            }
        }
        if (further.named.size() < kMaxNearNamed) {
            further.named.push_back(near.head);
        }
    }
    return !further.matches.empty();
}

// The spellings with ё for е and е for ё that some entry has.
bool FindYo(const std::string& lower, Responder& responder, Further& further)
{
    for (const std::string& variant : YoVariants(lower, kMaxYoVariants)) {
        Opened opened = responder.Open(variant);
        if (opened.found) {
            further.matches.push_back({variant, 0, false, std::move(opened), {}});
        }
    }
    return !further.matches.empty();
}

// The spelling under which a single-word stem is a headword: as it is, or with е and ё
// swapped; nothing when it is none.
std::optional<std::pair<std::string, Opened>> HeadwordOf(const std::string& key,
                                                         Responder& responder)
{
    if (key.empty() || CountWords(key) > 1) {
        return std::nullopt;
    }
    std::vector<std::string> spellings{key};
    for (std::string& variant : YoVariants(key, kMaxYoVariants)) {
        spellings.push_back(std::move(variant));
    }
    for (std::string& spelling : spellings) {
        Opened opened = responder.Open(spelling);
        if (opened.found) {
            return std::make_pair(std::move(spelling), std::move(opened));
        }
    }
    return std::nullopt;
}

// The dictionary forms of the word that are headwords (or are once е and ё are swapped); when
// the word as typed has none, those of its spellings with е and ё swapped («елки» for «ёлки»).
bool FindForms(const std::string& lower, WordForms& forms, Responder& responder, Further& further)
{
    std::set<std::string> seen{lower};
    const std::vector<std::string> variants = YoVariants(lower, kMaxYoVariants);
    // A variant is no headword (the step of е and ё has found none): its stem may still be.
    seen.insert(variants.begin(), variants.end());
    const auto stemsOf = [&](const std::string& word) {
        for (const std::string& stem : forms.Stems(word)) {
            const std::string key = AnsiLowerCase(stem);
            if (!seen.insert(key).second) {
                continue;
            }
            if (auto headword = HeadwordOf(key, responder)) {
                further.matches.push_back(
                    {std::move(headword->first), 0, false, std::move(headword->second), {}});
            }
        }
    };
    stemsOf(lower);
    for (auto variant = variants.begin(); further.matches.empty() && variant != variants.end();
         ++variant) {
        stemsOf(*variant);
    }
    return !further.matches.empty();
}

// The other headwords of which a near word is a form, as spelled where they are found.
Lines FormOf(const std::string& word, WordForms& forms, Responder& responder)
{
    Lines headwords;
    std::set<std::string> seen{FoldYo(word)};
    for (const std::string& stem : forms.Stems(word)) {
        const std::string key = AnsiLowerCase(stem);
        if (seen.insert(FoldYo(key)).second) {
            if (auto headword = HeadwordOf(key, responder)) {
                headwords.push_back(std::move(headword->first));
            }
        }
    }
    return headwords;
}

// The words of a text, split at its spaces.
std::vector<std::string_view> SplitWords(std::string_view text)
{
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t space = std::min(text.find(' ', at), text.size());
        if (space > at) {
            words.push_back(text.substr(at, space - at));
        }
        at = space + 1;
    }
    return words;
}

// The phrases of the dictionary whose words are those of lower (a normalised phrase) in another
// order, е and ё alike: any of its words may come first, so the phrase files of each of their
// first letters are read, in the order of the words, each from its second line in file order.
// Comparing the words sorted tries every order at once, however many words there are.
bool FindOrder(const std::string& lower, Dictionary& dictionary, Responder& responder,
               Further& further)
{
    const std::string folded = FoldYo(lower);
    const std::vector<std::string_view> typed = SplitWords(folded);
    std::vector<std::string_view> sorted = typed;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> files;
    std::set<std::string> seen;
    std::string lowered;
    for (const std::string_view word : typed) {
        const int number = FileNumber(word[0]);
        if (number == 0 || std::find(files.begin(), files.end(), number) != files.end()) {
            continue;
        }
        files.push_back(number);
        const auto file = dictionary.File(number + kPhraseFileOffset);
        for (std::size_t line = 1;
             line < file->LineCount() && further.matches.size() < kMaxOrderMatches; ++line) {
            const std::string_view head = file->Head(line);
            lowered.resize(head.size());
            LowerInto(head, lowered.data());
            std::replace(lowered.begin(), lowered.end(), kYoByte, kYeByte);
            std::vector<std::string_view> words = SplitWords(lowered);
            if (words.size() != typed.size() || words == typed) {
                continue;
            }
            std::sort(words.begin(), words.end());
            if (words != sorted) {
                continue;
            }
            // Found as Enter on the phrase finds it, or not at all (a head the lookup of its own
            // text does not find, as one with a space before its "|").
            std::string phrase = file->Text(line, ItemText::PhraseWord);
            Opened opened = responder.Open(phrase);
            if (opened.found && seen.insert(opened.enter.key).second) {
                further.matches.push_back({std::move(phrase), 0, false, std::move(opened), {}});
            }
        }
    }
    return !further.matches.empty();
}

// The further rules in their order (Respond's comment): which of them found the matches.
FoundBy FindFurther(const std::string& lower, bool oneWord, Dictionary& dictionary,
                    WordForms* forms, Responder& responder, Further& further)
{
    if (FindYo(lower, responder, further)) {
        return FoundBy::Yo;
    }
    if (!oneWord) {
        return FindOrder(lower, dictionary, responder, further) ? FoundBy::Order : FoundBy::None;
    }
    if (forms != nullptr && FindForms(lower, *forms, responder, further)) {
        return FoundBy::Form;
    }
    std::vector<Spelling> spellings{{lower, false}};
    FoundBy rule = FoundBy::None;
    if (HasLatinLetter(lower)) {
        const std::string russian = AnsiLowerCase(FromLatinLayout(lower));
        Opened opened = responder.Open(russian);
        if (opened.found) {
            further.matches.push_back({russian, 0, false, std::move(opened), {}});
            rule = FoundBy::Near;
        } else if (FindYo(russian, responder, further)) {
            rule = FoundBy::Yo;
        } else if (forms != nullptr && FindForms(russian, *forms, responder, further)) {
            rule = FoundBy::Form;
        }
        for (Found& found : further.matches) {
            found.layout = true;
        }
        spellings.push_back({russian, true});
    }
    if (rule == FoundBy::None && FindNear(spellings, dictionary, responder, further)) {
        rule = FoundBy::Near;
    }
    if (rule == FoundBy::Near && forms != nullptr) {
        for (Found& found : further.matches) {
            found.formOf = FormOf(found.text, *forms, responder);
        }
    }
    return rule;
}

// Gathers an answer as it is given.
class Gatherer final : public AnswerSink
{
public:
    explicit Gatherer(Answer& answer) : answer_(answer) {}

    void Begin(const AnswerHead& head) override
    {
        answer_.status = head.status;
        answer_.foundBy = head.foundBy;
        answer_.query = head.query;
        answer_.noFile = head.noFile;
        answer_.reorderHint = head.reorderHint;
        answer_.suggestions = head.suggestions.All();
    }
    void BeginLookup(const LookupHead& head, int depth) override
    {
        Lookup lookup{head.text, head.phrase, head.noFile, {}, {}};
        if (depth == 0) {
            answer_.matches.push_back(
                {head.text, head.distance, head.layout, head.formOf, std::move(lookup)});
            lookups_.push_back(&answer_.matches.back().lookup);
        } else {
            entries_.back()->followed.push_back(std::move(lookup));
            lookups_.push_back(&entries_.back()->followed.back());
        }
    }
    void BeginEntry(const WordEntry& entry, int /*number*/) override
    {
        lookups_.back()->entries.push_back(entry);
        entries_.push_back(&lookups_.back()->entries.back());
    }
    void EndEntry(const WordEntry& /*entry*/) override { entries_.pop_back(); }
    void EndLookup(const ArticleLink& link) override
    {
        lookups_.back()->link = link;
        lookups_.pop_back();
    }
    void End() override {}

private:
    Answer& answer_;
    // The lookup and the entry under way, and those around them: each is the last of its list
    // while it is under way, so that no list it is in grows meanwhile.
    std::vector<Lookup*> lookups_;
    std::vector<WordEntry*> entries_;
};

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

ListItems::ListItems(std::shared_ptr<const HeldFile> file, ListRows rows)
    : file_(std::move(file)), rows_(std::move(rows))
{
}

std::string ListItems::operator[](std::size_t index) const
{
    return file_ ? file_->Text(rows_.lines[index], rows_.text) : texts_[index];
}

Lines ListItems::All() const
{
    return file_ ? Texts(*file_, rows_) : texts_;
}

Lookup LookUpExactly(std::string_view text, Dictionary& dictionary)
{
    Answer answer;
    Gatherer gatherer(answer);
    Responder responder(dictionary, gatherer);
    Way way{{KeyOf(text)}, 0};
    Opened opened = responder.Open(text);
    responder.Give(opened, {}, way, 0, 0);
    return std::move(answer.matches.at(0).lookup);
}

Answer::Status Respond(std::string_view query, Dictionary& dictionary, WordForms* forms,
                       AnswerSink& sink)
{
    Responder responder(dictionary, sink);
    AnswerHead head;
    head.query = NormalizeQuery(query);
    if (head.query.empty()) {
        head.status = Answer::Status::Empty;
        sink.Begin(head);
        sink.End();
        return head.status;
    }
    Opened exact = responder.Open(head.query);
    if (exact.found) {
        head.status = Answer::Status::Found;
        head.foundBy = FoundBy::Exact;
        LookupHead match;
        match.text = head.query;
        Way way{{KeyOf(head.query)}, 0};
        sink.Begin(head);
        responder.Give(exact, match, way, 0, 0);
        sink.End();
        return head.status;
    }
    const std::string lower = AnsiLowerCase(head.query);
    const bool oneWord = exact.enter.kind == EnterQuery::Kind::Word;
    Further further;
    if (lower.size() <= kMaxSpellingLength) {
        head.foundBy = FindFurther(lower, oneWord, dictionary, forms, responder, further);
        if (head.foundBy == FoundBy::Near) {
            head.suggestions = ListItems(std::move(further.named));
        }
    }
    if (head.foundBy != FoundBy::None) {
        head.status = Answer::Status::Found;
        sink.Begin(head);
        for (Found& found : further.matches) {
            LookupHead match;
            match.distance = found.distance;
            match.layout = found.layout;
            match.formOf = std::move(found.formOf);
            Way way{{found.text}, 0};
            responder.Give(found.opened, match, way, 0, 0);
        }
        sink.End();
        return head.status;
    }
    // Nothing found: the window's own suggestions.
    head.status = Answer::Status::NotFound;
    head.noFile = exact.enter.file == 0;
    if (!head.noFile) {
        auto file = dictionary.File(exact.enter.file);
        if (oneWord) {
            ListRows rows = WordSuggestions(lower, *file);
            head.suggestions = ListItems(std::move(file), std::move(rows));
        } else {
            head.reorderHint = true;
            PhraseSuggestions phrases = SuggestPhrases(lower, *file);
            head.suggestions = ListItems(std::move(file), std::move(phrases.rows));
        }
    }
    sink.Begin(head);
    sink.End();
    return head.status;
}

Answer Respond(std::string_view query, Dictionary& dictionary, WordForms* forms)
{
    Answer answer;
    Gatherer gatherer(answer);
    Respond(query, dictionary, forms, gatherer);
    return answer;
}

WordListItems ListItemsFor(std::string_view text, Dictionary& dictionary)
{
    WordListItems list;
    const AutoSearch search = ReadAutoSearch(text);
    list.foreign = search.kind == AutoSearch::Kind::Foreign;
    if (search.file != 0) {
        auto file = dictionary.File(search.file);
        std::optional<ListRows> rows = AutoSearchList(search, *file);
        if (rows) {
            list.items = ListItems(std::move(file), std::move(*rows));
        }
    }
    return list;
}

WordList ListFor(std::string_view text, Dictionary& dictionary)
{
    const WordListItems list = ListItemsFor(text, dictionary);
    return {list.items.All(), list.foreign};
}

} // namespace StrTool
