// SPDX-License-Identifier: GPL-3.0-or-later
// The making of the full-text index: every file read in pieces on every processor, each word of
// a piece numbered in a table of the words that the threads share and noted with its sense in
// the stream of its part of the words, and each part made from its streams.
#include "SenseIndex.h"

#include "SenseWords.h"
#include "Workers.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace StrTool {

using namespace SenseWords;

void SenseWords::FoldWords(unsigned char* text, std::size_t blocks, std::uint64_t* bits)
{
    for (std::size_t b = 0; b < blocks; ++b) {
        unsigned char* const block = text + 64 * b;
        std::uint64_t mask = 0;
#ifdef __SSE2__
        // Sixteen bytes at a time: which are digits or letters, and each capital lowered (by
        // 0x20, Latin and Cyrillic alike), е for ё.
        const auto all = [](unsigned char byte) { return _mm_set1_epi8(static_cast<char>(byte)); };
        for (std::size_t q = 0; q < 4; ++q) {
            auto* const at = reinterpret_cast<__m128i*>(block + 16 * q);
            const __m128i v = _mm_loadu_si128(at);
            const auto in = [&](unsigned char low, unsigned char high) {
                const __m128i above = _mm_sub_epi8(v, all(low));
                return _mm_cmpeq_epi8(_mm_min_epu8(above, all(high - low)), above);
            };
            const __m128i capital = _mm_or_si128(in('A', 'Z'), in(0xC0, 0xDF));
            const __m128i yo =
                _mm_or_si128(_mm_cmpeq_epi8(v, all(0xA8)), _mm_cmpeq_epi8(v, all(0xB8)));
            const __m128i word = _mm_or_si128(
                _mm_or_si128(capital, yo),
                _mm_or_si128(_mm_or_si128(in('0', '9'), in('a', 'z')), in(0xE0, 0xFF)));
            const __m128i lowered = _mm_add_epi8(v, _mm_and_si128(capital, all(0x20)));
            _mm_storeu_si128(
                at, _mm_or_si128(_mm_andnot_si128(yo, lowered), _mm_and_si128(yo, all(0xE5))));
            mask |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(word))} << (16 * q);
        }
#else
        for (unsigned j = 0; j < 64; ++j) {
            const unsigned char folded = kWordFold[block[j]];
            mask |= std::uint64_t{folded != 0} << j;
            block[j] = folded != 0 ? folded : block[j];
        }
#endif
        bits[b] = mask;
    }
}

namespace {

// The most threads a build runs.
constexpr unsigned kMaxBuilders = 16;

// The number of bytes value takes as a number of 7 bits a byte.
std::size_t NumberSize(std::uint32_t value)
{
    return 1 + (value >= 1u << 7) + (value >= 1u << 14) + (value >= 1u << 21) + (value >= 1u << 28);
}

// A word of a piece as its part's stream notes it: three bytes, its number in the part (18 bits)
// and the step from the sense of the word before (6 bits); a larger step or number is noted as
// kLongWord and both in full, four bytes each. Each is read in one load of four bytes.
constexpr std::uint32_t kLongWord = 0xFF'FFFF;
constexpr std::size_t kWordNote = 3;
constexpr std::size_t kLongNote = 3 + 4 + 4;

// Notes the word numbered number, step senses after the one before, at out; the bytes it took.
std::size_t NoteWord(unsigned char* out, std::uint32_t step, std::uint32_t number)
{
    if (step < 63 && number < (1u << 18) - 1) {
        const std::uint32_t note = number << 6 | step;
        std::memcpy(out, &note, 4);
        return kWordNote;
    }
    std::memcpy(out, &kLongWord, 4);
    std::memcpy(out + 3, &step, 4);
    std::memcpy(out + 7, &number, 4);
    return kLongNote;
}

// The word noted at in, moving past it: adds its step to sense, gives its number.
std::uint32_t TakeWord(const unsigned char*& in, std::uint32_t& sense)
{
    std::uint32_t note = 0;
    std::memcpy(&note, in, 4);
    note &= kLongWord;
    if (note != kLongWord) {
        in += kWordNote;
        sense += note & 63;
        return note >> 6;
    }
    std::uint32_t step = 0;
    std::uint32_t number = 0;
    std::memcpy(&step, in + 3, 4);
    std::memcpy(&number, in + 7, 4);
    in += kLongNote;
    sense += step;
    return number;
}

// The number of 7 bits a byte at in, in moving past it.
std::uint32_t TakeNumber(const unsigned char*& in)
{
    std::uint32_t value = *in++;
    if (value < 0x80) {
        return value;
    }
    value &= 0x7F;
    for (unsigned shift = 7;; shift += 7) {
        const unsigned char byte = *in++;
        value |= std::uint32_t{byte & 0x7Fu} << shift;
        if (byte < 0x80) {
            return value;
        }
    }
}

// Bytes appended to, in memory that doubles as it fills: at first, when given, room of the
// caller's.
class Bytes
{
public:
    Bytes() = default;
    Bytes(unsigned char* room, std::size_t size) : data_(room), capacity_(size) {}

