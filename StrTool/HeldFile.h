// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A data file as the program holds it: not its bytes, but an index of them. For every line its
// place in the file and its head (the text before the line's first separator, the whole line
// without one) as stored; the lines sorted by their lowercased heads, so that the lines that
// begin with a text are one range found by binary search; and, once they are built, the place of
// every line's text in a word list's order, so that a list is ordered by integers alone. The
// rest of a line is read from the file when it is asked for.
//
// Memory: 8 bytes for the place of every line with bytes, 4 for where its head lies, 4 in the
// sorted order and 4 for its rank once they are built: some 20 bytes a line and the bytes of the
// heads, and 4 more for the order of the heads once a list of most of the file has needed it.
// An empty line costs a bit: where a file has empty lines, one bit a line tells which lines have
// bytes. Reading a file takes 28 bytes a line more while its heads are sorted where that is less
// than the file's size, else 8 (many short lines), and ranking takes what the order needs for
// each distinct text, not for each line. A file has at most kMaxLines lines.

#include "FileLines.h"
#include "TextOrder.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace StrTool {

// The most lines a data file may have (a full-size dictionary's largest file has some 47,000):
// a file of more, however small, is refused as too large, so that its index stays bounded.
inline constexpr std::size_t kMaxLines = std::size_t{1} << 24;

// Which text of a line a word list shows.
enum class ItemText : std::uint8_t {
    LowerHead,    // the head, lowercased
    StoredHead,   // the head as stored
    LowerWord,    // the head up to its first space, lowercased
    ListedPhrase, // the line normalised (NormalizeQuery) and cut before its first separator
    PhraseWord,   // the head normalised (NormalizeQuery)
};

// The text of kind of a line whose head is head; hasSeparator tells whether the line goes on
// after it.
std::string ItemTextOf(std::string_view head, bool hasSeparator, ItemText kind);

class FileCache;
class RankBuilder;

class HeldFile : public std::enable_shared_from_this<HeldFile>
{
public:
    // A list of more lines than this, ordered before the file's ranks are there, asks for them.
    static constexpr std::size_t kRankNowAtMost = 256;

    // A file of no lines.
    HeldFile();
    // Lines made in memory (tests, tools), held with their bytes; their stamp is empty. A list
    // over them is ordered by order (by lowercased bytes when none is given).
    explicit HeldFile(FileLines lines, char separator = '|',
                      std::shared_ptr<const TextOrder> order = nullptr);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // The number of lines, and a copy of line index (from 0, below LineCount()), read from the
    // file where it is not held in memory. A file that has shrunk since it was read gives what
    // is left of the line; a failing read throws FileError.
    std::size_t LineCount() const { return lineCount_; }
    std::string Line(std::size_t index) const;
    // The lines given, in the order given, each as Line gives it.
    Lines ReadLines(std::span<const std::uint32_t> lines) const;
    // Every line, read at once: what the scans over plain lines need.
    FileLines AllLines() const;
    // The lines of a file made in memory, which it holds; nullptr for a file read from disk.
    const FileLines* MemoryLines() const { return file_ ? nullptr : &memory_; }

    const FileStamp& Stamp() const { return stamp_; }
    const std::string& Path() const { return path_; }
    // The byte that ends a head: "|" for word and phrase files, "#" for the article index.
    char Separator() const { return separator_; }

    // The head of a line as stored, whether the line has the separator after it, its length.
    std::string_view Head(std::size_t line) const
    {
        const std::size_t k = Filled(line);
        return k == kNoBytes ? std::string_view()
                             : std::string_view(heads_.data() + headStarts_[k],
                                                headStarts_[k + 1] - headStarts_[k]);
    }
    bool HasSeparator(std::size_t line) const
    {
        const std::size_t k = Filled(line);
        return k != kNoBytes && (places_[k].length & kSeparatorBit) != 0;
    }
    std::size_t LineLength(std::size_t line) const
    {
        const std::size_t k = Filled(line);
        return k == kNoBytes ? 0 : places_[k].length & kLengthMask;
    }
    // The text of kind of a line.
    std::string Text(std::size_t line, ItemText kind) const
    {
        return ItemTextOf(Head(line), HasSeparator(line), kind);
    }

    // The lines whose lowercased head begins with lowerPrefix (a lowercased text without the
    // separator; a capital in it matches nothing), or equals lowerText: a range of the lines
    // sorted by lowercased head, and by line where heads are equal. Empty lines are in neither.
    std::span<const std::uint32_t> HeadsStartingWith(std::string_view lowerPrefix) const;
    std::span<const std::uint32_t> HeadsEqualTo(std::string_view lowerText) const;

