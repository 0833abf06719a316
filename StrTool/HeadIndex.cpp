/*
 * Keeps, for each line of a FileLines, the length of its head (the text before the separator),
 * whether a separator was found, and the head's first eight bytes lowercased and packed into one
 * integer. Find compares the packed bytes and lengths first and goes back to the line's text only
 * for longer heads. Reset must come before Add, and Add must be called once per line in line
 * order, because positions here are used as indexes into the FileLines.
 */
#include "HeadIndex.h"

#include "Text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace StrTool {

HeadIndex::HeadIndex(const FileLines& lines, char separator) : separator_(separator)
{
    Reset(lines);
    lengths_.reserve(lines.size());
    packed_.reserve(lines.size());
    for (std::string_view line : lines) {
        Add(line);
    }
}

// Only the address of lines is kept, so that object must stay in place and outlive the index's
// use.
void HeadIndex::Reset(const FileLines& lines)
{
    lines_ = &lines;
    lengths_.clear();
    packed_.clear();
    lowered_.clear();
    offsets_.clear();
}

void HeadIndex::Add(std::string_view line)
{
    std::size_t length = 0;
    bool found = false;
    std::uint64_t packed = 0;
    if (std::endian::native == std::endian::little && line.size() >= 8) {
        // The first eight bytes at once: the separator among them is the first byte that the
        // word of separators makes zero, and their lowercase is the packed head, cut to length.
        std::uint64_t word = 0;
        std::memcpy(&word, line.data(), 8);
        const std::uint64_t x =
            word ^ (0x0101'0101'0101'0101ull * static_cast<unsigned char>(separator_));
        // A zero byte in x marks a separator. A borrow can set false marks, but only above a true
        // one, so the lowest mark is exact: a separator at byte 3 sets bit 31, and 31 / 8 = 3.
        const std::uint64_t zero = (x - 0x0101'0101'0101'0101ull) & ~x & 0x8080'8080'8080'8080ull;
        if (zero != 0) {
            length = static_cast<std::size_t>(std::countr_zero(zero) / 8);
            found = true;
        } else {
            length = 8;
            while (length < line.size() && length < 32 && line[length] != separator_) {
                ++length;
            }
            found = length < line.size() && line[length] == separator_;
            if (!found && length < line.size()) {
                const void* at =
                    std::memchr(line.data() + length, separator_, line.size() - length);
                found = at != nullptr;
                length = found
                             ? static_cast<std::size_t>(static_cast<const char*>(at) - line.data())
                             : line.size();
            }
        }
        const std::array<unsigned char, 256>& lower = LowerTable();
        for (int i = 0; i < 8; ++i) {
            packed |= std::uint64_t{lower[(word >> (8 * i)) & 0xFF]} << (8 * i);
        }
        // Bytes from the separator on must be zero, as Pack leaves them for a short text, or
        // Find's comparison would fail.
        packed &= Mask(length);
    } else {
        const void* at = std::memchr(line.data(), separator_, line.size());
        found = at != nullptr;
        length = found ? static_cast<std::size_t>(static_cast<const char*>(at) - line.data())
                       : line.size();
        packed = PackLower(line.substr(0, length));
    }
    // The length is capped so that it cannot spill into the separator bit.
    lengths_.push_back(static_cast<std::uint32_t>(std::min<std::size_t>(length, kLengthMask)) |
                       (found ? kSeparatorBit : 0));
    packed_.push_back(packed);
}

std::string_view HeadIndex::Head(std::size_t line) const
{
    // The lowercased heads are built together on first use, and again if lines were added since.
    // Heads of 3 and 5 bytes get offsets 0 and 3 in a buffer of 8.
    if (offsets_.size() != lengths_.size()) {
        std::size_t total = 0;
        for (const std::uint32_t length : lengths_) {
            total += length & kLengthMask;
        }
        lowered_.resize(total);
        offsets_.resize(lengths_.size());
        std::size_t offset = 0;
        for (std::size_t i = 0; i < lengths_.size(); ++i) {
            const std::size_t length = lengths_[i] & kLengthMask;
            LowerInto((*lines_)[i].substr(0, length), lowered_.data() + offset);
            offsets_[i] = offset;
            offset += length;
        }
    }
    return {lowered_.data() + offsets_[line], lengths_[line] & kLengthMask};
}

// The first byte goes lowest, matching the little-endian load in Add: "ab" gives 0x6261.
std::uint64_t HeadIndex::Pack(std::string_view text)
{
    std::uint64_t packed = 0;
    const std::size_t n = std::min<std::size_t>(text.size(), 8);
    for (std::size_t i = 0; i < n; ++i) {
        packed |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
    }
    return packed;
}

std::uint64_t HeadIndex::PackLower(std::string_view text)
{
    char lower[8];
    const std::size_t n = std::min<std::size_t>(text.size(), 8);
    LowerInto(text.substr(0, n), lower);
    return Pack({lower, n});
}

// The caller must have matched the lengths already, since head is the whole line and is not cut at
// the separator.
bool HeadIndex::RestAgrees(std::size_t line, std::string_view text) const
{
    if (text.size() <= 8) {
        return true;
    }
    const std::string_view head = (*lines_)[line];
    for (std::size_t i = 8; i < text.size(); ++i) {
        if (LowerChar(head[i]) != text[i]) {
            return false;
        }
    }
    return true;
}

// Text must already be lowercase, as only the heads are folded. Returns size() when no line from
// first on matches.
std::size_t HeadIndex::Find(std::string_view text, std::size_t first) const
{
    const std::uint64_t wanted = Pack(text);
    const std::size_t count = size();
    for (std::size_t line = first; line < count; ++line) {
        if (packed_[line] == wanted && (lengths_[line] & kLengthMask) == text.size() &&
            RestAgrees(line, text)) {
            return line;
        }
    }
    return count;
}

std::size_t HeadIndex::MemoryBytes() const
{
    return lengths_.capacity() * sizeof(std::uint32_t) +
           packed_.capacity() * sizeof(std::uint64_t) + lowered_.capacity() +
           offsets_.capacity() * sizeof(std::size_t);
}

} // namespace StrTool
