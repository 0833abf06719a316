// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rules of a lookup, decided here once for both front ends: what the text of the field gives
// on Enter (its echo, the entries of a headword with their labels and senses or reference, the
// phrase's senses, the suggestions when nothing is found, the word whose article is linked) and
// what the auto-search lists while it is typed (or the message that the text is foreign). Each
// step works on a data file as it is held, which the front end loads when the step needs it, so
// that the window keeps its own order of loads and the terminal program its own; the entries of
// a headword are decoded one at a time as they are asked for, so that an answer of millions of
// entries is never held whole. The window renders these results into its pane, field and list,
// the terminal program into text and JSON (Answer.h adds its further rules on top). Texts are
// Windows-1251.

#include "Entry.h"
#include "HeldFile.h"
#include "Literal.h"
#include "Search.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace StrTool {

// ---------------------------------------------------------------------------------------------
// Enter

// The field's text as Enter reads it. A text of spaces only normalises to nothing: it has no
// first letter to choose a file by, and is answered like an empty field.
struct EnterQuery
{
    enum class Kind { Empty, Word, Phrase };
    Kind kind = Kind::Empty;
    std::string query; // normalised (NormalizeQuery), in its case: what the pane echoes
    std::string key;   // query lowercased: what the lookup compares
    // The data file that serves the key's first letter: its word file for a word, its phrase
    // file for a phrase; 0 when none does (the pane then says at once that nothing was found).
    int file = 0;
};
EnterQuery ReadEnterQuery(std::string_view text);

// The entries of a headword (a key of one word) in its word file, in file order.
class WordLookup
{
public:
    WordLookup(std::shared_ptr<const HeldFile> file, std::string_view key);
    // The next entry; false after the last.
    bool Next(Entry& entry);
    // The entries given so far, and whether one of them has senses: the key's article is linked
    // once the last is given, when one has.
    std::size_t Given() const { return given_; }
    bool WithSenses() const { return withSenses_; }
    // The number of the line of the entry given last.
    std::uint32_t Line() const { return cursor_.Line(); }
    // Reads every entry still to come at once (HeadwordCursor::ReadRest) without decoding them:
    // reference(target) for each reference among them, in order, and, when given, each(line)
    // for every one of them before. Given and WithSenses count them afterwards.
    void ReadRest(const std::function<void(std::string_view target)>& reference,
                  std::size_t bulkFrom = HeadwordCursor::kBulkFrom,
                  const std::function<void(std::string_view line)>& each = {});

private:
    HeadwordCursor cursor_;
    std::string text_;
    std::size_t given_ = 0;
    bool withSenses_ = false;
};

// The suggestions after a word that no line carries: the headwords that begin like it (one
// byte of the key for a key of two, two for three to five, three for a longer one), in the word
// list's order; none for a key of one byte.
ListRows WordSuggestions(std::string_view key, const HeldFile& file);

// A phrase looked up in its phrase file: found when a line's normalised, lowercased key equals
// key; its article is linked by the query as typed.
struct PhraseLookup
{
    bool found = false;
    Entry entry;   // found: the phrase and its senses
    Lines strList; // the line found, normalised: the window's hidden list
};
PhraseLookup LookUpPhrase(std::string_view key, const HeldFile& file);

// The suggestions after a phrase not found: the phrases whose first word is the key's, or,
// when none is, every phrase of the file; strList holds the lines of the former.
struct PhraseSuggestions
{
    bool byFirstWord = false;
    Lines strList;
    ListRows rows;
};
PhraseSuggestions SuggestPhrases(std::string_view key, const HeldFile& file);

// ---------------------------------------------------------------------------------------------
// The auto-search

// The field's text as the auto-search reads it, once the field has dropped its leading blanks.
struct AutoSearch
{
    enum class Kind {
        None,    // less than two bytes: the list stays as it is
        Foreign, // a single word whose first letter has no file: the list is emptied and the
                 // message kForeignTitle, kForeignText is shown
        Words,   // a single word: the headwords of its word file that begin with it
        Phrases, // several words: the phrases of its phrase file (file 0: none, the list empty)
    };
    Kind kind = Kind::None;
    std::string text; // lowercased
    int file = 0;
};
AutoSearch ReadAutoSearch(std::string_view fieldText);

// What the list shows for search from its file once it has been emptied; nothing to add to it
// for a word file of its header alone.
std::optional<ListRows> AutoSearchList(const AutoSearch& search, const HeldFile& file);

inline constexpr auto kForeignTitle = Cp1251(u8"Ошибка ввода");
inline constexpr auto kForeignText = Cp1251(u8"Я не понимаю иностранные слова!");

} // namespace StrTool
