/*
 * Builds a sorted table of the heads of a file's lines, keeps it in a cache file and answers
 * lookups in it. Make reads the lines, lowercases and sorts the heads and, given an order, ranks
 * them; Save writes the result as raw bytes and Open maps such a file back. Lookups go through
 * rows_ and heads_, which point either into the table's own vector and string or into the mapping,
 * so they work alike on both. They depend on the rows being sorted by the bytes of the head, and
 * compare text as given, so a query must already be lowercase.
 */
#include "WordTable.h"

#include "FileCache.h"
#include "FileLines.h"
#include "Text.h"
#include "TextOrder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <numeric>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace StrTool {

namespace {

// Rows are written and mapped as raw memory, so a change of this size changes the file format.
static_assert(sizeof(WordTable::Row) == 32, "a row has the same size in every cache file");

// The start of a cache file. Numbers are in this machine's byte order, which byteOrder shows.
struct Header
{
    char magic[8];
    std::uint32_t version;
    std::uint32_t byteOrder;
    // These four fields are the TableStamp of the source file; Open refuses the cache unless all
    // of them equal the stamp it is given.
    std::uint64_t device;
    std::uint64_t inode;
    std::uint64_t size;
    std::int64_t modified;
    // The sizes of the three parts after the header, which follow in this order: rows, heads,
    // fingerprint.
    std::uint64_t rows;
    std::uint64_t headBytes;
    std::uint64_t fingerprintBytes;
    std::uint32_t longestHead;
    std::uint32_t reserved;
    std::uint64_t checksum; // of everything after the header
};
// The fields add up to 88 bytes, so the header has no padding, and the rows after it start at a
// multiple of 8.
static_assert(sizeof(Header) == 88);

constexpr char kMagic[8] = {'T', 'L', 'V', 'W', 'T', 'A', 'B', '\n'};
// Must change with the layout or meaning of Header, Row or the checksum, so that Open refuses
// older files.
constexpr std::uint32_t kVersion = 2;
// A machine of the opposite byte order reads this as 0x04030201 and refuses the file.
constexpr std::uint32_t kByteOrder = 0x01020304u;

// A checksum of bytes that the damage a cache file may come to changes (bytes of garbage or of
// zeros, a piece lost or moved), cheap enough to take on every open: a sum and a sum of sums of
// 64-bit words, in four independent lanes.
std::uint64_t Checksum(const char* data, std::size_t size)
{
    std::uint64_t sum[4] = {1, 2, 3, 4};
    std::uint64_t sums[4] = {0, 0, 0, 0};
    std::size_t i = 0;
    // Takes whole blocks of 32 bytes, one word for each lane. Of 70 bytes, two rounds take 64 and
    // the loop after them takes the last 6.
    for (; i + 32 <= size; i += 32) {
        for (std::size_t k = 0; k < 4; ++k) {
            std::uint64_t word;
            std::memcpy(&word, data + i + 8 * k, 8);
            sum[k] += word;
            // Adding up the running sums makes a word's position count: two different words
            // swapped within a lane leave sum as it was but change sums.
            sums[k] += sum[k];
        }
    }
    constexpr std::uint64_t kPrime = 0x9E3779B97F4A7C15ull;
    std::uint64_t hash = size;
    for (; i < size; ++i) {
        hash = (hash ^ static_cast<unsigned char>(data[i])) * kPrime;
    }
    for (int k = 0; k < 4; ++k) {
        hash = (hash ^ sum[k]) * kPrime;
        hash = (hash ^ sums[k]) * kPrime;
        hash ^= hash >> 31;
    }
    return hash;
}

std::string_view Before(std::string_view text, char c)
{
    // When c is absent, find gives npos and the minimum is the whole length, so all of text is
    // returned.
    return text.substr(0, std::min(text.find(c), text.size()));
}

// Dense ranks of texts under order, computed once for each distinct text.
std::vector<std::uint32_t> RanksOf(const std::vector<std::string_view>& texts,
                                   const TextOrder& order)
{
    std::vector<std::uint32_t> byText(texts.size());
    std::vector<std::size_t> sorted(texts.size());
    std::iota(sorted.begin(), sorted.end(), std::size_t{0});
    std::sort(sorted.begin(), sorted.end(),
              [&](std::size_t a, std::size_t b) { return texts[a] < texts[b]; });
    // For the texts b, a, b, distinct becomes a, b and which becomes 1, 0, 1. The order sees each
    // text once, and may still give two distinct texts the same rank.
    std::vector<std::string_view> distinct;
    std::vector<std::size_t> which(texts.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i == 0 || texts[sorted[i]] != texts[sorted[i - 1]]) {
            distinct.push_back(texts[sorted[i]]);
        }
        which[sorted[i]] = distinct.size() - 1;
    }
    const std::vector<std::uint32_t> ranks = order.Ranks(distinct);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        byText[i] = ranks[which[i]];
    }
    return byText;
}

} // namespace

