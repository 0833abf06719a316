// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes of a source: plain and gzip streams over a file opened read-only, and their lines.
#include "Input.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Formats {

namespace {

// Bytes are pulled on demand: LineReader asks its ByteSource for a bufferful, and that source,
// plain or gzip, asks its File, which makes the read calls. OpenSource picks the kind of source by
// the file's first two bytes. Failures to open, read or decompress surface as FormatError, with
// the file's name and, once reading has begun, the byte reached. The sources only go forward, so
// IsGzip and Peek open the file for themselves and leave no position behind. kPiece, 262144 bytes,
// sizes both the compressed input buffer and the line buffer.
constexpr std::size_t kPiece = std::size_t{256} << 10;

std::string Reason(int error)
{
    return std::generic_category().message(error);
}

// A file descriptor opened read-only, closed with the object.
class File
{
public:
    explicit File(const std::filesystem::path& path) : name_(PathText(path))
    {
        // O_NONBLOCK: a FIFO is refused below, never waited for.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd_ < 0) {
            // A socket cannot be opened at all: said as what it is.
            struct stat st
            {
            };
            if (errno == ENXIO && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
                throw FormatError(name_, "", "not a regular file");
            throw FormatError(name_, "", Reason(errno));
        }
        struct stat st
        {
        };
        if (::fstat(fd_, &st) != 0) {
            // Kept before close, which may set errno itself. The explicit close is needed because
            // a constructor that throws never runs its destructor.
            const int error = errno;
            ::close(fd_);
            throw FormatError(name_, "", Reason(error));
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(fd_);
            throw FormatError(
                name_, "", S_ISDIR(st.st_mode) ? "a directory, not a file" : "not a regular file");
        }
        // The flag has served once the file is known to be regular; it is cleared so that later
        // reads behave as ordinary blocking ones.
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags >= 0)
            ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
        size_ = static_cast<std::uint64_t>(st.st_size);
    }
    ~File() { ::close(fd_); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // May give fewer bytes than asked for; 0 means the end of the file when size is not 0. A read
    // interrupted by a signal is tried again, and a failure names the count of bytes read before
    // it.
    std::size_t Read(char* buffer, std::size_t size)
    {
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, size);
            if (n >= 0) {
                read_ += static_cast<std::uint64_t>(n);
                return static_cast<std::size_t>(n);
            }
            if (errno != EINTR)
                throw FormatError(name_, "byte " + std::to_string(read_), Reason(errno));
        }
    }
    std::uint64_t ReadSoFar() const { return read_; }
    std::uint64_t Size() const { return size_; }
    const std::string& Name() const { return name_; }

private:
    std::string name_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t read_ = 0;
};

class PlainSource : public ByteSource
{
public:
    explicit PlainSource(const std::filesystem::path& path) : file_(path) {}
    std::size_t Read(char* buffer, std::size_t size) override
    {
        if (file_.ReadSoFar() >= kMaxSourceBytes)
            throw FormatError(file_.Name(), "byte " + std::to_string(file_.ReadSoFar()),
                              "larger than " + std::to_string(kMaxSourceBytes >> 30) + " GiB");
        const std::size_t n =
            file_.Read(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(
                                   size, kMaxSourceBytes - file_.ReadSoFar() + 1)));
        return n;
    }
    std::uint64_t Position() const override { return file_.ReadSoFar(); }
    std::uint64_t FileRead() const override { return file_.ReadSoFar(); }
    std::uint64_t FileSize() const override { return file_.Size(); }
    const std::string& Name() const override { return file_.Name(); }

private:
    File file_;
};

// A gzip file decompressed as it is read, member after member (dictzip writes one member with
// its chunk table in the header's extra field, which the stream reads past).
class GzipSource : public ByteSource
{
public:
    explicit GzipSource(const std::filesystem::path& path) : file_(path), in_(kPiece)
    {
        // 15 + 16: a gzip header and trailer, checked.
        if (inflateInit2(&z_, 15 + 16) != Z_OK)
            throw FormatError(file_.Name(), "", "cannot start decompressing");
    }
    ~GzipSource() override { inflateEnd(&z_); }
    // A copy would share zlib's internal state, and both objects would then end it.
    GzipSource(const GzipSource&) = delete;
    GzipSource& operator=(const GzipSource&) = delete;

