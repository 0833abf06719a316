#pragma once
// Phrase search, suggestions after a failed lookup, the auto-search's matches and the article
// index, over a data file as it is held. Each search reads the file's lines through the indexes
// kept with it, touching only the lines that can match, and returns what the window shows; the
// window owns its lists and puts the results into them. (Scan.h has the straightforward scans
// over plain lines that these are tested against.)

#include "FileCache.h"
#include "FileLines.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace StrTool {

// Sorts a list in place in the order in which the window's word list shows its items, keeping
// equal items in the order they came. The window passes its collation; DefaultLineOrder sorts by
// lowercased bytes.
using LineOrder = std::function<void(Lines&)>;
void DefaultLineOrder(Lines& lines);

// The lines, from the second, that carry query (MatchHeadword is not 0), in file order.
std::vector<std::size_t> HeadwordLines(std::string_view query, const HeldFile& file);

struct PhraseSearch
{
    int found = 0; // 1 when a line's key equals the query key, else 0
    Lines strList; // the matching line, normalised, in its own case; empty when not found
};

// Every line from the first, normalised and lowercased, cut before its first "|" (the whole
// line without one), compared with key (the lowercased normalised query). The first equal
// line wins. An empty line, or one of spaces only, never matches a non-empty key.
PhraseSearch FindPhrase(std::string_view key, const HeldFile& file);

// Headwords that begin like query (lowercased, at least one character): its first character
// for a length of 1-2, first 2 for 3-5, first 3 for 6 or more. Lines from the second on; each
// matching lowercased line up to its first "|" (whole without one). Every match is kept, in
// file order.
Lines SuggestByPrefix(std::string_view query, const HeldFile& file);

struct FirstWordSuggestions
{
    int found = 0; // 1 when some line has the query's first word as its own first word
    Lines strList; // those lines as stored, in the order of `order`
    Lines words;   // from strList in that order: the text before the first "|", normalised;
                   // lines without "|" give nothing
};

// The phrases (every line from the first) whose lowercased first word, up to the first space of
// the line, equals the first word of query (lowercased, the text before its first space).
FirstWordSuggestions SuggestByFirstWord(std::string_view query, const HeldFile& file,
                                        const LineOrder& order = DefaultLineOrder);

// Every line from the first, normalised whole, cut before its first "|", in the case stored;
// lines without "|" (an empty line included) give nothing.
Lines ListAllPhrases(const HeldFile& file);

// The headwords the auto-search lists for searchText (lowercased, not normalised): every line
// from the second whose lowercased start equals searchText; from a single-word file up to the
// first "|" or space (phrase == false), from a phrase file up to the first "|" (phrase ==
// true). Only the first searchText.size() bytes of a line are lowercased to compare.
Lines AutoSearchMatches(std::string_view searchText, const HeldFile& file, bool phrase);

// Every line from the second of a phrase file, as stored, up to its first "|" (whole without
// one; an empty line gives an empty item): what the auto-search lists when a phrase text begins
// no phrase.
Lines AllPhraseHeads(const HeldFile& file);

// The longest address handed to the desktop; a longer one is never opened.
inline constexpr std::size_t kMaxAddressLength = 255;

struct ArticleLink
{
    bool found = false;  // a line from the second on has the lowercased word as its key
    std::string caption; // "Статья: " + the key in capitals
    std::string url;     // siteBaseUrl + trimmed lowercased page name + ".html"
};

// Looks word up in the article index from its second line: the key is the lowercased text
// before the first "#" (the whole line without one), compared with the lowercased word. The
// first equal line decides. A matching line without "#" has no page name and gives no link.
ArticleLink FindArticleLink(std::string_view word, const HeldFile& index,
                            std::string_view siteBaseUrl);

} // namespace StrTool
