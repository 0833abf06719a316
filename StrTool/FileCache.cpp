#include "FileCache.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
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

#ifndef _WIN32
#include <unistd.h>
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
// The index of a data file on disk: a header that tells which version of which file it is of,
// then the arrays of HeldFile as they are in memory. Everything in it is checked before use; a
// file that does not pass is ignored, and replaced once new ranks are built.

class IndexFile
{
public:
    // The file's name in the folder: a hash of the data file's absolute path and separator.
    static fs::path PathOf(const fs::path& folder, const std::string& dataPath, char separator);
    // The index kept for file (opened, with its stamp), or nullptr. Its ranks are of the order
    // named by their fingerprint, which the held file compares with its own when a list first
    // needs them.
    static std::shared_ptr<HeldFile> Read(const fs::path& folder, const OpenFile& file,
                                          char separator);
    // Keeps the index of held with its ranks; a failure leaves no file behind and is ignored.
    static void Write(const fs::path& folder, const HeldFile& held, const HeldFile::Ranks& ranks);

private:
    static constexpr char kMagic[8] = {'T', 'A', 'L', 'I', 'D', 'X', '\r', '\n'};
    static constexpr std::uint32_t kVersion = 1;
    static constexpr std::uint32_t kByteOrder = 0x0102'0304u;

    struct Header
    {
        char magic[8];
        std::uint32_t version;
        std::uint32_t byteOrder;
        std::uint64_t device, inode, size;
        std::int64_t modified, changed, readAt;
        std::uint32_t separator;
        std::uint32_t lines, headBytes, sorted, words, listed, fingerprintBytes;
        std::uint64_t checksum; // of everything after the header
    };

    static std::uint64_t Checksum(std::string_view bytes);
};

namespace {

template <typename T> void Append(std::string& out, const std::vector<T>& items)
{
    out.append(reinterpret_cast<const char*>(items.data()), items.size() * sizeof(T));
}

// Takes count items of T from bytes at at into items; false when bytes are too few.
template <typename T>
bool Take(std::string_view bytes, std::size_t& at, std::size_t count, std::vector<T>& items)
{
    if (count > (bytes.size() - at) / sizeof(T)) {
        return false;
    }
    items.resize(count);
    if (count > 0) {
        std::memcpy(items.data(), bytes.data() + at, count * sizeof(T));
    }
    at += count * sizeof(T);
    return true;
}

} // namespace

fs::path IndexFile::PathOf(const fs::path& folder, const std::string& dataPath, char separator)
{
    std::error_code ec;
    fs::path absolute = fs::absolute(NativePath(dataPath), ec);
    if (ec) {
        absolute = NativePath(dataPath);
    }
    const std::string key = absolute.lexically_normal().string() + '\0' + separator;
    std::uint64_t hash = 0xCBF2'9CE4'8422'2325u;
    for (const char c : key) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100'0000'01B3u;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4) {
        name[static_cast<std::size_t>(i)] = kDigits[hash & 15];
    }
    return folder / (name + ".index");
}

std::uint64_t IndexFile::Checksum(std::string_view bytes)
{
    std::uint64_t hash = 0x9E37'79B9'7F4A'7C15u ^ bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + i, 8);
        hash = std::rotl((hash ^ word) * 0xFF51'AFD7'ED55'8CCDu, 31);
    }
    for (; i < bytes.size(); ++i) {
        hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 0x100'0000'01B3u;
    }
    return hash ^ (hash >> 29);
}

void IndexFile::Write(const fs::path& folder, const HeldFile& held, const HeldFile::Ranks& ranks)
{
    Header header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.version = kVersion;
    header.byteOrder = kByteOrder;
    header.device = held.stamp_.device;
    header.inode = held.stamp_.inode;
    header.size = held.stamp_.size;
    header.modified = held.stamp_.modified;
    header.changed = held.stamp_.changed;
    header.readAt = held.readAt_;
    header.separator = static_cast<unsigned char>(held.separator_);
    header.lines = static_cast<std::uint32_t>(held.places_.size());
    header.headBytes = static_cast<std::uint32_t>(held.heads_.size());
    header.sorted = static_cast<std::uint32_t>(held.sorted_.size());
    header.words = static_cast<std::uint32_t>(ranks.words.size());
    header.listed = static_cast<std::uint32_t>(ranks.listed.size());
    header.fingerprintBytes = static_cast<std::uint32_t>(ranks.fingerprint.size());

    std::string payload = ranks.fingerprint;
    Append(payload, held.places_);
    Append(payload, held.headStarts_);
    payload += held.heads_;
    Append(payload, held.sorted_);
    Append(payload, ranks.positions);
    Append(payload, ranks.words);
    Append(payload, ranks.listed);
    header.checksum = Checksum(payload);

    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path target = PathOf(folder, held.path_, held.separator_);
    // A name of this process's own, so that two programs writing the same index never mix.
    static std::atomic<unsigned> serial{0};
#ifdef _WIN32
    const unsigned long process = 0;
#else
    const auto process = static_cast<unsigned long>(::getpid());
#endif
    fs::path temporary = target;
    temporary += ".tmp" + std::to_string(process) + "-" + std::to_string(serial++);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(&header), sizeof header);
        out.write(payload.data(), static_cast<std::streamsize>(payload.size()));
        out.close();
        if (!out) {
            fs::remove(temporary, ec);
            return;
        }
    }
    fs::rename(temporary, target, ec);
    std::error_code kind;
    if (ec && fs::is_directory(target, kind)) {
        // Something else in the way of the index: an empty folder goes, anything more stays.
        fs::remove(target, ec);
        fs::rename(temporary, target, ec);
    }
    if (ec) {
        fs::remove(temporary, ec);
    }
}