// Owns the mapped pages of a cache file and unmaps them when it is destroyed; on Windows it is
// empty.
struct WordTable::Mapping
{
#ifndef _WIN32
    void* address = nullptr;
    std::size_t length = 0;
    ~Mapping()
    {
        if (address != nullptr) {
            ::munmap(address, length);
        }
    }
#endif
};

// Leaves the work to move assignment, so that the views are repaired in one place.
WordTable::WordTable(WordTable&& other) noexcept
{
    *this = std::move(other);
}

WordTable& WordTable::operator=(WordTable&& other) noexcept
{
    if (this == &other) {
        return *this;
    }
    // Must be read before mapping_ is moved, since other.mapping_ is null afterwards in either
    // case.
    const bool owned = other.mapping_ == nullptr;
    stamp_ = other.stamp_;
    settled_ = other.settled_;
    fingerprint_ = std::move(other.fingerprint_);
    longestHead_ = other.longestHead_;
    ownRows_ = std::move(other.ownRows_);
    ownHeads_ = std::move(other.ownHeads_);
    mapping_ = std::move(other.mapping_);
    count_ = other.count_;
    headBytes_ = other.headBytes_;
    // A short string keeps its bytes inside itself, so owned views are made again.
    rows_ = owned ? ownRows_.data() : other.rows_;
    heads_ = owned ? ownHeads_.data() : other.heads_;
    // The source becomes an empty table, so a lookup in it finds nothing instead of reading rows
    // it no longer owns.
    other.rows_ = nullptr;
    other.heads_ = nullptr;
    other.count_ = 0;
    other.headBytes_ = 0;
    return *this;
}

// Defined here, where Mapping is complete and can be destroyed.
WordTable::~WordTable() = default;

WordTable WordTable::Make(const std::string& path, char separator, const TableStamp& stamp,
                          std::int64_t readAt, const TextOrder* order)
{
    const FileLines lines = LoadFileLines(path);
    const char* const bytes = lines.Bytes().data();

    WordTable table;
    table.stamp_ = stamp;
    // True when the file had been left unchanged for at least kSettleNanoseconds by the time it
    // was read.
    table.settled_ = readAt - stamp.modified >= FileCache::kSettleNanoseconds;
    std::vector<Row>& rows = table.ownRows_;
    std::string& heads = table.ownHeads_;
    // The first line of the file is not a row. The test for an empty file keeps size() - 1 from
    // wrapping around.
    const std::size_t count = lines.empty() ? 0 : lines.size() - 1;
    rows.reserve(count);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::string_view head = Before(line, separator);
        // Zeroed, so both ranks stay 0 when no order is given.
        Row row{};
        // A position rather than a pointer, because heads may move in memory as it grows.
        row.head = static_cast<std::uint32_t>(heads.size());
        // The size shares its field with a flag that tells whether the line has the separator.
        // With '|' as separator, "ab|c" gives size 2 with the flag, "ab" gives size 2 without it.
        row.headSize =
            static_cast<std::uint32_t>(head.size()) | (head.size() < line.size() ? kSeparator : 0u);
        row.offset = static_cast<std::uint64_t>(line.data() - bytes);
        row.size = static_cast<std::uint32_t>(line.size());
        row.line = static_cast<std::uint32_t>(i);
        heads.resize(heads.size() + head.size());
        LowerInto(head, heads.data() + row.head);
        table.longestHead_ = std::max(table.longestHead_, static_cast<std::uint32_t>(head.size()));
        rows.push_back(row);
    }
    const auto headOf = [&](const Row& row) {
        return std::string_view(heads).substr(row.head, row.headSize & ~kSeparator);
    };
    // The order every lookup relies on. Equal heads follow their lines, so the first of them is
    // the earliest in the file.
    std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        const std::string_view x = headOf(a);
        const std::string_view y = headOf(b);
        return x != y ? x < y : a.line < b.line;
    });
    if (order != nullptr) {
        std::vector<std::string_view> texts;
        texts.reserve(rows.size());
        bool spaced = false;
        for (const Row& row : rows) {
            texts.push_back(headOf(row));
            spaced = spaced || texts.back().find(' ') != std::string_view::npos;
        }
        const std::vector<std::uint32_t> headRanks = RanksOf(texts, *order);
        std::vector<std::uint32_t> itemRanks;
        // The item rank orders a head by its part before the first space. Under LowercaseOrder the
        // heads "a 1", "a 2", "b" have head ranks 0, 1, 2 and item ranks 0, 0, 1. When no head has
        // a space the two rankings are equal, and the second is not computed.
        if (spaced) {
            for (std::string_view& text : texts) {
                text = Before(text, ' ');
            }
            itemRanks = RanksOf(texts, *order);
        }
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rows[i].headRank = headRanks[i];
            rows[i].itemRank = spaced ? itemRanks[i] : headRanks[i];
        }
        table.fingerprint_ = order->Fingerprint();
    }
    // Taken last, when neither the rows nor the heads will grow or move any more.
    table.rows_ = rows.data();
    table.count_ = rows.size();
    table.heads_ = heads.data();
    table.headBytes_ = heads.size();
    return table;
}

