#include "FileCache.h"

#include "Text.h"

#include <algorithm>
#include <cstring>

namespace StrTool {

HeadIndex::HeadIndex(const FileLines& lines, char separator)
{
    const std::size_t count = lines.size();
    offsets_.reserve(count);
    lengths_.reserve(count);
    packed_.reserve(count);
    std::size_t total = 0;
    for (std::string_view line : lines) {
        const void* found = std::memchr(line.data(), separator, line.size());
        total += found ? static_cast<std::size_t>(static_cast<const char*>(found) - line.data())
                       : line.size();
    }
    heads_.resize(total);
    std::size_t offset = 0;
    for (std::string_view line : lines) {
        const void* found = std::memchr(line.data(), separator, line.size());
        const std::size_t length =
            found ? static_cast<std::size_t>(static_cast<const char*>(found) - line.data())
                  : line.size();
        char* out = heads_.data() + offset;
        for (std::size_t i = 0; i < length; ++i) {
            out[i] = LowerChar(line[i]);
        }
        const auto head = std::string_view(out, length);
        offsets_.push_back(offset);
        lengths_.push_back(static_cast<std::uint32_t>(std::min<std::size_t>(length, kLengthMask)) |
                           (found ? kSeparatorBit : 0));
        packed_.push_back(Pack(head));
        offset += length;
    }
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
    return heads_.capacity() + offsets_.capacity() * sizeof(std::size_t) +
           lengths_.capacity() * sizeof(std::uint32_t) + packed_.capacity() * sizeof(std::uint64_t);
}

// ---------------------------------------------------------------------------------------------

HeldFile::HeldFile(FileLines lines) : lines_(std::move(lines)) {}

const HeadIndex& HeldFile::Heads() const
{
    if (!heads_) {
        heads_ = std::make_unique<HeadIndex>(lines_, '|');
    }
    return *heads_;
}

const HeadIndex& HeldFile::Keys() const
{
    if (!keys_) {
        keys_ = std::make_unique<HeadIndex>(lines_, '#');
    }
    return *keys_;
}

std::size_t HeldFile::MemoryBytes() const
{
    return lines_.MemoryBytes() + (heads_ ? heads_->MemoryBytes() : 0) +
           (keys_ ? keys_->MemoryBytes() : 0);
}

void HeldFile::Read(OpenFile& file)
{
    heads_.reset();
    keys_.reset();
    stamp_ = {};
    readAt_ = FileClockNow();
    file.ReadInto(lines_);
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