    // Room for at least size bytes after those there.
    unsigned char* Room(std::size_t size)
    {
        if (size_ + size > capacity_) {
            LargeMemory more(std::max({size_ + size, 2 * capacity_, kFirst}));
            if (size_ > 0) {
                std::memcpy(more.Data(), data_, size_);
            }
            memory_ = std::move(more);
            data_ = memory_.Data();
            capacity_ = memory_.Size();
        }
        return data_ + size_;
    }
    // Takes size bytes written into the Room.
    void Grow(std::size_t size) { size_ += size; }
    void Clear() { size_ = 0; }
    unsigned char* Data() { return data_; }
    const unsigned char* Data() const { return data_; }
    std::size_t Size() const { return size_; }

private:
    static constexpr std::size_t kFirst = std::size_t{4} << 10;
    LargeMemory memory_;
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Frees what items holds.
template <class Items> void Free(Items& items)
{
    items = Items();
}

// A lock held for a few loads and stores: it is waited for by spinning, then by yielding.
class SpinLock
{
public:
    void lock()
    {
        for (unsigned spins = 0; locked_.exchange(true, std::memory_order_acquire);) {
            while (locked_.load(std::memory_order_relaxed)) {
                if (++spins < 256) {
#ifdef __SSE2__
                    _mm_pause();
#endif
                } else {
                    std::this_thread::yield();
                }
            }
        }
    }
    void unlock()
    {
        locked_.store(false, std::memory_order_release);
    }

private:
    std::atomic<bool> locked_{false};
};

// The words of a build, shared by its threads and numbered in their parts. Each part's table is
// looked up without a lock (a word in it is never moved nor changed); a word is added under
// the part's lock. A table that fills is replaced by one twice its size, and the ones before are
// kept until the build ends for the threads that may still be looking in them.
class SharedWords
{
public:
    struct Word
    {
        std::uint64_t hash = 0;
        WordKey key;
        const unsigned char* tail = nullptr; // its bytes past the first sixteen
        std::uint32_t size = 0;
    };

    // Tables for about words words in all, each made when its first word comes.
    explicit SharedWords(std::size_t words)
        : cells_(std::bit_ceil(
              std::clamp<std::size_t>(2 * words / kParts, kFewestCells, std::size_t{1} << 20)))
    {
    }

    // Asks the processor for the cell of the word whose hash is hash, in part p, so that
    // Number finds it there.
    void Prefetch(std::size_t p, std::uint64_t hash) const
    {
#if defined(__GNUC__)
        if (const Table* table = parts_[p].table.load(std::memory_order_acquire)) {
            __builtin_prefetch(&table->cells[hash & table->mask]);
        }
#endif
    }

    // The number in part p of the word of size bytes at bytes, whose KeyOf is key and whose
    // WordHash is hash; given when it is new.
    std::uint32_t Number(std::size_t p, const unsigned char* bytes, std::size_t size,
                         const WordKey& key, std::uint64_t hash)
    {
        const Table* table = parts_[p].table.load(std::memory_order_acquire);
        if (table == nullptr) {
            return Add(p, bytes, size, key, hash);
        }
        const std::uint64_t tag = TagOf(hash, size);
        for (std::size_t at = hash & table->mask;; at = (at + 1) & table->mask) {
            const Cell& cell = table->cells[at];
            const std::uint64_t head = cell.head.load(std::memory_order_acquire);
            if (head == 0) {
                return Add(p, bytes, size, key, hash);
            }
            if ((head & kTagBits) == tag && Same(cell, bytes, size, key)) {
                return static_cast<std::uint32_t>(head) - 1;
            }
        }
    }

