// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The answer to a query as the terminal program gives it: first exactly what the window's pane
// shows on Enter (the entries of a headword or the phrase, the article link), then, only when
// that finds nothing, the spellings a reader may have meant (е for ё, a word form, a near miss)
// and at last the window's own suggestions. References are followed to their targets, with
// loops and long chains cut short and said so. Texts are Windows-1251.

#include "Entry.h"
#include "Search.h"

#include <cstddef>
#include <string>
#include <string_view>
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

// One line of a word file that carries the headword looked up, or the phrase found.
struct WordEntry
{
    std::string headword;            // the head as stored (the phrase, normalised)
    std::string label;               // GrammarLabel, with its leading space; "" for a phrase
    Grammar grammar;                 // the codes the label names
    std::vector<std::string> senses; // in order, without their numbers
    bool reference = false;          // the line refers to target in place of senses
    std::string target;              // ReferenceTarget

    // How the reference was followed: to the target's own entries (Followed), or not, because
    // the target is one already on the way (Loop), lies too many steps away (TooFar) or is found
    // nowhere (Missing).
    enum class Follow { None, Followed, Loop, TooFar, Missing };
    Follow follow = Follow::None;
    std::vector<Lookup> followed; // the target's lookup when followed (one)
};

// An exact lookup of one text, as the window's Enter makes it.
struct Lookup
{
    std::string text; // the text looked up, normalised, in its case
    bool phrase = false;
    bool noFile = false; // no data file serves the text's first letter
    std::vector<WordEntry> entries;
    ArticleLink link; // found only when the window shows the link
    bool Found() const { return !entries.empty(); }
};

// How the query was answered.
enum class FoundBy { Exact, Yo, Form, Near, None };

struct Match
{
    std::string text;    // what was looked up: the query, its spelling with ё, the stem, the
                         // headword near it
    int distance = 0;    // a near miss: its edit distance from the query
    bool layout = false; // a near miss: found once the query was read on the Russian layout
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

// The senses of a word line that holds no "@", without their numbers: the lines of its
// SenseText, each "N. " taken off. A line without "&" has none.
std::vector<std::string> WordSenses(std::string_view line);

// The exact lookup of text (a query as typed: normalised here), references followed.
Lookup LookUpExactly(std::string_view text, Dictionary& dictionary);

// The answer to query (Windows-1251, as typed). forms may be null: the step of word forms is
// then skipped.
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

} // namespace StrTool