    std::size_t Read(char* buffer, std::size_t size) override
    {
        if (size == 0 || done_)
            return 0;
        z_.next_out = reinterpret_cast<Bytef*>(buffer);
        // One call gives at most 262144 bytes however large the caller's buffer is, which also
        // keeps the count within zlib's uInt.
        z_.avail_out = static_cast<uInt>(std::min<std::size_t>(size, kPiece));
        // Runs until the output is full or the data ends, across refills and members: members
        // holding "ab" and "cd" come out as "abcd" in one call.
        while (z_.avail_out > 0) {
            if (z_.avail_in == 0) {
                const std::size_t n = file_.Read(in_.data(), in_.size());
                if (n == 0) {
                    // The input may stop only between members. As memberOpen_ starts true, an
                    // empty file is also reported as ending too soon.
                    if (memberOpen_)
                        throw Damage("the compressed data ends too soon");
                    done_ = true;
                    break;
                }
                z_.next_in = reinterpret_cast<Bytef*>(in_.data());
                z_.avail_in = static_cast<uInt>(n);
            }
            if (!memberOpen_) {
                // Bytes after a whole member: another member, or the end. Zero padding (as
                // some tools leave) ends it.
                if (z_.next_in[0] == 0) {
                    done_ = true;
                    break;
                }
                // Readies zlib for the next header while next_in and avail_in stay put, so input
                // already buffered is not lost.
                if (inflateReset(&z_) != Z_OK)
                    throw Damage("cannot start decompressing");
                memberOpen_ = true;
            }
            const int result = inflate(&z_, Z_NO_FLUSH);
            if (result == Z_STREAM_END) {
                // Input left in the buffer stays there; the next turn of the loop decides whether
                // it begins another member.
                memberOpen_ = false;
            } else if (result == Z_BUF_ERROR) {
                // Not damage: inflate could make no progress with what it had, and the next turn
                // refills the empty input.
                continue; // more input needed
            } else if (result != Z_OK) {
                throw Damage(z_.msg != nullptr ? z_.msg : "damaged compressed data");
            }
        }
        const std::size_t given =
            static_cast<std::size_t>(reinterpret_cast<char*>(z_.next_out) - buffer);
        position_ += given;
        // Bounds the decompressed size, which a small file can make huge. Checked after each call,
        // so it is passed by at most one piece before the throw.
        if (position_ > kMaxSourceBytes)
            throw Damage("decompresses to more than " + std::to_string(kMaxSourceBytes >> 30) +
                         " GiB");
        return given;
    }
    std::uint64_t Position() const override { return position_; }
    // Leaves out input read but not yet inflated: with 262144 bytes read and 200000 still waiting,
    // this gives 62144.
    std::uint64_t FileRead() const override { return file_.ReadSoFar() - z_.avail_in; }
    std::uint64_t FileSize() const override { return file_.Size(); }
    const std::string& Name() const override { return file_.Name(); }

private:
    FormatError Damage(const std::string& reason) const
    {
        // The place is a byte of the compressed file, not of the text that comes out.
        return FormatError(file_.Name(), "byte " + std::to_string(FileRead()), reason);
    }

    File file_;
    std::vector<char> in_;
    // Zeroed because inflateInit2 reads the allocator fields and the input fields; null allocators
    // select zlib's own.
    z_stream z_{};
    bool memberOpen_ = true;
    bool done_ = false;
    // Counted here over all members, since inflateReset sets zlib's own totals back to zero.
    std::uint64_t position_ = 0;
};

// The first CR or LF in [from, stop), or stop: a search for LF at memchr's speed, then for a CR
// before it, which most lines have not.
const char* LineEnd(const char* from, const char* stop)
{
    const auto* lf =
        static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(stop - from)));
    const char* end = lf != nullptr ? lf : stop;
    // Searches only up to the LF found: in "ab\r\ncd" the LF is at 3 and the CR at 2, so 2 is the
    // end.
    const auto* cr =
        static_cast<const char*>(std::memchr(from, '\r', static_cast<std::size_t>(end - from)));
    return cr != nullptr ? cr : end;
}

} // namespace

