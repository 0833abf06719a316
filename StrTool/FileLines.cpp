// SPDX-License-Identifier: GPL-3.0-or-later
// The file layer: a data file opened read-only, examined and read into lines.
#include "FileLines.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#ifdef _WIN32
#include <chrono>
#include <fstream>
#include <iterator>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

namespace StrTool {

namespace {

std::string DescribeFileError(const std::string& path, std::error_code code)
{
    return "Cannot read file \"" + path + "\": " + code.message();
}

[[noreturn]] void ThrowErrno(const std::string& path, int error)
{
    throw FileError(path, std::error_code(error, std::generic_category()));
}

class FileProblemCategoryImpl : public std::error_category
{
public:
    const char* name() const noexcept override { return "taliver-file"; }
    std::string message(int problem) const override
    {
        switch (static_cast<FileProblem>(problem)) {
        case FileProblem::NotRegular:
            return "Not a regular file";
        case FileProblem::TooLarge:
            return "File too large";
        }
        return "Unknown problem";
    }
};

} // namespace

const std::error_category& FileProblemCategory()
{
    static const FileProblemCategoryImpl category;
    return category;
}

std::error_code make_error_code(FileProblem problem)
{
    return {static_cast<int>(problem), FileProblemCategory()};
}

FileError::FileError(std::string path, std::error_code code)
    : std::runtime_error(DescribeFileError(path, code)), path_(std::move(path)), code_(code)
{
}

namespace {

// The most a single read asks for: small enough for the piece to stay in the processor's cache
// until its lines are split.
constexpr std::size_t kReadPiece = std::size_t{256} * 1024;

// The first CR, LF or NUL in data from from on, or size when there is none: sixteen bytes at a
// time where the processor can compare them at once.
std::size_t FindLineEnd(const char* data, std::size_t from, std::size_t size)
{
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i nul = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i found =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
                         _mm_cmpeq_epi8(bytes, nul));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(found));
        if (mask != 0) {
            return i + static_cast<std::size_t>(std::countr_zero(mask));
        }
    }
#endif
    for (; i < size; ++i) {
        const char c = data[i];
        if (c == '\r' || c == '\n' || c == '\0') {
            return i;
        }
    }
    return size;
}

// Splits bytes into lines as they arrive: Feed is given the bytes read so far, again and again
// as more come, and calls emit(offset, size) for every line it can tell complete, in order. A
// line ends at CR, LF or CR LF, and a NUL ends the text. Each byte is looked at once however the
// bytes arrive (the search goes on where the last one stopped), so lone CRs, long lines and
// small pieces cost no more than CR LF lines read at once.
class LineSplitter
{
public:
    // data holds size bytes (the bytes of earlier calls among them); atEnd tells that no more
    // will come, so that the last line is complete.
    template <typename Emit> void Feed(const char* data, std::size_t size, bool atEnd, Emit&& emit)
    {
        while (!ended_ && pos_ < size) {
            const std::size_t end = FindLineEnd(data, std::max(pos_, scanned_), size);
            if (end == size) {
                scanned_ = size;
                if (atEnd) {
                    emit(pos_, size - pos_); // a last line without a line end
                    pos_ = size;
                }
                return;
            }
            if (data[end] == '\0') {
                if (end > pos_) {
                    emit(pos_, end - pos_); // the text before the NUL is the last line
                }
                ended_ = true;
                return;
            }
            if (data[end] == '\r' && end + 1 == size && !atEnd) {
                scanned_ = end; // CR LF is one line end: the next byte tells
                return;
            }
            emit(pos_, end - pos_);
            pos_ = end + 1;
            if (data[end] == '\r' && pos_ < size && data[pos_] == '\n') {
                ++pos_;
            }
            scanned_ = pos_;
        }
    }

