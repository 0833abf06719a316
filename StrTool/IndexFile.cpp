// SPDX-License-Identifier: GPL-3.0-or-later
// The index of a data file on disk: read in one call, checked before use, written under a new
// name and renamed.
#include "IndexFile.h"

#include "FileCache.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <span>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace StrTool {

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[8] = {'T', 'A', 'L', 'I', 'D', 'X', '\r', '\n'};
constexpr std::uint32_t kByteOrder = 0x0102'0304u;
// Longer than the name of any order.
constexpr std::uint32_t kMaxFingerprint = 4096;

// The arrays after the header, in their order in the file.
constexpr std::size_t kPieces = 10;
using Pieces = std::array<std::span<char>, kPieces>;
using ConstPieces = std::array<std::span<const char>, kPieces>;

template <typename Items> std::span<char> BytesOf(Items& items)
{
    using Item = typename Items::value_type;
    return {reinterpret_cast<char*>(items.data()), items.size() * sizeof(Item)};
}

template <typename Items> std::span<const char> ConstBytesOf(const Items& items)
{
    using Item = typename Items::value_type;
    return {reinterpret_cast<const char*>(items.data()), items.size() * sizeof(Item)};
}

Pieces PiecesOf(IndexFile::Contents& c)
{
    return {BytesOf(c.fingerprint), BytesOf(c.filled), BytesOf(c.places),    BytesOf(c.headStarts),
            BytesOf(c.heads),       BytesOf(c.sorted), BytesOf(c.positions), BytesOf(c.words),
            BytesOf(c.listed),      BytesOf(c.tied)};
}

ConstPieces ConstPiecesOf(const IndexFile::Contents& c)
{
    return {ConstBytesOf(c.fingerprint), ConstBytesOf(c.filled), ConstBytesOf(c.places),
            ConstBytesOf(c.headStarts),  ConstBytesOf(c.heads),  ConstBytesOf(c.sorted),
            ConstBytesOf(c.positions),   ConstBytesOf(c.words),  ConstBytesOf(c.listed),
            ConstBytesOf(c.tied)};
}

// The words of the bitmap of lines with bytes that a header gives: none when every line has.
std::uint64_t FilledWords(const IndexFile::Header& h)
{
    return h.filled == h.lines ? 0 : (std::uint64_t{h.lines} + 63) / 64;
}

// The texts a header's ranks have positions for.
std::uint64_t Texts(const IndexFile::Header& h)
{
    return std::uint64_t{h.filled} + h.words + h.listed;
}

// Whether the header is of this format and its counts are ones a data file can give.
bool HeaderFits(const IndexFile::Header& h)
{
    return std::memcmp(h.magic, kMagic, sizeof kMagic) == 0 && h.version == IndexFile::kVersion &&
           h.byteOrder == kByteOrder && h.lines <= kMaxLines && h.filled <= h.lines &&
           h.sorted == h.filled && h.words <= h.filled && h.listed <= h.filled &&
           h.tied <= Texts(h) && h.emptyAt <= Texts(h) && h.headBytes <= kMaxFileBytes &&
           h.fingerprintBytes <= kMaxFingerprint;
}

// The size of the index file a header describes.
std::uint64_t FileSize(const IndexFile::Header& h)
{
    const std::uint64_t filled = h.filled;
    return sizeof(IndexFile::Header) + h.fingerprintBytes + FilledWords(h) * 8 +
           filled * sizeof(HeldFile::Place) + (filled + 1) * 4 + h.headBytes + filled * 4 +
           filled * 4 + (std::uint64_t{h.words} + h.listed) * sizeof(HeldFile::Ranks::Other) +
           std::uint64_t{h.tied} * 4;
}

// Gives every array of contents the size its header tells.
void Size(IndexFile::Contents& c)
{
    const IndexFile::Header& h = c.header;
    c.fingerprint.resize(h.fingerprintBytes);
    c.filled.resize(FilledWords(h));
    c.places.resize(h.filled);
    c.headStarts.resize(std::size_t{h.filled} + 1);
    c.heads.resize(h.headBytes);
    c.sorted.resize(h.sorted);
    c.positions.resize(h.filled);
    c.words.resize(h.words);
    c.listed.resize(h.listed);
    c.tied.resize(h.tied);
}

