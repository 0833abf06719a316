// SPDX-License-Identifier: GPL-3.0-or-later
// The making of the full-text index: every file read in pieces on every processor, the words of
// each piece sorted into 64 streams by their hash, and each part of the words made from its
// streams.
#include "SenseIndex.h"

#include "SenseWords.h"
#include "Workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace StrTool {

using namespace SenseWords;

namespace {

// The most threads a build runs.
constexpr unsigned kMaxBuilders = 16;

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
    std::vector<std::uint64_t> firsts;
    // A part as it is made, before it moves to memory of its own.
    struct
    {
        std::vector<std::uint32_t> slots;
        std::vector<std::uint32_t> wordStarts;
        std::vector<char> wordBytes;
        std::vector<std::uint64_t> postingStarts;
        std::vector<std::uint32_t> postingChecks;
        std::vector<char> postings;
        std::vector<std::uint32_t> common;
        std::vector<std::uint64_t> entrySets;
        std::vector<std::uint32_t> headStarts;
        std::vector<std::uint32_t> heads;
    } part;
    Arena streams; // the pieces' words, until the parts are made
    Arena parts;   // the parts made, kept by the index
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
        std::copy(bytes.begin(), bytes.end(), out);
        return bytes.size();
    }

private:
    OpenFile file_;
#ifndef _WIN32
    int fd_ = -1;