    // Whether a NUL has ended the text.
    bool Ended() const { return ended_; }
    // Where the line not yet complete begins: the bytes before it are no longer looked at.
    std::size_t Consumed() const { return pos_; }
    // The first by bytes have been dropped from the front of the data: the same bytes are
    // given again from 0, and by is at most Consumed().
    void Rebase(std::size_t by)
    {
        pos_ -= by;
        scanned_ = scanned_ > by ? scanned_ - by : 0;
    }

private:
    std::size_t pos_ = 0;
    std::size_t scanned_ = 0; // the bytes before it hold no line end after pos_
    bool ended_ = false;
};

template <typename Emit> void ForEachLine(std::string_view bytes, Emit&& emit)
{
    LineSplitter splitter;
    splitter.Feed(bytes.data(), bytes.size(), true, emit);
}

} // namespace

Lines SplitLines(std::string_view bytes)
{
    Lines lines;
    ForEachLine(bytes, [&](std::size_t offset, std::size_t length) {
        lines.emplace_back(bytes.substr(offset, length));
    });
    return lines;
}

FileLines FileLines::OfBytes(std::string_view bytes)
{
    FileLines lines;
    lines.Assign(bytes);
    lines.Split();
    return lines;
}

FileLines FileLines::OfPieces(std::string_view bytes, std::size_t pieceSize)
{
    FileLines lines;
    lines.Assign(bytes);
    const char* const data = lines.data_.get();
    const auto emit = [&lines](std::size_t offset, std::size_t length) {
        lines.spans_.push_back({offset, length});
    };
    LineSplitter splitter;
    const std::size_t step = std::max<std::size_t>(pieceSize, 1);
    for (std::size_t filled = 0; filled < bytes.size();) {
        filled += std::min(step, bytes.size() - filled);
        splitter.Feed(data, filled, false, emit);
    }
    splitter.Feed(data, bytes.size(), true, emit);
    return lines;
}

FileLines::FileLines(const Lines& lines)
{
    std::size_t total = 0;
    for (const std::string& line : lines) {
        total += line.size();
    }
    char* out = Reserve(total, false);
    spans_.reserve(lines.size());
    for (const std::string& line : lines) {
        spans_.push_back({bytes_, line.size()});
        std::copy_n(line.data(), line.size(), out + bytes_);
        bytes_ += line.size();
    }
}

char* FileLines::Reserve(std::size_t size, bool keep)
{
    if (size > std::numeric_limits<std::size_t>::max() / 2) {
        throw std::bad_alloc();
    }
    // One byte more than asked, so that even an empty object has a buffer to point into.
    const std::size_t wanted = size + 1;
    if (wanted <= capacity_ && capacity_ / 2 <= wanted) {
        return data_.get();
    }
    auto fresh = std::make_unique_for_overwrite<char[]>(wanted);
    if (keep && bytes_ > 0) {
        std::memcpy(fresh.get(), data_.get(), std::min(bytes_, size));
    }
    data_ = std::move(fresh);
    capacity_ = wanted;
    return data_.get();
}

void FileLines::Assign(std::string_view bytes)
{
    char* out = Reserve(bytes.size(), false);
    if (!bytes.empty()) {
        std::memcpy(out, bytes.data(), bytes.size());
    }
    bytes_ = bytes.size();
}

void FileLines::Split(const std::function<void(std::string_view)>& eachLine)
{
    const char* const data = data_.get();
    ForEachLine(Bytes(), [&](std::size_t offset, std::size_t length) {
        spans_.push_back({offset, length});
        if (eachLine) {
            eachLine({data + offset, length});
        }
    });
}

Lines FileLines::ToLines() const
{
    return Lines(begin(), end());
}

