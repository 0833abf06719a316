// SPDX-License-Identifier: GPL-3.0-or-later
// The index of a data file on disk: its layout, read in one call, checked before use, and written
// as a kept file.
#include "IndexFile.h"

#include "FileCache.h"
#include "KeptFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <system_error>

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

// Whether the header is of the data file of stamp, read once it had settled.
bool HeaderIsOf(const IndexFile::Header& h, const FileStamp& stamp, char separator)
{
    return h.separator == static_cast<unsigned char>(separator) && h.device == stamp.device &&
           h.inode == stamp.inode && h.size == stamp.size && h.modified == stamp.modified &&
           h.changed == stamp.changed && h.readAt > stamp.modified &&
           static_cast<std::uint64_t>(h.readAt) - static_cast<std::uint64_t>(stamp.modified) >=
               static_cast<std::uint64_t>(FileCache::kSettleNanoseconds);
}

} // namespace

fs::path IndexFile::PathOf(const fs::path& folder, const std::string& dataPath, char separator)
{
    return KeptFilePath(folder, KeptFileKey(dataPath) + '\0' + separator, ".index");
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
    header.checksum = PiecesChecksum(pieces);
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
    contents.header.checksum = PiecesChecksum(pieces);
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
    if (checksum && PiecesChecksum(ConstPiecesOf(c)) != c.header.checksum) {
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
    const KeptInput source(PathOf(folder, file.path(), separator));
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
    if (!source.Read(sizeof(Header), PiecesOf(c)) ||
        PiecesChecksum(ConstPiecesOf(c)) != c.header.checksum ||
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
    std::array<std::span<const char>, kPieces + 1> all;
    all[0] = {reinterpret_cast<const char*>(&header), sizeof header};
    std::copy(pieces.begin(), pieces.end(), all.begin() + 1);
    return WriteKeptFile(target, all);
}

} // namespace StrTool
