#pragma once
// The heads of a data file's lines in sorted order, with the place of each line in the file: what
// a lookup, the suggestions and the word list need of a single-word file, and a lookup of the
// article index, without reading all of the file. A table is made from the file's lines in one
// read and can be kept in a cache file between runs; a kept table is used only while the data
// file's stamp is the one it was made from.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace StrTool {

class TextOrder;

// What tells one version of a data file from another: while all of it stays the same, the file
// is taken to hold the same bytes.
struct TableStamp
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0; // nanoseconds since 1970
    bool operator==(const TableStamp&) const = default;
};

class WordTable
{
public:
    // One line of the file from the second on. Its head is the text before the separator ("|"
    // in a word file, "#" in the index), or the whole line without one, lowercased as the
    // window compares it.
    struct Row
    {
        std::uint32_t head;     // where its head lies in the heads
        std::uint32_t headSize; // the head's length, with kSeparator when the line holds one
        std::uint64_t offset;   // where the line lies in the file
        std::uint32_t size;     // the line's length
        std::uint32_t line;     // its index in the file (the second line is 1)
        std::uint32_t headRank; // the rank of the head among the heads of the file
        std::uint32_t itemRank; // the rank of the head up to its first space among those
    };
    static constexpr std::uint32_t kSeparator = 0x8000'0000u;

    // The table of the file at path, read once now (FileError when it cannot be), its heads
    // ending at separator. stamp is the file's stamp taken before the read, readAt the time then
    // (in nanoseconds since 1970). The rows are ranked when order is given.
    static WordTable Make(const std::string& path, char separator, const TableStamp& stamp,
                          std::int64_t readAt, const TextOrder* order);
    // The table kept in the file cachePath when it was made from the data file as stamp
    // describes it; nothing when the file is missing, unreadable, not a table of this version,
    // or made from another version of the data file.
    static std::optional<WordTable> Open(const std::string& cachePath, const TableStamp& stamp);
    // Writes the table to cachePath, through a new file renamed over the old one; false when it
    // cannot be written (the old one is left as it was).
    bool Save(const std::string& cachePath) const;

    WordTable(WordTable&&) noexcept;
    WordTable& operator=(WordTable&&) noexcept;
    ~WordTable();

    const TableStamp& Stamp() const { return stamp_; }
    // Whether the file had not changed for a while when it was read: a change within the same
    // tick of the file system's clock, of the same size, would leave its stamp as it was, so an
    // unsettled table is made again at its next use and is never kept.
    bool Settled() const { return settled_; }
    // The fingerprint of the order the rows were ranked by; "" when they were not ranked.
    std::string_view Fingerprint() const { return fingerprint_; }

    std::size_t size() const { return count_; }
    // Row index (from 0), in the order of the heads (bytes compared unsigned), equal heads in
    // file order.
    const Row& operator[](std::size_t index) const { return rows_[index]; }
    // The lowercased head of a row; empty for a row whose place lies outside the table (only a
    // damaged cache file has one).
    std::string_view Head(const Row& row) const
    {
        const std::size_t size = row.headSize & ~kSeparator;
        if (row.head > headBytes_ || size > headBytes_ - row.head) {
            return {};
        }
        return {heads_ + row.head, size};
    }
    static bool HasSeparator(const Row& row) { return (row.headSize & kSeparator) != 0; }

    // The rows of the lines that may carry query (lowercased): those holding "|" whose head is
    // query or a start of it, an empty head included (MatchHeadword decides), in file order.
    std::vector<const Row*> MayCarry(std::string_view query) const;
    // The rows whose head begins with prefix (lowercased), lines without "|" included, in file
    // order.
    std::vector<const Row*> StartingWith(std::string_view prefix) const;
    // The first row in file order whose head is text (lowercased); nullptr when there is none.
    const Row* First(std::string_view text) const;

private:
    WordTable() = default;
    struct Mapping;

    TableStamp stamp_;
    bool settled_ = false;
    std::string fingerprint_;
    std::uint32_t longestHead_ = 0;
    // The rows and heads, either made here or mapped from a cache file.
    std::vector<Row> ownRows_;
    std::string ownHeads_;
    std::unique_ptr<Mapping> mapping_;
    const Row* rows_ = nullptr;
    std::size_t count_ = 0;
    const char* heads_ = nullptr;
    std::size_t headBytes_ = 0;
};

} // namespace StrTool