bool operator==(const FileLines& a, const Lines& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

std::size_t FileLines::MemoryBytes() const
{
    return capacity_ + spans_.capacity() * sizeof(Span);
}

std::filesystem::path NativePath(const std::string& utf8Path)
{
    const auto* first = reinterpret_cast<const char8_t*>(utf8Path.data());
    return std::filesystem::path(std::u8string(first, first + utf8Path.size()));
}

#ifdef _WIN32

OpenFile::OpenFile(const std::string& path) : path_(path)
{
    std::error_code ec;
    const auto native = NativePath(path);
    const auto status = std::filesystem::status(native, ec);
    if (std::filesystem::is_directory(status)) {
        ThrowErrno(path, EISDIR);
    }
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        throw FileError(path, FileProblem::NotRegular);
    }
    stream_ = std::make_unique<std::ifstream>(native, std::ios::binary);
    if (!*stream_) {
        ThrowErrno(path, errno != 0 ? errno : ENOENT);
    }
    // Without an inode number, the size and the time of the last write tell versions apart.
    const auto size = std::filesystem::file_size(native, ec);
    stamp_.size = ec ? 0 : static_cast<std::uint64_t>(size);
    if (stamp_.size > kMaxFileBytes) {
        throw FileError(path, FileProblem::TooLarge);
    }
    const auto written = std::filesystem::last_write_time(native, ec);
    if (!ec) {
        // The file clock's own count: FileClockNow counts on the same clock, and nothing else
        // reads the value.
        stamp_.modified =
            std::chrono::duration_cast<std::chrono::nanoseconds>(written.time_since_epoch())
                .count();
        stamp_.changed = stamp_.modified;
    }
}

OpenFile::~OpenFile() = default;

void OpenFile::Read(FileLines& lines, bool text,
                    const std::function<void(std::string_view)>& eachLine)
{
    const std::size_t limit =
        static_cast<std::size_t>(stamp_.size > 0 ? stamp_.size : kMaxFileBytes + 1);
    std::string read(limit < kReadPiece ? limit : kReadPiece, '\0');
    std::size_t filled = 0;
    while (filled < limit && *stream_) {
        if (filled == read.size()) {
            read.resize(std::min(limit, read.size() * 2));
        }
        stream_->read(read.data() + filled, static_cast<std::streamsize>(read.size() - filled));
        filled += static_cast<std::size_t>(stream_->gcount());
    }
    if (stream_->bad()) {
        ThrowErrno(path_, EIO);
    }
    if (filled > kMaxFileBytes) {
        throw FileError(path_, FileProblem::TooLarge);
    }
    read.resize(filled);
    const std::size_t nul = text ? read.find('\0') : std::string::npos;
    if (nul != std::string::npos) {
        read.resize(nul + 1);
    }
    lines.Assign(read);
    if (text) {
        lines.Split(eachLine);
    }
}

void OpenFile::ScanText(std::vector<char>& scratch,
                        const std::function<void(std::size_t, std::string_view)>& eachLine)
{
    // Without a way to read at an offset that keeps its place, the text is read whole.
    (void)scratch;
    FileLines lines;
    Read(lines, true, {});
    const char* const base = lines.Bytes().data();
    for (const std::string_view line : lines) {
        eachLine(static_cast<std::size_t>(line.data() - base), line);
    }
}

std::size_t OpenFile::ReadAt(std::uint64_t offset, std::size_t length, char* out) const
{
    // The stream keeps one place: threads reading at once take turns.
    static std::mutex turns;
    const std::lock_guard<std::mutex> lock(turns);
    stream_->clear();
    stream_->seekg(static_cast<std::streamoff>(offset));
    stream_->read(out, static_cast<std::streamsize>(length));
    if (stream_->bad()) {
        ThrowErrno(path_, EIO);
    }
    return static_cast<std::size_t>(std::max<std::streamsize>(stream_->gcount(), 0));
}

std::int64_t FileClockNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::filesystem::file_time_type::clock::now().time_since_epoch())
        .count();
}

std::optional<FileStamp> RegularFileStamp(const std::string&)
{
    return std::nullopt;
}

#else

