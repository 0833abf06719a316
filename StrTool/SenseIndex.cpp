// SPDX-License-Identifier: GPL-3.0-or-later
// The index of the full-text search: made from the files in two rounds of work on every
// processor, kept in the cache and read back in one call, every count and place in it checked.
#include "SenseIndex.h"

#include "FileCache.h"
#include "Literal.h"
#include "Workers.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <span>
#include <utility>

#ifdef _WIN32
#include <fstream>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace StrTool {

namespace fs = std::filesystem;

namespace {

constexpr std::array<unsigned char, 256> MakeFold()
{
    std::array<unsigned char, 256> fold{};
    for (int b = '0'; b <= '9'; ++b) {
        fold[b] = static_cast<unsigned char>(b);
    }
    for (int b = 'a'; b <= 'z'; ++b) {
        fold[b] = static_cast<unsigned char>(b);
        fold[b - 32] = static_cast<unsigned char>(b);
    }
    for (int b = 0xE0; b <= 0xFF; ++b) {
        fold[b] = static_cast<unsigned char>(b);
        fold[b - 32] = static_cast<unsigned char>(b);
    }
    constexpr auto ye = static_cast<unsigned char>(Cp1251(u8"е").bytes[0]);
    fold[static_cast<unsigned char>(Cp1251(u8"ё").bytes[0])] = ye;
    fold[static_cast<unsigned char>(Cp1251(u8"Ё").bytes[0])] = ye;
    return fold;
}

// The words are shared out by the top bits of their hash: 64 parts, each made on its own.
constexpr unsigned kPartBits = 6;
constexpr std::size_t kParts = std::size_t{1} << kPartBits;
// The most threads a build runs.
constexpr unsigned kMaxBuilders = 16;

constexpr char kMagic[8] = {'T', 'L', 'V', 'S', 'E', 'N', 'S', '\0'};
constexpr std::uint32_t kVersion = 2;
constexpr std::uint32_t kByteOrder = 0x01020304;

std::uint64_t Mix(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xFF51'AFD7'ED55'8CCDu;
    h ^= h >> 33;
    h *= 0xC4CE'B9FE'1A85'EC53u;
    return h ^ (h >> 33);
}

// Sixteen bytes a word may have past its end, so that its first sixteen are read in two loads.
constexpr std::size_t kHashSlack = 16;

// The first sixteen bytes of a word of size bytes at bytes, those past its end left out: the
// bytes up to sixteen past its start must be there to be read.
struct WordKey
{
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    bool operator==(const WordKey&) const = default;
};

WordKey KeyOf(const unsigned char* bytes, std::size_t size)
{
    static constexpr auto kMasks = [] {
        std::array<WordKey, 17> masks{};
        for (std::size_t n = 0; n <= 16; ++n) {
            for (std::size_t i = 0; i < n; ++i) {
                (i < 8 ? masks[n].a : masks[n].b) |= std::uint64_t{0xFF} << (8 * (i % 8));
            }
        }
        return masks;
    }();
    WordKey key;
    std::memcpy(&key.a, bytes, 8);
    std::memcpy(&key.b, bytes + 8, 8);
    const WordKey& mask = kMasks[std::min<std::size_t>(size, 16)];
    key.a &= mask.a;
    key.b &= mask.b;
    return key;
}

std::uint64_t HashStep(std::uint64_t h, std::uint64_t chunk)
{
    return std::rotl((h ^ chunk) * 0x87C3'7B91'1142'53D5u, 31) * 0x4CF5'AD43'2745'937Fu;
}

// The hash of a word whose KeyOf is key: its bytes past the first sixteen are read eight at a
// time, so the bytes up to the next multiple of eight after its end must be there to be read.
std::uint64_t WordHash(const WordKey& key, const unsigned char* bytes, std::size_t size)
{
    std::uint64_t h = HashStep(HashStep(0x9E37'79B9'7F4A'7C15u ^ size, key.a), key.b);
    for (std::size_t i = 16; i < size; i += 8) {
        std::uint64_t chunk = 0;
        std::memcpy(&chunk, bytes + i, 8);
        if (size - i < 8) {
            chunk &= (std::uint64_t{1} << (8 * (size - i))) - 1;
        }
        h = HashStep(h, chunk);
    }
    return Mix(h);
}

std::size_t PartOf(std::uint64_t hash)
{
    return static_cast<std::size_t>(hash >> (64 - kPartBits));
}

// A checksum of pieces of memory, eight bytes at a time in four lanes.
std::uint64_t Checksum(std::span<const std::span<const char>> pieces)
{
    constexpr std::uint64_t kMultiplier = 0xFF51'AFD7'ED55'8CCDu;
    std::uint64_t hash = 0x9E37'79B9'7F4A'7C15u;
    for (const std::span<const char> piece : pieces) {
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

std::uint32_t PostingCheck(std::span<const char> bytes)
{
    const std::array<std::span<const char>, 1> pieces{bytes};
    return static_cast<std::uint32_t>(Checksum(pieces));
}

void PutNumber(std::vector<char>& out, std::uint32_t value)
{
    while (value >= 0x80) {
        out.push_back(static_cast<char>(0x80 | (value & 0x7F)));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

template <class T> std::span<const char> BytesOf(const std::vector<T>& items)
{
    return {reinterpret_cast<const char*>(items.data()), items.size() * sizeof(T)};
}

template <class T> std::span<char> RoomOf(std::vector<T>& items)
{
    return {reinterpret_cast<char*>(items.data()), items.size() * sizeof(T)};
}

// The stamp of the file at path now; none when it cannot be looked at.
std::optional<FileStamp> StampNow(const std::string& path)
{
    if (std::optional<FileStamp> stamp = RegularFileStamp(path)) {
        return stamp;
    }
    try {
        return OpenFile(path).stamp();
    } catch (const FileError&) {
        return std::nullopt;
    }
}

// Memory of some megabytes, uninitialised, that the system may back with large pages: a build
// writes some hundred megabytes once, and in pages of 4 KiB each first touch is a fault that
// costs more than the writing.
class LargeMemory
{
public:
    LargeMemory() = default;
    explicit LargeMemory(std::size_t size) : size_(size)
    {
#if defined(__linux__)
        if (size >= kLarge) {
            void* bytes =
                ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (bytes == MAP_FAILED) {
                throw std::bad_alloc();
            }
            ::madvise(bytes, size, MADV_HUGEPAGE);
            bytes_ = static_cast<unsigned char*>(bytes);
            mapped_ = true;
            return;
        }
#endif
        bytes_ = new unsigned char[size];
    }
    LargeMemory(LargeMemory&& other) noexcept
        : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0)),
          mapped_(other.mapped_)
    {
    }
    LargeMemory& operator=(LargeMemory&& other) noexcept
    {
        if (this != &other) {
            Free();
            bytes_ = std::exchange(other.bytes_, nullptr);
            size_ = std::exchange(other.size_, 0);
            mapped_ = other.mapped_;
        }
        return *this;
    }
    LargeMemory(const LargeMemory&) = delete;
    LargeMemory& operator=(const LargeMemory&) = delete;
    ~LargeMemory()
    {
        Free();
    }

    unsigned char* Data() const
    {
        return bytes_;
    }
    std::size_t Size() const
    {
        return size_;
    }
    // Room for size bytes, keeping the first keep of those there.
    void Reserve(std::size_t size, std::size_t keep)
    {
        if (size > size_) {
            LargeMemory more(std::max(size, size_ * 2));
            if (keep > 0) {
                std::memcpy(more.bytes_, bytes_, keep);
            }
            *this = std::move(more);
        }
    }

private:
    static constexpr std::size_t kLarge = std::size_t{2} << 20;
    void Free()
    {
#if defined(__linux__)
        if (mapped_) {
            ::munmap(bytes_, size_);
            bytes_ = nullptr;
            return;
        }
#endif
        delete[] bytes_;
        bytes_ = nullptr;
    }
    unsigned char* bytes_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
};

// Bytes appended to, with room past the end for a word's hash to read.
class Stream
{
public:
    // Room for at least size bytes after those there.
    unsigned char* Room(std::size_t size)
    {
        memory_.Reserve(size_ + size + kHashSlack, size_);
        return memory_.Data() + size_;
    }
    void Clear() { size_ = 0; }
    // Takes size bytes written into the Room.
    void Grow(std::size_t size)
    {
        size_ += size;
        std::memset(memory_.Data() + size_, 0, kHashSlack);
    }
    const unsigned char* Data() const { return memory_.Data(); }
    std::size_t Size() const { return size_; }

private:
    LargeMemory memory_;
    std::size_t size_ = 0;
};

// A table from words to numbers, open addressing over slots that hold 32 bits of a word's hash
// beside its number; a word's first sixteen bytes are kept with it, so that most words are
// compared in two loads.
class WordTable
{
public:
    struct Word
    {
        std::uint64_t hash;
        WordKey key;
        std::uint32_t start;
        std::uint32_t size;
    };

    // The number of the word (with the kHashSlack bytes past it there to be read), given when
    // it is new.
    std::uint32_t Intern(const unsigned char* bytes, std::size_t size, const WordKey& key,
                         std::uint64_t hash)
    {
        if ((words_.size() + 1) * 2 > slots_.size()) {
            Grow();
        }
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
            const std::uint64_t slot = slots_[at];
            if (slot == 0) {
                const auto id = static_cast<std::uint32_t>(words_.size());
                words_.push_back({hash, key, static_cast<std::uint32_t>(bytes_.Size()),
                                  static_cast<std::uint32_t>(size)});
                std::memcpy(bytes_.Room(size), bytes, size);
                bytes_.Grow(size);
                slots_[at] = std::uint64_t{tag} << 32 | (id + 1u);
                return id;
            }
            if (static_cast<std::uint32_t>(slot >> 32) == tag) {
                const auto id = static_cast<std::uint32_t>(slot) - 1u;
                const Word& word = words_[id];
                if (word.size == size && word.key == key &&
                    (size <= 16 ||
                     std::memcmp(bytes_.Data() + word.start + 16, bytes + 16, size - 16) == 0)) {
                    return id;
                }
            }
        }
    }
    std::size_t size() const { return words_.size(); }
    const Word& operator[](std::uint32_t id) const { return words_[id]; }
    std::string_view Bytes(std::uint32_t id) const
    {
        return {reinterpret_cast<const char*>(bytes_.Data()) + words_[id].start, words_[id].size};
    }

private:
    void Grow()
    {
        const std::size_t size = std::max<std::size_t>(1024, slots_.size() * 2);
        slots_.assign(size, 0);
        mask_ = size - 1;
        for (std::uint32_t id = 0; id < words_.size(); ++id) {
            std::size_t at = words_[id].hash & mask_;
            while (slots_[at] != 0) {
                at = (at + 1) & mask_;
            }
            slots_[at] = (words_[id].hash >> 32) << 32 | (id + 1u);
        }
    }
    std::vector<std::uint64_t> slots_;
    std::size_t mask_ = 0;
    std::vector<Word> words_;
    Stream bytes_;
};

// Memory for the streams of a build, taken in blocks of some megabytes, each freed with the
// arena.
class Arena
{
public:
    // Room for size bytes, uninitialised, until the arena goes.
    unsigned char* Take(std::size_t size)
    {
        if (blocks_.empty() || used_ + size > blocks_.back().Size()) {
            blocks_.emplace_back(std::max(size, kBlock));
            used_ = 0;
        }
        unsigned char* room = blocks_.back().Data() + used_;
        used_ += size;
        return room;
    }

private:
    static constexpr std::size_t kBlock = std::size_t{32} << 20;
    std::vector<LargeMemory> blocks_;
    std::size_t used_ = 0;
};

// What one thread of a build keeps from one task to the next, so that it reuses its memory.
struct WorkerRoom
{
    LargeMemory text; // the bytes of a piece
    Stream records;   // a piece's words as they come, each after the number of its part
    std::array<std::uint32_t, kParts> partBytes{};
    std::array<std::uint32_t, kParts> lastSense{};
    std::vector<std::uint32_t> ids;
    std::vector<std::uint32_t> senses;
    std::vector<std::uint32_t> ordered;
    std::vector<std::uint32_t> starts;
    std::vector<std::uint32_t> firsts;
    Arena arena;
};

// A queue of tasks for the threads of a build; a task may add more. Workers take the task added
// last first, so that the pieces of a file read are indexed before another file is read.
class TaskQueue
{
public:
    using Task = std::function<void(WorkerRoom& room)>;

    void Push(Task task)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
        ++pending_;
        ready_.notify_one();
    }
    void Stop()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        ready_.notify_all();
    }
    // Runs tasks until none is left or running, or the queue is stopped.
    void Work(WorkerRoom& room)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ready_.wait(lock, [&] { return stopped_ || !tasks_.empty() || pending_ == 0; });
            if (stopped_ || tasks_.empty()) {
                return;
            }
            Task task = std::move(tasks_.back());
            tasks_.pop_back();
            lock.unlock();
            task(room);
            lock.lock();
            if (--pending_ == 0) {
                ready_.notify_all();
            }
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<Task> tasks_;
    std::size_t pending_ = 0; // queued or running
    bool stopped_ = false;
};

// A data file read at offsets into memory of the caller's: through a descriptor of its own,
// checked to be the file opened, where the system reads at an offset.
class PieceSource
{
public:
    explicit PieceSource(const std::string& path) : file_(path)
    {
#ifndef _WIN32
        fd_ = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st
        {
        };
        if (fd_ >= 0 && (::fstat(fd_, &st) != 0 ||
                         static_cast<std::uint64_t>(st.st_dev) != file_.stamp().device ||
                         static_cast<std::uint64_t>(st.st_ino) != file_.stamp().inode)) {
            ::close(fd_);
            fd_ = -1;
        }
#endif
    }
    ~PieceSource()
    {
#ifndef _WIN32
        if (fd_ >= 0) {
            ::close(fd_);
        }
#endif
    }
    PieceSource(const PieceSource&) = delete;
    PieceSource& operator=(const PieceSource&) = delete;

    const FileStamp& stamp() const
    {
        return file_.stamp();
    }
    // Reads size bytes at offset into out; how many there were (fewer at the file's end).
    std::size_t Read(std::uint64_t offset, std::size_t size, unsigned char* out) const
    {
#ifndef _WIN32
        if (fd_ >= 0) {
            std::size_t done = 0;
            while (done < size) {
                const ssize_t n =
                    ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n < 0) {
                    throw FileError(file_.path(), std::error_code(errno, std::generic_category()));
                }
                if (n == 0) {
                    break;
                }
                done += static_cast<std::size_t>(n);
            }
            return done;
        }
#endif
        const std::string bytes = file_.ReadAt(offset, size);
        std::memcpy(out, bytes.data(), bytes.size());
        return bytes.size();
    }

private:
    OpenFile file_;
#ifndef _WIN32
    int fd_ = -1;
#endif
};

} // namespace

const std::array<unsigned char, 256> kWordFold = MakeFold();

// ---------------------------------------------------------------------------------------------
// Making the index. The first round reads the files, several at a time, in pieces of a few
// megabytes, each indexed on its own (so that the largest file takes no longer than the
// others): the senses of its entries are split into words, and each word goes, with the number
// of its sense, into the stream of one of 64 parts, chosen by its hash. The second round makes
// each part on its own, from its stream of every piece in turn: a table of its few thousand
// words, small enough to stay in the processor's cache, and the senses of each word in order.

class SenseIndex::Builder
{
public:
    Builder(std::vector<SenseSource> sources, std::size_t pieceBytes)
        : index_(new SenseIndex), pieceBytes_(std::max<std::size_t>(pieceBytes, 1))
    {
        index_->sources_ = std::move(sources);
    }

