// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The answer to a query as the terminal program gives it: first exactly what the window's pane
// shows on Enter (the engine's lookup: the entries of a headword or the phrase, the article
// link), then, only when that finds nothing, the spellings a reader may have meant (е for ё, a
// word form, a phrase's words in another order, the Latin layout read as Russian, a near miss)
// and at last the window's own suggestions. References are followed to
// their targets, with loops and long chains cut short and said so. Texts are Windows-1251.

#include "Engine.h"
#include "Entry.h"
#include "Search.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace StrTool {

class Dictionary;
class WordForms;

// A query as read from a terminal (UTF-8), in the dictionary's code page. The characters that
// leave a word the same (LeavesWordTheSame: the stress marks and the invisible characters) are
// dropped, as the window's field drops them. The first character that has no
// byte, a control character (U+0000-U+001F, a tab included) or a byte that starts no UTF-8
// character make the query one that cannot be looked up; none of them is ever turned into "?".
struct TerminalQuery
{
    enum class Problem { None, NoByte, Control, Malformed };
    Problem problem = Problem::None;
    std::string text;          // the query in Windows-1251 when there is no problem
    char32_t codePoint = 0;    // NoByte, Control: the character
    std::size_t character = 0; // the problem's place, counted in characters from 1
};
TerminalQuery FromTerminalText(std::string_view utf8);

struct Lookup;

// An entry of the answer: the entry as Enter shows it, and how its reference was followed: to
// the target's own entries (Followed), or not, because the target is one already on the way
// (Loop), lies too many steps away (TooFar) or is found nowhere (Missing).
struct WordEntry : Entry
{
    enum class Follow { None, Followed, Loop, TooFar, Missing };
    Follow follow = Follow::None;
    std::vector<Lookup> followed; // the target's lookup when followed (one), in a gathered answer
};

// An exact lookup of one text, as the window's Enter makes it.
struct Lookup
{
    std::string text; // the text looked up, normalised, in its case
    bool phrase = false;
    bool noFile = false; // no data file serves the text's first letter
    std::vector<WordEntry> entries;
    ArticleLink link; // found only when the link opens: the window's, less an address too long
    bool Found() const { return !entries.empty(); }
};

// How the query was answered. Order: a phrase found with its words in another order.
enum class FoundBy { Exact, Yo, Form, Order, Near, None };

struct Match
{
    std::string text;    // what was looked up: the query, its spelling with ё, the stem, the
                         // phrase in another order, the headword near it
    int distance = 0;    // a near miss: its edit distance from the query
    bool layout = false; // found once the query was read on the Russian layout (as it is, with
                         // е and ё swapped, by a form, or near it)
    Lines formOf;        // a near miss: the other headwords of which it is a form
    Lookup lookup;
};

struct Answer
{
    enum class Status { Found, NotFound, Empty };
    Status status = Status::NotFound;
    FoundBy foundBy = FoundBy::None;
    std::string query; // normalised, in its case
    std::vector<Match> matches;
    bool noFile = false;      // not found, and no data file serves the query's first letter
    bool reorderHint = false; // not found, a phrase: the window's hint to reorder its words
    // Not found: the window's suggestions, in its list's order. Found by a near miss: the other
    // headwords further from the query.
    Lines suggestions;
};

// The longest query (in bytes) for which other spellings are tried; a longer one is looked up
// exactly, as the window looks it up.
inline constexpr std::size_t kMaxSpellingLength = 100;
// The most steps a chain of references is followed.
inline constexpr int kMaxReferenceSteps = 8;

// The items of a list (an answer's suggestions, a word list): texts, or rows of a held file whose
// texts are made only as they are asked for (a list may hold every line of a file).
class ListItems
{
public:
    ListItems() = default;
    explicit ListItems(Lines texts) : texts_(std::move(texts)) {}
    ListItems(std::shared_ptr<const HeldFile> file, ListRows rows);
    std::size_t size() const { return file_ ? rows_.lines.size() : texts_.size(); }
    bool empty() const { return size() == 0; }
    std::string operator[](std::size_t index) const;
    Lines All() const;

private:
    Lines texts_;
    std::shared_ptr<const HeldFile> file_;
    ListRows rows_;
};

// An answer as it is found, given to a sink a piece at a time: its head, then each match's
// lookup with its entries, a followed reference's target inside its entry, so that an answer
// of any number of entries is written as it is read and never held. Respond decides the head,
// and opens the first lookup, before the sink hears anything: a data file that cannot be read
// there fails the answer before any of it is written.
struct AnswerHead
{
    Answer::Status status = Answer::Status::NotFound;
    FoundBy foundBy = FoundBy::None;
    std::string query; // normalised, in its case
    bool noFile = false;
    bool reorderHint = false;
    ListItems suggestions; // as Answer's
};

// A lookup as it begins: a match's, or a followed reference's target.
struct LookupHead
{
    std::string text; // as Lookup's and Match's
    bool phrase = false;
    bool noFile = false;
    int distance = 0; // a match's, as Match's
    bool layout = false;
    Lines formOf;
    ArticleLink link; // here only for a sink that wants it first; always at the lookup's end
};

class AnswerSink
{
public:
    virtual ~AnswerSink() = default;
    // Whether each lookup's link must come with its head (JSON writes it before the entries).
    // The lines of a lookup whose first entry has no senses are then read twice, once to find
    // one that has.
    virtual bool LinkFirst() const { return false; }
    virtual void Begin(const AnswerHead& head) = 0;
    // Each match's lookup at depth 0; a followed target's at its entry's depth plus one, between
    // that entry's BeginEntry and EndEntry.
    virtual void BeginLookup(const LookupHead& lookup, int depth) = 0;
    // An entry of the lookup under way, numbered from 1, its reference followed or not.
    virtual void BeginEntry(const WordEntry& entry, int number) = 0;
    virtual void EndEntry(const WordEntry& entry) = 0;
    virtual void EndLookup(const ArticleLink& link) = 0;
    virtual void End() = 0;
};

// The exact lookup of text (a query as typed: normalised here), references followed.
Lookup LookUpExactly(std::string_view text, Dictionary& dictionary);

// The answer to query (Windows-1251, as typed), given to sink as it is found (its status is
// returned), or gathered whole. When the exact lookup finds nothing, the first of these that
// finds something answers: е and ё swapped; for a phrase, its words in another order; for a
// word, its forms (those of the word as typed, then those of its spellings with е and ё
// swapped), then a word typed on the Latin layout read as Russian (as it is, with е and ё
// swapped, by its forms), then near misses, each told of the other headwords it is a form of.
// A form is thus never passed over for a near miss. forms may be null: the steps of word forms
// are then skipped.
Answer::Status Respond(std::string_view query, Dictionary& dictionary, WordForms* forms,
                       AnswerSink& sink);
Answer Respond(std::string_view query, Dictionary& dictionary, WordForms* forms);

// The word list the window shows once text (Windows-1251, as typed) stands in its field, in its
// order: the headwords that begin with it, or for a text of several words the phrases. foreign
// is set when no file serves its first letter (the window then says it does not understand
// foreign words).
struct WordList
{
    Lines items;
    bool foreign = false;
};
WordList ListFor(std::string_view text, Dictionary& dictionary);
// The same list, its texts made as they are asked for.
struct WordListItems
{
    ListItems items;
    bool foreign = false;
};
WordListItems ListItemsFor(std::string_view text, Dictionary& dictionary);

} // namespace StrTool