    // The words of part p in the order of their numbers, once no thread adds any.
    const std::vector<Word>& Words(std::size_t p) const
    {
        return parts_[p].words;
    }
    // Frees part p, which no thread looks in any more.
    void Release(std::size_t p)
    {
        Part& part = parts_[p];
        part.table.store(nullptr, std::memory_order_relaxed);
        Free(part.tables);
        Free(part.words);
        Free(part.tails);
    }

private:
    static constexpr std::size_t kFewestCells = 64;
    static constexpr std::uint64_t kTagBits = ~std::uint64_t{0xFFFF'FFFF};
    static constexpr std::size_t kTailBlock = std::size_t{16} << 10;

    // A word in a table: its head, 24 bits of its hash, its size and its number plus one (0 in
    // an empty cell), and its bytes. Two cells to a line of the processor's cache.
    struct Cell
    {
        std::atomic<std::uint64_t> head{0};
        WordKey key;
        const unsigned char* tail = nullptr;
    };
    struct Table
    {
        // A table of size cells in room, or without it in memory of its own.
        Table(std::size_t size, unsigned char* room) : mask(size - 1)
        {
            if (room == nullptr) {
                own = LargeMemory(size * sizeof(Cell));
                room = own.Data();
            }
            std::uninitialized_default_construct_n(reinterpret_cast<Cell*>(room), size);
            cells = std::launder(reinterpret_cast<Cell*>(room));
        }
        std::size_t mask;
        Cell* cells;
        LargeMemory own;
    };
    // The table, read by every thread, on a line of its own; what its lock guards on others.
    // The padding is that of the two lines.
    struct Part // NOLINT(clang-analyzer-optin.performance.Padding)
    {
        alignas(64) std::atomic<Table*> table{nullptr};
        alignas(64) SpinLock lock;
        std::vector<std::unique_ptr<Table>> tables; // the one in use last
        std::vector<Word> words;
        std::vector<std::unique_ptr<unsigned char[]>> tails;
        std::size_t tailUsed = kTailBlock;
    };

    static std::uint64_t TagOf(std::uint64_t hash, std::size_t size)
    {
        return (hash >> 40) << 40 | std::uint64_t{size} << 32;
    }
    static bool Same(const Cell& cell, const unsigned char* bytes, std::size_t size,
                     const WordKey& key)
    {
        return cell.key == key &&
               (size <= 16 || std::memcmp(cell.tail, bytes + 16, size - 16) == 0);
    }
    // Fills the first empty cell of table for word, numbered number.
    static void Place(Table& table, const Word& word, std::size_t number, std::memory_order order)
    {
        std::size_t at = word.hash & table.mask;
        while (table.cells[at].head.load(std::memory_order_relaxed) != 0) {
            at = (at + 1) & table.mask;
        }
        Cell& cell = table.cells[at];
        cell.key = word.key;
        cell.tail = word.tail;
        cell.head.store(TagOf(word.hash, word.size) | (number + 1), order);
    }

    std::uint32_t Add(std::size_t p, const unsigned char* bytes, std::size_t size,
                      const WordKey& key, std::uint64_t hash)
    {
        Part& part = parts_[p];
        const std::lock_guard<SpinLock> lock(part.lock);
        Table* table = part.table.load(std::memory_order_relaxed);
        if (table == nullptr) {
            part.tables.push_back(
                std::make_unique<Table>(cells_, firstTables_.Data() + p * cells_ * sizeof(Cell)));
            part.words.reserve(cells_ / 2);
            table = part.tables.back().get();
            part.table.store(table, std::memory_order_release);
        }
        const std::uint64_t tag = TagOf(hash, size);
        // Another thread may have added it since it was looked for.
        for (std::size_t at = hash & table->mask;; at = (at + 1) & table->mask) {
            const Cell& cell = table->cells[at];
            const std::uint64_t head = cell.head.load(std::memory_order_relaxed);
            if (head == 0) {
                break;
            }
            if ((head & kTagBits) == tag && Same(cell, bytes, size, key)) {
                return static_cast<std::uint32_t>(head) - 1;
            }
        }
        if ((part.words.size() + 1) * 2 > table->mask + 1) {
            auto larger = std::make_unique<Table>(2 * (table->mask + 1), nullptr);
            for (std::size_t number = 0; number < part.words.size(); ++number) {
                Place(*larger, part.words[number], number, std::memory_order_relaxed);
            }
            table = larger.get();
            part.tables.push_back(std::move(larger));
            part.table.store(table, std::memory_order_release);
        }
        Word word{hash, key, nullptr, static_cast<std::uint32_t>(size)};
        if (size > 16) {
            if (part.tailUsed + size - 16 > kTailBlock) {
                part.tails.push_back(std::make_unique<unsigned char[]>(kTailBlock));
                part.tailUsed = 0;
            }
            unsigned char* const tail = part.tails.back().get() + part.tailUsed;
            std::memcpy(tail, bytes + 16, size - 16);
            part.tailUsed += size - 16;
            word.tail = tail;
        }
        const std::size_t number = part.words.size();
        part.words.push_back(word);
        Place(*table, word, number, std::memory_order_release);
        return static_cast<std::uint32_t>(number);
    }

    std::size_t cells_; // of a part's first table
    // The first table of every part, in one block: a few large pages, where tables of their
    // own would take some thousands of small ones, each looked up apart by the processor.
    LargeMemory firstTables_{kParts * cells_ * sizeof(Cell)};
    std::array<Part, kParts> parts_;
};

// Memory for the records of a build, taken in blocks of some megabytes, each freed with the
// arena.
class Arena
{
public:
    // Room for size bytes at a multiple of eight, uninitialised, until the arena goes.
    unsigned char* Take(std::size_t size)
    {
        size = (size + 7) / 8 * 8;
        if (blocks_.empty() || used_ + size > blocks_.back().Size()) {
            blocks_.emplace_back(std::max(size, kBlock));
            used_ = 0;
        }
        unsigned char* room = blocks_.back().Data() + used_;
        used_ += size;
        return room;
    }

    // The blocks, for whatever their rooms are part of to keep.
    std::vector<LargeMemory> TakeBlocks()
    {
        used_ = 0;
        return std::move(blocks_);
    }

private:
    static constexpr std::size_t kBlock = std::size_t{8} << 20;
    std::vector<LargeMemory> blocks_;
    std::size_t used_ = 0;
};

// What one thread of a build keeps from one task to the next, so that it reuses its memory.
struct WorkerRoom
{
    // The bytes of a piece, their words folded in place, with room past them to be read.
    Bytes text;
    std::vector<std::uint64_t> wordBits; // a bit for each byte of text that is of a word
    // The words met and not yet numbered: where each is in text, and its sense, key and hash.
    struct Met
    {
        std::size_t first;
        std::uint32_t length;
        std::uint32_t sense;
        WordKey key;
        std::uint64_t hash;
    };
    std::array<Met, 64> met{};
    std::size_t metCount = 0;
    // The piece's entries: where the line of each is, and its senses.
    std::vector<std::uint32_t> lineOffsets;
    std::vector<std::uint32_t> lineLengths;
    std::vector<std::uint32_t> firstSense; // of each entry, counted in the piece
    std::vector<std::uint32_t> senseBytes;
    // The words of the piece, by part: for each, the step from the sense of the word before it
    // in its part, and its number in the part. They start in one block of memory, a room of
    // kStreamRoom bytes each, touched only as far as they are written.
    static constexpr std::size_t kStreamRoom = std::size_t{64} << 10;
    LargeMemory streamRoom{kParts * kStreamRoom};
    std::array<Bytes, kParts> streams = [this] {
        std::array<Bytes, kParts> streams;
        for (std::size_t p = 0; p < kParts; ++p) {
            streams[p] = Bytes(streamRoom.Data() + p * kStreamRoom, kStreamRoom);
        }
        return streams;
    }();
    std::array<std::uint32_t, kParts> lastSense{};
    Arena records; // the words of the pieces read, until the parts are made
    // Of each word of a part's table, as the part is made.
    struct Tally
    {
        std::uint32_t lastSense; // plus one, or 0
        std::uint32_t senses;
        std::uint64_t bytes; // of its senses as the index writes them; then where they go
    };
    std::vector<Tally> tallies;
    std::vector<std::uint32_t> order; // the table's words in the order they are first met
    std::vector<std::uint64_t> firsts;
    Arena parts; // the parts made, kept by the index

