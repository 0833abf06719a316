// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileCache.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <new>
#include <span>
#include <type_traits>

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
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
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
    static constexpr std::uint32_t kVersion = 2;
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
        std::uint64_t checksum; // of the pieces after the header
    };

    // The pieces after the header, in their order in the file: the fingerprint of the ranks'
    // order, the places, the heads' starts, the heads, the sorted lines, the positions and the
    // two lists of other texts' positions.
    static constexpr std::size_t kPieces = 8;
    using Pieces = std::array<std::span<char>, kPieces>;

    // A hash of the pieces, each hashed in four lanes of eight bytes at a time.
    static std::uint64_t Checksum(const Pieces& pieces);
};

namespace {

template <typename T> std::span<char> BytesOf(std::vector<T>& items)
{
    return {reinterpret_cast<char*>(items.data()), items.size() * sizeof(T)};
}

std::span<char> BytesOf(std::string& text)
{
    return {text.data(), text.size()};
}

// An index file opened for reading, its bytes read at once into pieces of memory.
class IndexSource
{
public:
    explicit IndexSource(const fs::path& path)
    {
#ifdef _WIN32
        try {
            file_ = std::make_unique<OpenFile>(path.string());
            size_ = file_->stamp().size;
        } catch (const FileError&) {
            file_.reset();
        }
#else
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st
        {
        };
        if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd_);
            fd_ = -1;
        }
        size_ = fd_ >= 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
#endif
    }
    ~IndexSource()
    {
#ifndef _WIN32
        if (fd_ >= 0) {
            ::close(fd_);
        }
#endif
    }
    IndexSource(const IndexSource&) = delete;
    IndexSource& operator=(const IndexSource&) = delete;

    // Whether the file is open: a regular file that could be opened.
    bool Opened() const
    {
#ifdef _WIN32
        return file_ != nullptr;
#else
        return fd_ >= 0;
#endif
    }
    std::uint64_t Size() const
    {
        return size_;
    }

    // Fills the pieces, in order, with the bytes from offset on: true when every one was
    // filled. On a POSIX system this is one call (more only when it gives fewer bytes than
    // asked), and the bytes go straight where they are used.
    bool Read(std::uint64_t offset, std::span<const std::span<char>> pieces) const
    {
#ifdef _WIN32
        std::size_t wanted = 0;
        for (const std::span<char> piece : pieces) {
            wanted += piece.size();
        }
        try {
            const std::string bytes = file_->ReadAt(offset, wanted);
            if (bytes.size() != wanted) {
                return false;
            }
            std::size_t at = 0;
            for (const std::span<char> piece : pieces) {
                std::memcpy(piece.data(), bytes.data() + at, piece.size());
                at += piece.size();
            }
            return true;
        } catch (const FileError&) {
            return false;
        }
#else
        std::vector<iovec> left;
        left.reserve(pieces.size());
        for (const std::span<char> piece : pieces) {
            if (!piece.empty()) {
                left.push_back({piece.data(), piece.size()});
            }
        }
        for (std::size_t first = 0; first < left.size();) {
            const ssize_t n =
                ::preadv(fd_, left.data() + first, static_cast<int>(left.size() - first),
                         static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            offset += static_cast<std::uint64_t>(n);
            for (auto got = static_cast<std::size_t>(n); got > 0;) {
                const std::size_t taken = std::min(got, left[first].iov_len);
                left[first].iov_base = static_cast<char*>(left[first].iov_base) + taken;
                left[first].iov_len -= taken;
                got -= taken;
                if (left[first].iov_len == 0) {
                    ++first;
                }
            }
        }
        return true;
#endif
    }

private:
#ifdef _WIN32
    std::unique_ptr<OpenFile> file_;
#else
    int fd_ = -1;
#endif
    std::uint64_t size_ = 0;
};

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

