// SPDX-License-Identifier: GPL-3.0-or-later
// Dictzip read through its chunk table, plain files read with pread, and dictzip written.
#include "DictZip.h"

#include "Input.h"
#include "Output.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Formats {

namespace {

// The gzip header's flags (RFC 1952).
constexpr unsigned kFlagHeaderCrc = 0x02;
constexpr unsigned kFlagExtra = 0x04;
constexpr unsigned kFlagName = 0x08;
constexpr unsigned kFlagComment = 0x10;
constexpr unsigned kFlagReserved = 0xE0;

// The most chunks one table holds: the extra field is at most 65,535 bytes, 10 of them the
// subfield's head and the table's own.
constexpr std::size_t kMaxChunks = (0xFFFF - 10) / 2;
// A file name or comment in the header longer than this is taken for damage.
constexpr std::size_t kMaxHeaderText = std::size_t{64} << 10;

unsigned Le16(const unsigned char* p)
{
    return p[0] | (unsigned{p[1]} << 8);
}

std::uint32_t Le32(const unsigned char* p)
{
    return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

void PutLe16(std::string& out, unsigned value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void PutLe32(std::string& out, std::uint32_t value)
{
    PutLe16(out, value & 0xFFFF);
    PutLe16(out, value >> 16);
}

std::string Reason(int error)
{
    return std::generic_category().message(error);
}

} // namespace

DictFile::DictFile(const std::filesystem::path& path) : name_(PathText(path))
{
    // Opened as OpenSource opens: read-only, a FIFO or device refused before a byte is read.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0)
        throw FormatError(name_, "", Reason(errno));
    struct stat st
    {
    };
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool isDir = S_ISDIR(st.st_mode);
        ::close(fd_);
        fd_ = -1;
        throw FormatError(name_, "", isDir ? "a directory, not a file" : "not a regular file");
    }
    fileSize_ = static_cast<std::uint64_t>(st.st_size);
    try {
        bool isGzip = false;
        ReadTable(isGzip);
        if (!isGzip)
            size_ = fileSize_;
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
}

DictFile::~DictFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void DictFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd_, buffer + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw FormatError(name_, "byte " + std::to_string(offset + got), Reason(errno));
        if (n == 0)
            throw FormatError(name_, "byte " + std::to_string(offset + got),
                              "the file ends too soon (it was cut short while being read?)");
        got += static_cast<std::size_t>(n);
    }
    fileRead_ += size;
}