    // Frees all it holds but the parts.
    void Release()
    {
        Free(text);
        Free(wordBits);
        Free(lineOffsets);
        Free(lineLengths);
        Free(firstSense);
        Free(senseBytes);
        Free(streams);
        Free(streamRoom);
        Free(records);
        Free(tallies);
        Free(order);
        Free(firsts);
    }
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

// The first CR or LF of text from from on, or npos: two searches of the processor's own speed,
// where a search for either byte would look at every byte in turn.
std::size_t LineEnd(std::string_view text, std::size_t from)
{
    if (from >= text.size()) {
        return std::string_view::npos;
    }
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const auto* lf = static_cast<const char*>(std::memchr(begin + from, '\n', end - begin - from));
    const char* const stop = lf != nullptr ? lf : end;
    const auto* cr = static_cast<const char*>(std::memchr(begin + from, '\r', stop - begin - from));
    const char* const found = cr != nullptr ? cr : lf;
    return found != nullptr ? static_cast<std::size_t>(found - begin) : std::string_view::npos;
}

// The threads of a build meeting between its rounds: each waits for all the others, and the
// last to come does, alone, what comes between the two rounds.
class Rounds
{
public:
    explicit Rounds(unsigned threads) : threads_(threads) {}

    // Waits for the others, then between() is called by the last to come; false once the build
    // is stopped. When between() throws, the build is to be stopped.
    template <class Between> bool Next(Between&& between)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (stopped_) {
            return false;
        }
        if (++arrived_ < threads_) {
            const std::size_t round = round_;
            met_.wait(lock, [&] { return stopped_ || round_ != round; });
            return !stopped_;
        }
        lock.unlock();
        between();
        lock.lock();
        arrived_ = 0;
        ++round_;
        met_.notify_all();
        return !stopped_;
    }
    void Stop()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        met_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable met_;
    const unsigned threads_;
    unsigned arrived_ = 0;
    std::size_t round_ = 0;
    bool stopped_ = false;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Making the index. The first round reads the files, several at a time, in pieces of a
// megabyte, each indexed on its own (so that the largest file takes no longer than the others):
// the words of a piece are folded in place sixteen bytes at a time and found through a bit for
// each byte, the senses of its entries are split into words, each word is numbered in the
// table its part of the words shares among the threads, and noted by that number with the
// number of its sense in the piece's stream of that part. The second round makes each part on
// its own from its streams, read in the order of the pieces: once to count the words' senses
// and their bytes, and once to write them where they go in the index.

class SenseIndex::Builder
{
public:
    Builder(std::vector<SenseSource> sources, std::size_t pieceBytes, unsigned besides)
        : words_(ExpectedWords(sources)), index_(new SenseIndex),
          pieceBytes_(std::max<std::size_t>(pieceBytes, 1)), besides_(besides)
    {
        index_->sources_ = std::move(sources);
    }

    std::unique_ptr<SenseIndex> Build()
    {
        const std::size_t fileCount = index_->sources_.size();
        index_->files_.resize(fileCount);
        index_->parts_.resize(kParts);
        pieces_.resize(fileCount);
        redo_ = std::vector<std::atomic<bool>>(fileCount);
        // A processor is left to each of the caller's threads where four or more remain.
        const unsigned processors = Processors();
        const unsigned workers = WorkerCount(
            fileCount + 1, std::min(kMaxBuilders, processors >= besides_ + 4 ? processors - besides_
                                                                             : processors));
        rooms_ = std::vector<WorkerRoom>(workers);
        TaskQueue queue;
        for (std::size_t f = fileCount; f-- > 0;) {
            queue.Push([this, f, &queue](WorkerRoom&) { ReadFile(f, queue); });
        }
        // The same threads make every round, meeting between them: the files read; those read
        // again whole; the entries placed; the parts made; their memory freed.
        Rounds rounds(workers);
        std::atomic<std::size_t> nextFile{0};
        std::atomic<std::size_t> nextPart{0};
        std::vector<std::size_t> parts;
        const auto work = [&](unsigned worker) {
            WorkerRoom& room = rooms_[worker];
            queue.Work(room);
            // A file with a NUL byte, or one that changed while it was read in pieces, is read
            // again whole, as FileLines reads it.
            if (!rounds.Next([&] { ReadAgain(queue); })) {
                return;
            }
            queue.Work(room);
            if (!rounds.Next([&] {
                    Bases();
                    parts = PartsInOrder();
                })) {
                return;
            }
            // The entries first, whose senses the common words' records need; then the parts.
            for (std::size_t f = nextFile++; f < fileCount; f = nextFile++) {
                PlaceFile(f);
            }
            if (!rounds.Next([] {})) {
                return;
            }
            for (std::size_t t = nextPart++; t < kParts; t = nextPart++) {
                MakePart(parts[t], room);
            }
            if (!rounds.Next([] {})) {
                return;
            }
            room.Release();
        };
        RunWorkers(workers, work, [&] {
            queue.Stop();
            rounds.Stop();
            nextFile = fileCount;
            nextPart = kParts;
        });
        for (WorkerRoom& room : rooms_) {
            for (LargeMemory& block : room.parts.TakeBlocks()) {
                index_->memory_.push_back(std::move(block));
            }
        }
        return std::move(index_);
    }

private:
    // The entries of a megabyte of a file, indexed on their own.
    struct Piece
    {
        std::span<const std::uint32_t> lineOffsets;
        std::span<const std::uint32_t> lineLengths;
        std::span<const std::uint32_t> firstSense; // of each entry, counted in the piece
        std::span<const std::uint32_t> senseBytes;
        // Its words, by part (those of part p from partStarts[p] to partStarts[p + 1]), as the
        // streams of its room held them.
        const unsigned char* words = nullptr;
        std::array<std::size_t, kParts + 1> partStarts{};
        std::uint32_t entryBase = 0;
        std::uint32_t senseBase = 0;
    };

