// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The mapping of a neutral article onto Taliver's entries: which data file each headword goes
// to, the grammatical codes read from the grammar the source marks, the senses in order, the
// reference entries, and every character written in the Windows-1251 the data files hold.
// Each rule is written down in the README ("The mapping"); what it changes is counted by kind.

#include "Article.h"

#include <string>
#include <string_view>
#include <vector>

namespace Formats {

enum class EntryKind {
    Word,      // a line of a word file: headword|codes|&sense&sense
    Reference, // a line of a word file that refers: headword|codes|@target
    Phrase,    // a line of a phrase file: phrase|sense&sense
};

// One line of a data file, its texts in Windows-1251.
struct Entry
{
    EntryKind kind = EntryKind::Word;
    int file = 0;     // the data file: 1-31 for words and references, 101-131 for phrases
    std::string head; // the headword or the phrase
    Codes codes;      // words and references; a phrase has none
    std::vector<std::string> senses; // words and phrases, in order, none empty
    std::string target;              // references: the headword referred to
};

// The line of entry in its file, without the line end: "ключ|1|1|2|&Стержень.&Родник.",
// "кабы|11|@если", "белый гриб|Гриб.&Боровик.". A word with no part of speech has one "|"
// ("ключ|&Стержень."); a noun without animacy three ("ключ|1|1|&…"), without gender two.
std::string EntryLine(const Entry& entry);
// EntryLine(entry) appended to line.
void AppendEntryLine(std::string& line, const Entry& entry);

// The label the window shows for codes ("Существительное, мужской род, неодушевлённое"),
// UTF-8, "" for none.
std::string LabelText(const Codes& codes);

// A headword of the source that gives no entry, and why ("Latin headword").
struct Skip
{
    std::string headword; // UTF-8, as the source shows it; "" for an article without one
    std::string reason;
};

// A key of the article index and the name of its page, Windows-1251.
struct PageLink
{
    std::string key;
    std::string page;
};

struct MappedArticle
{
    std::vector<Entry> entries; // in the order they are to be written
    std::vector<Skip> skipped;
    std::vector<PageLink> links;
};

struct MapOptions
{
    // Not empty: the name of the source, UTF-8, written as "[name] " at the head of the first
    // sense of each word and phrase, so that a reader can tell the sources of a merged
    // dictionary apart.
    std::string sourceTag;
};

// The entries article gives. Each headword (its keys, deduplicated without case) goes to the
// word file of its first letter when it is one word and to that letter's phrase file when it
// is several; any other is skipped with its reason, and so is every headword of a damaged
// article or of one with no text. The first headword that maps carries the senses; a further
// word refers to it, a further phrase repeats them. Homonym groups («I», «II») and changes of
// part of speech give entries of their own. Every character changed on the way is counted in
// changes by kind.
MappedArticle MapArticle(const Article& article, const MapOptions& options, Tally& changes);

// UTF-8 text as Windows-1251: a character the code page lacks is written in its plain form
// (see the README), "|", "&", "@" and "#" as "¦", "+", "(at)" and "№", stress marks and
// invisible characters dropped; each change counted in changes. headword also drops the stress
// marks a headword carries, counted apart.
std::string DictionaryText(std::string_view utf8, Tally& changes, bool headword = false);

// The е spelling of a Windows-1251 headword with ё, "" for one without.
std::string ESpelling(std::string_view head);

} // namespace Formats