#endif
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

} // namespace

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
        // The parts with the most words' senses first, so that none is left to end alone.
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
        index_->parts_.resize(kParts);
        tasks(kParts, [&](std::size_t t, WorkerRoom& room) { MakePart(parts[t], room); });
        for (WorkerRoom& room : rooms_) {
            for (LargeMemory& block : room.parts.TakeBlocks()) {
                index_->memory_.push_back(std::move(block));
            }
        }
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
        // A word's record is at most twice the bytes of the word and the space after it.
        room.records.Room(2 * stop);
        while (line != std::string_view::npos && line < stop) {
            std::size_t end = LineEnd(text(), line);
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
                end = LineEnd(text(), before);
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
        unsigned char* const words = room.streams.Take(total + kHashSlack);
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
        const auto carve = [&](Carver& carver) {
            index.fileEntries_ = carver.Take<std::uint32_t>(fileEntries.size());
            index.lineOffsets_ = carver.Take<std::uint32_t>(entries);
            index.lineLengths_ = carver.Take<std::uint32_t>(entries);
            index.firstSense_ = carver.Take<std::uint32_t>(entries + 1);
            index.senseEntry_ = carver.Take<std::uint32_t>(senses);
            index.senseBytes_ = carver.Take<std::uint32_t>(senses);
        };
        Carver sizes(nullptr);
        carve(sizes);
        index.memory_.emplace_back(static_cast<std::size_t>(sizes.Used()));
        Carver carver(index.memory_.back().Data());
        carve(carver);
        std::copy(fileEntries.begin(), fileEntries.end(), index.fileEntries_.begin());
        index.firstSense_.back() = static_cast<std::uint32_t>(senses);
    }

    // The words of part p and the senses of each, from the part's stream of every piece.
    void MakePart(std::size_t p, WorkerRoom& room)
    {
        WordTable table;
        auto& ids = room.ids;
        auto& senses = room.senses;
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
        auto& starts = room.starts;
        starts.assign(count + 1, 0);
        for (const std::uint32_t id : ids) {
            ++starts[id + 1];
        }
        for (std::size_t w = 0; w < count; ++w) {
            starts[w + 1] += starts[w];
        }
        auto& ordered = room.ordered;
        ordered.resize(senses.size());
        {
            std::vector<std::uint32_t> cursor(starts.begin(), starts.end() - 1);
            for (std::size_t k = 0; k < ids.size(); ++k) {
                ordered[cursor[ids[k]]++] = senses[k];
            }
        }

        auto& part = room.part;
        part.wordStarts.clear();
        part.wordBytes.clear();
        part.postingStarts.clear();
        part.postingChecks.clear();
        part.postings.clear();
        part.common.clear();
        part.entrySets.clear();
        part.heads.clear();
        part.headStarts.assign(1, 0);
        std::size_t slots = 16;
        while (slots < count * 2) {
            slots *= 2;
        }
        part.slots.assign(slots, 0);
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
            for (std::uint32_t k = starts[w]; k < starts[w + 1]; ++k) {
                if (k == starts[w] || ordered[k] != before) {
                    PutNumber(part.postings, ordered[k] - before);
                    before = ordered[k];
                }
            }
            part.postingChecks.push_back(PostingCheck(
                std::span<const char>(part.postings).subspan(begin, part.postings.size() - begin)));
            // Its entries are counted only when its senses are enough for it to be common (the
            // entry of a sense is a load from anywhere in memory).
            std::size_t entries = 0;
            if ((starts[w + 1] - starts[w]) * kCommonShare > index_->Entries()) {
                std::uint32_t lastEntry = UINT32_MAX;
                for (std::uint32_t k = starts[w]; k < starts[w + 1]; ++k) {
                    const std::uint32_t entry = index_->senseEntry_[ordered[k]];
                    entries += entry != lastEntry ? 1 : 0;
                    lastEntry = entry;
                }
            }
            if (entries * kCommonShare > index_->Entries()) {
                AddCommon(w, {ordered.data() + starts[w], ordered.data() + starts[w + 1]}, room);
            }
        }
        part.wordStarts.push_back(static_cast<std::uint32_t>(part.wordBytes.size()));
        part.postingStarts.push_back(part.postings.size());
        PlacePart(index_->parts_[p], room);
    }

    // The part made in room, moved into memory that the index keeps.
    static void PlacePart(Part& part, WorkerRoom& room)
    {
        auto& made = room.part;
        const auto carve = [&](Carver& carver) {
            part.slots = carver.Take<std::uint32_t>(made.slots.size());
            part.wordStarts = carver.Take<std::uint32_t>(made.wordStarts.size());
            part.wordBytes = carver.Take<char>(made.wordBytes.size());
            part.postingStarts = carver.Take<std::uint64_t>(made.postingStarts.size());
            part.postingChecks = carver.Take<std::uint32_t>(made.postingChecks.size());
            part.postings = carver.Take<char>(made.postings.size());
            part.common = carver.Take<std::uint32_t>(made.common.size());
            part.entrySets = carver.Take<std::uint64_t>(made.entrySets.size());
            part.headStarts = carver.Take<std::uint32_t>(made.headStarts.size());
            part.heads = carver.Take<std::uint32_t>(made.heads.size());
        };
        Carver sizes(nullptr);
        carve(sizes);
        Carver carver(room.parts.Take(static_cast<std::size_t>(sizes.Used())));
        carve(carver);
        const auto copy = [](const auto& from, auto to) {
            std::copy(from.begin(), from.end(), to.begin());
        };
        copy(made.slots, part.slots);
        copy(made.wordStarts, part.wordStarts);
        copy(made.wordBytes, part.wordBytes);
        copy(made.postingStarts, part.postingStarts);
        copy(made.postingChecks, part.postingChecks);
        copy(made.postings, part.postings);
        copy(made.common, part.common);
        copy(made.entrySets, part.entrySets);
        copy(made.headStarts, part.headStarts);
        copy(made.heads, part.heads);
    }

    // The records of common word w of part, whose senses are senses (in increasing order, a
    // sense perhaps twice): its set of entries, and its first kHeadSenses entries as a search
    // of it ranks them, each as its first sense that holds the word.
    void AddCommon(std::uint32_t w, std::span<const std::uint32_t> senses, WorkerRoom& room)
    {
        const SenseIndex& index = *index_;
        auto& part = room.part;
        const std::size_t words = (index.Entries() + 63) / 64;
        part.common.push_back(w);
        const std::size_t at = part.entrySets.size();
        part.entrySets.resize(at + words, 0);
        // Each entry's first sense, as its length and the sense in one number, so that the
        // head is the smallest of them: found in one pass, then sorted.
        auto& firsts = room.firsts;
        firsts.clear();
        std::uint32_t lastEntry = UINT32_MAX;
        for (const std::uint32_t sense : senses) {
            const std::uint32_t entry = index.senseEntry_[sense];
            part.entrySets[at + entry / 64] |= std::uint64_t{1} << (entry % 64);
            if (entry != lastEntry) {
                firsts.push_back(std::uint64_t{index.senseBytes_[sense]} << 32 | sense);
                lastEntry = entry;
            }
        }
        const std::size_t head = std::min(firsts.size(), kHeadSenses);
        const auto end = firsts.begin() + static_cast<std::ptrdiff_t>(head);
        if (head < firsts.size()) {
            std::nth_element(firsts.begin(), end, firsts.end());
        }
        std::sort(firsts.begin(), end);
        for (auto it = firsts.begin(); it != end; ++it) {
            part.heads.push_back(static_cast<std::uint32_t>(*it));
        }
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

} // namespace StrTool