    std::unique_ptr<SenseIndex> Build()
    {
        const std::size_t fileCount = index_->sources_.size();
        index_->files_.resize(fileCount);
        pieces_.resize(fileCount);
        redo_ = std::vector<std::atomic<bool>>(fileCount);
        const unsigned workers = WorkerCount(fileCount + 1, kMaxBuilders);
        rooms_ = std::vector<WorkerRoom>(workers);
        TaskQueue queue;
        for (std::size_t f = fileCount; f-- > 0;) {
            queue.Push([this, f, &queue](WorkerRoom&) { ReadFile(f, queue); });
        }
        const auto work = [&](unsigned worker) { queue.Work(rooms_[worker]); };
        RunWorkers(workers, work, [&] { queue.Stop(); });
        // A file with a NUL byte, or one that changed while it was read in pieces, is read again
        // whole, as FileLines reads it.
        for (std::size_t f = 0; f < fileCount; ++f) {
            if (redo_[f]) {
                queue.Push([this, f](WorkerRoom& room) { ReadWhole(f, room); });
            }
        }
        RunWorkers(workers, work, [&] { queue.Stop(); });
        Bases();
        // The entries first, whose senses the common words' records need; then the parts.
        const auto tasks = [&](std::size_t count,
                               const std::function<void(std::size_t, WorkerRoom&)>& task) {
            std::atomic<std::size_t> next{0};
            RunWorkers(
                workers,
                [&](unsigned worker) {
                    for (std::size_t t = next++; t < count; t = next++) {
                        task(t, rooms_[worker]);
                    }
                },
                [&] { next = count; });
        };
        tasks(fileCount, [&](std::size_t f, WorkerRoom&) { PlaceFile(f); });
        index_->parts_.resize(kParts);
        tasks(kParts, [&](std::size_t p, WorkerRoom& room) { MakePart(p, room); });
        return std::move(index_);
    }

private:
    // The entries of some megabytes of a file, indexed on their own.
    struct Piece
    {
        std::vector<std::uint32_t> lineOffsets;
        std::vector<std::uint32_t> lineLengths;
        std::vector<std::uint32_t> firstSense; // of each entry, counted in the piece
        std::vector<std::uint32_t> senseBytes;
        // The words of the senses, by part: for each, the step from the sense of the word
        // before (a number as the postings write one), its size, its bytes.
        const unsigned char* words = nullptr;
        std::array<std::uint32_t, kParts + 1> partStarts{};
        std::uint32_t entryBase = 0;
        std::uint32_t senseBase = 0;
    };
    void ReadFile(std::size_t f, TaskQueue& queue)
    {
        auto file = std::make_shared<const PieceSource>(index_->sources_[f].path);
        index_->files_[f] = {file->stamp(), FileClockNow()};
        const std::uint64_t size = file->stamp().size;
        if (size == 0) {
            redo_[f] = true; // a file that reports no size is read to its end
            return;
        }
        const auto pieces = static_cast<std::size_t>((size + pieceBytes_ - 1) / pieceBytes_);
        pieces_[f].resize(pieces);
        for (std::size_t k = pieces; k-- > 0;) {
            queue.Push([this, f, k, file](WorkerRoom& room) { ReadPiece(f, k, *file, room); });
        }
    }

