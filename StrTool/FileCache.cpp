// SPDX-License-Identifier: GPL-3.0-or-later
// Data files held between loads: each given again while its stamp holds, read anew when not.
#include "FileCache.h"

#include "IndexFile.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <new>

// A standard library without threads (a MinGW compiler of the win32 thread model) builds the
// ranks at once, on the thread that asks for them.
#if defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
#define TALIVER_RANKS_AT_ONCE 1
#else
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace StrTool {

namespace fs = std::filesystem;

namespace {

bool Settled(const FileStamp& stamp, std::int64_t readAt)
{
    return readAt - stamp.modified >= FileCache::kSettleNanoseconds;
}

} // namespace

std::optional<fs::path> DefaultIndexFolder()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && *cache != '\0' && fs::path(cache).is_absolute()) {
        return NativePath(cache) / "taliver";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        return NativePath(home) / ".cache" / "taliver";
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// The thread that builds ranks: one file at a time, in the order asked, with an order of its
// own. A file's ranks are published once, complete; nothing else of the file changes.

class RankBuilder
{
public:
    RankBuilder(FileCache::OrderMaker makeOrder, std::optional<fs::path> folder)
        : makeOrder_(std::move(makeOrder)), folder_(std::move(folder))
    {
    }
    RankBuilder(const RankBuilder&) = delete;
    RankBuilder& operator=(const RankBuilder&) = delete;

#ifdef TALIVER_RANKS_AT_ONCE
    ~RankBuilder() = default;

    void Ask(std::shared_ptr<const HeldFile> file)
    {
        if (!order_) {
            order_ = MakeOrder();
        }
        Build(*file, order_.get());
    }

    void Wait() const {}
#else
    ~RankBuilder()
    {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
            jobs_.clear();
        }
        wake_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    void Ask(std::shared_ptr<const HeldFile> file)
    {
        {
            const std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(file));
            if (!thread_.joinable()) {
                thread_ = std::thread([this] { Run(); });
            }
        }
        wake_.notify_all();
    }

    void Wait() const
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
    }
#endif

private:
    // The order of the builder's own (one per thread: a collation is used by one at a time).
    std::unique_ptr<TextOrder> MakeOrder() const
    {
        try {
            return makeOrder_ ? makeOrder_() : nullptr;
        } catch (...) {
            return nullptr;
        }
    }

    // Ranks file's lines, publishes the ranks and keeps the index on disk.
    void Build(const HeldFile& file, const TextOrder* order) const
    {
        try {
            const TextOrder& used = order != nullptr ? *order : *LowercaseOrder();
            const std::shared_ptr<const HeldFile::Ranks> ranks = file.MakeRanks(used);
            file.SetRanks(ranks);
            if (folder_ && Settled(file.Stamp(), file.readAt_)) {
                IndexFile::Write(*folder_, file, *ranks);
            }
        } catch (...) {
            // Without ranks a list is ordered when it is shown, with the same result.
        }
    }

#ifndef TALIVER_RANKS_AT_ONCE
    void Run()
    {
        const std::unique_ptr<TextOrder> order = MakeOrder();
        for (;;) {
            std::shared_ptr<const HeldFile> file;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
                if (stop_) {
                    break;
                }
                file = std::move(jobs_.front());
                jobs_.pop_front();
                busy_ = true;
            }
            Build(*file, order.get());
            file.reset();
            {
                const std::lock_guard lock(mutex_);
                busy_ = false;
            }
            idle_.notify_all();
        }
        const std::lock_guard lock(mutex_);
        busy_ = false;
        idle_.notify_all();
    }
#endif

    FileCache::OrderMaker makeOrder_;
    std::optional<fs::path> folder_;
#ifdef TALIVER_RANKS_AT_ONCE
    std::unique_ptr<TextOrder> order_;
#else
    mutable std::mutex mutex_;
    mutable std::condition_variable wake_;
    mutable std::condition_variable idle_;
    std::deque<std::shared_ptr<const HeldFile>> jobs_;
    bool busy_ = false;
    bool stop_ = false;
    std::thread thread_;
#endif
};

void HeldFile::AskForRanks() const
{
    if (ranksAsked_.exchange(true)) {
        return;
    }
    if (const std::shared_ptr<RankBuilder> builder = builder_.lock()) {
        if (std::shared_ptr<const HeldFile> self = weak_from_this().lock()) {
            builder->Ask(std::move(self));
        }
    }
}

