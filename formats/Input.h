// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bytes of a source: a file opened read-only and read as a stream, a gzip file (and so a
// dictzip one) decompressed as it is read, and the lines of such a stream. Every failure is a
// FormatError naming the file, the place and the reason.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Formats {

// The most bytes a source gives, decompressed: far above any real dictionary (the largest seen
// are some hundreds of megabytes), so that a gzip bomb or a sparse giant ends in an error in
// bounded time rather than running for hours.
inline constexpr std::uint64_t kMaxSourceBytes = std::uint64_t{4} << 30;
// The longest line a LineReader gives; a longer one is skipped and said so.
inline constexpr std::size_t kMaxLineBytes = std::size_t{16} << 20;

// A source that cannot be read. what() is "file: place: reason", or "file: reason" without a
// place.
class FormatError : public std::runtime_error
{
public:
    FormatError(std::string file, std::string place, std::string reason);
    const std::string& file() const { return file_; }
    const std::string& place() const { return place_; }
    const std::string& reason() const { return reason_; }

private:
    std::string file_;
    std::string place_;
    std::string reason_;
};

// A path as UTF-8 text, for reports.
std::string PathText(const std::filesystem::path& path);

// A stream of a source's bytes.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    // Up to size bytes into buffer; 0 only at the end. Throws FormatError.
    virtual std::size_t Read(char* buffer, std::size_t size) = 0;
    // The bytes given so far.
    virtual std::uint64_t Position() const = 0;
    // The bytes of the file read so far (compressed ones for a gzip file) and the file's size.
    virtual std::uint64_t FileRead() const = 0;
    virtual std::uint64_t FileSize() const = 0;
    // The file, for reports.
    virtual const std::string& Name() const = 0;
};

// Opens path read-only: a regular file, or a symbolic link to one (a FIFO, a device or a
// socket is refused before a byte is read). A file that begins with the gzip magic is
// decompressed as it is read when decompress is set, its members one after another; more than
// kMaxSourceBytes of output, or a damaged stream, is a FormatError with the compressed byte
// offset.
std::unique_ptr<ByteSource> OpenSource(const std::filesystem::path& path, bool decompress = true);

// Up to size of the first bytes path gives through OpenSource (decompressed), for telling its
// format; fewer when it is shorter.
std::string Peek(const std::filesystem::path& path, std::size_t size);

// Whether the file begins with the gzip magic.
bool IsGzip(const std::filesystem::path& path);

// The lines of a stream: LF, CR LF and a lone CR each end one; a last line without an end is a
// line. Lines are given as views valid until the next call.
class LineReader
{
public:
    explicit LineReader(ByteSource& source, std::size_t maxLine = kMaxLineBytes);
    // The next line without its end; false at the end. A line longer than maxLine is given
    // empty with TooLong() set, the whole of it skipped without being held.
    bool Next(std::string_view& line);
    bool TooLong() const { return tooLong_; }
    // The number of the line last given, from 1, and the stream offset of its first byte.
    std::uint64_t Number() const { return number_; }
    std::uint64_t Offset() const { return offset_; }
    ByteSource& Source() { return source_; }

private:
    bool Fill();

    ByteSource& source_;
    std::size_t maxLine_;
    std::string buffer_;
    std::size_t begin_ = 0; // the unread part of buffer_
    std::size_t end_ = 0;
    std::uint64_t bufferOffset_ = 0; // the stream offset of buffer_[0]
    std::string line_;               // a line that crossed the buffer's end
    bool ended_ = false;
    bool skipLf_ = false; // the last line ended with CR: an LF right after it belongs to it
    bool tooLong_ = false;
    std::uint64_t number_ = 0;
    std::uint64_t offset_ = 0;
};

} // namespace Formats