    // The lines that start in piece k of file f, the last of them read to its end.
    void ReadPiece(std::size_t f, std::size_t k, const PieceSource& file, WorkerRoom& room)
    {
        const std::uint64_t size = file.stamp().size;
        const std::uint64_t from = k * pieceBytes_;
        const std::uint64_t to = std::min<std::uint64_t>(size, from + pieceBytes_);
        // The byte before the piece tells whether a line starts at its first byte.
        const std::uint64_t at = from == 0 ? 0 : from - 1;
        const auto stop = static_cast<std::size_t>(to - at);
        room.text.Reserve(stop, 0);
        std::size_t filled = file.Read(at, stop, room.text.Data());
        const auto text = [&] {
            return std::string_view(reinterpret_cast<const char*>(room.text.Data()), filled);
        };
        if (filled != stop || text().find('\0') != std::string_view::npos) {
            redo_[f] = true; // shorter than it was, or its text ends at a NUL
            return;
        }
        // The place after the end of the line that holds i, or npos when it ends past the text.
        const auto nextLine = [&](std::size_t i) {
            const std::string_view t = text();
            const std::size_t end = t.find_first_of("\r\n", i);
            if (end == std::string_view::npos || end + 1 == t.size()) {
                return end == std::string_view::npos || t[end] == '\r' ? std::string_view::npos
                                                                       : end + 1;
            }
            return end + (t[end] == '\r' && t[end + 1] == '\n' ? 2 : 1);
        };
        std::size_t line;
        if (from == 0) {
            line = nextLine(0); // the header holds no entry
        } else if (text()[0] == '\n' || (text()[0] == '\r' && text()[1] != '\n')) {
            line = 1;
        } else {
            line = nextLine(1);
        }
        Piece& piece = pieces_[f][k];
        // A word's record is at most twice the bytes of the word and the space after it.
        room.records.Room(2 * stop);
        while (line != std::string_view::npos && line < stop) {
            std::size_t end = text().find_first_of("\r\n", line);
            while (end == std::string_view::npos && at + filled < size) {
                const std::size_t before = filled;
                const auto more =
                    static_cast<std::size_t>(std::min<std::uint64_t>(size - at - filled, 1 << 16));
                room.text.Reserve(filled + more, filled);
                filled += file.Read(at + filled, more, room.text.Data() + filled);
                if (filled == before || text().find('\0', before) != std::string_view::npos) {
                    redo_[f] = true;
                    return;
                }
                end = text().find_first_of("\r\n", before);
            }
            const std::string_view t = text();
            if (end == std::string_view::npos) {
                end = t.size(); // the last line, without a line end
            }
            IndexLine(t.substr(line, end - line), at + line, index_->sources_[f].phrase, piece,
                      room);
            if (end + 1 >= stop) {
                break; // the next line starts in the next piece
            }
            line = end + (t[end] == '\r' && t[end + 1] == '\n' ? 2 : 1);
        }
        Seal(piece, room);
    }