// The base is initialised before the members, so the message is built from the strings before they
// are moved. An empty place leaves out its colon: "file: reason".
FormatError::FormatError(std::string file, std::string place, std::string reason)
    : std::runtime_error(file + ": " + (place.empty() ? "" : place + ": ") + reason),
      file_(std::move(file)), place_(std::move(place)), reason_(std::move(reason))
{
}

std::string PathText(const std::filesystem::path& path)
{
    // u8string gives UTF-8 as char8_t, hence the copy byte by byte into a std::string.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool IsGzip(const std::filesystem::path& path)
{
    File file(path);
    unsigned char magic[2] = {0, 0};
    std::size_t got = 0;
    // A read may return a single byte, so it repeats until both are there; a file shorter than
    // that is not gzip.
    while (got < 2) {
        const std::size_t n = file.Read(reinterpret_cast<char*>(magic) + got, 2 - got);
        if (n == 0)
            break;
        got += n;
    }
    return got == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
}

std::unique_ptr<ByteSource> OpenSource(const std::filesystem::path& path, bool decompress)
{
    if (decompress && IsGzip(path))
        return std::make_unique<GzipSource>(path);
    return std::make_unique<PlainSource>(path);
}

std::string Peek(const std::filesystem::path& path, std::size_t size)
{
    const auto source = OpenSource(path);
    std::string bytes(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const std::size_t n = source->Read(bytes.data() + got, size - got);
        if (n == 0)
            break;
        got += n;
    }
    // A source shorter than size gives a shorter string, without the zero bytes it was filled
    // with.
    bytes.resize(got);
    return bytes;
}

LineReader::LineReader(ByteSource& source, std::size_t maxLine)
    : source_(source), maxLine_(maxLine), buffer_(kPiece, '\0')
{
}

bool LineReader::Fill()
{
    if (ended_)
        return false;
    // end_ is still the length of the old buffer here, so bufferOffset_ becomes the source offset
    // of the new buffer's first byte. Refilling overwrites the text of a line handed out from the
    // buffer.
    bufferOffset_ += end_;
    begin_ = 0;
    end_ = source_.Read(buffer_.data(), buffer_.size());
    if (end_ == 0)
        ended_ = true;
    return end_ > 0;
}

// Lines end at LF, CR or CRLF, and the end is not part of the line. The view holds until the next
// call. A line over maxLine_ still returns true, but empty and with tooLong_ set, which tells it
// from a blank line.
bool LineReader::Next(std::string_view& line)
{
    line_.clear();
    tooLong_ = false;
    bool started = false; // some byte of a line, or its end, has been seen
    for (;;) {
        if (begin_ == end_ && !Fill()) {
            if (!started)
                return false;
            break; // a last line without an end
        }
        // The LF of a CRLF is dropped on the following call, as the pair may be split between two
        // buffers. This comes before started is set, so a file ending in CRLF gives no extra empty
        // line.
        if (skipLf_) {
            skipLf_ = false;
            if (buffer_[begin_] == '\n') {
                ++begin_;
                continue;
            }
        }
        if (!started) {
            started = true;
            ++number_;
            offset_ = bufferOffset_ + begin_;
        }
        const char* from = buffer_.data() + begin_;
        const char* stop = buffer_.data() + end_;
        const char* found = LineEnd(from, stop);
        const std::size_t length = static_cast<std::size_t>(found - from);
        if (!tooLong_) {
            // With maxLine_ 10 and 8 bytes held, a piece of 3 makes 11 and drops the line. The
            // rest is then passed over unstored, so memory stays bounded and the next line starts
            // in the right place.
            if (line_.size() + length > maxLine_) {
                tooLong_ = true;
                line_.clear();
            } else if (found != stop && line_.empty()) {
                // The whole line is in the buffer: no copy.
                begin_ += length + 1;
                skipLf_ = *found == '\r';
                line = std::string_view(from, length);
                return true;
            } else {
                line_.append(from, length);
            }
        }
        begin_ += length;
        if (found != stop) {
            ++begin_;
            skipLf_ = *found == '\r';
            break;
        }
    }
    line = tooLong_ ? std::string_view() : std::string_view(line_);
    return true;
}

} // namespace Formats
