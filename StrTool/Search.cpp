// SPDX-License-Identifier: GPL-3.0-or-later
// The searches over a held file: headwords, phrases, suggestions, the auto-search and article
// links.
#include "Search.h"

#include "Entry.h"
#include "Literal.h"
#include "Query.h"
#include "Scan.h"
#include "Text.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

namespace StrTool {

namespace {

// True when the first prefix.size() bytes of line, lowercased, equal prefix (already
// lowercased). A line shorter than prefix never begins with it. Nothing is allocated.
bool LowerStartsWith(std::string_view line, std::string_view prefix)
{
    if (line.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (LowerChar(line[i]) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// The start of query that the suggestions begin with: its first byte for a query of 1-2 bytes,
// its first 2 for 3-5, its first 3 for a longer one.
std::string_view SuggestionPrefix(std::string_view query)
{
    const std::size_t length = query.size() <= 2 ? 1 : query.size() <= 5 ? 2 : 3;
    return query.substr(0, length);
}

constexpr auto kArticleCaption = Cp1251(u8"Статья: ");

// The link of an index line whose key equals the lowercased word.
ArticleLink LinkOf(std::string_view line, std::string_view lowerWord, std::string_view siteBaseUrl)
{
    ArticleLink link;
    const std::size_t hash = line.find('#');
    // The first line with the key decides; one without a page name gives no link.
    if (hash == std::string::npos) {
        return link;
    }
    link.found = true;
    link.caption = std::string(kArticleCaption.view()) + AnsiUpperCase(lowerWord);
    link.url = std::string(siteBaseUrl) + Trim(AnsiLowerCase(line.substr(hash + 1))) + ".html";
    return link;
}

// Whether the lowercased head of a phrase line, once normalised the way the whole line is
// (leading spaces dropped, runs of spaces made one, a trailing space dropped only at the end
// of the line, that is when no "|" follows), equals key. Nothing is allocated.
bool NormalisedHeadEquals(std::string_view head, bool barFollows, std::string_view key)
{
    std::size_t k = 0;
    bool inSpaces = true;
    bool spacePending = false;
    for (char c : head) {
        if (c == ' ') {
            spacePending = spacePending || !inSpaces;
            inSpaces = true;
            continue;
        }
        if (spacePending) {
            if (k >= key.size() || key[k] != ' ') {
                return false;
            }
            ++k;
            spacePending = false;
        }
        if (k >= key.size() || key[k] != c) {
            return false;
        }
        ++k;
        inSpaces = false;
    }
    if (spacePending && barFollows) {
        if (k >= key.size() || key[k] != ' ') {
            return false;
        }
        ++k;
    }
    return k == key.size();
}

// The lines from first on whose lowercased start is start, from the lines themselves: for the
// texts that reach past a head.
std::vector<std::uint32_t> ScanStarts(const FileLines& lines, std::string_view start,
                                      std::size_t first)
{
    std::vector<std::uint32_t> found;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (LowerStartsWith(lines[i], start)) {
            found.push_back(static_cast<std::uint32_t>(i));
        }
    }
    return found;
}

// The lines from first on whose lowercased head begins with start, or every line from first on
// for an empty start: in list order for kind.
ListRows Starting(const HeldFile& file, std::string_view start, std::size_t first, ItemText kind)
{
    ListRows rows;
    rows.text = kind;
    if (start.find(file.Separator()) != std::string_view::npos) {
        rows.lines = ScanStarts(file.AllLines(), start, first);
        file.ToListOrder(rows.lines, kind);
    } else {
        rows.lines = file.ListStartingWith(start, first, kind);
    }
    return rows;
}

} // namespace

Lines Texts(const HeldFile& file, const ListRows& rows)
{
    Lines texts;
    texts.reserve(rows.lines.size());
    for (const std::uint32_t line : rows.lines) {
        texts.push_back(file.Text(line, rows.text));
    }
    return texts;
}

namespace {

// The lines whose lowercased head is a start of query (the empty one and query itself
// included), as one range of the sorted heads for each length of head, each in line order: found
// by narrowing the sorted heads one byte of query at a time. The heads that begin with its first
// k bytes are one range, whose heads of exactly k bytes come first, and within which the heads
// that go on with its next byte are one range again. Each step searches the range left by the
// one before, so that a long query costs little more than a short one.
std::vector<std::span<const std::uint32_t>> HeadsThatBegin(std::string_view query,
                                                           const HeldFile& file)
{
    const std::array<unsigned char, 256>& lower = LowerTable();
    std::vector<std::span<const std::uint32_t>> found;
    std::span<const std::uint32_t> range = file.HeadsStartingWith({});
    for (std::size_t k = 0; !range.empty(); ++k) {
        // Mostly no head is this long: the first of the range tells, without a search.
        const auto longer =
            file.Head(range.front()).size() != k
                ? range.begin()
                : std::partition_point(range.begin(), range.end(), [&](std::uint32_t line) {
                      return file.Head(line).size() == k;
                  });
        if (longer != range.begin()) {
            found.emplace_back(range.begin(), longer);
        }
        if (k == query.size()) {
            break;
        }
        if (longer == range.end()) {
            break;
        }
        const auto next = static_cast<unsigned char>(query[k]);
        const auto byteOf = [&](std::uint32_t line) {
            return lower[static_cast<unsigned char>(file.Head(line)[k])];
        };
        // A range whose first and last heads go on with the same byte holds no other.
        if (byteOf(*longer) == next && byteOf(range.back()) == next) {
            range = {longer, range.end()};
            continue;
        }
        const auto first = std::partition_point(
            longer, range.end(), [&](std::uint32_t line) { return byteOf(line) < next; });
        const auto last = std::partition_point(
            first, range.end(), [&](std::uint32_t line) { return byteOf(line) == next; });
        range = {first, last};
    }
    return found;
}

// The lines read at once by HeadwordCursor: enough that reading costs little per line, few
// enough that the first lines of an answer come at once.
constexpr std::size_t kCursorBatch = 256;

} // namespace

HeadwordCursor::HeadwordCursor(std::shared_ptr<const HeldFile> file, std::string_view query)
    : HeadwordCursor(*file, query)
{
    kept_ = std::move(file);
}

HeadwordCursor::HeadwordCursor(const HeldFile& file, std::string_view query)
    : file_(&file), query_(query), scanning_(file.Separator() != '|')
{
    if (scanning_) {
        for (const std::size_t line : Scan::HeadwordLines(query_, file_->AllLines())) {
            scanned_.push_back(static_cast<std::uint32_t>(line));
        }
    } else {
        ranges_ = HeadsThatBegin(query_, *file_);
    }
}

bool HeadwordCursor::NextCandidate(std::uint32_t& line)
{
    while (!ranges_.empty()) {
        auto least = ranges_.begin();
        for (auto range = ranges_.begin() + 1; range != ranges_.end(); ++range) {
            if (range->front() < least->front()) {
                least = range;
            }
        }
        line = least->front();
        *least = least->subspan(1);
        if (least->empty()) {
            ranges_.erase(least);
        }
        if (line >= 1 && file_->HasSeparator(line)) {
            return true;
        }
    }
    return false;
}

std::size_t HeadwordCursor::Candidates() const
{
    std::size_t count = batch_.size() - next_ + (scanned_.size() - nextScanned_);
    for (const std::span<const std::uint32_t> range : ranges_) {
        count += range.size();
    }
    return count;
}

bool HeadwordCursor::Refill()
{
    candidates_.clear();
    if (!scanning_) {
        std::uint32_t line = 0;
        while (candidates_.size() < kCursorBatch && NextCandidate(line)) {
            candidates_.push_back(line);
        }
    } else {
        const std::size_t end = std::min(scanned_.size(), nextScanned_ + kCursorBatch);
        candidates_.assign(scanned_.begin() + static_cast<std::ptrdiff_t>(nextScanned_),
                           scanned_.begin() + static_cast<std::ptrdiff_t>(end));
        nextScanned_ = end;
    }
    batch_ = file_->ReadLines(candidates_);
    next_ = 0;
    return !candidates_.empty();
}

void HeadwordCursor::ReadRest(
    const std::function<void(std::uint32_t line, std::string_view text)>& visit,
    std::size_t bulkFrom)
{
    // The lines read already first.
    for (; next_ < batch_.size(); ++next_) {
        if (scanning_ || MatchHeadword(query_, batch_[next_]) != 0) {
            line_ = candidates_[next_];
            visit(line_, batch_[next_]);
        }
    }
    // The file at the held file's path, when it is still the version held: a file replaced,
    // changed or gone since is read line by line from the copy held.
    std::unique_ptr<OpenFile> open;
    if (!scanning_ && Candidates() > bulkFrom && file_->MemoryLines() == nullptr) {
        try {
            open = std::make_unique<OpenFile>(file_->Path());
        } catch (const FileError&) {
        }
        if (open && !(open->stamp() == file_->Stamp())) {
            open.reset();
        }
    }
    if (!open) {
        std::string text;
        while (Next(text)) {
            visit(line_, text);
        }
        return;
    }
    // One pass over the file, which splits its lines as the held file was split from it.
    std::uint32_t wanted = 0;
    bool more = NextCandidate(wanted);
    std::uint32_t index = 0;
    std::vector<char> scratch;
    open->ScanText(scratch, [&](std::size_t /*offset*/, std::string_view text) {
        if (more && index == wanted) {
            if (MatchHeadword(query_, text) != 0) {
                line_ = wanted;
                visit(line_, text);
            }
            more = NextCandidate(wanted);
        }
        ++index;
    });
    ranges_.clear();
    batch_.clear();
    next_ = 0;
}

bool HeadwordCursor::Next(std::string& text)
{
    for (;;) {
        while (next_ < batch_.size()) {
            const std::size_t at = next_++;
            // A line found by the reference scan carries query already.
            if (scanning_ || MatchHeadword(query_, batch_[at]) != 0) {
                line_ = candidates_[at];
                text = std::move(batch_[at]);
                return true;
            }
        }
        if (!Refill()) {
            return false;
        }
    }
}

std::vector<std::size_t> HeadwordLines(std::string_view query, const HeldFile& file)
{
    std::vector<std::size_t> lines;
    HeadwordCursor cursor(file, query);
    std::string text;
    while (cursor.Next(text)) {
        lines.push_back(cursor.Line());
    }
    return lines;
}

Lines HeadwordEntries(std::string_view query, const HeldFile& file)
{
    Lines entries;
    HeadwordCursor cursor(file, query);
    std::string text;
    while (cursor.Next(text)) {
        entries.push_back(std::move(text));
    }
    return entries;
}

PhraseSearch FindPhrase(std::string_view key, const HeldFile& file)
{
    if (file.Separator() != '|') {
        return Scan::FindPhrase(key, file.AllLines());
    }
    PhraseSearch result;
    std::string lowered;
    for (std::size_t line = 0; line < file.LineCount(); ++line) {
        const std::string_view head = file.Head(line);
        lowered.resize(head.size());
        LowerInto(head, lowered.data());
        if (NormalisedHeadEquals(lowered, file.HasSeparator(line), key)) {
            result.found = 1;
            result.strList.push_back(NormalizeQuery(file.Line(line)));
            return result;
        }
    }
    return result;
}

ListRows SuggestByPrefix(std::string_view query, const HeldFile& file)
{
    return Starting(file, SuggestionPrefix(query), 1, ItemText::LowerHead);
}

FirstWordSuggestions SuggestByFirstWord(std::string_view query, const HeldFile& file)
{
    FirstWordSuggestions result;
    result.words.text = ItemText::PhraseWord;
    const std::string_view firstWord = TextBefore(query, ' ');
    std::vector<std::uint32_t> lines;
    if (firstWord.empty() || firstWord.find(file.Separator()) != std::string_view::npos) {
        const FileLines all = file.AllLines();
        for (std::size_t i = 0; i < all.size(); ++i) {
            const std::string_view lineWord = TextBefore(all[i], ' ');
            if (lineWord.size() == firstWord.size() && LowerStartsWith(lineWord, firstWord)) {
                lines.push_back(static_cast<std::uint32_t>(i));
            }
        }
    } else {
        // The first word lies in the head: the head is the word and a space and more, or the
        // whole line is the word.
        for (const std::uint32_t line : file.HeadsStartingWith(firstWord)) {
            const std::string_view head = file.Head(line);
            if (head.size() > firstWord.size() ? head[firstWord.size()] == ' '
                                               : !file.HasSeparator(line)) {
                lines.push_back(line);
            }
        }
        std::sort(lines.begin(), lines.end());
    }
    if (lines.empty()) {
        return result;
    }
    result.found = 1;

    // The lines as stored, ranked whole; then the heads of those with "|", ranked, equal ones
    // kept in the lines' order.
    Lines stored = file.ReadLines(lines);
    const std::vector<std::string_view> storedViews(stored.begin(), stored.end());
    for (const std::uint32_t i : ListPlaces(storedViews, file.Order())) {
        if (file.HasSeparator(lines[i])) {
            result.words.lines.push_back(lines[i]);
        }
        result.strList.push_back(std::move(stored[i]));
    }
    const Lines words = Texts(file, result.words);
    const std::vector<std::string_view> views(words.begin(), words.end());
    std::vector<std::uint32_t> sorted;
    sorted.reserve(words.size());
    for (const std::uint32_t i : ListPlaces(views, file.Order())) {
        sorted.push_back(result.words.lines[i]);
    }
    result.words.lines = std::move(sorted);
    return result;
}

ListRows ListAllPhrases(const HeldFile& file)
{
    ListRows rows;
    rows.text = ItemText::ListedPhrase;
    for (std::size_t line = 0; line < file.LineCount(); ++line) {
        if (file.HasSeparator(line)) {
            rows.lines.push_back(static_cast<std::uint32_t>(line));
        }
    }
    file.ToListOrder(rows.lines, rows.text);
    return rows;
}

ListRows AutoSearchMatches(std::string_view searchText, const HeldFile& file, bool phrase)
{
    return Starting(file, searchText, 1, phrase ? ItemText::LowerHead : ItemText::LowerWord);
}

ListRows AllPhraseHeads(const HeldFile& file)
{
    return Starting(file, {}, 1, ItemText::StoredHead);
}

ArticleLink FindArticleLink(std::string_view word, const HeldFile& index,
                            std::string_view siteBaseUrl)
{
    // An empty word is the key of an empty line too, which the sorted heads leave out.
    if (index.Separator() != '#' || word.empty()) {
        return Scan::FindArticleLink(word, index.AllLines(), siteBaseUrl);
    }
    const std::string lowerWord = AnsiLowerCase(word);
    const std::span<const std::uint32_t> keys = index.HeadsEqualTo(lowerWord);
    std::uint32_t first = 0;
    for (const std::uint32_t line : keys) {
        if (line >= 1 && (first == 0 || line < first)) {
            first = line;
        }
    }
    if (first == 0) {
        return {};
    }
    return LinkOf(index.Line(first), lowerWord, siteBaseUrl);
}

// ---------------------------------------------------------------------------------------------
// The reference scans of Scan.h.

namespace Scan {

std::vector<std::size_t> HeadwordLines(std::string_view query, const FileLines& lines)
{
    std::vector<std::size_t> found;
    for (std::size_t line = 1; line < lines.size(); ++line) {
        if (MatchHeadword(query, lines[line]) != 0) {
            found.push_back(line);
        }
    }
    return found;
}

PhraseSearch FindPhrase(std::string_view key, const FileLines& lines)
{
    PhraseSearch result;
    for (std::string_view line : lines) {
        std::string normalised = NormalizeQuery(line);
        if (AnsiLowerCase(TextBefore(normalised, '|')) == key) {
            result.found = 1;
            result.strList.push_back(std::move(normalised));
            return result;
        }
    }
    return result;
}

Lines SuggestByPrefix(std::string_view query, const FileLines& lines)
{
    const std::string_view prefix = SuggestionPrefix(query);
    Lines words;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (LowerStartsWith(line, prefix)) {
            words.push_back(AnsiLowerCase(TextBefore(line, '|')));
        }
    }
    return words;
}

Lines AutoSearchMatches(std::string_view searchText, const FileLines& lines, bool phrase)
{
    Lines words;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (!LowerStartsWith(line, searchText)) {
            continue;
        }
        std::size_t end = line.find('|');
        if (!phrase) {
            end = std::min(end, line.find(' '));
        }
        words.push_back(AnsiLowerCase(std::string_view(line).substr(0, end)));
    }
    return words;
}

ArticleLink FindArticleLink(std::string_view word, const FileLines& indexLines,
                            std::string_view siteBaseUrl)
{
    const std::string lowerWord = AnsiLowerCase(word);
    for (std::size_t i = 1; i < indexLines.size(); ++i) {
        const std::string_view line = indexLines[i];
        const std::string_view key = TextBefore(line, '#');
        if (key.size() == lowerWord.size() && LowerStartsWith(key, lowerWord)) {
            return LinkOf(line, lowerWord, siteBaseUrl);
        }
    }
    return {};
}

} // namespace Scan

} // namespace StrTool