    // The file read whole, as one piece.
    void ReadWhole(std::size_t f, WorkerRoom& room)
    {
        OpenFile file(index_->sources_[f].path);
        index_->files_[f] = {file.stamp(), FileClockNow()};
        FileLines lines;
        file.ReadInto(lines);
        pieces_[f].assign(1, Piece{});
        Piece& piece = pieces_[f][0];
        const char* const base = lines.Bytes().data();
        for (std::size_t i = 1; i < lines.size(); ++i) {
            IndexLine(lines[i], static_cast<std::uint64_t>(lines[i].data() - base),
                      index_->sources_[f].phrase, piece, room);
        }
        Seal(piece, room);
    }

    static void IndexLine(std::string_view line, std::uint64_t offset, bool phrase, Piece& piece,
                          WorkerRoom& room)
    {
        std::size_t start;
        if (phrase) {
            start = line.find('|');
        } else {
            start =
                line.find('@') != std::string_view::npos ? std::string_view::npos : line.find('&');
        }
        if (start == std::string_view::npos) {
            return;
        }
        piece.lineOffsets.push_back(static_cast<std::uint32_t>(offset));
        piece.lineLengths.push_back(static_cast<std::uint32_t>(line.size()));
        IndexSenses(line, start, piece, room);
    }

    // The senses of an entry's line, from the byte after start, and their words.
    static void IndexSenses(std::string_view line, std::size_t start, Piece& piece,
                            WorkerRoom& room)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
        const std::size_t size = line.size();
        auto sense = static_cast<std::uint32_t>(piece.senseBytes.size());
        piece.firstSense.push_back(sense);
        std::size_t senseStart = start + 1;
        unsigned char word[kMaxWordBytes + kHashSlack] = {};
        for (std::size_t i = start + 1; i < size;) {
            const unsigned char c = bytes[i];
            if (c == '&') {
                piece.senseBytes.push_back(static_cast<std::uint32_t>(i - senseStart));
                senseStart = ++i;
                ++sense;
                continue;
            }
            if (kWordFold[c] == 0) {
                ++i;
                continue;
            }
            // The first sixteen bytes gather in the key as they are folded (read back from
            // memory byte by byte, they would wait for the stores).
            std::size_t length = 0;
            WordKey key;
            for (; i < size; ++i, ++length) {
                const unsigned char folded = kWordFold[bytes[i]];
                if (folded == 0) {
                    break;
                }
                if (length < 8) {
                    key.a |= std::uint64_t{folded} << (8 * length);
                } else if (length < 16) {
                    key.b |= std::uint64_t{folded} << (8 * (length - 8));
                } else if (length < kMaxWordBytes) {
                    word[length] = folded;
                }
            }
            if (length > kMaxWordBytes) {
                continue;
            }
            const std::size_t p = PartOf(WordHash(key, word, length));
            // The part, the step from the sense before, and the word as its size and bytes.
            unsigned char* out = room.records.Room(1 + 5 + 1 + kMaxWordBytes + kHashSlack);
            std::uint32_t step = sense - room.lastSense[p];
            room.lastSense[p] = sense;
            std::size_t n = 0;
            out[n++] = static_cast<unsigned char>(p);
            while (step >= 0x80) {
                out[n++] = static_cast<unsigned char>(0x80 | (step & 0x7F));
                step >>= 7;
            }
            out[n++] = static_cast<unsigned char>(step);
            out[n++] = static_cast<unsigned char>(length);
            std::memcpy(out + n, &key.a, 8);
            std::memcpy(out + n + 8, &key.b, 8);
            if (length > 16) {
                std::memcpy(out + n + 16, word + 16, length - 16);
            }
            room.partBytes[p] += static_cast<std::uint32_t>(n - 1 + length);
            room.records.Grow(n + length);
        }
        piece.senseBytes.push_back(static_cast<std::uint32_t>(size - senseStart));
    }

    // The piece's words, sorted by part into memory of their own; the room is ready for the
    // next piece.
    static void Seal(Piece& piece, WorkerRoom& room)
    {
        std::uint32_t total = 0;
        for (std::size_t p = 0; p < kParts; ++p) {
            piece.partStarts[p] = total;
            total += room.partBytes[p];
        }
        piece.partStarts[kParts] = total;
        unsigned char* const words = room.arena.Take(total + kHashSlack);
        std::memset(words + total, 0, kHashSlack);
        std::array<std::uint32_t, kParts> cursor{};
        std::copy(piece.partStarts.begin(), piece.partStarts.end() - 1, cursor.begin());
        const unsigned char* in = room.records.Data();
        const unsigned char* const end = in + room.records.Size();
        while (in < end) {
            const unsigned char p = *in++;
            std::size_t n = 0;
            while (in[n] >= 0x80) {
                ++n;
            }
            n += 2 + in[n + 1];
            std::memcpy(words + cursor[p], in, n);
            cursor[p] += static_cast<std::uint32_t>(n);
            in += n;
        }
        piece.words = words;
        room.records.Clear();
        room.partBytes.fill(0);
        room.lastSense.fill(0);
    }

    // The first entry and sense of every piece, now that all are counted.
    void Bases()
    {
        SenseIndex& index = *index_;
        index.fileEntries_.assign(1, 0);
        std::uint64_t entries = 0;
        std::uint64_t senses = 0;
        for (std::size_t f = 0; f < pieces_.size(); ++f) {
            for (Piece& piece : pieces_[f]) {
                piece.entryBase = static_cast<std::uint32_t>(entries);
                piece.senseBase = static_cast<std::uint32_t>(senses);
                entries += piece.firstSense.size();
                senses += piece.senseBytes.size();
                if (entries >= UINT32_MAX || senses >= UINT32_MAX) {
                    throw FileError(index.sources_[f].path, make_error_code(FileProblem::TooLarge));
                }
            }
            index.fileEntries_.push_back(static_cast<std::uint32_t>(entries));
        }
        index.lineOffsets_.resize(entries);
        index.lineLengths_.resize(entries);
        index.firstSense_.resize(entries + 1);
        index.firstSense_[entries] = static_cast<std::uint32_t>(senses);
        index.senseEntry_.resize(senses);
        index.senseBytes_.resize(senses);
    }