// ---------------------------------------------------------------------------------------------

FileCache::FileCache(std::size_t capacity, OrderMaker makeOrder,
                     std::optional<fs::path> indexFolder)
    : capacity_(capacity < 1 ? 1 : capacity), indexFolder_(std::move(indexFolder))
{
    if (makeOrder) {
        order_ = makeOrder();
    }
    if (!order_) {
        order_ = LowercaseOrder();
    }
    builder_ = std::make_shared<RankBuilder>(std::move(makeOrder), indexFolder_);
}

FileCache::~FileCache()
{
    held_.clear();
    builder_.reset();
}

std::shared_ptr<HeldFile> FileCache::Read(std::unique_ptr<OpenFile> file, char separator)
{
    auto held = std::make_shared<HeldFile>();
    held->path_ = file->path();
    held->stamp_ = file->stamp();
    held->readAt_ = FileClockNow();
    held->separator_ = separator;
    held->order_ = order_;
    try {
        const auto fileBytes = static_cast<std::size_t>(file->stamp().size);
        file->ScanText(scratch_, [&](std::size_t offset, std::string_view line) {
            if (held->lineCount_ >= kMaxLines) {
                throw FileError(file->path(), FileProblem::TooLarge);
            }
            held->AddLine(offset, line, fileBytes);
        });
        held->FinishLines(fileBytes);
    } catch (const std::bad_alloc&) {
        // More than the memory there is: for the user, a file too large to hold.
        throw FileError(file->path(), FileProblem::TooLarge);
    }
    // A scratch buffer grown by one long line is not kept at that size.
    if (scratch_.size() > std::size_t{4} << 20) {
        std::vector<char>().swap(scratch_);
    }
    held->file_ = std::move(file);
    held->builder_ = builder_;
    ++filesRead_;
    return held;
}

std::shared_ptr<const HeldFile> FileCache::Take(std::unique_ptr<OpenFile> file, char separator)
{
    auto entry = std::find_if(held_.begin(), held_.end(), [&](const Entry& e) {
        return e.path == file->path() && e.separator == separator;
    });
    if (entry != held_.end()) {
        const HeldFile& copy = *entry->file;
        if (copy.stamp_ == file->stamp() && Settled(copy.stamp_, copy.readAt_)) {
            held_.splice(held_.begin(), held_, entry);
            return entry->file;
        }
        held_.erase(entry);
    }
    if (held_.size() >= capacity_) {
        held_.pop_back();
    }
    std::shared_ptr<HeldFile> held;
    if (indexFolder_) {
        try {
            held = IndexFile::Read(*indexFolder_, *file, separator);
        } catch (const std::bad_alloc&) {
            held.reset();
        }
    }
    if (held) {
        held->order_ = order_;
        held->file_ = std::move(file);
        held->builder_ = builder_;
        ++indexesRead_;
    } else {
        held = Read(std::move(file), separator);
        if (rankEvery_ && indexFolder_) {
            held->AskForRanks();
        }
    }
    held_.push_front({held->path_, separator, held});
    return held;
}

std::shared_ptr<const HeldFile> FileCache::Load(const std::string& path, char separator)
{
    // The copy held of a file whose stamp is unchanged is given without opening the file: a
    // change of the file, of what its name leads to or of its permissions changes the stamp.
    if (const std::optional<FileStamp> stamp = RegularFileStamp(path)) {
        const auto entry = std::find_if(held_.begin(), held_.end(), [&](const Entry& e) {
            return e.path == path && e.separator == separator;
        });
        if (entry != held_.end() && entry->file->stamp_ == *stamp &&
            Settled(entry->file->stamp_, entry->file->readAt_)) {
            held_.splice(held_.begin(), held_, entry);
            return entry->file;
        }
    }
    return Take(std::make_unique<OpenFile>(path), separator);
}

std::size_t FileCache::MemoryBytes() const
{
    std::size_t bytes = scratch_.capacity();
    for (const Entry& e : held_) {
        bytes += e.file->MemoryBytes();
    }
    return bytes;
}

std::size_t FileCache::FileBytes() const
{
    std::size_t bytes = 0;
    for (const Entry& e : held_) {
        bytes += static_cast<std::size_t>(e.file->Stamp().size);
    }
    return bytes;
}

void FileCache::WaitForRanks() const
{
    builder_->Wait();
}

} // namespace StrTool
