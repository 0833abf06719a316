// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The steps of the mapping onto Taliver's entries that its files share: the characters and the
// text helpers (MapCharacters.cpp), the grammar labels (MapGrammar.cpp), the senses, homonym
// groups and references (MapSenses.cpp) and Taliver's own export read back (MapExport.cpp).
//
// The steps read an article's spans through views (SpanView), so that cutting a sense number
// off, splitting a body into senses or looking for its grammar copies no text; the few texts
// they make themselves are kept in a TextStore for as long as the views of them live.

#include "Article.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Formats::Map {

// --- The characters (MapCharacters.cpp) ---------------------------------------------------

// UTF-8 text as the Windows-1251 of the data files (DictionaryText), changed set when anything
// was changed.
std::string ConvertText(std::string_view utf8, Tally& changes, bool headword, bool& changed);

// The lowercase of the Cyrillic and ASCII capitals of UTF-8 text, each letter as long as it
// was, so that a place in the one is the same place in the other.
std::string LowerUtf8(std::string_view text);
// The byte of LowerUtf8(text) at place k (k < text.size()), without making it.
unsigned char LowerByteAt(std::string_view text, std::size_t k);
// Whether LowerUtf8(text) holds lower at place at, without making it.
bool LowerHolds(std::string_view text, std::size_t at, std::string_view lower);

inline bool IsBlank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
// text with its runs of blanks (and no-break spaces) made one space, trimmed.
std::string Squeezed(std::string_view text);
// Whether Squeezed(text) is text as it is.
bool IsSqueezed(std::string_view text);
bool IsAllBlank(std::string_view text);
// The place of the first byte at or after i that is neither a blank nor a no-break space,
// text.size() for none.
std::size_t SkipBlanks(std::string_view text, std::size_t i);

// Squeezed text written as it comes, piece by piece: the pieces' runs of blanks (and no-break
// spaces) made one space, none at the ends. The no-break space is looked for within a piece:
// the pieces of a text end where its characters do. What out holds is the text so far, but
// for a last space that Finish drops when no word follows it.
class Squeezer
{
public:
    explicit Squeezer(std::string& out) : out_(out) {}
    void Add(std::string_view text);
    // Adds text squeezed on its own: no blank joins it to what is before or after it.
    void AddAlone(std::string_view text);
    void Finish();

private:
    std::string& out_;
    bool space_ = false; // out_ ends with a space no word has followed yet
};

// A piece of a body line as a step of the mapping reads it: a view of a Span, or of a text the
// mapping made.
struct SpanView
{
    SpanKind kind = SpanKind::Text;
    std::string_view text;
    std::string_view expanded;
};
using SpanViews = std::vector<SpanView>;

SpanViews ViewsOf(const std::vector<Span>& spans);

// The texts the steps make (a grammar kept before a sense), each kept whole while the store
// lives.
class TextStore
{
public:
    std::string_view Keep(std::string text) { return texts_.emplace_back(std::move(text)); }

private:
    std::deque<std::string> texts_;
};

// The text of spans as a sense shows it, squeezed: an example in «», every other kind as
// written. Into replaces what out held.
void SpansTextInto(const SpanViews& spans, std::string& out);
void SpansTextInto(const std::vector<Span>& spans, std::string& out);
std::string SpansText(const SpanViews& spans);

// --- The grammar labels (MapGrammar.cpp) --------------------------------------------------

// The grammar at the head of a sense: the spans the source marks as grammar and the
// abbreviations that plain text begins with, up to the first word that is neither.
struct Run
{
    Codes codes;
    std::string kept; // the grammar text no code holds, UTF-8
    // What follows the grammar: the rest of the span it stopped in (cut, when it stopped inside
    // a text), then the spans from next on.
    std::optional<SpanView> cut;
    std::size_t next = 0;
    bool consumedAll = false;
};
Run ParseRun(const SpanViews& spans);
// ParseRun(spans).consumedAll, without reading the codes.
bool IsAllGrammar(const SpanViews& spans);
// What follows the grammar run of spans.
SpanViews RestOf(const Run& run, const SpanViews& spans);

// A label without the spaces around it and the comma an unfinished noun label ends with.
std::string TrimLabel(std::string_view label);

// --- The senses and references (MapSenses.cpp) --------------------------------------------

// The Roman numeral of a homonym group that text is, 0 for none: «I», «II.», «III)».
int RomanNumeral(std::string_view text);

struct Group
{
    Codes codes;
    std::vector<SpanViews> senses;
};
// The groups of a body read by the general rules: homonym groups, and a later sense whose
// grammar names another part of speech, each with its codes and senses. The groups view
// body and store.
std::vector<Group> Groups(const std::vector<Line>& body, bool phrase, TextStore& store);

// The target of a sense that is wholly a reference: one Reference span alone or after «см.»,
// or «см. X», «то же, что X» with X a word or a few.
std::optional<std::string> ReferenceOf(const SpanViews& spans);

// --- Taliver's own export read back (MapExport.cpp) ---------------------------------------

struct ExportEntry
{
    Codes codes;
    std::vector<std::string> senses; // UTF-8
    std::optional<std::string> target;
};

struct ExportArticle
{
    std::vector<ExportEntry> entries;
    std::string url;
};

// The article as Taliver's export writes it ("Значение 1:   Глагол", "1. …", "По значению: X",
// "Статья: URL"; a phrase as "Значение:" and its senses), or nothing when it is not one.
std::optional<ExportArticle> ReadExport(const Article& article, bool phrase);

// The page name of an address on the dictionary's own site, "" for another address.
std::string PageOf(std::string_view url);

} // namespace Formats::Map