// Gives nullopt whenever the file is absent, was made for another stamp or does not check out; the
// caller can then build the table with Make.
std::optional<WordTable> WordTable::Open(const std::string& cachePath, const TableStamp& stamp)
{
#ifdef _WIN32
    (void)cachePath;
    (void)stamp;
    return std::nullopt;
#else
    const int fd = ::open(cachePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st
    {
    };
    // A file shorter than the header is refused before anything is read from it.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) < sizeof(Header)) {
        ::close(fd);
        return std::nullopt;
    }
    const auto length = static_cast<std::size_t>(st.st_size);
    // All of it is read at once: the checksum reads every byte.
    void* address = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (address == MAP_FAILED) {
        return std::nullopt;
    }
    // From here on the mapping has an owner, so each early return below unmaps it. Closing the
    // descriptor does not end the mapping.
    auto mapping = std::make_unique<Mapping>();
    mapping->address = address;
    mapping->length = length;

    Header header{};
    std::memcpy(&header, address, sizeof header);
    const TableStamp kept{header.device, header.inode, header.size, header.modified};
    if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.version != kVersion ||
        header.byteOrder != kByteOrder || !(kept == stamp)) {
        return std::nullopt;
    }
    // The parts must fill the file exactly; sizes too large for that are refused before they
    // are multiplied or added.
    const std::uint64_t room = length - sizeof(Header);
    // Two rows, 10 bytes of heads and a fingerprint of 18 bytes need 64 + 10 + 18 = 92 bytes after
    // the header, a file of 180 bytes.
    if (header.rows > room / sizeof(Row) || header.headBytes > room ||
        header.fingerprintBytes > room ||
        header.rows * sizeof(Row) + header.headBytes + header.fingerprintBytes != room) {
        return std::nullopt;
    }
    const char* const start = static_cast<const char*>(address);
    WordTable table;
    table.stamp_ = stamp;
    table.settled_ = true; // only a settled table is ever saved
    table.longestHead_ = header.longestHead;
    // The rows are used in place, without a copy; they stay valid as long as mapping_ lives.
    table.rows_ = reinterpret_cast<const Row*>(start + sizeof(Header));
    table.count_ = header.rows;
    table.heads_ = start + sizeof(Header) + header.rows * sizeof(Row);
    table.headBytes_ = header.headBytes;
    // The fingerprint is copied, so only the rows and heads remain views into the file.
    table.fingerprint_.assign(table.heads_ + header.headBytes, header.fingerprintBytes);
    table.mapping_ = std::move(mapping);
    if (Checksum(start + sizeof(Header), length - sizeof(Header)) != header.checksum) {
        return std::nullopt;
    }
    return table;
#endif
}