    // Puts lines in the order in which a word list shows their texts of kind: by the rank of
    // the text in the file's order, equal texts by line. The ranks built for the file are used
    // once they are there; until then the texts of the lines given are ranked now, with the
    // same result. A list long enough for that to be slow asks the cache that read the file
    // to build the ranks where the user does not wait.
    void ToListOrder(std::vector<std::uint32_t>& lines, ItemText kind) const;
    const TextOrder& Order() const { return *order_; }
    // The lines from first on whose lowercased head begins with lowerPrefix (every line from
    // first on for an empty one), in list order for kind. The last few lists asked for are
    // kept, so that typing a start again (or going back to it with Backspace) costs a copy.
    std::vector<std::uint32_t> ListStartingWith(std::string_view lowerPrefix, std::size_t first,
                                                ItemText kind) const;

    // The place of every text of the lines with bytes in a list's order, for each kind of text
    // that has one: texts are ordered by their rank, equal ones by line (and a line's head
    // before its other texts), and each has its own position from 0. An empty line has no
    // position of its own: it stands before the text at position EmptySlot(line), and after
    // the empty lines before it.
    struct Ranks
    {
        std::string fingerprint;              // of the order they were made with
        std::vector<std::uint32_t> positions; // of the head of every line with bytes, in order
        // The lines whose LowerWord or ListedPhrase text is not their head, by line.
        struct Other
        {
            std::uint32_t line;
            std::uint32_t position;
        };
        std::vector<Other> words;
        std::vector<Other> listed;
        // How many texts rank before the empty text, and the lines of the texts that rank with
        // it, by line (a text of nothing but characters the order ignores): the empty lines
        // stand among those by line.
        std::uint32_t emptyAt = 0;
        std::vector<std::uint32_t> tied;
        std::size_t MemoryBytes() const;
        // The position of the first text after the empty line line.
        std::uint32_t EmptySlot(std::uint32_t line) const;

    private:
        friend class HeldFile;
        mutable std::atomic_flag headOrderLock_; // held only to put the order made in place
        mutable std::atomic<bool> headOrderMade_{false};
        mutable std::vector<std::uint32_t> headOrder_;
    };
    // Ranks the texts of every line with order (slow: this is what a worker does).
    std::shared_ptr<const Ranks> MakeRanks(const TextOrder& order) const;
    // The ranks in use, or nullptr while there are none. Ranks read with a kept index are
    // compared with the file's order here, at their first use, so that a file no list is made
    // of never makes its order; ranks of another order are dropped then (and asked for again
    // by the next long list).
    std::shared_ptr<const Ranks> CurrentRanks() const;
    // Makes ranks the file's ranks, when they are of the file's order (others are dropped).
    void SetRanks(std::shared_ptr<const Ranks> ranks) const;
    // Every line with bytes, by the position of its head in the ranks in use (none without
    // them): the file's whole list of heads in order, so that a broad list is this order less
    // the lines not in it, with no sort. It is made with the ranks where it costs little
    // beside the file, else at its first use (one pass); two threads that ask at once may each
    // make it, and one of them is kept. It is empty when the positions of the heads are not all
    // different (a damaged index).
    std::span<const std::uint32_t> HeadOrder() const;

    // The memory held for the index (and, for lines made in memory, their bytes).
    std::size_t MemoryBytes() const;

    // Where a line with bytes lies in the file.
    static constexpr std::uint32_t kSeparatorBit = 0x8000'0000u;
    static constexpr std::uint32_t kLengthMask = 0x7FFF'FFFFu;
    struct Place
    {
        std::uint32_t offset;
        std::uint32_t length; // and kSeparatorBit when the line has the separator
    };

private:
    friend class FileCache;
    friend class RankBuilder;
    friend class IndexFile;

    static constexpr std::size_t kNoBytes = ~std::size_t{0};