void DictFile::ReadTable(bool& isGzip)
{
    // The header is read in one piece of at most the extra field's 64 KiB and its fixed part,
    // then the name and comment, which have no length of their own.
    unsigned char head[10];
    if (fileSize_ < 2) {
        isGzip = false;
        return;
    }
    ReadAt(0, reinterpret_cast<char*>(head), 2);
    isGzip = head[0] == 0x1F && head[1] == 0x8B;
    if (!isGzip)
        return;
    const auto damaged = [&](std::uint64_t at, const std::string& reason) {
        return FormatError(name_, "byte " + std::to_string(at), reason);
    };
    if (fileSize_ < 10 + 8)
        throw damaged(fileSize_, "the gzip header ends too soon");
    ReadAt(0, reinterpret_cast<char*>(head), 10);
    if (head[2] != 8)
        throw damaged(2, "not a deflate stream");
    const unsigned flags = head[3];
    if ((flags & kFlagReserved) != 0)
        throw damaged(3, "reserved gzip flags set");
    const std::string noTable =
        "a gzip file without a dictzip chunk table, which cannot be read at an offset: "
        "unpack it (gunzip) or compress it with dictzip";
    if ((flags & kFlagExtra) == 0)
        throw FormatError(name_, "", noTable);
    unsigned char xlenBytes[2];
    if (fileSize_ < 12)
        throw damaged(10, "the gzip header ends too soon");
    ReadAt(10, reinterpret_cast<char*>(xlenBytes), 2);
    const std::size_t xlen = Le16(xlenBytes);
    std::uint64_t at = 12;
    if (at + xlen > fileSize_)
        throw damaged(at, "the gzip extra field passes the end of the file");
    std::string extra(xlen, '\0');
    ReadAt(at, extra.data(), xlen);
    at += xlen;
    // The subfields: SI1 SI2 LEN data; the table is the one named RA.
    const auto* bytes = reinterpret_cast<const unsigned char*>(extra.data());
    const unsigned char* table = nullptr;
    std::size_t tableLength = 0;
    for (std::size_t i = 0; i + 4 <= xlen;) {
        const std::size_t length = Le16(bytes + i + 2);
        if (i + 4 + length > xlen)
            throw damaged(12 + i, "a gzip extra subfield passes the extra field's end");
        if (bytes[i] == 'R' && bytes[i + 1] == 'A') {
            table = bytes + i + 4;
            tableLength = length;
            break;
        }
        i += 4 + length;
    }
    if (table == nullptr)
        throw FormatError(name_, "", noTable);
    if (tableLength < 6)
        throw damaged(12, "the dictzip chunk table is too short");
    const unsigned version = Le16(table);
    chunkLength_ = Le16(table + 2);
    const std::size_t count = Le16(table + 4);
    if (version != 1)
        throw damaged(12, "dictzip table version " + std::to_string(version) + ", not 1");
    if (chunkLength_ == 0)
        throw damaged(12, "the dictzip chunk length is 0");
    if (6 + 2 * count > tableLength)
        throw damaged(12, "the dictzip table lists " + std::to_string(count) +
                              " chunks but holds room for " +
                              std::to_string((tableLength - 6) / 2));
    // The name and the comment end with a NUL each; a header CRC follows.
    for (const unsigned flag : {kFlagName, kFlagComment}) {
        if ((flags & flag) == 0)
            continue;
        char piece[256];
        bool ended = false;
        for (std::size_t read = 0; !ended;) {
            if (read > kMaxHeaderText || at >= fileSize_)
                throw damaged(at, "a gzip header name or comment without its end");
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(sizeof piece, fileSize_ - at));
            ReadAt(at, piece, n);
            const char* nul = std::find(piece, piece + n, '\0');
            ended = nul != piece + n;
            const std::size_t used = ended ? static_cast<std::size_t>(nul - piece) + 1 : n;
            at += used;
            read += used;
        }
    }
    if ((flags & kFlagHeaderCrc) != 0)
        at += 2;
    // Every chunk inside the file, before the 8 bytes of the trailer.
    chunks_.reserve(count);
    std::uint64_t offset = at;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t size = Le16(table + 6 + 2 * i);
        if (size == 0)
            throw damaged(12, "dictzip chunk " + std::to_string(i) + " has no bytes");
        chunks_.push_back({offset, size});
        offset += size;
    }
    if (offset + 8 > fileSize_)
        throw damaged(offset, "the dictzip chunks pass the end of the file (" +
                                  std::to_string(count) + " chunks end at byte " +
                                  std::to_string(offset) + ", the file holds " +
                                  std::to_string(fileSize_) + ")");
    // The trailer, the file's last 8 bytes (dictzip ends the stream after its last chunk), has
    // ISIZE, the text's length modulo 2^32; the table's chunks say the length lies between
    // count - 1 and count whole chunks (the last may hold only the stream's end).
    unsigned char trailer[8];
    ReadAt(fileSize_ - 8, reinterpret_cast<char*>(trailer), 8);
    const std::uint32_t isize = Le32(trailer + 4);
    if (count == 0) {
        if (isize != 0)
            throw damaged(fileSize_ - 4, "the dictzip table lists no chunks, the trailer " +
                                             std::to_string(isize) + " bytes");
        size_ = 0;
        return;
    }
    const std::uint64_t low = std::uint64_t{count - 1} * chunkLength_;
    const std::uint64_t high = std::uint64_t{count} * chunkLength_;
    const std::uint64_t size = low + ((std::uint64_t{isize} - low) & std::uint64_t{0xFFFFFFFF});
    if (size > high)
        throw damaged(fileSize_ - 4, "the trailer's length (" + std::to_string(isize) +
                                         " bytes) disagrees with the dictzip table (" +
                                         std::to_string(count) + " chunks of " +
                                         std::to_string(chunkLength_) + ")");
    if (size > kMaxSourceBytes)
        throw damaged(fileSize_ - 4, "decompresses to more than " +
                                         std::to_string(kMaxSourceBytes >> 30) + " GiB");
    size_ = size;
    packed_.reserve(0xFFFF);
}

const std::string& DictFile::ChunkText(std::size_t index)
{
    if (index == cached_)
        return cache_;
    const Chunk& chunk = chunks_[index];
    const std::size_t length = static_cast<std::size_t>(
        std::min<std::uint64_t>(chunkLength_, size_ - std::uint64_t{index} * chunkLength_));
    packed_.resize(chunk.size);
    ReadAt(chunk.offset, packed_.data(), chunk.size);
    cached_ = SIZE_MAX;
    cache_.resize(length + 1);
    // Each chunk begins at a full flush of one raw deflate stream, so that it inflates alone.
    // The output has room for one byte more than the chunk's length: a chunk that fills it
    // holds more than the table says.
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        throw FormatError(name_, "", "cannot start decompressing");
    z.next_in = reinterpret_cast<Bytef*>(packed_.data());
    z.avail_in = chunk.size;
    z.next_out = reinterpret_cast<Bytef*>(cache_.data());
    z.avail_out = static_cast<uInt>(cache_.size());
    const int result = inflate(&z, Z_SYNC_FLUSH);
    const std::size_t produced = cache_.size() - z.avail_out;
    const std::string message = z.msg != nullptr ? z.msg : "";
    inflateEnd(&z);
    const std::string where = "byte " + std::to_string(chunk.offset);
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
        throw FormatError(name_, where,
                          "dictzip chunk " + std::to_string(index) + " is damaged" +
                              (message.empty() ? "" : ": " + message));
    if (produced != length)
        throw FormatError(name_, where,
                          "dictzip chunk " + std::to_string(index) + " gives " +
                              (produced > length ? "more" : "fewer") + " bytes than its " +
                              std::to_string(length));
    cache_.resize(length);
    cached_ = index;
    return cache_;
}

