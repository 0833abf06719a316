#include "FileCache.h"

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
        packed &= Mask(length);
    } else {
        const void* at = std::memchr(line.data(), separator_, line.size());
        found = at != nullptr;
        length = found ? static_cast<std::size_t>(static_cast<const char*>(at) - line.data())
                       : line.size();
        packed = PackLower(line.substr(0, length));
    }
    lengths_.push_back(static_cast<std::uint32_t>(std::min<std::size_t>(length, kLengthMask)) |
                       (found ? kSeparatorBit : 0));
    packed_.push_back(packed);
}

std::string_view HeadIndex::Head(std::size_t line) const
{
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

// ---------------------------------------------------------------------------------------------

HeldFile::HeldFile(FileLines lines) : lines_(std::move(lines)), heads_(lines_, '|') {}

const HeadIndex& HeldFile::Keys() const
{
    if (!keys_) {
        keys_ = std::make_unique<HeadIndex>(lines_, '#');
    }
    return *keys_;
}

std::size_t HeldFile::MemoryBytes() const
{
    return lines_.MemoryBytes() + heads_.MemoryBytes() + (keys_ ? keys_->MemoryBytes() : 0);
}

void HeldFile::Read(OpenFile& file)
{
    // The heads are gathered while the lines are split, when each line's first bytes have just
    // been read: a separate pass would fetch them from memory once more. Their memory is reused.
    heads_.Reset(lines_);
    keys_.reset();
    stamp_ = {};
    readAt_ = FileClockNow();
    file.ReadInto(lines_, [this](std::string_view line) { heads_.Add(line); });
    stamp_ = file.stamp();
}

// ---------------------------------------------------------------------------------------------

std::shared_ptr<const HeldFile> FileCache::Take(OpenFile& file)
{
    auto entry = std::find_if(held_.begin(), held_.end(),
                              [&](const Entry& e) { return e.path == file.path(); });
    if (entry != held_.end()) {
        const HeldFile& copy = *entry->file;
        if (copy.stamp_ == file.stamp() &&
            copy.readAt_ - copy.stamp_.modified >= kSettleNanoseconds) {
            held_.splice(held_.begin(), held_, entry);
            return entry->file;
        }
    }

    // The file is read into memory that nothing outside the cache holds: that of its own
    // old copy, or of the file used longest ago when the cache is full; otherwise fresh.
    std::shared_ptr<HeldFile> target;
    if (entry != held_.end()) {
        if (entry->file.use_count() == 1) {
            target = std::move(entry->file);
        }
        held_.erase(entry);
    }
    if (held_.size() >= capacity_) {
        if (!target && held_.back().file.use_count() == 1) {
            target = std::move(held_.back().file);
        }
        held_.pop_back();
    }
    if (!target) {
        target = std::make_shared<HeldFile>();
    }
    target->Read(file);
    held_.push_front({file.path(), target});
    return target;
}

std::shared_ptr<const HeldFile> FileCache::Load(const std::string& path)
{
    OpenFile file(path);
    return Take(file);
}

std::size_t FileCache::MemoryBytes() const
{
    std::size_t bytes = 0;
    for (const Entry& e : held_) {
        bytes += e.file->MemoryBytes();
    }
    return bytes;
}

std::size_t FileCache::FileBytes() const
{
    std::size_t bytes = 0;
    for (const Entry& e : held_) {
        bytes += e.file->Lines().Bytes().size();
    }
    return bytes;
}

} // namespace StrTool