std::uint64_t IndexFile::Checksum(const Pieces& pieces)
{
    constexpr std::uint64_t kMultiplier = 0xFF51'AFD7'ED55'8CCDu;
    std::uint64_t hash = 0x9E37'79B9'7F4A'7C15u;
    for (const std::span<const char> piece : pieces) {
        // Four lanes, so that the multiplications of one block do not wait for each other.
        std::array<std::uint64_t, 4> lanes = {piece.size(), 1, 2, 3};
        std::size_t i = 0;
        for (; i + 32 <= piece.size(); i += 32) {
            for (std::size_t lane = 0; lane < 4; ++lane) {
                std::uint64_t word = 0;
                std::memcpy(&word, piece.data() + i + 8 * lane, 8);
                lanes[lane] = std::rotl((lanes[lane] ^ word) * kMultiplier, 31);
            }
        }
        std::uint64_t tail =
            lanes[0] ^ std::rotl(lanes[1], 16) ^ std::rotl(lanes[2], 32) ^ std::rotl(lanes[3], 48);
        for (; i < piece.size(); ++i) {
            tail = (tail ^ static_cast<unsigned char>(piece[i])) * 0x100'0000'01B3u;
        }
        hash = std::rotl((hash ^ tail) * kMultiplier, 29);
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

    // The pieces are only read here (the checksum and the write take no byte of them away).
    const auto bytes = [](const auto& items) {
        using Item = typename std::remove_cvref_t<decltype(items)>::value_type;
        return std::span<char>(const_cast<char*>(reinterpret_cast<const char*>(items.data())),
                               items.size() * sizeof(Item));
    };
    const Pieces pieces = {bytes(ranks.fingerprint), bytes(held.places_), bytes(held.headStarts_),
                           bytes(held.heads_),       bytes(held.sorted_), bytes(ranks.positions),
                           bytes(ranks.words),       bytes(ranks.listed)};
    header.checksum = Checksum(pieces);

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
        for (const std::span<const char> piece : pieces) {
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        }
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
    // The header first, whose counts give the size of every array; then the arrays, read
    // straight into the held file's own in one read; then one pass that checks every place and
    // number, besides the checksum.
    const IndexSource source(PathOf(folder, file.path(), separator));
    Header header{};
    if (!source.Opened() ||
        !source.Read(
            0, std::array{std::span<char>(reinterpret_cast<char*>(&header), sizeof header)})) {
        return nullptr;
    }
    const FileStamp& stamp = file.stamp();
    const std::uint64_t lines = header.lines;
    const std::uint64_t size =
        sizeof header + header.fingerprintBytes + lines * sizeof(HeldFile::Place) +
        (lines + 1) * 4 + header.headBytes + (std::uint64_t{header.sorted} + lines) * 4 +
        (std::uint64_t{header.words} + header.listed) * sizeof(HeldFile::Ranks::Other);
    if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.version != kVersion ||
        header.byteOrder != kByteOrder ||
        header.separator != static_cast<unsigned char>(separator) ||
        header.device != stamp.device || header.inode != stamp.inode || header.size != stamp.size ||
        header.modified != stamp.modified || header.changed != stamp.changed ||
        !Settled(stamp, header.readAt) || header.lines > kMaxLines ||
        header.headBytes > stamp.size || header.sorted > header.lines ||
        header.words > header.lines || header.listed > header.lines || size != source.Size()) {
        return nullptr;
    }

    auto held = std::make_shared<HeldFile>();
    auto ranks = std::make_shared<HeldFile::Ranks>();
    ranks->fingerprint.resize(header.fingerprintBytes);
    held->places_.resize(lines);
    held->headStarts_.resize(lines + 1);
    held->heads_.resize(header.headBytes);
    held->sorted_.resize(header.sorted);
    ranks->positions.resize(lines);
    ranks->words.resize(header.words);
    ranks->listed.resize(header.listed);
    const Pieces pieces = {BytesOf(ranks->fingerprint), BytesOf(held->places_),
                           BytesOf(held->headStarts_),  BytesOf(held->heads_),
                           BytesOf(held->sorted_),      BytesOf(ranks->positions),
                           BytesOf(ranks->words),       BytesOf(ranks->listed)};
    if (!source.Read(sizeof header, pieces) || Checksum(pieces) != header.checksum) {
        return nullptr;
    }

    // Every place and every number is one that the arrays and the data file have room for: a
    // line lies in the file, its head within it; the sorted lines and the positions are of
    // lines and texts there are.
    const std::size_t entries = lines + header.words + header.listed;
    const std::uint32_t* const sorted = held->sorted_.data();
    const std::size_t sortedCount = held->sorted_.size();
    if (held->headStarts_.front() != 0 || held->headStarts_.back() != header.headBytes) {
        return nullptr;
    }
    bool fits = true;
    for (std::size_t line = 0; line < lines; ++line) {
        const HeldFile::Place& place = held->places_[line];
        const std::uint64_t length = place.length & HeldFile::kLengthMask;
        const std::uint32_t head = held->headStarts_[line];
        const std::uint32_t next = held->headStarts_[line + 1];
        fits = fits && place.offset + length <= stamp.size && next >= head &&
               next - head <= length && ranks->positions[line] < entries &&
               (line >= sortedCount || sorted[line] < lines);
    }
    for (const auto* extras : {&ranks->words, &ranks->listed}) {
        for (std::size_t i = 0; i < extras->size(); ++i) {
            const HeldFile::Ranks::Other& other = (*extras)[i];
            fits = fits && other.line < lines && other.position < entries &&
                   (i == 0 || (*extras)[i - 1].line < other.line);
        }
    }
    if (!fits) {
        return nullptr;
    }
    held->path_ = file.path();
    held->stamp_ = stamp;
    held->readAt_ = header.readAt;
    held->separator_ = separator;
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
