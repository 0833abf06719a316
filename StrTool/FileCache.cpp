#include "FileCache.h"

#include "Text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace StrTool {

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