    // The words of part p and the senses of each, from the part's stream of every piece.
    void MakePart(std::size_t p, WorkerRoom& room)
    {
        WordTable table;
        std::vector<std::uint32_t>& ids = room.ids;
        std::vector<std::uint32_t>& senses = room.senses;
        ids.clear();
        senses.clear();
        std::size_t bytes = 0;
        for (const std::vector<Piece>& file : pieces_) {
            for (const Piece& piece : file) {
                bytes += piece.partStarts[p + 1] - piece.partStarts[p];
            }
        }
        // A record takes three bytes at least.
        ids.reserve(bytes / 3);
        senses.reserve(bytes / 3);
        for (const std::vector<Piece>& file : pieces_) {
            for (const Piece& piece : file) {
                const unsigned char* in = piece.words + piece.partStarts[p];
                const unsigned char* const end = piece.words + piece.partStarts[p + 1];
                std::uint32_t sense = 0;
                while (in < end) {
                    std::uint32_t step = 0;
                    for (unsigned shift = 0;; shift += 7) {
                        const unsigned char byte = *in++;
                        step |= std::uint32_t{byte & 0x7Fu} << shift;
                        if (byte < 0x80) {
                            break;
                        }
                    }
                    sense += step;
                    const unsigned char length = *in++;
                    const WordKey key = KeyOf(in, length);
                    ids.push_back(table.Intern(in, length, key, WordHash(key, in, length)));
                    senses.push_back(piece.senseBase + sense);
                    in += length;
                }
            }
        }
        const std::size_t count = table.size();
        std::vector<std::uint32_t>& starts = room.starts;
        starts.assign(count + 1, 0);
        for (const std::uint32_t id : ids) {
            ++starts[id + 1];
        }
        for (std::size_t w = 0; w < count; ++w) {
            starts[w + 1] += starts[w];
        }
        std::vector<std::uint32_t>& ordered = room.ordered;
        ordered.resize(senses.size());
        {
            std::vector<std::uint32_t> cursor(starts.begin(), starts.end() - 1);
            for (std::size_t k = 0; k < ids.size(); ++k) {
                ordered[cursor[ids[k]]++] = senses[k];
            }
        }

        Part& part = index_->parts_[p];
        part.headStarts.assign(1, 0);
        std::size_t slots = 16;
        while (slots < count * 2) {
            slots *= 2;
        }
        part.slots.assign(slots, 0);
        part.wordStarts.reserve(count + 1);
        part.postingStarts.reserve(count + 1);
        part.postingChecks.reserve(count);
        part.postings.reserve(ordered.size() + ordered.size() / 2);
        for (std::uint32_t w = 0; w < count; ++w) {
            const std::string_view text = table.Bytes(w);
            std::size_t at = table[w].hash & (slots - 1);
            while (part.slots[at] != 0) {
                at = (at + 1) & (slots - 1);
            }
            part.slots[at] = w + 1;
            part.wordStarts.push_back(static_cast<std::uint32_t>(part.wordBytes.size()));
            part.wordBytes.insert(part.wordBytes.end(), text.begin(), text.end());
            const std::size_t begin = part.postings.size();
            part.postingStarts.push_back(begin);
            // A word met twice in one sense is noted once.
            std::uint32_t before = 0;
            std::size_t entries = 0;
            std::uint32_t lastEntry = UINT32_MAX;
            for (std::uint32_t k = starts[w]; k < starts[w + 1]; ++k) {
                if (k == starts[w] || ordered[k] != before) {
                    PutNumber(part.postings, ordered[k] - before);
                    before = ordered[k];
                    const std::uint32_t entry = index_->senseEntry_[ordered[k]];
                    entries += entry != lastEntry ? 1 : 0;
                    lastEntry = entry;
                }
            }
            part.postingChecks.push_back(PostingCheck(
                std::span<const char>(part.postings).subspan(begin, part.postings.size() - begin)));
            if (entries * kCommonShare > index_->Entries()) {
                AddCommon(part, w, {ordered.data() + starts[w], ordered.data() + starts[w + 1]},
                          room);
            }
        }
        part.wordStarts.push_back(static_cast<std::uint32_t>(part.wordBytes.size()));
        part.postingStarts.push_back(part.postings.size());
    }

    // The records of common word w of part, whose senses are senses (in increasing order, a
    // sense perhaps twice): its set of entries, and its first kHeadSenses entries as a search
    // of it ranks them, each as its first sense that holds the word.
    void AddCommon(Part& part, std::uint32_t w, std::span<const std::uint32_t> senses,
                   WorkerRoom& room)
    {
        const SenseIndex& index = *index_;
        const std::size_t words = (index.Entries() + 63) / 64;
        part.common.push_back(w);
        const std::size_t at = part.entrySets.size();
        part.entrySets.resize(at + words, 0);
        std::vector<std::uint32_t>& firsts = room.firsts;
        firsts.clear();
        std::uint32_t lastEntry = UINT32_MAX;
        for (const std::uint32_t sense : senses) {
            const std::uint32_t entry = index.senseEntry_[sense];
            part.entrySets[at + entry / 64] |= std::uint64_t{1} << (entry % 64);
            if (entry != lastEntry) {
                firsts.push_back(sense);
                lastEntry = entry;
            }
        }
        const auto ranked = [&](std::uint32_t a, std::uint32_t b) {
            const std::uint32_t bytesA = index.senseBytes_[a];
            const std::uint32_t bytesB = index.senseBytes_[b];
            return bytesA != bytesB ? bytesA < bytesB : a < b;
        };
        const std::size_t head = std::min(firsts.size(), kHeadSenses);
        std::partial_sort(firsts.begin(), firsts.begin() + static_cast<std::ptrdiff_t>(head),
                          firsts.end(), ranked);
        part.heads.insert(part.heads.end(), firsts.begin(),
                          firsts.begin() + static_cast<std::ptrdiff_t>(head));
        part.headStarts.push_back(static_cast<std::uint32_t>(part.heads.size()));
    }

    // The entries and senses of file f in their places.
    void PlaceFile(std::size_t f)
    {
        SenseIndex& index = *index_;
        for (const Piece& piece : pieces_[f]) {
            std::copy(piece.lineOffsets.begin(), piece.lineOffsets.end(),
                      index.lineOffsets_.begin() + piece.entryBase);
            std::copy(piece.lineLengths.begin(), piece.lineLengths.end(),
                      index.lineLengths_.begin() + piece.entryBase);
            std::copy(piece.senseBytes.begin(), piece.senseBytes.end(),
                      index.senseBytes_.begin() + piece.senseBase);
            const std::size_t entries = piece.firstSense.size();
            const auto senses = static_cast<std::uint32_t>(piece.senseBytes.size());
            for (std::size_t e = 0; e < entries; ++e) {
                const std::uint32_t first = piece.senseBase + piece.firstSense[e];
                const std::uint32_t end =
                    piece.senseBase + (e + 1 < entries ? piece.firstSense[e + 1] : senses);
                index.firstSense_[piece.entryBase + e] = first;
                std::fill(index.senseEntry_.begin() + first, index.senseEntry_.begin() + end,
                          static_cast<std::uint32_t>(piece.entryBase + e));
            }
        }
    }

    std::unique_ptr<SenseIndex> index_;
    std::size_t pieceBytes_;
    std::vector<std::vector<Piece>> pieces_; // of each file, in order
    std::vector<std::atomic<bool>> redo_;    // of each file: read whole
    std::vector<WorkerRoom> rooms_;
};

std::unique_ptr<SenseIndex> SenseIndex::Make(std::vector<SenseSource> sources,
                                             std::size_t pieceBytes)
{
    return Builder(std::move(sources), pieceBytes).Build();
}

// ---------------------------------------------------------------------------------------------
// Using the index. A word's number is its part's number, shifted, and its place in the part.

namespace {

constexpr unsigned kWordBits = 26;

} // namespace

std::size_t SenseIndex::Words() const
{
    std::size_t words = 0;
    for (const Part& part : parts_) {
        words += part.postingChecks.size();
    }
    return words;
}

SenseIndex::WordId SenseIndex::Find(std::string_view word) const
{
    if (word.empty() || word.size() > kMaxWordBytes) {
        return kNoWord;
    }
    unsigned char bytes[kMaxWordBytes + kHashSlack] = {};
    std::memcpy(bytes, word.data(), word.size());
    const std::uint64_t hash = WordHash(KeyOf(bytes, word.size()), bytes, word.size());
    const std::size_t p = PartOf(hash);
    const Part& part = parts_[p];
    const std::size_t mask = part.slots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const std::uint32_t slot = part.slots[at];
        if (slot == 0) {
            return kNoWord;
        }
        const std::uint32_t w = slot - 1;
        const std::string_view bytes(part.wordBytes.data() + part.wordStarts[w],
                                     part.wordStarts[w + 1] - part.wordStarts[w]);
        if (bytes == word) {
            return static_cast<WordId>(p << kWordBits | w);
        }
    }
}

