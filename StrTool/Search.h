// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Phrase search, suggestions after a failed lookup, the auto-search's matches and the article
// index, over a data file as it is held. Each search finds its lines through the file's sorted
// heads (a range found by binary search) and reads from the file only the few lines it shows;
// the lists come in the order in which the window's word list shows them. A search over a file
// held with another separator than its own (an index searched for headwords, a word file for
// article keys), or for a text that reaches past a head (one that holds the separator), answers
// by the reference scan of Scan.h over the file's lines, with the same result.

#include "FileCache.h"
#include "FileLines.h"
#include "HeldFile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace StrTool {

// The items of a word list: lines of a held file, in the order in which the list shows them,
// and which text of each line it shows (the heads end at the file's separator).
struct ListRows
{
    ItemText text = ItemText::LowerHead;
    std::vector<std::uint32_t> lines;
};

// The text of every row, in order.
Lines Texts(const HeldFile& file, const ListRows& rows);

// The lines, from the second, that carry query (MatchHeadword is not 0), in file order, read a
// batch at a time as they are asked for, so that the lines of a headword that millions of lines
// carry are never held at once. A line carries query only when its head is query or a start of
// it (the rest of query then lies in the codes after the head): those heads are a few ranges of
// the sorted heads, each in line order, merged here into file order.
class HeadwordCursor
{
public:
    // A cursor over a file that outlives it, or over one it keeps.
    HeadwordCursor(const HeldFile& file, std::string_view query);
    HeadwordCursor(std::shared_ptr<const HeldFile> file, std::string_view query);
    // The next line that carries query, read from the file; false after the last.
    bool Next(std::string& text);
    // The number of the line Next gave last.
    std::uint32_t Line() const { return line_; }

    // Every line still to come, in file order: visit(line, text) for each, the text lasting for
    // the call. When more than bulkFrom lines may still come and the file is the version held,
    // they are read in one pass over the file, which costs its size but no read per line;
    // otherwise as Next reads them. The cursor is at its end afterwards.
    static constexpr std::size_t kBulkFrom = 16'384;
    void ReadRest(const std::function<void(std::uint32_t line, std::string_view text)>& visit,
                  std::size_t bulkFrom = kBulkFrom);

private:
    // The next line that may carry query, from the ranges, in file order; false at their end.
    bool NextCandidate(std::uint32_t& line);
    // The lines that may still come, at most.
    std::size_t Candidates() const;
    // The next lines to read, in file order, into batch_; false when none remain.
    bool Refill();

    std::shared_ptr<const HeldFile> kept_;
    const HeldFile* file_;
    std::string query_;
    bool scanning_ = false; // a file held with another separator, searched by the reference scan
    std::vector<std::span<const std::uint32_t>> ranges_;
    std::vector<std::uint32_t> scanned_; // a file held with another separator: every match
    std::size_t nextScanned_ = 0;
    std::vector<std::uint32_t> candidates_;
    Lines batch_;
    std::size_t next_ = 0;
    std::uint32_t line_ = 0;
};

// Every line HeadwordCursor gives, and their texts.
std::vector<std::size_t> HeadwordLines(std::string_view query, const HeldFile& file);
Lines HeadwordEntries(std::string_view query, const HeldFile& file);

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
// for a length of 1-2, first 2 for 3-5, first 3 for 6 or more. Lines from the second on whose
// lowercased start is that; each shows its head lowercased (ItemText::LowerHead). Every match is
// kept.
ListRows SuggestByPrefix(std::string_view query, const HeldFile& file);

struct FirstWordSuggestions
{
    int found = 0;  // 1 when some line has the query's first word as its own first word
    Lines strList;  // those lines as stored, in the order of the file's word lists
    ListRows words; // the lines of strList that hold "|", showing their heads normalised
                    // (ItemText::PhraseWord), in list order (equal ones as in strList)
};

// The phrases (every line from the first) whose lowercased first word, up to the first space of
// the line, equals the first word of query (lowercased, the text before its first space).
FirstWordSuggestions SuggestByFirstWord(std::string_view query, const HeldFile& file);

// Every line from the first that holds "|", showing the line normalised whole and cut before
// its first "|", in the case stored (ItemText::ListedPhrase).
ListRows ListAllPhrases(const HeldFile& file);

// The headwords the auto-search lists for searchText (lowercased, not normalised): every line
// from the second whose lowercased start equals searchText, showing from a single-word file its
// head up to the first space (phrase == false: ItemText::LowerWord), from a phrase file its head
// (phrase == true: ItemText::LowerHead), lowercased.
ListRows AutoSearchMatches(std::string_view searchText, const HeldFile& file, bool phrase);

// Every line from the second of a phrase file, showing its head as stored (an empty line gives
// an empty item: ItemText::StoredHead): what the auto-search lists when a phrase text begins no
// phrase.
ListRows AllPhraseHeads(const HeldFile& file);

// The longest address handed to the desktop; a longer one is never opened.
inline constexpr std::size_t kMaxAddressLength = 255;

struct ArticleLink
{
    bool found = false;  // a line from the second on has the lowercased word as its key
    std::string caption; // "Статья: " + the key in capitals
    std::string url;     // siteBaseUrl + trimmed lowercased page name + ".html"
};

// Looks word up in the article index (held with the separator "#") from its second line: the key
// is the lowercased text before the first "#" (the whole line without one), compared with the
// lowercased word. The first equal line decides. A matching line without "#" has no page name
// and gives no link.
ArticleLink FindArticleLink(std::string_view word, const HeldFile& index,
                            std::string_view siteBaseUrl);

} // namespace StrTool
