// SPDX-License-Identifier: GPL-3.0-or-later
// The engine: what Enter and the auto-search give, over the files the front end has loaded.
#include "Engine.h"

#include "Catalogue.h"
#include "Query.h"
#include "Text.h"

#include <utility>

namespace StrTool {

EnterQuery ReadEnterQuery(std::string_view text)
{
    EnterQuery enter;
    enter.query = NormalizeQuery(text);
    // Leaves kind Empty and file 0, and keeps the code below from reading the first byte of an
    // empty key.
    if (enter.query.empty()) {
        return enter;
    }
    enter.key = AnsiLowerCase(enter.query);
    const bool word = CountWords(enter.query) == 1;
    enter.kind = word ? EnterQuery::Kind::Word : EnterQuery::Kind::Phrase;
    // The letter is taken from the lowercased key, since FileNumber gives 0 for capitals. "Дом"
    // has the key "дом" and file 5; a phrase beginning with the same letter gets file 105.
    if (const int number = FileNumber(enter.key[0]); number != 0) {
        enter.file = word ? number : number + kPhraseFileOffset;
    }
    return enter;
}

WordLookup::WordLookup(std::shared_ptr<const HeldFile> file, std::string_view key)
    : cursor_(std::move(file), key)
{
}

bool WordLookup::Next(Entry& entry)
{
    // On false, entry and the counts stay as the last successful call left them.
    if (!cursor_.Next(text_)) {
        return false;
    }
    entry = WordEntryOf(text_);
    ++given_;
    // Once set it stays set: a reference after an entry with senses does not clear it.
    withSenses_ = withSenses_ || !entry.reference;
    return true;
}

void WordLookup::ReadRest(const std::function<void(std::string_view target)>& reference,
                          std::size_t bulkFrom,
                          const std::function<void(std::string_view line)>& each)
{
    cursor_.ReadRest(
        [&](std::uint32_t /*line*/, std::string_view text) {
            ++given_;
            if (each) {
                each(text);
            }
            // The same "@" test as in WordEntryOf, so WithSenses comes out alike whether entries
            // are read here or through Next.
            if (text.find('@') == std::string_view::npos) {
                withSenses_ = true;
            } else {
                // Unlike each, reference is called without a test and so must not be empty. Its
                // target is a view of a temporary string that ends with the call.
                reference(ReferenceTarget(text));
            }
        },
        bulkFrom);
}

ListRows WordSuggestions(std::string_view key, const HeldFile& file)
{
    return key.size() > 1 ? SuggestByPrefix(key, file) : ListRows{};
}

PhraseLookup LookUpPhrase(std::string_view key, const HeldFile& file)
{
    PhraseLookup lookup;
    PhraseSearch search = FindPhrase(key, file);
    lookup.found = search.found == 1;
    lookup.strList = std::move(search.strList);
    if (lookup.found) {
        // Reads the line from lookup.strList, since search.strList has been moved from by now. The
        // line is normalised before decoding, while strList keeps it as FindPhrase gave it.
        lookup.entry = PhraseEntryOf(NormalizeQuery(lookup.strList.at(0)));
    }
    return lookup;
}

PhraseSuggestions SuggestPhrases(std::string_view key, const HeldFile& file)
{
    PhraseSuggestions suggestions;
    FirstWordSuggestions byFirstWord = SuggestByFirstWord(key, file);
    suggestions.byFirstWord = byFirstWord.found == 1;
    suggestions.strList = std::move(byFirstWord.strList);
    // Only the chosen branch is evaluated, so the whole file is listed only when no phrase shares
    // the first word.
    suggestions.rows =
        suggestions.byFirstWord ? std::move(byFirstWord.words) : ListAllPhrases(file);
    return suggestions;
}

AutoSearch ReadAutoSearch(std::string_view fieldText)
{
    AutoSearch search;
    search.text = AnsiLowerCase(TrimLeft(fieldText));
    if (search.text.size() < 2) {
        return search;
    }
    const int number = FileNumber(search.text[0]);
    // Several words are tested for before a missing file, so "hello world" becomes Phrases with
    // file 0, while "hello" alone becomes Foreign.
    if (CountWords(search.text) > 1) {
        search.kind = AutoSearch::Kind::Phrases;
        search.file = number == 0 ? 0 : number + kPhraseFileOffset;
    } else if (number == 0) {
        search.kind = AutoSearch::Kind::Foreign;
    } else {
        search.kind = AutoSearch::Kind::Words;
        search.file = number;
    }
    return search;
}

std::optional<ListRows> AutoSearchList(const AutoSearch& search, const HeldFile& file)
{
    if (search.kind == AutoSearch::Kind::Words) {
        // nullopt differs from an empty list: here there is nothing to search, whereas a search
        // without matches still returns rows, though empty.
        if (file.LineCount() < 2) {
            return std::nullopt;
        }
        return AutoSearchMatches(search.text, file, false);
    }
    // Every kind but Words arrives here, so the caller must have ruled out None and Foreign. This
    // path always returns a value, which Dictionary::ListPhrases relies on.
    ListRows rows = AutoSearchMatches(search.text, file, true);
    if (rows.lines.empty()) {
        rows = AllPhraseHeads(file);
    }
    return rows;
}

} // namespace StrTool