bool SenseIndex::SensesOf(WordId word, std::vector<std::uint32_t>& senses) const
{
    senses.clear();
    const Part& part = parts_[word >> kWordBits];
    const std::uint32_t w = word & ((1u << kWordBits) - 1);
    const std::uint64_t begin = part.postingStarts[w];
    const std::uint64_t end = part.postingStarts[w + 1];
    const std::span<const char> bytes(part.postings.data() + begin, end - begin);
    if (PostingCheck(bytes) != part.postingChecks[w]) {
        return false;
    }
    const std::uint64_t limit = senseEntry_.size();
    std::uint64_t sense = 0;
    std::uint64_t value = 0;
    unsigned shift = 0;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (shift > 28) {
            senses.clear();
            return false;
        }
        value |= std::uint64_t{byte & 0x7Fu} << shift;
        if (byte >= 0x80) {
            shift += 7;
            continue;
        }
        sense += value;
        if ((value == 0 && !senses.empty()) || sense >= limit) {
            senses.clear();
            return false;
        }
        senses.push_back(static_cast<std::uint32_t>(sense));
        value = 0;
        shift = 0;
    }
    if (shift != 0) {
        senses.clear();
        return false;
    }
    return true;
}

SenseIndex::Place SenseIndex::LineOf(std::uint32_t entry) const
{
    const auto after = std::upper_bound(fileEntries_.begin(), fileEntries_.end(), entry);
    const auto file = static_cast<std::size_t>(after - fileEntries_.begin()) - 1;
    return {file, lineOffsets_[entry], lineLengths_[entry]};
}

std::optional<SenseIndex::Common> SenseIndex::CommonWord(WordId word) const
{
    const Part& part = parts_[word >> kWordBits];
    const std::uint32_t w = word & ((1u << kWordBits) - 1);
    const auto at = std::lower_bound(part.common.begin(), part.common.end(), w);
    if (at == part.common.end() || *at != w) {
        return std::nullopt;
    }
    const auto k = static_cast<std::size_t>(at - part.common.begin());
    const std::size_t words = (Entries() + 63) / 64;
    return Common{std::span<const std::uint64_t>(part.entrySets).subspan(k * words, words),
                  std::span<const std::uint32_t>(part.heads)
                      .subspan(part.headStarts[k], part.headStarts[k + 1] - part.headStarts[k])};
}

bool SenseIndex::Current() const
{
    for (std::size_t f = 0; f < sources_.size(); ++f) {
        const std::optional<FileStamp> now = StampNow(sources_[f].path);
        if (!now || *now != files_[f].stamp) {
            return false;
        }
    }
    return true;
}