// A hash of the pieces, each hashed in four lanes of eight bytes at a time.
std::uint64_t Checksum(const ConstPieces& pieces)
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

ConstPieces ToConst(const Pieces& pieces)
{
    ConstPieces out;
    std::copy(pieces.begin(), pieces.end(), out.begin());
    return out;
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
                if (!piece.empty()) {
                    std::memcpy(piece.data(), bytes.data() + at, piece.size());
                }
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

// Whether the header is of the data file of stamp, read once it had settled.
bool HeaderIsOf(const IndexFile::Header& h, const FileStamp& stamp, char separator)
{
    return h.separator == static_cast<unsigned char>(separator) && h.device == stamp.device &&
           h.inode == stamp.inode && h.size == stamp.size && h.modified == stamp.modified &&
           h.changed == stamp.changed && h.readAt > stamp.modified &&
           static_cast<std::uint64_t>(h.readAt) - static_cast<std::uint64_t>(stamp.modified) >=
               static_cast<std::uint64_t>(FileCache::kSettleNanoseconds);
}

// ---------------------------------------------------------------------------------------------
// Writing

// A text of random bits, drawn once for the process: no other process can foresee the name of
// a file it writes.
const std::string& ProcessSalt()
{
    static const std::string salt = [] {
        std::uint64_t bits = 0;
        try {
            std::random_device device;
            bits = (std::uint64_t{device()} << 32) ^ device();
        } catch (...) {
            // Without a source of randomness the clock tells runs apart.
        }
        bits ^=
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string text(16, '0');
        for (int i = 15; i >= 0; --i, bits >>= 4) {
            text[static_cast<std::size_t>(i)] = kDigits[bits & 15];
        }
        return text;
    }();
    return salt;
}

unsigned long ProcessNumber()
{
#ifdef _WIN32
    return 0;
#else
    return static_cast<unsigned long>(::getpid());
#endif
}

// How old a file left by a write may be before it is taken as left by one that was cut short,
// whoever wrote it: no write of an index takes a minute.
constexpr auto kLeftOverAfter = std::chrono::hours(1);

// Removes the files that writes of the index target cut short have left in its folder: named
// "<index>.<process>-<salt>.tmp", of a process that has ended, or an hour old.
void RemoveLeftOvers(const fs::path& target)
{
    const std::string prefix = target.filename().string() + ".";
    std::error_code ec;
    for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".tmp") != 0) {
            continue;
        }
        const std::string rest = name.substr(prefix.size());
        const std::size_t dash = rest.find('-');
        unsigned long process = 0;
        bool numbered = dash != std::string::npos && dash > 0 && dash <= 10;
        for (std::size_t i = 0; numbered && i < dash; ++i) {
            numbered = rest[i] >= '0' && rest[i] <= '9';
            process = process * 10 + static_cast<unsigned long>(rest[i] - '0');
        }
        bool gone = false;
#ifndef _WIN32
        gone = numbered && process != ProcessNumber() && process > 0 &&
               ::kill(static_cast<pid_t>(process), 0) != 0 && errno == ESRCH;
#endif
        std::error_code timeError;
        const auto written = fs::last_write_time(it->path(), timeError);
        const bool old = !timeError && fs::file_time_type::clock::now() - written > kLeftOverAfter;
        if (gone || old) {
            std::error_code removeError;
            fs::remove(it->path(), removeError);
        }
    }
}