namespace {

std::int64_t Nanoseconds(const struct timespec& t)
{
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 +
           static_cast<std::int64_t>(t.tv_nsec);
}

FileStamp StampOf(const struct stat& st)
{
    FileStamp stamp;
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    stamp.inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    stamp.modified = Nanoseconds(st.st_mtim);
    stamp.changed = Nanoseconds(st.st_ctim);
    return stamp;
}

// Reads at most wanted bytes into into, at offset (from where the file is, for a negative
// one), again when a signal interrupts it: the count read, 0 at the end of the file. A failure
// throws FileError naming path.
std::size_t ReadPiece(int fd, char* into, std::size_t wanted, off_t offset, const std::string& path)
{
    for (;;) {
        const ssize_t n = offset < 0 ? ::read(fd, into, wanted) : ::pread(fd, into, wanted, offset);
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            ThrowErrno(path, errno);
        }
    }
}

} // namespace

std::optional<FileStamp> RegularFileStamp(const std::string& path)
{
    struct stat st
    {
    };
    if (::stat(NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return StampOf(st);
}

OpenFile::OpenFile(const std::string& path) : path_(path)
{
    // Without O_NONBLOCK the open of a FIFO would wait for a writer; for a regular file the
    // flag changes nothing.
    fd_ = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        const int error = errno;
        // A socket cannot be opened at all (nor a device without its driver): what it is
        // tells more than the open's reason.
        struct stat st
        {
        };
        if (error == ENXIO && ::stat(NativePath(path).c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
            !S_ISDIR(st.st_mode)) {
            throw FileError(path, FileProblem::NotRegular);
        }
        ThrowErrno(path, error);
    }
    struct stat st
    {
    };
    std::error_code refusal;
    if (::fstat(fd_, &st) != 0) {
        refusal = std::error_code(errno, std::generic_category());
    } else if (S_ISDIR(st.st_mode)) {
        refusal = std::error_code(EISDIR, std::generic_category());
    } else if (!S_ISREG(st.st_mode)) {
        refusal = FileProblem::NotRegular;
    } else if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
        refusal = FileProblem::TooLarge;
    }
    if (refusal) {
        ::close(fd_);
        throw FileError(path, refusal);
    }
    stamp_ = StampOf(st);
}

OpenFile::~OpenFile()
{
    ::close(fd_);
}

void OpenFile::Read(FileLines& lines, bool text,
                    const std::function<void(std::string_view)>& eachLine)
{
    // One buffer of the file's size and one byte more, so that the read that meets the end of
    // a file as long as it said needs no room; a file that reports no size grows the buffer,
    // up to the limit. The file comes in pieces of kReadPiece bytes, and the lines of each piece
    // are split as soon as it is read, while its bytes are still in the processor's cache: one
    // pass over bytes fetched from memory again would cost about as much as the read itself.
    const std::uint64_t limit = stamp_.size > 0 ? stamp_.size : kMaxFileBytes + 1;
    char* buffer =
        lines.Reserve(static_cast<std::size_t>(stamp_.size > 0 ? stamp_.size : 4095) + 1, false);
    std::size_t room = lines.capacity_;
    std::size_t filled = 0;
    LineSplitter splitter;
    const auto emit = [&lines, &eachLine](std::size_t offset, std::size_t length) {
        lines.spans_.push_back({offset, length});
        if (eachLine) {
            eachLine({lines.data_.get() + offset, length});
        }
    };
    while (filled < limit) {
        if (filled == room) {
            lines.bytes_ = filled;
            buffer = lines.Reserve(room * 2, true);
            room = lines.capacity_;
        }
        const std::size_t wanted = static_cast<std::size_t>(
            std::min<std::uint64_t>({room - filled, kReadPiece, limit - filled}));
        const std::size_t n = ReadPiece(fd_, buffer + filled, wanted, -1, path_);
        if (n == 0) {
            break;
        }
        const std::size_t before = filled;
        filled += n;
        if (text) {
            // The text ends at its first NUL: the NUL is the last byte kept.
            const void* nul = std::memchr(buffer + before, '\0', filled - before);
            if (nul != nullptr) {
                filled = static_cast<std::size_t>(static_cast<const char*>(nul) - buffer) + 1;
                break;
            }
            splitter.Feed(buffer, filled, false, emit);
        }
    }
    if (filled > kMaxFileBytes) {
        throw FileError(path_, FileProblem::TooLarge);
    }
    lines.bytes_ = filled;
    if (text) {
        splitter.Feed(buffer, filled, true, emit);
    }
}

void OpenFile::ScanText(std::vector<char>& scratch,
                        const std::function<void(std::size_t, std::string_view)>& eachLine)
{
    // The bytes come in pieces into scratch, and the lines of each piece are handed on while
    // they are in the processor's cache; when scratch is full, the line not yet complete moves
    // to its front, so that the file is read through a few hundred KiB of memory.
    constexpr std::size_t kRoom = 2 * kReadPiece;
    if (scratch.size() < kRoom) {
        scratch.resize(kRoom);
    }
    const std::uint64_t limit = stamp_.size > 0 ? stamp_.size : kMaxFileBytes + 1;
    std::uint64_t total = 0; // bytes read
    std::size_t base = 0;    // the offset in the file of scratch[0]
    std::size_t filled = 0;
    LineSplitter splitter;
    const auto emit = [&](std::size_t offset, std::size_t length) {
        eachLine(base + offset, {scratch.data() + offset, length});
    };
    while (total < limit) {
        if (filled == scratch.size()) {
            const std::size_t consumed = splitter.Consumed();
            if (consumed > 0) {
                std::memmove(scratch.data(), scratch.data() + consumed, filled - consumed);
                splitter.Rebase(consumed);
                base += consumed;
                filled -= consumed;
            } else {
                scratch.resize(scratch.size() * 2); // one line longer than what it holds
            }
        }
        const std::size_t wanted = static_cast<std::size_t>(
            std::min<std::uint64_t>({scratch.size() - filled, kReadPiece, limit - total}));
        const std::size_t n = ReadPiece(fd_, scratch.data() + filled, wanted, -1, path_);
        if (n == 0) {
            break;
        }
        filled += n;
        total += n;
        splitter.Feed(scratch.data(), filled, false, emit);
        if (splitter.Ended()) {
            return; // the text ends at its first NUL: nothing after it is read
        }
    }
    if (total > kMaxFileBytes) {
        throw FileError(path_, FileProblem::TooLarge);
    }
    splitter.Feed(scratch.data(), filled, true, emit);
}

std::size_t OpenFile::ReadAt(std::uint64_t offset, std::size_t length, char* out) const
{
    std::size_t got = 0;
    while (got < length) {
        const std::size_t n =
            ReadPiece(fd_, out + got, length - got, static_cast<off_t>(offset + got), path_);
        if (n == 0) {
            break;
        }
        got += n;
    }
    return got;
}

std::int64_t FileClockNow()
{
    struct timespec now
    {
    };
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 +
           static_cast<std::int64_t>(now.tv_nsec);
}

#endif

void OpenFile::ReadInto(FileLines& lines, const std::function<void(std::string_view)>& eachLine)
{
    lines.spans_.clear();
    lines.bytes_ = 0;
    try {
        Read(lines, true, eachLine);
    } catch (...) {
        lines.Clear();
        throw;
    }
}

std::string ReadFileBytes(const std::string& path)
{
    OpenFile file(path);
    FileLines lines;
    file.ReadBytes(lines);
    return std::string(lines.Bytes());
}

void FileLines::Load(const std::string& path)
{
    OpenFile file(path);
    file.ReadInto(*this);
}

void FileLines::Clear()
{
    bytes_ = 0;
    spans_.clear();
}

FileLines LoadFileLines(const std::string& path)
{
    FileLines lines;
    lines.Load(path);
    return lines;
}

Lines LoadLines(const std::string& path)
{
    // The lines are split once, while the file is read, and then copied out.
    return LoadFileLines(path).ToLines();
}

std::string OpenFile::ReadAt(std::uint64_t offset, std::size_t length) const
{
    std::string bytes(length, '\0');
    bytes.resize(ReadAt(offset, length, bytes.data()));
    return bytes;
}

} // namespace StrTool