bool SenseIndex::Validate() const
{
    const std::size_t fileCount = sources_.size();
    const std::size_t entries = lineOffsets_.size();
    const std::size_t senses = senseEntry_.size();
    const auto rising = [](const auto& items, std::uint64_t last) {
        return !items.empty() && items.front() == 0 && items.back() == last &&
               std::is_sorted(items.begin(), items.end());
    };
    if (files_.size() != fileCount || fileEntries_.size() != fileCount + 1 ||
        lineLengths_.size() != entries || firstSense_.size() != entries + 1 ||
        senseBytes_.size() != senses || parts_.size() != kParts || !rising(fileEntries_, entries) ||
        !rising(firstSense_, senses)) {
        return false;
    }
    for (std::size_t f = 0; f < fileCount; ++f) {
        for (std::uint32_t e = fileEntries_[f]; e < fileEntries_[f + 1]; ++e) {
            if (std::uint64_t{lineOffsets_[e]} + lineLengths_[e] > files_[f].stamp.size) {
                return false;
            }
        }
    }
    for (std::size_t e = 0; e < entries; ++e) {
        std::uint64_t bytes = 0;
        for (std::uint32_t s = firstSense_[e]; s < firstSense_[e + 1]; ++s) {
            if (senseEntry_[s] != e) {
                return false;
            }
            bytes += senseBytes_[s];
        }
        if (bytes > lineLengths_[e]) {
            return false;
        }
    }
    for (const Part& part : parts_) {
        const std::size_t count = part.postingChecks.size();
        if (count >= (std::size_t{1} << kWordBits) || part.wordStarts.size() != count + 1 ||
            part.postingStarts.size() != count + 1 ||
            !rising(part.wordStarts, part.wordBytes.size()) ||
            !rising(part.postingStarts, part.postings.size()) ||
            !std::has_single_bit(part.slots.size()) || part.slots.size() <= count) {
            return false;
        }
        // At most one slot for each word, so that a search for a missing word meets an empty
        // slot and ends.
        std::size_t used = 0;
        for (const std::uint32_t slot : part.slots) {
            if (slot > count) {
                return false;
            }
            used += slot != 0 ? 1 : 0;
        }
        if (used > count) {
            return false;
        }
        for (std::size_t w = 0; w < count; ++w) {
            const std::uint32_t size = part.wordStarts[w + 1] - part.wordStarts[w];
            if (size == 0 || size > kMaxWordBytes) {
                return false;
            }
        }
        const std::size_t common = part.common.size();
        if (part.headStarts.size() != common + 1 || !rising(part.headStarts, part.heads.size()) ||
            part.entrySets.size() != common * ((entries + 63) / 64) ||
            std::adjacent_find(part.common.begin(), part.common.end(), std::greater_equal<>()) !=
                part.common.end() ||
            (common > 0 && part.common.back() >= count) ||
            std::any_of(part.heads.begin(), part.heads.end(),
                        [&](std::uint32_t sense) { return sense >= senses; })) {
            return false;
        }
        for (std::size_t k = 0; k < common; ++k) {
            if (part.headStarts[k + 1] - part.headStarts[k] > kHeadSenses) {
                return false;
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The index on disk: a header, a record of each file (its number, its kind and its stamp), the
// sizes of each part, then the arrays of the entries and senses and those of each part in
// turn, in the order of Pieces. The checksum covers all but the senses of the words, every one
// of which has its own, checked when the word is looked up.

namespace {

struct Header
{
    char magic[8];
    std::uint32_t version;
    std::uint32_t byteOrder;
    std::uint32_t files;
    std::uint32_t parts;
    std::uint32_t entries;
    std::uint32_t senses;
    std::uint64_t checksum;
};

struct FileHeader
{
    std::int32_t number;
    std::uint32_t phrase;
    std::uint64_t device;
    std::uint64_t inode;
    std::uint64_t size;
    std::int64_t modified;
    std::int64_t changed;
    std::int64_t readAt;
};

struct PartHeader
{
    std::uint64_t slots;
    std::uint64_t words;
    std::uint64_t wordBytes;
    std::uint64_t postingBytes;
    std::uint64_t common;
    std::uint64_t heads;
};

// A file read at offsets: pread where the system has it.
class IndexInput
{
public:
    explicit IndexInput(const fs::path& path)
    {
#ifdef _WIN32
        in_.open(path, std::ios::binary);
        if (in_) {
            in_.seekg(0, std::ios::end);
            size_ = static_cast<std::uint64_t>(in_.tellg());
        }
#else
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        struct stat st
        {
        };
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
            size_ = static_cast<std::uint64_t>(st.st_size);
        } else if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
#endif
    }
    ~IndexInput()
    {
#ifndef _WIN32
        if (fd_ >= 0) {
            ::close(fd_);
        }
#endif
    }
    IndexInput(const IndexInput&) = delete;
    IndexInput& operator=(const IndexInput&) = delete;

    bool Opened() const
    {
#ifdef _WIN32
        return static_cast<bool>(in_);
#else
        return fd_ >= 0;
#endif
    }
    std::uint64_t Size() const
    {
        return size_;
    }

    // Fills every piece from offset on, in one call where the system allows it.
    bool Read(std::uint64_t offset, std::span<const std::span<char>> pieces)
    {
#ifdef _WIN32
        in_.seekg(static_cast<std::streamoff>(offset));
        for (const std::span<char> piece : pieces) {
            in_.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        }
        return static_cast<bool>(in_);
#else
        std::vector<iovec> vectors;
        for (const std::span<char> piece : pieces) {
            if (!piece.empty()) {
                vectors.push_back({piece.data(), piece.size()});
            }
        }
        std::size_t first = 0;
        while (first < vectors.size()) {
            const int count = static_cast<int>(std::min<std::size_t>(vectors.size() - first, 1024));
            const ssize_t n =
                ::preadv(fd_, vectors.data() + first, count, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            offset += static_cast<std::uint64_t>(n);
            for (auto left = static_cast<std::size_t>(n); left > 0;) {
                iovec& v = vectors[first];
                const std::size_t step = std::min(left, v.iov_len);
                v.iov_base = static_cast<char*>(v.iov_base) + step;
                v.iov_len -= step;
                left -= step;
                if (v.iov_len == 0) {
                    ++first;
                }
            }
        }
        return true;
#endif
    }

private:
#ifdef _WIN32
    std::ifstream in_;
#else
    int fd_ = -1;
#endif
    std::uint64_t size_ = 0;
};

// A new file of this process's own beside the index, written and then renamed over it.
class IndexOutput
{
public:
    explicit IndexOutput(const fs::path& target) : target_(target)
    {
        static std::atomic<unsigned> serial{0};
#ifdef _WIN32
        const unsigned long process = 0;
#else
        const auto process = static_cast<unsigned long>(::getpid());
#endif
        const auto salt =
            static_cast<std::uint64_t>(FileClockNow()) ^ reinterpret_cast<std::uintptr_t>(&serial);
        for (int attempt = 0; attempt < 16 && !Opened(); ++attempt) {
            temporary_ = target;
            temporary_ += ".tmp" + std::to_string(process) + "-" + std::to_string(serial++) + "-" +
                          std::to_string(Mix(salt + attempt) & 0xFFFFFF);
#ifdef _WIN32
            std::error_code ec;
            if (!fs::exists(temporary_, ec)) {
                out_.open(temporary_, std::ios::binary | std::ios::trunc);
            }
#else
            fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         0644);
            if (fd_ < 0 && errno != EEXIST) {
                break;
            }
#endif
        }
    }
    ~IndexOutput()
    {
        if (Opened()) {
            Close();
        }
        if (!done_) {
            std::error_code ec;
            fs::remove(temporary_, ec);
        }
    }
    IndexOutput(const IndexOutput&) = delete;
    IndexOutput& operator=(const IndexOutput&) = delete;

    bool Opened() const
    {
#ifdef _WIN32
        return out_.is_open();
#else
        return fd_ >= 0;
#endif
    }

    bool Write(std::span<const char> bytes)
    {
#ifdef _WIN32
        out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out_);
#else
        while (!bytes.empty()) {
            const ssize_t n =
                ::write(fd_, bytes.data(), std::min<std::size_t>(bytes.size(), 1 << 26));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        }
        return true;
#endif
    }

    // Closes the file and puts it in the index's place.
    bool Finish()
    {
        if (!Close()) {
            return false;
        }
        std::error_code ec;
        fs::rename(temporary_, target_, ec);
        done_ = !ec;
        return done_;
    }

private:
    bool Close()
    {
#ifdef _WIN32
        out_.close();
        return !out_.fail();
#else
        const int closed = ::close(fd_);
        fd_ = -1;
        return closed == 0;
#endif
    }
    fs::path target_;
    fs::path temporary_;
#ifdef _WIN32
    std::ofstream out_;
#else
    int fd_ = -1;
#endif
    bool done_ = false;
};

} // namespace

fs::path SenseIndex::PathOf(const fs::path& folder, const std::vector<SenseSource>& sources)
{
    std::uint64_t hash = 0xCBF2'9CE4'8422'2325u;
    for (const SenseSource& source : sources) {
        std::error_code ec;
        fs::path absolute = fs::absolute(NativePath(source.path), ec);
        if (ec) {
            absolute = NativePath(source.path);
        }
        const std::string key = absolute.lexically_normal().string() + '\0' +
                                std::to_string(source.number) + (source.phrase ? "p" : "w");
        for (const char c : key) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 0x100'0000'01B3u;
        }
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4) {
        name[static_cast<std::size_t>(i)] = kDigits[hash & 15];
    }
    return folder / (name + ".senses");
}

namespace {

// The records of the files and the sizes of the parts, as the file holds them.
struct Records
{
    std::vector<FileHeader> files;
    std::vector<PartHeader> parts;
};

} // namespace

std::uint64_t SenseIndex::Checksum() const
{
    std::vector<std::span<const char>> pieces{BytesOf(fileEntries_), BytesOf(lineOffsets_),
                                              BytesOf(lineLengths_), BytesOf(firstSense_),
                                              BytesOf(senseEntry_),  BytesOf(senseBytes_)};
    for (const Part& part : parts_) {
        pieces.insert(pieces.end(),
                      {BytesOf(part.slots), BytesOf(part.wordStarts), BytesOf(part.wordBytes),
                       BytesOf(part.postingStarts), BytesOf(part.postingChecks)});
    }
    std::vector<FileHeader> records;
    for (std::size_t f = 0; f < files_.size(); ++f) {
        const FileStamp& s = files_[f].stamp;
        records.push_back({sources_[f].number, sources_[f].phrase ? 1u : 0u, s.device, s.inode,
                           s.size, s.modified, s.changed, files_[f].readAt});
    }
    pieces.push_back(BytesOf(records));
    return StrTool::Checksum(pieces);
}

bool SenseIndex::Write(const fs::path& folder) const
{
    try {
        for (const FileRecord& file : files_) {
            if (file.readAt - file.stamp.modified < FileCache::kSettleNanoseconds) {
                return false;
            }
        }
        Header header{};
        std::memcpy(header.magic, kMagic, sizeof kMagic);
        header.version = kVersion;
        header.byteOrder = kByteOrder;
        header.files = static_cast<std::uint32_t>(files_.size());
        header.parts = static_cast<std::uint32_t>(parts_.size());
        header.entries = static_cast<std::uint32_t>(Entries());
        header.senses = static_cast<std::uint32_t>(Senses());
        header.checksum = Checksum();
        Records records;
        for (std::size_t f = 0; f < files_.size(); ++f) {
            const FileStamp& s = files_[f].stamp;
            records.files.push_back({sources_[f].number, sources_[f].phrase ? 1u : 0u, s.device,
                                     s.inode, s.size, s.modified, s.changed, files_[f].readAt});
        }
        for (const Part& part : parts_) {
            records.parts.push_back({part.slots.size(), part.postingChecks.size(),
                                     part.wordBytes.size(), part.postings.size(),
                                     part.common.size(), part.heads.size()});
        }
        std::vector<std::span<const char>> pieces{
            std::span<const char>(reinterpret_cast<const char*>(&header), sizeof header),
            BytesOf(records.files),
            BytesOf(records.parts),
            BytesOf(fileEntries_),
            BytesOf(lineOffsets_),
            BytesOf(lineLengths_),
            BytesOf(firstSense_),
            BytesOf(senseEntry_),
            BytesOf(senseBytes_)};
        for (const Part& part : parts_) {
            pieces.insert(pieces.end(),
                          {BytesOf(part.slots), BytesOf(part.wordStarts), BytesOf(part.wordBytes),
                           BytesOf(part.postingStarts), BytesOf(part.postingChecks),
                           BytesOf(part.postings), BytesOf(part.common), BytesOf(part.entrySets),
                           BytesOf(part.headStarts), BytesOf(part.heads)});
        }
        std::error_code ec;
        fs::create_directories(folder, ec);
        IndexOutput out(PathOf(folder, sources_));
        if (!out.Opened()) {
            return false;
        }
        for (const std::span<const char> piece : pieces) {
            if (!out.Write(piece)) {
                return false;
            }
        }
        return out.Finish();
    } catch (const std::exception&) {
        return false; // no room, no memory: the index is made again next time
    }
}

std::unique_ptr<SenseIndex> SenseIndex::Read(const fs::path& folder,
                                             const std::vector<SenseSource>& sources)
{
    try {
        IndexInput in(PathOf(folder, sources));
        Header header{};
        if (!in.Opened() || in.Size() < sizeof header ||
            !in.Read(
                0, std::array{std::span<char>(reinterpret_cast<char*>(&header), sizeof header)}) ||
            std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.version != kVersion ||
            header.byteOrder != kByteOrder || header.files != sources.size() ||
            header.parts != kParts) {
            return nullptr;
        }
        const std::uint64_t fileSize = in.Size();
        Records records;
        records.files.resize(header.files);
        records.parts.resize(header.parts);
        std::uint64_t at = sizeof header;
        if (at + BytesOf(records.files).size() + BytesOf(records.parts).size() > fileSize ||
            !in.Read(at, std::array{RoomOf(records.files), RoomOf(records.parts)})) {
            return nullptr;
        }
        at += BytesOf(records.files).size() + BytesOf(records.parts).size();
        std::unique_ptr<SenseIndex> index(new SenseIndex);
        index->sources_ = sources;
        for (std::size_t f = 0; f < sources.size(); ++f) {
            const FileHeader& r = records.files[f];
            const FileStamp stamp{r.device, r.inode, r.size, r.modified, r.changed};
            const std::optional<FileStamp> now = StampNow(sources[f].path);
            if (r.number != sources[f].number || r.phrase != (sources[f].phrase ? 1u : 0u) ||
                !now || *now != stamp) {
                return nullptr;
            }
            index->files_.push_back({stamp, r.readAt});
        }
        // Every count must fit in the file before any memory is taken for it.
        const std::uint64_t e = header.entries;
        const std::uint64_t s = header.senses;
        std::uint64_t total = at + 4 * (header.files + 1) + 4 * (3 * e + 1) + 4 * 2 * s;
        for (const PartHeader& part : records.parts) {
            if (part.slots > fileSize || part.words > fileSize || part.wordBytes > fileSize ||
                part.postingBytes > fileSize || part.common > fileSize || part.heads > fileSize) {
                return nullptr;
            }
            total += 4 * part.slots + 4 * (part.words + 1) + part.wordBytes + 8 * (part.words + 1) +
                     4 * part.words + part.postingBytes + 4 * part.common +
                     8 * part.common * ((e + 63) / 64) + 4 * (part.common + 1) + 4 * part.heads;
        }
        if (total != fileSize) {
            return nullptr;
        }
        index->fileEntries_.resize(header.files + 1);
        index->lineOffsets_.resize(e);
        index->lineLengths_.resize(e);
        index->firstSense_.resize(e + 1);
        index->senseEntry_.resize(s);
        index->senseBytes_.resize(s);
        index->parts_.resize(kParts);
        std::vector<std::span<char>> pieces{
            RoomOf(index->fileEntries_), RoomOf(index->lineOffsets_), RoomOf(index->lineLengths_),
            RoomOf(index->firstSense_),  RoomOf(index->senseEntry_),  RoomOf(index->senseBytes_)};
        for (std::size_t p = 0; p < kParts; ++p) {
            Part& part = index->parts_[p];
            const PartHeader& sizes = records.parts[p];
            part.slots.resize(sizes.slots);
            part.wordStarts.resize(sizes.words + 1);
            part.wordBytes.resize(sizes.wordBytes);
            part.postingStarts.resize(sizes.words + 1);
            part.postingChecks.resize(sizes.words);
            part.postings.resize(sizes.postingBytes);
            part.common.resize(sizes.common);
            part.entrySets.resize(sizes.common * ((e + 63) / 64));
            part.headStarts.resize(sizes.common + 1);
            part.heads.resize(sizes.heads);
            pieces.insert(pieces.end(),
                          {RoomOf(part.slots), RoomOf(part.wordStarts), RoomOf(part.wordBytes),
                           RoomOf(part.postingStarts), RoomOf(part.postingChecks),
                           RoomOf(part.postings), RoomOf(part.common), RoomOf(part.entrySets),
                           RoomOf(part.headStarts), RoomOf(part.heads)});
        }
        if (!in.Read(at, pieces) || index->Checksum() != header.checksum || !index->Validate()) {
            return nullptr;
        }
        return index;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------

SenseIndexKeeper::SenseIndexKeeper(std::vector<SenseSource> sources, std::optional<fs::path> folder)
    : sources_(std::move(sources)), folder_(std::move(folder))
{
}

SenseIndexKeeper::~SenseIndexKeeper()
{
    WaitForWrite();
}

void SenseIndexKeeper::WaitForWrite()
{
    if (writer_.joinable()) {
        writer_.join();
    }
}

void SenseIndexKeeper::Forget()
{
    WaitForWrite();
    held_.reset();
}

std::shared_ptr<const SenseIndex> SenseIndexKeeper::Held() const
{
    return held_ && held_->Current() ? held_ : nullptr;
}

void SenseIndexKeeper::Discard()
{
    Forget();
    if (folder_) {
        std::error_code ec;
        fs::remove(SenseIndex::PathOf(*folder_, sources_), ec);
    }
}

std::shared_ptr<const SenseIndex> SenseIndexKeeper::Current()
{
    if (std::shared_ptr<const SenseIndex> held = Held()) {
        return held;
    }
    Forget();
    if (folder_) {
        if (std::shared_ptr<const SenseIndex> kept = SenseIndex::Read(*folder_, sources_)) {
            ++read_;
            held_ = std::move(kept);
            return held_;
        }
    }
    held_ = SenseIndex::Make(sources_);
    ++made_;
    if (folder_) {
        const std::shared_ptr<const SenseIndex> index = held_;
        const fs::path folder = *folder_;
        try {
            writer_ = std::thread([index, folder] { index->Write(folder); });
        } catch (const std::system_error&) {
            index->Write(folder); // no thread to spare: written now
        }
    }
    return held_;
}

SenseIndexKeeper::Scratch& SenseIndexKeeper::ScratchFor(const SenseIndex& index)
{
    if (scratch_.senseWords.size() != index.Senses()) {
        scratch_.senseWords.assign(index.Senses(), 0);
    }
    if (scratch_.entryWords.size() != index.Entries()) {
        scratch_.entryWords.assign(index.Entries(), 0);
    }
    return scratch_;
}

} // namespace StrTool
