// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Full-text search of the senses: the entries whose senses hold every given word in any of its
// forms, best first, found in the index of the words of the senses (SenseIndex.h), which is
// made at the first search and kept between runs.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace StrTool {

class Dictionary;
class WordForms;

struct SenseHit
{
    std::string headword; // the head as stored, or the phrase normalised
    bool phrase = false;
    std::string label;       // GrammarLabel of a word's line (with its leading space)
    std::size_t sense = 0;   // the number of the sense shown, from 1
    std::string text;        // that sense, as the window shows it
    bool inOneSense = false; // that sense holds every word
};

struct TextSearch
{
    std::vector<std::string> words; // the words looked for (lowercased, е for ё)
    std::vector<SenseHit> hits;     // best first, at most the limit
    std::size_t total = 0;          // the entries found, the limit aside
};

// The words of text as the search splits senses into words: the runs of letters (Cyrillic and
// Latin) and digits, lowercased, е written for ё.
std::vector<std::string> SearchWords(std::string_view text);

// The entries (lines of the word files with senses, and phrases) whose senses together hold
// every word of query, each word in any of its forms: the word itself, and with forms the forms
// of its dictionary forms, those of the word as written and with е and ё swapped. Best first:
// those with every word in one sense before the others, then those whose best sense holds more
// words as they were given, then shorter senses, then in the order of the files. Each hit shows
// the sense that holds the most words (the first such). At most 16 words count; a query without
// words finds nothing. forms may be null. A file that cannot be read throws FileError.
TextSearch SearchSenses(std::string_view query, Dictionary& dictionary, WordForms* forms,
                        std::size_t limit);

namespace Scan {

// SearchSenses as a plain scan that reads every file and looks for the forms in every sense:
// the reference the tests compare the index's answers with. The tools do not call it.
TextSearch SearchSenses(std::string_view query, const Dictionary& dictionary, WordForms* forms,
                        std::size_t limit);

} // namespace Scan

} // namespace StrTool