std::shared_ptr<HeldFile> IndexFile::Read(const fs::path& folder, const OpenFile& file,
                                          char separator)
{
    const fs::path path = PathOf(folder, file.path(), separator);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return nullptr;
    }
    FileLines buffer;
    try {
        OpenFile index(path.string());
        index.ReadBytes(buffer);
    } catch (const FileError&) {
        return nullptr;
    }
    const std::string_view bytes = buffer.Bytes();
    Header header{};
    if (bytes.size() < sizeof header) {
        return nullptr;
    }
    std::memcpy(&header, bytes.data(), sizeof header);
    const FileStamp& stamp = file.stamp();
    if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.version != kVersion ||
        header.byteOrder != kByteOrder ||
        header.separator != static_cast<unsigned char>(separator) ||
        header.device != stamp.device || header.inode != stamp.inode || header.size != stamp.size ||
        header.modified != stamp.modified || header.changed != stamp.changed ||
        !Settled(stamp, header.readAt) || header.lines > kMaxLines ||
        header.headBytes > stamp.size || header.sorted > header.lines ||
        header.words > header.lines || header.listed > header.lines) {
        return nullptr;
    }
    const std::string_view payload = bytes.substr(sizeof header);
    if (header.fingerprintBytes > payload.size() || Checksum(payload) != header.checksum) {
        return nullptr;
    }
    const std::string_view fingerprint = payload.substr(0, header.fingerprintBytes);

    auto held = std::make_shared<HeldFile>();
    auto ranks = std::make_shared<HeldFile::Ranks>();
    std::size_t at = fingerprint.size();
    std::vector<char> heads;
    if (!Take(payload, at, header.lines, held->places_) ||
        !Take(payload, at, std::size_t{header.lines} + 1, held->headStarts_) ||
        !Take(payload, at, header.headBytes, heads) ||
        !Take(payload, at, header.sorted, held->sorted_) ||
        !Take(payload, at, header.lines, ranks->positions) ||
        !Take(payload, at, header.words, ranks->words) ||
        !Take(payload, at, header.listed, ranks->listed) || at != payload.size()) {
        return nullptr;
    }
    held->heads_.assign(heads.begin(), heads.end());

    // Every place and every number is one that the arrays and the data file have room for.
    if (held->headStarts_.front() != 0 || held->headStarts_.back() != header.headBytes) {
        return nullptr;
    }
    for (std::size_t line = 0; line < header.lines; ++line) {
        const HeldFile::Place& place = held->places_[line];
        const std::uint64_t length = place.length & HeldFile::kLengthMask;
        const std::uint32_t head = held->headStarts_[line];
        const std::uint32_t next = held->headStarts_[line + 1];
        if (place.offset + length > stamp.size || next < head || next - head > length) {
            return nullptr;
        }
    }
    const std::size_t entries = std::size_t{header.lines} + header.words + header.listed;
    const auto inRange = [&](std::uint32_t value, std::size_t end) { return value < end; };
    if (!std::all_of(held->sorted_.begin(), held->sorted_.end(),
                     [&](std::uint32_t line) { return inRange(line, header.lines); }) ||
        !std::all_of(ranks->positions.begin(), ranks->positions.end(),
                     [&](std::uint32_t p) { return inRange(p, entries); })) {
        return nullptr;
    }
    for (const auto* extras : {&ranks->words, &ranks->listed}) {
        for (std::size_t i = 0; i < extras->size(); ++i) {
            const HeldFile::Ranks::Other& other = (*extras)[i];
            if (!inRange(other.line, header.lines) || !inRange(other.position, entries) ||
                (i > 0 && (*extras)[i - 1].line >= other.line)) {
                return nullptr;
            }
        }
    }
    held->path_ = file.path();
    held->stamp_ = stamp;
    held->readAt_ = header.readAt;
    held->separator_ = separator;
    ranks->fingerprint = fingerprint;
    held->ranks_ = std::move(ranks);
    held->ranksUnchecked_ = true;
    held->ranksAsked_ = true;
    return held;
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
        file->ScanText(scratch_, [&](std::size_t offset, std::string_view line) {
            if (held->places_.size() >= kMaxLines) {
                throw FileError(file->path(), FileProblem::TooLarge);
            }
            held->AddLine(offset, line);
        });
        held->SortHeads();
        held->places_.shrink_to_fit();
        held->headStarts_.shrink_to_fit();
        held->heads_.shrink_to_fit();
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
