// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A data file as the program holds it: not its bytes, but an index of them. For every line its
// place in the file and its head (the text before the line's first separator, the whole line
// without one) as stored; the lines sorted by their lowercased heads, so that the lines that
// begin with a text are one range found by binary search; and, once they are built, the place of
// every line's text in a word list's order, so that a list is ordered by integers alone. The
// rest of a line is read from the file when it is asked for.
//
// Memory: 8 bytes for the place of every line, 4 for where its head lies, 4 in the sorted order
// (empty lines have none) and 4 for its rank once they are built: some 20 bytes a line and the
// bytes of the heads. A file has at most kMaxLines lines.

#include "FileLines.h"
#include "TextOrder.h"

#include <atomic>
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
    std::size_t LineCount() const { return places_.size(); }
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
        return {heads_.data() + headStarts_[line], headStarts_[line + 1] - headStarts_[line]};
    }
    bool HasSeparator(std::size_t line) const
    {
        return (places_[line].length & kSeparatorBit) != 0;
    }
    std::size_t LineLength(std::size_t line) const { return places_[line].length & kLengthMask; }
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

    // The place of every line's text in a list's order, for each kind of text that has one.
    struct Ranks
    {
        std::string fingerprint;              // of the order they were made with
        std::vector<std::uint32_t> positions; // of the head of every line
        // The lines whose LowerWord or ListedPhrase text is not their head, by line.
        struct Other
        {
            std::uint32_t line;
            std::uint32_t position;
        };
        std::vector<Other> words;
        std::vector<Other> listed;
        std::size_t MemoryBytes() const;

        // Every line, by the position of its head: the file's whole list of heads in order, so
        // that a broad list is this order less the lines not in it, with no sort. MakeRanks
        // makes it with the positions; for ranks read with a kept index it is made at its first
        // use (one pass), a thread that asks meanwhile waiting for it. It is empty when the
        // positions of the heads are not all different (a damaged index).
        const std::vector<std::uint32_t>& HeadOrder() const;

    private:
        friend class HeldFile;
        mutable std::atomic_flag headOrderLock_;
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

    // The memory held for the index (and, for lines made in memory, their bytes).
    std::size_t MemoryBytes() const;

private:
    friend class FileCache;
    friend class RankBuilder;
    friend class IndexFile;

    static constexpr std::uint32_t kSeparatorBit = 0x8000'0000u;
    static constexpr std::uint32_t kLengthMask = 0x7FFF'FFFFu;
    struct Place
    {
        std::uint32_t offset;
        std::uint32_t length; // and kSeparatorBit when the line has the separator
    };

    // Adds the next line, at offset in the file.
    void AddLine(std::size_t offset, std::string_view line);
    // Sorts the lines by lowercased head, once they have all been added.
    void SortHeads();
    std::uint32_t Position(const Ranks& ranks, std::uint32_t line, ItemText kind) const;
    // The lines from first on of range (of every line, when everyLine), when ranks order them
    // as they order the heads and the list is broad: taken from ranks.HeadOrder(), in list
    // order, with no sort. Empty (and false) when that would not pay.
    bool TakeFromHeadOrder(const Ranks& ranks, std::span<const std::uint32_t> range, bool everyLine,
                           std::size_t first, ItemText kind,
                           std::vector<std::uint32_t>& lines) const;
    // Hands the file to the cache's builder of ranks, once.
    void AskForRanks() const;
    // The ranks held, as they are (compared with no order).
    std::shared_ptr<const Ranks> HeldRanks() const;

    std::string path_;
    FileStamp stamp_;
    std::int64_t readAt_ = 0; // FileClockNow() when the read began
    char separator_ = '|';
    std::shared_ptr<const TextOrder> order_;

    std::vector<Place> places_;
    std::vector<std::uint32_t> headStarts_{0}; // where each head begins in heads_, and its end
    std::string heads_;
    std::vector<std::uint32_t> sorted_; // the non-empty lines, by lowercased head and line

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
    // The lists kept by ListStartingWith, the one asked for last first.
    struct Kept
    {
        std::string prefix;
        std::size_t first;
        ItemText kind;
        bool ranked; // ordered by the file's ranks, which may have come since
        std::vector<std::uint32_t> lines;
    };
    static constexpr std::size_t kKeptLists = 4;
    mutable std::atomic_flag keptLock_;
    mutable std::vector<Kept> kept_;
};

} // namespace StrTool