    // The index of line among the lines with bytes, or kNoBytes for an empty line.
    std::size_t Filled(std::size_t line) const
    {
        if (filled_.empty()) {
            return line;
        }
        const std::uint64_t word = filled_[line >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (line & 63);
        return (word & bit) == 0 ? kNoBytes
                                 : filledBefore_[line >> 6] +
                                       static_cast<std::size_t>(std::popcount(word & (bit - 1)));
    }
    // The number of lines with bytes.
    std::size_t FilledCount() const { return places_.size(); }
    // The first empty line from line on, or LineCount().
    std::size_t NextEmpty(std::size_t line) const;

    // Adds the next line, at offset in a file of fileBytes bytes (0 when not known), from whose
    // rate so far the room the lines will need is foreseen.
    void AddLine(std::size_t offset, std::string_view line, std::size_t fileBytes = 0);
    // Once every line of a file of fileBytes bytes is added: drops what is not needed of the
    // room foreseen, counts the lines with bytes before each word of filled_ and sorts the lines
    // by lowercased head.
    void FinishLines(std::size_t fileBytes);
    void CountFilled();
    void SortHeads(std::size_t fileBytes);
    void SortHeadsFast();
    void SortHeadsInPlace();
    // The position of the text of kind of line, a line with bytes.
    std::uint32_t Position(const Ranks& ranks, std::uint32_t line, ItemText kind) const;
    // The head order of ranks (HeadOrder), made at its first use.
    const std::vector<std::uint32_t>& HeadOrderOf(const Ranks& ranks) const;
    // Whether the head order is made with the ranks, or at their first use when they come with
    // a kept index, rather than at the first broad list: where it takes less than an eighth of
    // the file's size, so that the first broad list after a load costs what the others do.
    bool HeadOrderEarly() const
    {
        return 32 * lineCount_ <= (file_ ? stamp_.size : memory_.Bytes().size());
    }
    // The head order of ranks, of texts texts, into order: by the line at each place (4 bytes
    // a text, fast), or by a bit a place (less memory, for a file of many short lines). False
    // when two heads have one place, or one a place past the texts.
    bool HeadOrderByPlaces(const Ranks& ranks, std::size_t texts,
                           std::vector<std::uint32_t>& order) const;
    bool HeadOrderByBits(const Ranks& ranks, std::size_t texts,
                         std::vector<std::uint32_t>& order) const;
    // The lines from first on of range (of every line, when everyLine), when ranks order them
    // as they order the heads and the list is broad: taken from ranks.HeadOrder(), in list
    // order, with no sort. Empty (and false) when that would not pay.
    bool TakeFromHeadOrder(const Ranks& ranks, std::span<const std::uint32_t> range, bool everyLine,
                           std::size_t first, ItemText kind,
                           std::vector<std::uint32_t>& lines) const;
    // Every line from first on, in list order by the head order, empty lines among them.
    void TakeEveryLine(const Ranks& ranks, const std::vector<std::uint32_t>& order,
                       std::size_t first, std::vector<std::uint32_t>& lines) const;
    // Hands the file to the cache's builder of ranks, once.
    void AskForRanks() const;
    // The ranks held, as they are (compared with no order).
    std::shared_ptr<const Ranks> HeldRanks() const;

    std::string path_;
    FileStamp stamp_;
    std::int64_t readAt_ = 0; // FileClockNow() when the read began
    char separator_ = '|';
    std::shared_ptr<const TextOrder> order_;

    std::size_t lineCount_ = 0;
    // Which lines have bytes: one bit a line, set for a line with bytes; empty when every line
    // has some. filledBefore_ counts the lines with bytes before each of its words.
    std::vector<std::uint64_t> filled_;
    std::vector<std::uint32_t> filledBefore_;
    // Of each line with bytes, in order:
    std::vector<Place> places_;
    std::vector<std::uint32_t> headStarts_{0}; // where each head begins in heads_, and its end
    std::string heads_;
    std::vector<std::uint32_t> sorted_; // the lines with bytes, by lowercased head and line

    FileLines memory_;                   // the lines of a file made in memory
    std::unique_ptr<OpenFile> file_;     // where the lines of a file read are read from
    std::weak_ptr<RankBuilder> builder_; // who builds the ranks of a file read
    mutable std::atomic<bool> ranksAsked_{false};
    // Guards ranks_, which the builder of ranks sets once while lists read it: held only to copy
    // the pointer.
    mutable std::atomic_flag ranksLock_;
    mutable std::shared_ptr<const Ranks> ranks_;
    // Set while ranks_ came with a kept index and has not been compared with order_.
    mutable std::atomic<bool> ranksUnchecked_{false};
    // The lists kept by ListStartingWith, the one asked for last first. keptLock_ is held only
    // to look through them and move pointers: the lines are copied outside it.
    struct Kept
    {
        std::string prefix;
        std::size_t first;
        ItemText kind;
        bool ranked; // ordered by the file's ranks, which may have come since
        std::shared_ptr<const std::vector<std::uint32_t>> lines;
    };
    static constexpr std::size_t kKeptLists = 4;
    mutable std::atomic_flag keptLock_;
    mutable std::vector<Kept> kept_;
};

} // namespace StrTool
