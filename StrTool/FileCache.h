#pragma once
// Data files held in memory between loads, and what the searches derive from their lines.
// A file is opened on every load, so a file that has gone or become unreadable fails as it
// always did; it is read again only when its stamp says that it changed.

#include "Catalogue.h"
#include "Text.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace StrTool {

// The heads of the lines of a file: the text before a line's first separator, or the whole line
// when it has none, compared without regard to case. The first eight bytes of each head,
// lowercased, are packed into one number, so that a scan over all lines compares numbers and
// touches a line itself only where those agree. The lines must outlive the index unchanged.
class HeadIndex
{
public:
    // An index of every line of lines.
    HeadIndex(const FileLines& lines, char separator);
    // An empty index, to which the heads of lines are added as they are split.
    explicit HeadIndex(char separator) : separator_(separator) {}

    // Empties the index (keeping its memory) for the lines of lines, added next.
    void Reset(const FileLines& lines);
    // Adds the head of the next line, line being a view into those lines.
    void Add(std::string_view line);

    std::size_t size() const { return lengths_.size(); }
    // True when the line holds the separator.
    bool HasSeparator(std::size_t line) const { return (lengths_[line] & kSeparatorBit) != 0; }
    // The lowercased head of a line (index from 0). The heads of all lines are lowercased, into
    // one buffer kept with the index, at the first call.
    std::string_view Head(std::size_t line) const;

    // Calls visit(line) for every line from first on whose lowercased start equals prefix (a
    // lowercased text without the separator), in file order: exactly the lines whose head
    // begins with prefix.
    template <typename Visit>
    void ForEachStartingWith(std::string_view prefix, std::size_t first, Visit&& visit) const;

    // Calls visit(line) for every line from first on that holds the separator and whose head
    // is the start of text, as long as it or shorter (an empty head included), in file order.
    template <typename Visit>
    void ForEachHeadStarting(std::string_view text, std::size_t first, Visit&& visit) const;

    // The first line from first on whose head equals text; size() when there is none.
    std::size_t Find(std::string_view text, std::size_t first) const;

    std::size_t MemoryBytes() const;

private:
    static constexpr std::uint32_t kSeparatorBit = 0x8000'0000u;
    static constexpr std::uint32_t kLengthMask = 0x7FFF'FFFFu;

    // The first min(size, 8) bytes of text, the first byte lowest: of a head lowercased, of a
    // text searched for as it is (a capital in it then matches nothing, as in a scan).
    static std::uint64_t Pack(std::string_view text);
    static std::uint64_t PackLower(std::string_view text);
    static std::uint64_t Mask(std::size_t size)
    {
        return size >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * size)) - 1;
    }
    // Whether the head of line, lowercased, begins with text, given that their first eight
    // bytes agree and that the head is at least as long as text.
    bool RestAgrees(std::size_t line, std::string_view text) const;

    const FileLines* lines_ = nullptr;
    char separator_;
    std::vector<std::uint32_t> lengths_; // the length, and kSeparatorBit when the line has one
    std::vector<std::uint64_t> packed_;
    mutable std::string lowered_;
    mutable std::vector<std::size_t> offsets_; // of each head in lowered_
};

// One data file as it was read, with its stamp and the indexes built over its lines. The heads
// are built with the lines; the keys at their first use. Each is kept while the file is held;
// nothing else changes.
class HeldFile
{
public:
    HeldFile() = default;
    // Lines made in memory (tests, tools); their stamp is empty.
    explicit HeldFile(FileLines lines);
    // The indexes point into the lines, so a held file stays where it was made.
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    const FileLines& Lines() const { return lines_; }
    const FileStamp& Stamp() const { return stamp_; }
    // The heads of the lines of a single-word or phrase file (the text before "|").
    const HeadIndex& Heads() const { return heads_; }
    // The keys of the article index (the text before "#").
    const HeadIndex& Keys() const;

    std::size_t MemoryBytes() const;

private:
    friend class FileCache;
    // Reads the opened file into this object's memory; indexes of earlier lines go.
    void Read(OpenFile& file);

    FileLines lines_;
    FileStamp stamp_;
    std::int64_t readAt_ = 0; // FileClockNow() when the read began
    HeadIndex heads_{'|'};    // built with the lines: while they are read, or with a file in memory
    mutable std::unique_ptr<HeadIndex> keys_;
};

// The few data files read last, each kept with its stamp, so that loading an unchanged file
// costs an open and a look at its stamp.
class FileCache
{
public:
    // A copy read less than this long after the file's last change is read again on its next
    // load: a change made within the same tick of the file system's clock, and of the same size,
    // would leave the stamp as it was.
    static constexpr std::int64_t kSettleNanoseconds = 2'000'000'000;

    explicit FileCache(std::size_t capacity = 3) : capacity_(capacity < 1 ? 1 : capacity) {}

    // The lines of the opened file: the copy held when the file's stamp is the one it had when
    // that copy was read (and the copy has settled), otherwise the file read now. A file read
    // now replaces the copy held of it, reusing its memory (or that of the file held longest
    // unused) when nothing else holds it. A failure while reading throws FileError; no copy of
    // that file is held then.
    std::shared_ptr<const HeldFile> Take(OpenFile& file);
    // Opens path and takes it: FileError when it cannot be opened, as when it cannot be read.
    std::shared_ptr<const HeldFile> Load(const std::string& path);

    void Clear() { held_.clear(); }
    std::size_t size() const { return held_.size(); }
    // The memory of the files held and of their indexes.
    std::size_t MemoryBytes() const;
    // The sizes of the files held.
    std::size_t FileBytes() const;

private:
    struct Entry
    {
        std::string path;
        std::shared_ptr<HeldFile> file;
    };
    std::size_t capacity_;
    std::list<Entry> held_; // the file used last first
};

// ---------------------------------------------------------------------------------------------

template <typename Visit>
void HeadIndex::ForEachStartingWith(std::string_view prefix, std::size_t first, Visit&& visit) const
{
    const std::uint64_t mask = Mask(prefix.size());
    const std::uint64_t wanted = Pack(prefix);
    const std::size_t count = size();
    for (std::size_t line = first; line < count; ++line) {
        if ((packed_[line] & mask) == wanted && (lengths_[line] & kLengthMask) >= prefix.size() &&
            RestAgrees(line, prefix)) {
            visit(line);
        }
    }
}

template <typename Visit>
void HeadIndex::ForEachHeadStarting(std::string_view text, std::size_t first, Visit&& visit) const
{
    // The packed start of text for each head length up to eight, and for every longer one.
    std::uint64_t starts[9];
    for (std::size_t n = 0; n <= 8; ++n) {
        starts[n] = Pack(text.substr(0, std::min(n, text.size())));
    }
    const std::uint64_t longest = text.size();
    const std::size_t count = size();
    for (std::size_t line = first; line < count; ++line) {
        // One test without branches for the many lines that differ: a line whose head has no
        // separator after it, or is longer than text, compares with a length that no head has.
        const std::uint32_t entry = lengths_[line];
        const std::uint64_t length =
            (entry & kSeparatorBit) != 0 ? std::uint64_t{entry & kLengthMask} : ~std::uint64_t{0};
        const std::uint64_t start = starts[length < 8 ? length : 8];
        if ((packed_[line] == start) & (length <= longest)) {
            if (RestAgrees(line, text.substr(0, static_cast<std::size_t>(length)))) {
                visit(line);
            }
        }
    }
}

} // namespace StrTool