    void ReadAgain(TaskQueue& queue)
    {
        for (std::size_t f = 0; f < pieces_.size(); ++f) {
            if (redo_[f]) {
                queue.Push([this, f](WorkerRoom& room) { ReadWhole(f, room); });
            }
        }
    }

    // The parts, those with the most words' senses first, so that none is left to end alone.
    std::vector<std::size_t> PartsInOrder() const
    {
        std::vector<std::size_t> parts(kParts);
        std::vector<std::uint64_t> bytes(kParts, 0);
        for (std::size_t p = 0; p < kParts; ++p) {
            parts[p] = p;
            for (const std::vector<Piece>& file : pieces_) {
                for (const Piece& piece : file) {
                    bytes[p] += piece.partStarts[p + 1] - piece.partStarts[p];
                }
            }
        }
        std::stable_sort(parts.begin(), parts.end(),
                         [&](std::size_t a, std::size_t b) { return bytes[a] > bytes[b]; });
        return parts;
    }

    // About how many words the files hold: a word in some seven hundred bytes of a full-size
    // dictionary, fewer in a larger one, more in a smaller one.
    static std::size_t ExpectedWords(const std::vector<SenseSource>& sources)
    {
        std::uint64_t bytes = 0;
        for (const SenseSource& source : sources) {
            if (const std::optional<FileStamp> stamp = RegularFileStamp(source.path)) {
                bytes += stamp->size;
            }
        }
        return static_cast<std::size_t>(bytes / 700);
    }