std::string DictFile::Read(std::uint64_t offset, std::size_t size)
{
    if (offset > size_ || size > size_ - offset)
        throw FormatError(name_, "byte " + std::to_string(offset),
                          std::to_string(size) + " bytes asked for past the end of the text (" +
                              std::to_string(size_) + " bytes)");
    const std::uint64_t budget = 2 * size_ + (std::uint64_t{64} << 20);
    if (given_ + size > budget)
        throw FormatError(name_, "byte " + std::to_string(offset),
                          "the index asks for more than twice the text (" + std::to_string(size_) +
                              " bytes): its entries point into it again and again");
    given_ += size;
    std::string out;
    if (chunks_.empty()) {
        out.resize(size);
        ReadAt(offset, out.data(), size);
        return out;
    }
    out.reserve(size);
    while (out.size() < size) {
        const std::uint64_t at = offset + out.size();
        const std::size_t index = static_cast<std::size_t>(at / chunkLength_);
        const std::string& text = ChunkText(index);
        const std::size_t from = static_cast<std::size_t>(at % chunkLength_);
        const std::size_t n = std::min(text.size() - from, size - out.size());
        out.append(text, from, n);
    }
    return out;
}

DictZipWriter::DictZipWriter(OutputFile& out) : out_(out), stream_(std::make_unique<z_stream>())
{
    *stream_ = z_stream{};
    if (deflateInit2(stream_.get(), Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw OutputError(PathText(out_.Target()), "cannot start compressing");
    crc_ = crc32(0, nullptr, 0);
    pending_.reserve(kDictZipChunk);
}

DictZipWriter::~DictZipWriter()
{
    deflateEnd(stream_.get());
}

void DictZipWriter::Write(std::string_view bytes)
{
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), kDictZipChunk - pending_.size());
        pending_.append(bytes.substr(0, n));
        bytes.remove_prefix(n);
        if (pending_.size() == kDictZipChunk)
            CompressChunk();
    }
}

void DictZipWriter::CompressChunk()
{
    if (sizes_.size() == kMaxChunks)
        throw OutputError(PathText(out_.Target()), "the text is too long for one dictzip file (" +
                                                       std::to_string(kMaxChunks) + " chunks of " +
                                                       std::to_string(kDictZipChunk) +
                                                       " bytes at most)");
    crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(pending_.data()),
                 static_cast<uInt>(pending_.size()));
    total_ += pending_.size();
    // A full flush ends each chunk on a byte and resets the window, so that it inflates alone.
    const std::size_t size = Deflate(pending_, Z_FULL_FLUSH);
    sizes_.push_back(static_cast<std::uint16_t>(size));
    pending_.clear();
}

std::size_t DictZipWriter::Deflate(std::string_view bytes, int flush)
{
    z_stream& z = *stream_;
    const std::size_t before = packed_.size();
    const std::size_t room = deflateBound(&z, bytes.size()) + 64;
    packed_.resize(before + room);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(packed_.data() + before);
    z.avail_out = static_cast<uInt>(room);
    const int result = deflate(&z, flush);
    if ((flush == Z_FINISH ? result != Z_STREAM_END : result != Z_OK) || z.avail_in != 0)
        throw OutputError(PathText(out_.Target()), "cannot compress the text");
    const std::size_t size = room - z.avail_out;
    packed_.resize(before + size);
    return size;
}

void DictZipWriter::Finish()
{
    if (!pending_.empty())
        CompressChunk();
    // The stream's end follows the last chunk outside the table, as dictzip writes it: a
    // reader (dictd) inflates each chunk expecting the stream to go on.
    Deflate({}, Z_FINISH);
    std::string header;
    header += "\x1F\x8B\x08";
    header.push_back(static_cast<char>(kFlagExtra));
    PutLe32(header, 0);       // no time: the same text gives the same file
    header.push_back('\x02'); // the best compression
    header.push_back('\x03'); // Unix
    PutLe16(header, 10 + 2 * sizes_.size());
    header += "RA";
    PutLe16(header, 6 + 2 * sizes_.size());
    PutLe16(header, 1);
    PutLe16(header, kDictZipChunk);
    PutLe16(header, sizes_.size());
    for (const std::uint16_t size : sizes_)
        PutLe16(header, size);
    out_.Write(header);
    out_.Write(packed_);
    std::string trailer;
    PutLe32(trailer, crc_);
    PutLe32(trailer, static_cast<std::uint32_t>(total_ & 0xFFFFFFFF));
    out_.Write(trailer);
}

} // namespace Formats