// A file made for writing under a name no file has, never through a link; closed and, unless
// kept, removed when it goes.
class NewFile
{
public:
    explicit NewFile(fs::path path) : path_(std::move(path))
    {
#ifdef _WIN32
        fd_ = ::_wopen(path_.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                       _S_IREAD | _S_IWRITE);
#else
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
#endif
    }
    ~NewFile()
    {
        Close();
        if (!kept_) {
            std::error_code ec;
            fs::remove(path_, ec);
        }
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    bool Opened() const
    {
        return fd_ >= 0;
    }

    // Writes every byte of the pieces, in order: whether all were written.
    bool Write(std::span<const std::span<const char>> pieces)
    {
        for (const std::span<const char> piece : pieces) {
            for (std::size_t done = 0; done < piece.size();) {
                const std::size_t chunk = std::min<std::size_t>(piece.size() - done, 1u << 30);
#ifdef _WIN32
                const int n = ::_write(fd_, piece.data() + done, static_cast<unsigned>(chunk));
#else
                const ssize_t n = ::write(fd_, piece.data() + done, chunk);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
#endif
                if (n <= 0) {
                    return false;
                }
                done += static_cast<std::size_t>(n);
            }
        }
        return true;
    }

    // Closes the file: whether every byte written reached it.
    bool Close()
    {
        if (fd_ < 0) {
            return true;
        }
#ifdef _WIN32
        const int closed = ::_close(fd_);
#else
        const int closed = ::close(fd_);
#endif
        fd_ = -1;
        return closed == 0;
    }

    // Puts the file in place of target: whether it is there.
    bool RenameOver(const fs::path& target)
    {
        std::error_code ec;
        fs::rename(path_, target, ec);
        std::error_code kind;
        if (ec && fs::is_directory(target, kind)) {
            // Something else in the way of the index: an empty folder goes, anything more stays.
            fs::remove(target, ec);
            fs::rename(path_, target, ec);
        }
        kept_ = !ec;
        return kept_;
    }

private:
    fs::path path_;
    int fd_ = -1;
    bool kept_ = false;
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

namespace {

IndexFile::Header HeaderOf(const HeldFile& held, const HeldFile::Ranks& ranks,
                           const ConstPieces& pieces)
{
    IndexFile::Header header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.version = IndexFile::kVersion;
    header.byteOrder = kByteOrder;
    header.device = held.Stamp().device;
    header.inode = held.Stamp().inode;
    header.size = held.Stamp().size;
    header.modified = held.Stamp().modified;
    header.changed = held.Stamp().changed;
    header.separator = static_cast<unsigned char>(held.Separator());
    header.lines = static_cast<std::uint32_t>(held.LineCount());
    header.emptyAt = ranks.emptyAt;
    header.checksum = Checksum(pieces);
    return header;
}

// Fills in the counts of header from the sizes of the arrays.
void Count(IndexFile::Header& header, const IndexFile::Contents& c)
{
    header.filled = static_cast<std::uint32_t>(c.places.size());
    header.headBytes = static_cast<std::uint32_t>(c.heads.size());
    header.sorted = static_cast<std::uint32_t>(c.sorted.size());
    header.words = static_cast<std::uint32_t>(c.words.size());
    header.listed = static_cast<std::uint32_t>(c.listed.size());
    header.tied = static_cast<std::uint32_t>(c.tied.size());
    header.fingerprintBytes = static_cast<std::uint32_t>(c.fingerprint.size());
}

} // namespace

IndexFile::Contents IndexFile::Of(const HeldFile& held, const HeldFile::Ranks& ranks)
{
    Contents c;
    c.fingerprint = ranks.fingerprint;
    c.filled = held.filled_;
    c.places = held.places_;
    c.headStarts = held.headStarts_;
    c.heads = held.heads_;
    c.sorted = held.sorted_;
    c.positions = ranks.positions;
    c.words = ranks.words;
    c.listed = ranks.listed;
    c.tied = ranks.tied;
    c.header = HeaderOf(held, ranks, ConstPiecesOf(c));
    c.header.readAt = held.readAt_;
    Count(c.header, c);
    return c;
}

std::string IndexFile::Encode(Contents contents)
{
    Count(contents.header, contents);
    const ConstPieces pieces = ConstPiecesOf(contents);
    contents.header.checksum = Checksum(pieces);
    std::string bytes(reinterpret_cast<const char*>(&contents.header), sizeof(Header));
    for (const std::span<const char> piece : pieces) {
        bytes.append(piece.data(), piece.size());
    }
    return bytes;
}

std::optional<IndexFile::Contents> IndexFile::Decode(std::string_view bytes, bool checksum)
{
    Contents c;
    if (bytes.size() < sizeof(Header)) {
        return std::nullopt;
    }
    std::memcpy(&c.header, bytes.data(), sizeof(Header));
    if (!HeaderFits(c.header) || FileSize(c.header) != bytes.size()) {
        return std::nullopt;
    }
    Size(c);
    std::size_t at = sizeof(Header);
    for (const std::span<char> piece : PiecesOf(c)) {
        if (!piece.empty()) {
            std::memcpy(piece.data(), bytes.data() + at, piece.size());
        }
        at += piece.size();
    }
    if (checksum && Checksum(ConstPiecesOf(c)) != c.header.checksum) {
        return std::nullopt;
    }
    return c;
}

bool IndexFile::Validate(const Contents& c, const FileStamp& stamp, char separator)
{
    const Header& h = c.header;
    if (!HeaderFits(h) || !HeaderIsOf(h, stamp, separator) || h.headBytes > stamp.size ||
        c.fingerprint.size() != h.fingerprintBytes || c.filled.size() != FilledWords(h) ||
        c.places.size() != h.filled || c.headStarts.size() != std::size_t{h.filled} + 1 ||
        c.heads.size() != h.headBytes || c.sorted.size() != h.sorted ||
        c.positions.size() != h.filled || c.words.size() != h.words ||
        c.listed.size() != h.listed || c.tied.size() != h.tied) {
        return false;
    }
    // Which lines have bytes: as many as the header says, none past the last line.
    const std::size_t lines = h.lines;
    if (!c.filled.empty()) {
        std::size_t count = 0;
        for (const std::uint64_t word : c.filled) {
            count += static_cast<std::size_t>(std::popcount(word));
        }
        const unsigned tail = lines % 64;
        if (count != h.filled || (tail != 0 && (c.filled.back() >> tail) != 0)) {
            return false;
        }
    }
    // Whether line is one with bytes; the bitmap is looked at only where there is one.
    const std::uint64_t* const bits = c.filled.data();
    const bool everyLine = c.filled.empty();
    const auto hasBytes = [bits, everyLine, lines](std::uint32_t line) {
        return line < lines && (everyLine || ((bits[line >> 6] >> (line & 63)) & 1) != 0);
    };
    const auto allBelow = [](const std::vector<std::uint32_t>& items, std::uint64_t bound) {
        std::uint32_t top = 0; // a loop the compiler makes one of vector instructions
        for (const std::uint32_t item : items) {
            top = std::max(top, item);
        }
        return items.empty() || top < bound;
    };

    // Every line with bytes lies in the file, after the line before it and a line end; its
    // head lies within it.
    if (c.headStarts.front() != 0 || c.headStarts.back() != h.headBytes) {
        return false;
    }
    std::uint64_t end = 0; // where the line before ends, and its line end
    for (std::size_t k = 0; k < c.places.size(); ++k) {
        const HeldFile::Place& place = c.places[k];
        const std::uint64_t length = place.length & HeldFile::kLengthMask;
        const std::uint32_t head = c.headStarts[k];
        const std::uint32_t next = c.headStarts[k + 1];
        if (length == 0 || place.offset < end || place.offset + length > stamp.size ||
            next < head || next - head > length) {
            return false;
        }
        end = std::uint64_t{place.offset} + length + 1;
    }
    // The sorted lines are lines with bytes, every position is of a text there is; the other
    // texts are of lines with bytes, by line; the lines that tie with the empty one are lines
    // there are, by line.
    const std::uint64_t texts = Texts(h);
    if (!allBelow(c.positions, texts)) {
        return false;
    }
    if (everyLine ? !allBelow(c.sorted, lines)
                  : !std::all_of(c.sorted.begin(), c.sorted.end(), hasBytes)) {
        return false;
    }
    for (const auto* extras : {&c.words, &c.listed}) {
        for (std::size_t i = 0; i < extras->size(); ++i) {
            const HeldFile::Ranks::Other& other = (*extras)[i];
            if (!hasBytes(other.line) || other.position >= texts ||
                (i > 0 && (*extras)[i - 1].line >= other.line)) {
                return false;
            }
        }
    }
    return allBelow(c.tied, lines) && std::is_sorted(c.tied.begin(), c.tied.end());
}

std::shared_ptr<HeldFile> IndexFile::Held(Contents& c)
{
    auto held = std::make_shared<HeldFile>();
    auto ranks = std::make_shared<HeldFile::Ranks>();
    held->lineCount_ = c.header.lines;
    held->filled_ = std::move(c.filled);
    held->places_ = std::move(c.places);
    held->headStarts_ = std::move(c.headStarts);
    held->heads_ = std::move(c.heads);
    held->sorted_ = std::move(c.sorted);
    held->CountFilled();
    ranks->fingerprint = std::move(c.fingerprint);
    ranks->positions = std::move(c.positions);
    ranks->words = std::move(c.words);
    ranks->listed = std::move(c.listed);
    ranks->tied = std::move(c.tied);
    ranks->emptyAt = c.header.emptyAt;
    held->readAt_ = c.header.readAt;
    held->separator_ = static_cast<char>(c.header.separator);
    held->ranks_ = std::move(ranks);
    held->ranksUnchecked_ = true;
    held->ranksAsked_ = true;
    return held;
}

std::shared_ptr<HeldFile> IndexFile::Adopt(Contents contents, std::unique_ptr<OpenFile> file,
                                           char separator)
{
    if (!file || !Validate(contents, file->stamp(), separator)) {
        return nullptr;
    }
    std::shared_ptr<HeldFile> held = Held(contents);
    held->path_ = file->path();
    held->stamp_ = file->stamp();
    held->file_ = std::move(file);
    return held;
}

std::shared_ptr<HeldFile> IndexFile::Read(const fs::path& folder, const OpenFile& file,
                                          char separator)
{
    // The header first, whose counts give the size of every array; then the arrays, read
    // straight into the held file's own in one read; then the checksum and one pass that checks
    // every place and number.
    const IndexSource source(PathOf(folder, file.path(), separator));
    Contents c;
    if (!source.Opened() ||
        !source.Read(
            0, std::array{std::span<char>(reinterpret_cast<char*>(&c.header), sizeof(Header))})) {
        return nullptr;
    }
    if (!HeaderFits(c.header) || !HeaderIsOf(c.header, file.stamp(), separator) ||
        FileSize(c.header) != source.Size()) {
        return nullptr;
    }
    Size(c);
    const Pieces pieces = PiecesOf(c);
    if (!source.Read(sizeof(Header), pieces) || Checksum(ToConst(pieces)) != c.header.checksum ||
        !Validate(c, file.stamp(), separator)) {
        return nullptr;
    }
    std::shared_ptr<HeldFile> held = Held(c);
    held->path_ = file.path();
    held->stamp_ = file.stamp();
    return held;
}

bool IndexFile::Write(const fs::path& folder, const HeldFile& held, const HeldFile::Ranks& ranks)
{
    const ConstPieces pieces = {ConstBytesOf(ranks.fingerprint), ConstBytesOf(held.filled_),
                                ConstBytesOf(held.places_),      ConstBytesOf(held.headStarts_),
                                ConstBytesOf(held.heads_),       ConstBytesOf(held.sorted_),
                                ConstBytesOf(ranks.positions),   ConstBytesOf(ranks.words),
                                ConstBytesOf(ranks.listed),      ConstBytesOf(ranks.tied)};
    Header header = HeaderOf(held, ranks, pieces);
    header.readAt = held.readAt_;
    header.filled = static_cast<std::uint32_t>(held.places_.size());
    header.headBytes = static_cast<std::uint32_t>(held.heads_.size());
    header.sorted = static_cast<std::uint32_t>(held.sorted_.size());
    header.words = static_cast<std::uint32_t>(ranks.words.size());
    header.listed = static_cast<std::uint32_t>(ranks.listed.size());
    header.tied = static_cast<std::uint32_t>(ranks.tied.size());
    header.fingerprintBytes = static_cast<std::uint32_t>(ranks.fingerprint.size());

    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path target = PathOf(folder, held.path_, held.separator_);
    RemoveLeftOvers(target);
    // A name of this process's own, with bits no other process can foresee, so that two
    // programs writing the same index never mix and no one can put a link where it will be.
    static std::atomic<unsigned> serial{0};
    fs::path temporary = target;
    temporary += "." + std::to_string(ProcessNumber()) + "-" + ProcessSalt() +
                 std::to_string(serial++) + ".tmp";
    NewFile out(temporary);
    if (!out.Opened()) {
        return false;
    }
    std::array<std::span<const char>, kPieces + 1> all;
    all[0] = {reinterpret_cast<const char*>(&header), sizeof header};
    std::copy(pieces.begin(), pieces.end(), all.begin() + 1);
    return out.Write(all) && out.Close() && out.RenameOver(target);
}

} // namespace StrTool