// Writes a temporary file beside cachePath and renames it over the old one, so a reader opens
// either the old cache or the whole new one. The caller must save only a settled table, because
// Open marks each table it returns as settled. On false, cachePath is as it was.
bool WordTable::Save(const std::string& cachePath) const
{
#ifdef _WIN32
    (void)cachePath;
    return false;
#else
    Header header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.version = kVersion;
    header.byteOrder = kByteOrder;
    header.device = stamp_.device;
    header.inode = stamp_.inode;
    header.size = stamp_.size;
    header.modified = stamp_.modified;
    header.rows = count_;
    header.headBytes = headBytes_;
    header.fingerprintBytes = fingerprint_.size();
    header.longestHead = longestHead_;

    // A name that no other writer uses: this process and a count.
    static std::atomic<unsigned> saved{0};
    const std::string temporary =
        cachePath + "." + std::to_string(::getpid()) + "." + std::to_string(saved++) + ".tmp";
    // O_EXCL makes the call fail if the name already exists, instead of writing into that file.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    // Repeats until all bytes are written, since write may take only some of them or be
    // interrupted. After a failure ok stays false, and later calls write nothing.
    const auto put = [&](const void* data, std::size_t size) {
        const char* p = static_cast<const char*>(data);
        while (ok && size > 0) {
            const ssize_t n = ::write(fd, p, size);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            ok = n > 0;
            if (ok) {
                p += n;
                size -= static_cast<std::size_t>(n);
            }
        }
    };
    // Gathers the three parts as they will lie in the file, so the checksum covers the same bytes
    // that Open will sum. It must be set before the header is written.
    std::string payload(reinterpret_cast<const char*>(rows_), count_ * sizeof(Row));
    payload.append(heads_, headBytes_);
    payload += fingerprint_;
    header.checksum = Checksum(payload.data(), payload.size());
    put(&header, sizeof header);
    put(payload.data(), payload.size());
    // The close comes first in the condition, so the descriptor is closed even after a failed
    // write.
    ok = ::close(fd) == 0 && ok;
    // A cache needs no flush to the disk: a file cut short by a crash does not fill its size
    // and is never opened.
    if (!ok || ::rename(temporary.c_str(), cachePath.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
#endif
}

// Finds the rows with a separator whose whole head begins query, in file order. For "abc" and the
// heads "a" and "abd" with a separator and "ab" without one, only "a" is found.
std::vector<const WordTable::Row*> WordTable::MayCarry(std::string_view query) const
{
    // The rows whose head begins with the first n bytes of query lie together, and among them
    // the head of exactly those bytes comes first; each next byte narrows them.
    std::vector<const Row*> found;
    const Row* low = rows_;
    const Row* high = rows_ + count_;
    // No head is longer than longestHead_, so further bytes of query could match nothing.
    const std::size_t longest = std::min<std::size_t>(query.size(), longestHead_);
    for (std::size_t n = 0; low != high; ++n) {
        // Heads that end at n bytes sort before the longer ones. They are passed here, duplicates
        // included, and kept only if they have a separator.
        while (low != high && Head(*low).size() <= n) {
            if (Head(*low).size() == n && HasSeparator(*low)) {
                found.push_back(low);
            }
            ++low;
        }
        // Stands after the loop above, so that heads of exactly this length are still collected,
        // and before query[n] is read, which may be past the end.
        if (n == longest) {
            break;
        }
        // A head shorter than n + 1 bytes can only be a damaged row's; it sorts first.
        const auto byteAt = [&](const Row& row) {
            const std::string_view head = Head(row);
            return head.size() > n ? static_cast<int>(static_cast<unsigned char>(head[n])) : -1;
        };
        const int wanted = static_cast<unsigned char>(query[n]);
        // Comparing unsigned bytes agrees with the order the rows were sorted in, which
        // partition_point needs.
        low = std::partition_point(low, high, [&](const Row& row) { return byteAt(row) < wanted; });
        high =
            std::partition_point(low, high, [&](const Row& row) { return byteAt(row) == wanted; });
    }
    std::sort(found.begin(), found.end(),
              [](const Row* a, const Row* b) { return a->line < b->line; });
    return found;
}

// Among equal heads this gives the row of the earliest line; null when no head equals text.
const WordTable::Row* WordTable::First(std::string_view text) const
{
    const Row* const end = rows_ + count_;
    const Row* row = std::lower_bound(
        rows_, end, text, [&](const Row& r, std::string_view t) { return Head(r) < t; });
    return row != end && Head(*row) == text ? row : nullptr;
}

// Heads with a common prefix lie together, and lower_bound finds the first, so the scan stops at
// the first head without it. An empty prefix gives every row. The pointers lead into the table's
// rows and must not outlive them.
std::vector<const WordTable::Row*> WordTable::StartingWith(std::string_view prefix) const
{
    std::vector<const Row*> found;
    const Row* const end = rows_ + count_;
    const Row* row = std::lower_bound(
        rows_, end, prefix, [&](const Row& r, std::string_view text) { return Head(r) < text; });
    for (; row != end && Head(*row).substr(0, prefix.size()) == prefix; ++row) {
        found.push_back(row);
    }
    // The matches were gathered in the order of their heads; the result is in the order of the
    // file.
    std::sort(found.begin(), found.end(),
              [](const Row* a, const Row* b) { return a->line < b->line; });
    return found;
}

} // namespace StrTool
