#pragma once
// An index of the heads of a file's lines, kept with the lines while the file is held.

#include "FileLines.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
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