    void ReadFile(std::size_t f, TaskQueue& queue)
    {
        auto file = std::make_shared<const OpenFile>(index_->sources_[f].path);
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

    // Room in room.text for size bytes, the first keep of those there kept, and for what Fold
    // writes after them.
    static char* Chars(unsigned char* bytes) { return reinterpret_cast<char*>(bytes); }
    static unsigned char* TextRoom(WorkerRoom& room, std::size_t size, std::size_t keep)
    {
        room.text.Clear();
        room.text.Grow(keep);
        return room.text.Room(size - keep + 64 + kHashSlack) - keep;
    }
    // The bytes of room.text from from to size folded, and their bits set; the bytes after them
    // up to the next multiple of 64, and kHashSlack more, are zero (of no word).
    static void Fold(WorkerRoom& room, std::size_t from, std::size_t size)
    {
        const std::size_t blocks = (size + 63) / 64;
        std::memset(room.text.Data() + size, 0, blocks * 64 - size + kHashSlack);
        room.wordBits.resize(blocks + 1); // its last word ends every word before it
        room.wordBits[blocks] = 0;
        const std::size_t first = from / 64;
        FoldWords(room.text.Data() + first * 64, blocks - first, room.wordBits.data() + first);
    }

    // The lines that start in piece k of file f, the last of them read to its end.
    void ReadPiece(std::size_t f, std::size_t k, const OpenFile& file, WorkerRoom& room)
    {
        const std::uint64_t size = file.stamp().size;
        const std::uint64_t from = k * pieceBytes_;
        const std::uint64_t to = std::min<std::uint64_t>(size, from + pieceBytes_);
        // The byte before the piece tells whether a line starts at its first byte.
        const std::uint64_t at = from == 0 ? 0 : from - 1;
        const auto stop = static_cast<std::size_t>(to - at);
        std::size_t filled = file.ReadAt(at, stop, Chars(TextRoom(room, stop, 0)));
        const auto text = [&] {
            return std::string_view(reinterpret_cast<const char*>(room.text.Data()), filled);
        };
        if (filled != stop || text().find('\0') != std::string_view::npos) {
            redo_[f] = true; // shorter than it was, or its text ends at a NUL
            return;
        }
        Fold(room, 0, filled);
        // The place after the end of the line that holds i, or npos when it ends past the text.
        const auto nextLine = [&](std::size_t i) {
            const std::string_view t = text();
            const std::size_t end = LineEnd(t, i);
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
        while (line != std::string_view::npos && line < stop) {
            std::size_t end = LineEnd(text(), line);
            while (end == std::string_view::npos && at + filled < size) {
                const std::size_t before = filled;
                const auto more =
                    static_cast<std::size_t>(std::min<std::uint64_t>(size - at - filled, 1 << 16));
                filled += file.ReadAt(at + filled, more,
                                      Chars(TextRoom(room, filled + more, filled) + filled));
                if (filled == before || text().find('\0', before) != std::string_view::npos) {
                    redo_[f] = true;
                    Seal(piece, room); // the room is ready for the next piece
                    return;
                }
                Fold(room, before, filled);
                end = LineEnd(text(), before);
            }
            const std::string_view t = text();
            if (end == std::string_view::npos) {
                end = t.size(); // the last line, without a line end
            }
            IndexLine(line, end, at + line, index_->sources_[f].phrase, room);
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
        const std::string_view bytes = lines.Bytes();
        std::memcpy(TextRoom(room, bytes.size(), 0), bytes.data(), bytes.size());
        Fold(room, 0, bytes.size());
        pieces_[f].assign(1, Piece{});
        Piece& piece = pieces_[f][0];
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const auto offset = static_cast<std::size_t>(lines[i].data() - bytes.data());
            IndexLine(offset, offset + lines[i].size(), offset, index_->sources_[f].phrase, room);
        }
        Seal(piece, room);
    }

    // The line of room.text from begin to end, at offset in its file.
    void IndexLine(std::size_t begin, std::size_t end, std::uint64_t offset, bool phrase,
                   WorkerRoom& room)
    {
        const std::string_view line(reinterpret_cast<const char*>(room.text.Data()) + begin,
                                    end - begin);
        const std::size_t start = SensesStart(line, phrase);
        if (start == std::string_view::npos) {
            return;
        }
        room.lineOffsets.push_back(static_cast<std::uint32_t>(offset));
        room.lineLengths.push_back(static_cast<std::uint32_t>(line.size()));
        // The senses, from the byte after start, each to the next "&" or the line's end.
        auto sense = static_cast<std::uint32_t>(room.senseBytes.size());
        room.firstSense.push_back(sense);
        const unsigned char* const text = room.text.Data();
        for (std::size_t s = begin + start + 1;; ++sense) {
            const void* amp = std::memchr(text + s, '&', end - s);
            const std::size_t e =
                amp != nullptr
                    ? static_cast<std::size_t>(static_cast<const unsigned char*>(amp) - text)
                    : end;
            IndexWords(s, e, sense, room);
            room.senseBytes.push_back(static_cast<std::uint32_t>(e - s));
            if (amp == nullptr) {
                break;
            }
            s = e + 1;
        }
    }

    // The words of sense from begin to end of room.text, met.
    void IndexWords(std::size_t begin, std::size_t end, std::uint32_t sense, WorkerRoom& room)
    {
        const unsigned char* const text = room.text.Data();
        const std::uint64_t* const bits = room.wordBits.data();
        constexpr std::uint64_t kAll = ~std::uint64_t{0};
        for (std::size_t i = begin;;) {
            // The first byte of the next word, then the first after it that is of none.
            std::size_t block = i / 64;
            std::uint64_t set = bits[block] & (kAll << (i % 64));
            while (set == 0) {
                if (++block * 64 >= end) {
                    return;
                }
                set = bits[block];
            }
            const std::size_t first = block * 64 + static_cast<std::size_t>(std::countr_zero(set));
            if (first >= end) {
                return;
            }
            std::uint64_t clear = ~bits[block] & (kAll << (first % 64));
            while (clear == 0) {
                clear = ~bits[++block];
            }
            const std::size_t last =
                std::min(end, block * 64 + static_cast<std::size_t>(std::countr_zero(clear)));
            i = last;
            const std::size_t length = last - first;
            if (length > kMaxWordBytes) {
                continue;
            }
            const unsigned char* const word = text + first;
            const WordKey key = KeyOf(word, length);
            const std::uint64_t hash = WordHash(key, word, length);
            // Numbered in batches, the cells of a batch asked for as its words are met: most
            // words are rare, and their cells far apart in memory.
            words_.Prefetch(PartOf(hash), hash);
            room.met[room.metCount++] = {first, static_cast<std::uint32_t>(length), sense, key,
                                         hash};
            if (room.metCount == room.met.size()) {
                NumberMet(room);
            }
        }
    }

    // The words met numbered and noted in the streams.
    void NumberMet(WorkerRoom& room)
    {
        const unsigned char* const text = room.text.Data();
        for (std::size_t k = 0; k < room.metCount; ++k) {
            const WorkerRoom::Met& met = room.met[k];
            const std::size_t p = PartOf(met.hash);
            const std::uint32_t number =
                words_.Number(p, text + met.first, met.length, met.key, met.hash);
            Bytes& stream = room.streams[p];
            stream.Grow(
                NoteWord(stream.Room(kLongNote + 1), met.sense - room.lastSense[p], number));
            room.lastSense[p] = met.sense;
        }
        room.metCount = 0;
    }

    // The piece's entries and words, from the room into memory of their own (the words one part
    // after another); the room is ready for the next piece.
    void Seal(Piece& piece, WorkerRoom& room)
    {
        NumberMet(room);
        const auto keep = [&](std::vector<std::uint32_t>& items) {
            auto* const kept =
                reinterpret_cast<std::uint32_t*>(room.records.Take(4 * items.size()));
            std::copy(items.begin(), items.end(), kept);
            const std::span<const std::uint32_t> span(kept, items.size());
            items.clear();
            return span;
        };
        piece.lineOffsets = keep(room.lineOffsets);
        piece.lineLengths = keep(room.lineLengths);
        piece.firstSense = keep(room.firstSense);
        piece.senseBytes = keep(room.senseBytes);
        std::size_t total = 0;
        for (std::size_t p = 0; p < kParts; ++p) {
            piece.partStarts[p] = total;
            total += room.streams[p].Size();
        }
        piece.partStarts[kParts] = total;
        unsigned char* const words = room.records.Take(total + 1); // a note is read in four bytes
        for (std::size_t p = 0; p < kParts; ++p) {
            std::memcpy(words + piece.partStarts[p], room.streams[p].Data(),
                        room.streams[p].Size());
            room.streams[p].Clear();
        }
        piece.words = words;
        room.lastSense.fill(0);
    }

    // The first entry and sense of every piece, now that all are counted, and the arrays of
    // the entries in memory of their own.
    void Bases()
    {
        SenseIndex& index = *index_;
        std::vector<std::uint32_t> fileEntries{0};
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
            fileEntries.push_back(static_cast<std::uint32_t>(entries));
        }
        const std::size_t files = pieces_.size();
        Carver sizes(nullptr);
        index.LayOutEntries(sizes, files, entries, senses);
        index.memory_.emplace_back(static_cast<std::size_t>(sizes.Used()));
        Carver carver(index.memory_.back().Data());
        index.LayOutEntries(carver, files, entries, senses);
        std::copy(fileEntries.begin(), fileEntries.end(), index.fileEntries_.begin());
        index.firstSense_.back() = static_cast<std::uint32_t>(senses);
    }

    // Calls note(sense, number) for every word of part p in the order of the pieces: its
    // sense, and its number in the part's table.
    template <class Note> void EachWord(std::size_t p, Note&& note) const
    {
        for (const std::vector<Piece>& file : pieces_) {
            for (const Piece& piece : file) {
                const unsigned char* in = piece.words + piece.partStarts[p];
                const unsigned char* const end = piece.words + piece.partStarts[p + 1];
                std::uint32_t sense = piece.senseBase;
                while (in < end) {
                    const std::uint32_t number = TakeWord(in, sense);
                    note(sense, number);
                }
            }
        }
    }

    // The words of part p and the senses of each, from the part's streams, written straight
    // into the memory the index keeps. The words are in the order they are first met, so that
    // the index is the same whichever thread met a word first; a word of a piece read again
    // whole is met only there.
    void MakePart(std::size_t p, WorkerRoom& room)
    {
        const SenseIndex& index = *index_;
        const std::vector<SharedWords::Word>& words = words_.Words(p);
        auto& tallies = room.tallies;
        auto& order = room.order;
        tallies.assign(words.size(), WorkerRoom::Tally{});
        order.clear();
        // 1. The senses and entries of each word, and the bytes of its senses.
        EachWord(p, [&](std::uint32_t sense, std::uint32_t number) {
            WorkerRoom::Tally& tally = tallies[number];
            if (tally.lastSense == sense + 1) {
                return; // a word met twice in one sense is noted once
            }
            if (tally.lastSense == 0) {
                order.push_back(number);
            }
            tally.bytes += NumberSize(sense - (tally.lastSense == 0 ? 0 : tally.lastSense - 1));
            tally.lastSense = sense + 1;
            ++tally.senses;
        });
        // 2. The part's arrays laid out.
        const std::size_t count = order.size();
        const std::size_t entryWords = (index.Entries() + 63) / 64;
        std::size_t slots = 16;
        while (slots < count * 2) {
            slots *= 2;
        }
        // A word of enough senses may be common: room is laid out for its records, given back
        // when its entries are too few.
        const auto mayBeCommon = [&](const WorkerRoom::Tally& tally) {
            return std::size_t{tally.senses} * kCommonShare > index.Entries();
        };
        std::uint64_t wordBytes = 0;
        std::uint64_t postingBytes = 0;
        std::size_t common = 0;
        std::size_t heads = 0;
        for (const std::uint32_t number : order) {
            const WorkerRoom::Tally& tally = tallies[number];
            wordBytes += words[number].size;
            postingBytes += tally.bytes;
            if (mayBeCommon(tally)) {
                ++common;
                heads += std::min<std::size_t>(tally.senses, kHeadSenses);
            }
        }
        Part& part = index_->parts_[p];
        const Counts::Part counts{slots, count, wordBytes, postingBytes, common, heads};
        Carver sizes(nullptr);
        LayOutPart(sizes, part, counts, index.Entries());
        Carver carver(room.parts.Take(static_cast<std::size_t>(sizes.Used())));
        LayOutPart(carver, part, counts, index.Entries());
        // 3. The words, where the senses of each go, and the common words.
        std::fill(part.slots.begin(), part.slots.end(), 0);
        std::fill(part.entrySets.begin(), part.entrySets.end(), 0);
        std::uint32_t wordAt = 0;
        std::uint64_t postingAt = 0;
        std::size_t k = 0;
        for (std::uint32_t w = 0; w < count; ++w) {
            const SharedWords::Word& word = words[order[w]];
            std::size_t at = word.hash & (slots - 1);
            while (part.slots[at] != 0) {
                at = (at + 1) & (slots - 1);
            }
            part.slots[at] = w + 1;
            part.wordStarts[w] = wordAt;
            char head[16];
            std::memcpy(head, &word.key.a, 8);
            std::memcpy(head + 8, &word.key.b, 8);
            std::memcpy(part.wordBytes.data() + wordAt, head, std::min<std::size_t>(word.size, 16));
            if (word.size > 16) {
                std::memcpy(part.wordBytes.data() + wordAt + 16, word.tail, word.size - 16);
            }
            wordAt += word.size;
            WorkerRoom::Tally& tally = tallies[order[w]];
            part.postingStarts[w] = postingAt;
            postingAt += tally.bytes;
            tally.bytes = part.postingStarts[w];
            tally.lastSense = 0;
            if (mayBeCommon(tally)) {
                part.common[k++] = w;
            }
        }
        part.wordStarts[count] = wordAt;
        part.postingStarts[count] = postingAt;
        // 4. The senses of each word, each written as the step from the one before.
        auto* const postings = reinterpret_cast<unsigned char*>(part.postings.data());
        EachWord(p, [&](std::uint32_t sense, std::uint32_t number) {
            WorkerRoom::Tally& tally = tallies[number];
            if (tally.lastSense != sense + 1) {
                tally.bytes += PutNumber(postings + tally.bytes,
                                         sense - (tally.lastSense == 0 ? 0 : tally.lastSense - 1));
                tally.lastSense = sense + 1;
            }
        });
        for (std::uint32_t w = 0; w < count; ++w) {
            part.postingChecks[w] =
                PostingCheck(std::span<const char>(part.postings)
                                 .subspan(part.postingStarts[w],
                                          part.postingStarts[w + 1] - part.postingStarts[w]));
        }
        // 5. The records of the common words, those of a word with too few entries given back.
        part.headStarts[0] = 0;
        std::size_t kept = 0;
        for (std::size_t c = 0; c < common; ++c) {
            const std::uint32_t w = part.common[c];
            const std::span<std::uint64_t> entries =
                part.entrySets.subspan(kept * entryWords, entryWords);
            const std::span<std::uint32_t> head = part.heads.subspan(part.headStarts[kept]);
            const auto [count, heads] =
                AddCommon({postings + part.postingStarts[w], postings + part.postingStarts[w + 1]},
                          entries, head, room);
            if (count * kCommonShare > index.Entries()) {
                part.common[kept] = w;
                part.headStarts[kept + 1] =
                    static_cast<std::uint32_t>(part.headStarts[kept] + heads);
                ++kept;
            } else {
                std::fill(entries.begin(), entries.end(), 0);
            }
        }
        part.common = part.common.first(kept);
        part.entrySets = part.entrySets.first(kept * entryWords);
        part.headStarts = part.headStarts.first(kept + 1);
        part.heads = part.heads.first(part.headStarts[kept]);
        words_.Release(p);
    }

    // The records of a word whose senses are written in postings: its set of entries into
    // entries, and its first kHeadSenses entries as a search of it ranks them, each as its first
    // sense that holds the word, into heads. Its entries and the heads written.
    struct CommonRecords
    {
        std::size_t entries;
        std::size_t heads;
    };
    CommonRecords AddCommon(std::span<const unsigned char> postings,
                            std::span<std::uint64_t> entries, std::span<std::uint32_t> heads,
                            WorkerRoom& room) const
    {
        const SenseIndex& index = *index_;
        // Each entry's first sense, as its length and the sense in one number, so that the
        // head is the smallest of them: kept in a heap of the smallest met, the largest on top.
        auto& firsts = room.firsts;
        firsts.clear();
        std::size_t count = 0;
        std::uint32_t lastEntry = UINT32_MAX;
        const unsigned char* in = postings.data();
        for (std::uint32_t sense = 0; in < postings.data() + postings.size();) {
            sense += TakeNumber(in);
            const std::uint32_t entry = index.senseEntry_[sense];
            entries[entry / 64] |= std::uint64_t{1} << (entry % 64);
            if (entry == lastEntry) {
                continue;
            }
            lastEntry = entry;
            ++count;
            const std::uint64_t first = std::uint64_t{index.senseBytes_[sense]} << 32 | sense;
            if (firsts.size() < kHeadSenses) {
                firsts.push_back(first);
                std::push_heap(firsts.begin(), firsts.end());
            } else if (first < firsts.front()) {
                std::pop_heap(firsts.begin(), firsts.end());
                firsts.back() = first;
                std::push_heap(firsts.begin(), firsts.end());
            }
        }
        std::sort_heap(firsts.begin(), firsts.end());
        for (std::size_t k = 0; k < firsts.size(); ++k) {
            heads[k] = static_cast<std::uint32_t>(firsts[k]);
        }
        return {count, firsts.size()};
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

    SharedWords words_;
    std::unique_ptr<SenseIndex> index_;
    std::size_t pieceBytes_;
    std::vector<std::vector<Piece>> pieces_; // of each file, in order
    std::vector<std::atomic<bool>> redo_;    // of each file: read whole
    std::vector<WorkerRoom> rooms_;
    unsigned besides_;
};

std::unique_ptr<SenseIndex> SenseIndex::Make(std::vector<SenseSource> sources,
                                             std::size_t pieceBytes, unsigned besides)
{
    return Builder(std::move(sources), pieceBytes, besides).Build();
}

} // namespace StrTool
