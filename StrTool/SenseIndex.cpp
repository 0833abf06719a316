// SPDX-License-Identifier: GPL-3.0-or-later
// The full-text index in use: its words looked up, its records checked, and its file, written
// as a new file and read back in one call; and the keeper that holds it between searches.
#include "SenseIndex.h"

#include "FileCache.h"
#include "KeptFile.h"
#include "Literal.h"
#include "SenseWords.h"

#include <algorithm>
#include <cstring>
#include <utility>

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace StrTool {

namespace fs = std::filesystem;
using namespace SenseWords;

namespace {

// Gives each byte its folded form: digits and small letters stand for themselves, capitals for the
// small letter 32 above them, in Latin and in Cyrillic alike. Bytes that are neither letter nor
// digit here keep 0.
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
    // The Cyrillic letters of code page 1251: 0xE0 to 0xFF are the small ones, and the capitals
    // lie 32 below, so 0xC0 folds to 0xE0.
    for (int b = 0xE0; b <= 0xFF; ++b) {
        fold[b] = static_cast<unsigned char>(b);
        fold[b - 32] = static_cast<unsigned char>(b);
    }
    // The letter ё lies outside that run in both cases, so it needs lines of its own; both fold to
    // е, and a word is the same spelt either way.
    constexpr auto ye = static_cast<unsigned char>(Cp1251(u8"е").bytes[0]);
    fold[static_cast<unsigned char>(Cp1251(u8"ё").bytes[0])] = ye;
    fold[static_cast<unsigned char>(Cp1251(u8"Ё").bytes[0])] = ye;
    return fold;
}

constexpr char kMagic[8] = {'T', 'L', 'V', 'S', 'E', 'N', 'S', '\0'};
// Read turns down a file with any other number, so a change to the layout or to the meaning of an
// array needs a new one here.
constexpr std::uint32_t kVersion = 3;
// Stored as the machine holds it: a machine of the opposite byte order reads 0x04030201, and Read
// then turns the file down.
constexpr std::uint32_t kByteOrder = 0x01020304;
// What pads each array of the file to a multiple of eight bytes.
constexpr char kPadding[8] = {};

// The stamp of the file at path now; none when it cannot be looked at.
std::optional<FileStamp> StampNow(const std::string& path)
{
    if (std::optional<FileStamp> stamp = RegularFileStamp(path)) {
        return stamp;
    }
    // Where no stamp comes from the path alone, the file is opened for one. Failing that too gives
    // none, which Current and Read both take as a changed file.
    try {
        return OpenFile(path).stamp();
    } catch (const FileError&) {
        return std::nullopt;
    }
}

} // namespace

// MakeFold can be worked out by the compiler, so the table is filled before any dynamic
// initialisation runs.
const std::array<unsigned char, 256> kWordFold = MakeFold();

// ---------------------------------------------------------------------------------------------
// Memory in large pages: blocks of 2 MiB and more come from the system, asked to back them so.

namespace {

constexpr std::size_t kLargeBlock = std::size_t{2} << 20;

} // namespace

// Either way of taking memory throws std::bad_alloc when there is none. Only the mapped one gives
// zeroed bytes, so a user of the block must fill it before reading it.
LargeMemory::LargeMemory(std::size_t size) : size_(size)
{
#if defined(__linux__)
    if (size >= kLargeBlock) {
        void* bytes =
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (bytes == MAP_FAILED) {
            throw std::bad_alloc();
        }
        ::madvise(bytes, size, MADV_HUGEPAGE);
        // The large pages are only asked for: the result of madvise is not looked at, since the
        // block works with small pages as well.
        bytes_ = static_cast<unsigned char*>(bytes);
        mapped_ = true;
        return;
    }
#endif
    bytes_ = static_cast<unsigned char*>(::operator new(std::max<std::size_t>(size, 1)));
}

// The source is left with no block and a size of 0. Its mapped_ stays as it was, which does no
// harm, as the destructor looks at bytes_ first.
LargeMemory::LargeMemory(LargeMemory&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapped_(other.mapped_)
{
}

LargeMemory& LargeMemory::operator=(LargeMemory&& other) noexcept
{
    // Without this test a block assigned to itself would move into gone and be freed, leaving the
    // object empty.
    if (this != &other) {
        // Takes over the old block, with its size and its kind, and frees it at the end of this
        // scope, after the new one is in place.
        LargeMemory gone(std::move(*this));
        bytes_ = std::exchange(other.bytes_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = other.mapped_;
    }
    return *this;
}

LargeMemory::~LargeMemory()
{
    if (bytes_ == nullptr) {
        return;
    }
#if defined(__linux__)
    // A block must go back the way it came: munmap with the size it was mapped with, or operator
    // delete.
    if (mapped_) {
        ::munmap(bytes_, size_);
        return;
    }
#endif
    ::operator delete(bytes_);
}

// ---------------------------------------------------------------------------------------------
// Using the index.

std::size_t SenseIndex::Words() const
{
    std::size_t words = 0;
    for (const Part& part : parts_) {
        // There is one check for each word, while wordStarts and postingStarts hold one item more
        // than there are words.
        words += part.postingChecks.size();
    }
    return words;
}

// Looks the word up in an open hash table: the hash picks the part, then the slot to start from,
// and the search goes on slot by slot until the word or an empty slot. The bytes are compared as
// given, so word must already be folded as the stored words are.
SenseIndex::WordId SenseIndex::Find(std::string_view word) const
{
    // Validate holds stored words to the same lengths, so nothing outside them can be found; the
    // test also keeps the copy below within its buffer.
    if (word.empty() || word.size() > kMaxWordBytes) {
        return kNoWord;
    }
    // The word is followed by at least kHashSlack zeros, so the hash does not depend on what
    // happens to lie after the word in the caller's memory.
    unsigned char bytes[kMaxWordBytes + kHashSlack] = {};
    std::memcpy(bytes, word.data(), word.size());
    const std::uint64_t hash = WordHash(KeyOf(bytes, word.size()), bytes, word.size());
    const std::size_t p = PartOf(hash);
    const Part& part = parts_[p];
    // The number of slots is a power of two, so the mask does the work of a remainder: with 8
    // slots, the one after slot 7 is (7 + 1) & 7 = 0.
    const std::size_t mask = part.slots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const std::uint32_t slot = part.slots[at];
        // A slot holds the word's number plus one, which leaves 0 to mean empty. Validate makes
        // sure that an empty slot exists, or this loop might not end for a missing word.
        if (slot == 0) {
            return kNoWord;
        }
        const std::uint32_t w = slot - 1;
        const std::string_view bytes(part.wordBytes.data() + part.wordStarts[w],
                                     part.wordStarts[w + 1] - part.wordStarts[w]);
        if (bytes == word) {
            // The part goes above the low kWordBits bits and the word's number within it into
            // them; SensesOf and CommonWord take the two apart again.
            return static_cast<WordId>(p << kWordBits | w);
        }
    }
}

// Decodes the word's list of senses, kept as rising numbers, each stored as its distance from the
// one before. The word must be one that Find gave, not kNoWord. False means the stored list is
// damaged, and senses is then empty; true with a list means every number is in range and none
// comes twice.
bool SenseIndex::SensesOf(WordId word, std::vector<std::uint32_t>& senses) const
{
    senses.clear();
    const Part& part = parts_[word >> kWordBits];
    const std::uint32_t w = word & ((1u << kWordBits) - 1);
    const std::uint64_t begin = part.postingStarts[w];
    const std::uint64_t end = part.postingStarts[w + 1];
    const std::span<const char> bytes(part.postings.data() + begin, end - begin);
    // The checksum of the whole file leaves the postings out, so damage to them first shows here,
    // at the word that is asked for.
    if (PostingCheck(bytes) != part.postingChecks[w]) {
        return false;
    }
    const std::uint64_t limit = senseEntry_.size();
    std::uint64_t sense = 0;
    std::uint64_t value = 0;
    unsigned shift = 0;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // A number takes at most five bytes, with shifts of 0, 7, 14, 21 and 28; a sixth means
        // damage.
        if (shift > 28) {
            senses.clear();
            return false;
        }
        // Seven bits to a byte, the lowest first, the high bit set while more follow: 0x85 0x01
        // gives 5 + (1 << 7) = 133.
        value |= std::uint64_t{byte & 0x7Fu} << shift;
        if (byte >= 0x80) {
            shift += 7;
            continue;
        }
        // The first number is the sense itself, the later ones are distances: 3 and then 133 give
        // the senses 3 and 136.
        sense += value;
        // A distance of 0 would repeat a sense, so 0 is allowed only for the first one, where it
        // means sense 0.
        if ((value == 0 && !senses.empty()) || sense >= limit) {
            senses.clear();
            return false;
        }
        senses.push_back(static_cast<std::uint32_t>(sense));
        value = 0;
        shift = 0;
    }
    // The last byte said that more follow, so the list was cut off inside a number.
    if (shift != 0) {
        senses.clear();
        return false;
    }
    return true;
}

// Finds the file whose range of entries holds this one. The entry must be below Entries(); that is
// not tested here.
SenseIndex::Place SenseIndex::LineOf(std::uint32_t entry) const
{
    // With file starts 0, 10, 10, 25, entry 10 has 25 as the first start above it, at place 3, so
    // its file is 2: the empty file 1 is passed over.
    const auto after = std::upper_bound(fileEntries_.begin(), fileEntries_.end(), entry);
    const auto file = static_cast<std::size_t>(after - fileEntries_.begin()) - 1;
    return {file, lineOffsets_[entry], lineLengths_[entry]};
}

// Gives the ready-made sets of a word that is listed as common, and nothing for another word. The
// spans point into the index and last only as long as it does.
std::optional<SenseIndex::Common> SenseIndex::CommonWord(WordId word) const
{
    const Part& part = parts_[word >> kWordBits];
    const std::uint32_t w = word & ((1u << kWordBits) - 1);
    // The binary search relies on common rising strictly, which Validate checks.
    const auto at = std::lower_bound(part.common.begin(), part.common.end(), w);
    if (at == part.common.end() || *at != w) {
        return std::nullopt;
    }
    const auto k = static_cast<std::size_t>(at - part.common.begin());
    // One bit for each entry, rounded up to whole 64-bit words: 130 entries take 3. The sets lie
    // end to end, so that of the k-th common word starts at k * words.
    const std::size_t words = (Entries() + 63) / 64;
    return Common{std::span<const std::uint64_t>(part.entrySets).subspan(k * words, words),
                  std::span<const std::uint32_t>(part.heads)
                      .subspan(part.headStarts[k], part.headStarts[k + 1] - part.headStarts[k])};
}

// Compares stamps only and reads no contents. A source that is gone or cannot be looked at makes
// the index out of date as well.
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

// Checks that the arrays agree with each other, so that lookups can index them without tests of
// their own. The postings are not decoded here, only their bounds are checked; SensesOf does the
// rest word by word.
bool SenseIndex::Validate() const
{
    const std::size_t fileCount = sources_.size();
    const std::size_t entries = lineOffsets_.size();
    const std::size_t senses = senseEntry_.size();
    // Starts at 0, never falls and ends at last: then every pair of neighbours bounds a range
    // inside the array they point into. Equal neighbours are an empty range.
    const auto rising = [](const auto& items, std::uint64_t last) {
        return !items.empty() && items.front() == 0 && items.back() == last &&
               std::is_sorted(items.begin(), items.end());
    };
    // The sizes come first because the loops below index these arrays by them.
    if (files_.size() != fileCount || fileEntries_.size() != fileCount + 1 ||
        lineLengths_.size() != entries || firstSense_.size() != entries + 1 ||
        senseBytes_.size() != senses || parts_.size() != kParts || !rising(fileEntries_, entries) ||
        !rising(firstSense_, senses)) {
        return false;
    }
    for (std::size_t f = 0; f < fileCount; ++f) {
        for (std::uint32_t e = fileEntries_[f]; e < fileEntries_[f + 1]; ++e) {
            // Added in 64 bits, since two 32-bit values could wrap round and seem to fit in the
            // file.
            if (std::uint64_t{lineOffsets_[e]} + lineLengths_[e] > files_[f].stamp.size) {
                return false;
            }
        }
    }
    for (std::size_t e = 0; e < entries; ++e) {
        std::uint64_t bytes = 0;
        for (std::uint32_t s = firstSense_[e]; s < firstSense_[e + 1]; ++s) {
            // senseEntry_ must be the exact inverse of firstSense_: each sense names the entry
            // whose range holds it.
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
        // The count must leave room for a word's number in the low kWordBits bits of an id, and
        // more slots than words are needed for one to stay empty.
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
            // Equal to count is right: slots hold the number plus one.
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
        // No neighbours may be equal or falling, so testing the last common word against count
        // covers all of them.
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
// The arrays in their order, in memory and in the file.

SenseIndex::Counts SenseIndex::CountsOf() const
{
    Counts counts;
    counts.files = sources_.size();
    counts.entries = Entries();
    counts.senses = Senses();
    // Filled by position, and written to the file as raw bytes, so the order of these fields is
    // part of the file's format.
    for (const Part& part : parts_) {
        counts.parts.push_back({part.slots.size(), part.postingChecks.size(), part.wordBytes.size(),
                                part.postings.size(), part.common.size(), part.heads.size()});
    }
    return counts;
}

// The one order of the arrays for Checksum and Write. LayOutEntries and LayOutPart must take them
// in the same order and with the same item types, or Read would place them wrongly.
template <class Self, class Visit> void SenseIndex::ForEachArray(Self& self, Visit&& visit)
{
    visit(self.fileEntries_, true);
    visit(self.lineOffsets_, true);
    visit(self.lineLengths_, true);
    visit(self.firstSense_, true);
    visit(self.senseEntry_, true);
    visit(self.senseBytes_, true);
    for (auto& part : self.parts_) {
        visit(part.slots, true);
        visit(part.wordStarts, true);
        visit(part.wordBytes, true);
        visit(part.postingStarts, true);
        visit(part.postingChecks, true);
        // Left out of the checksum, so that opening an index need not go through all the postings;
        // each word's list has its own check.
        visit(part.postings, false);
        visit(part.common, true);
        visit(part.entrySets, true);
        visit(part.headStarts, true);
        visit(part.heads, true);
    }
}

// Sets views only and copies nothing; the extra item in fileEntries_ and firstSense_ is the end of
// the last range.
void SenseIndex::LayOutEntries(Carver& carver, std::uint64_t files, std::uint64_t entries,
                               std::uint64_t senses)
{
    fileEntries_ = carver.Take<std::uint32_t>(files + 1);
    lineOffsets_ = carver.Take<std::uint32_t>(entries);
    lineLengths_ = carver.Take<std::uint32_t>(entries);
    firstSense_ = carver.Take<std::uint32_t>(entries + 1);
    senseEntry_ = carver.Take<std::uint32_t>(senses);
    senseBytes_ = carver.Take<std::uint32_t>(senses);
}

void SenseIndex::LayOutPart(Carver& carver, Part& part, const Counts::Part& sizes,
                            std::uint64_t entries)
{
    part.slots = carver.Take<std::uint32_t>(sizes.slots);
    part.wordStarts = carver.Take<std::uint32_t>(sizes.words + 1);
    part.wordBytes = carver.Take<char>(sizes.wordBytes);
    part.postingStarts = carver.Take<std::uint64_t>(sizes.words + 1);
    part.postingChecks = carver.Take<std::uint32_t>(sizes.words);
    part.postings = carver.Take<char>(sizes.postingBytes);
    part.common = carver.Take<std::uint32_t>(sizes.common);
    part.entrySets = carver.Take<std::uint64_t>(sizes.common * ((entries + 63) / 64));
    part.headStarts = carver.Take<std::uint32_t>(sizes.common + 1);
    part.heads = carver.Take<std::uint32_t>(sizes.heads);
}

// Called twice by Read: with a null base only to learn the size, then with the real block to set
// the views. The index does not own base through them; the block must be kept in memory_.
std::uint64_t SenseIndex::LayOut(const Counts& counts, unsigned char* base)
{
    Carver carver(base);
    LayOutEntries(carver, counts.files, counts.entries, counts.senses);
    parts_.resize(counts.parts.size());
    for (std::size_t p = 0; p < counts.parts.size(); ++p) {
        LayOutPart(carver, parts_[p], counts.parts[p], counts.entries);
    }
    return carver.Used();
}

// ---------------------------------------------------------------------------------------------
// The index on disk: a header, a record of each file (its number, its kind, its stamp and when
// it was read), the counts of each part, then every array in the order of ForEachArray, each
// padded to a multiple of eight bytes. The checksum covers the records and every array but the
// senses of the words, every one of which has its own, checked when the word is looked up.

namespace {

// Written and read as raw bytes. The fields fill 40 bytes with no gaps, so the records after it
// start at a multiple of eight.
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

// Raw bytes too: two fields of 4 bytes and six of 8 make 56 without gaps. The stamp fields let
// Read tell whether the source has changed since it was indexed.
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

} // namespace

// The name depends on every source's path, number and kind and on their order, so another set of
// sources has another key. The zero byte keeps the path apart from the number: a phrase source
// numbered 12 ends in "12p".
fs::path SenseIndex::PathOf(const fs::path& folder, const std::vector<SenseSource>& sources)
{
    std::string key;
    for (const SenseSource& source : sources) {
        key += KeptFileKey(source.path) + '\0' + std::to_string(source.number) +
               (source.phrase ? "p" : "w");
    }
    return KeptFilePath(folder, key, ".senses");
}

// Write and Read must pass the same record bytes. The header and the counts are not covered: Read
// tests those by their values and by the file's exact size.
std::uint64_t SenseIndex::Checksum(std::span<const char> fileRecords) const
{
    std::vector<std::span<const char>> pieces{fileRecords};
    ForEachArray(*this, [&](const auto& items, bool checked) {
        if (checked) {
            pieces.push_back(BytesOf(items));
        }
    });
    return PiecesChecksum(pieces);
}

bool SenseIndex::Write(const fs::path& folder) const
{
    try {
        for (const FileRecord& file : files_) {
            // A file read so soon after its last change might change again under the same stamp,
            // and the index would then pass for current. A change time later than the reading
            // gives a negative difference and is turned down too.
            if (file.readAt - file.stamp.modified < FileCache::kSettleNanoseconds) {
                return false;
            }
        }
        const Counts counts = CountsOf();
        Header header{};
        std::memcpy(header.magic, kMagic, sizeof kMagic);
        header.version = kVersion;
        header.byteOrder = kByteOrder;
        header.files = static_cast<std::uint32_t>(files_.size());
        header.parts = static_cast<std::uint32_t>(parts_.size());
        header.entries = static_cast<std::uint32_t>(counts.entries);
        header.senses = static_cast<std::uint32_t>(counts.senses);
        std::vector<FileHeader> records;
        for (std::size_t f = 0; f < files_.size(); ++f) {
            const FileStamp& s = files_[f].stamp;
            records.push_back({sources_[f].number, sources_[f].phrase ? 1u : 0u, s.device, s.inode,
                               s.size, s.modified, s.changed, files_[f].readAt});
        }
        // The pieces below only point at the header and the records, so both must be complete
        // before WriteKeptFile runs.
        header.checksum = Checksum(BytesOf(records));
        std::vector<std::span<const char>> pieces{
            std::span<const char>(reinterpret_cast<const char*>(&header), sizeof header),
            BytesOf(records), BytesOf(counts.parts)};
        ForEachArray(*this, [&](const auto& items, bool) {
            const std::span<const char> bytes = BytesOf(items);
            pieces.push_back(bytes);
            // Fills up to the next multiple of eight: 13 bytes get (8 - 5) % 8 = 3 more, 16 get
            // none. Read counts on the same padding when it compares sizes.
            pieces.push_back(std::span<const char>(kPadding, (8 - bytes.size() % 8) % 8));
        });
        std::error_code ec;
        // An error here is not reported by itself; the result is that of WriteKeptFile.
        fs::create_directories(folder, ec);
        return WriteKeptFile(PathOf(folder, sources_), pieces);
    } catch (const std::exception&) {
        return false; // no room, no memory: the index is made again next time
    }
}

// Gives the index kept for these sources, or null for any reason not to use it, upon which the
// keeper makes a new one. The cheap tests come first, so an outdated file is turned down before
// its arrays are read.
std::unique_ptr<SenseIndex> SenseIndex::Read(const fs::path& folder,
                                             const std::vector<SenseSource>& sources)
{
    try {
        const KeptInput in(PathOf(folder, sources));
        Header header{};
        // The order counts: the size is tested before the header is read, and the numbers of files
        // and parts are matched before any room is made by them.
        if (!in.Opened() || in.Size() < sizeof header ||
            !in.Read(
                0, std::array{std::span<char>(reinterpret_cast<char*>(&header), sizeof header)}) ||
            std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.version != kVersion ||
            header.byteOrder != kByteOrder || header.files != sources.size() ||
            header.parts != kParts) {
            return nullptr;
        }
        const std::uint64_t fileSize = in.Size();
        std::vector<FileHeader> records(header.files);
        Counts counts;
        counts.files = header.files;
        counts.entries = header.entries;
        counts.senses = header.senses;
        counts.parts.resize(header.parts);
        const std::uint64_t data =
            sizeof header + BytesOf(records).size() + BytesOf(counts.parts).size();
        if (data > fileSize ||
            !in.Read(sizeof header, std::array{RoomOf(records), RoomOf(counts.parts)})) {
            return nullptr;
        }
        std::unique_ptr<SenseIndex> index(new SenseIndex);
        index->sources_ = sources;
        for (std::size_t f = 0; f < sources.size(); ++f) {
            const FileHeader& r = records[f];
            const FileStamp stamp{r.device, r.inode, r.size, r.modified, r.changed};
            const std::optional<FileStamp> now = StampNow(sources[f].path);
            // The source must still have the stamp it was indexed with, under the same number and
            // kind.
            if (r.number != sources[f].number || r.phrase != (sources[f].phrase ? 1u : 0u) ||
                !now || *now != stamp) {
                return nullptr;
            }
            index->files_.push_back({stamp, r.readAt});
        }
        // Every count must fit in the file before any memory is taken for it.
        for (const Counts::Part& part : counts.parts) {
            for (const std::uint64_t count : {part.slots, part.words, part.wordBytes,
                                              part.postingBytes, part.common, part.heads}) {
                if (count > fileSize) {
                    return nullptr;
                }
            }
        }
        const std::uint64_t size = index->LayOut(counts, nullptr);
        // The layout must fill the file exactly, so one cut short, or with counts that do not
        // belong to it, is refused before the block is taken.
        if (data + size != fileSize) {
            return nullptr;
        }
        // The arrays in one block, read in one call.
        index->memory_.emplace_back(static_cast<std::size_t>(size));
        LargeMemory& block = index->memory_.back();
        // The same layout again, now over the real block, so that the checksum and Validate see
        // the arrays just read.
        index->LayOut(counts, block.Data());
        if (!in.Read(data, std::array{std::span<char>(reinterpret_cast<char*>(block.Data()),
                                                      static_cast<std::size_t>(size))}) ||
            index->Checksum(BytesOf(records)) != header.checksum || !index->Validate()) {
            return nullptr;
        }
        return index;
    } catch (const std::bad_alloc&) {
        // Too little memory for the kept index is treated like having none.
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
    // Destroying a std::thread that is still joinable ends the program, so the write is waited
    // for.
    WaitForWrite();
}

void SenseIndexKeeper::WaitForWrite()
{
    if (writer_.joinable()) {
        writer_.join();
    }
}

// Lets go of the keeper's own share only: a search that still holds the index keeps it alive.
void SenseIndexKeeper::Forget()
{
    WaitForWrite();
    held_.reset();
}

std::shared_ptr<const SenseIndex> SenseIndexKeeper::Held() const
{
    // Looks at the stamp of every source on each call. An outdated index is not given out, but
    // stays held until Forget.
    return held_ && held_->Current() ? held_ : nullptr;
}

void SenseIndexKeeper::Discard()
{
    // Waits for the writer before the removal; otherwise a write still under way could put the
    // file back.
    Forget();
    if (folder_) {
        std::error_code ec;
        fs::remove(SenseIndex::PathOf(*folder_, sources_), ec);
    }
}

// Tries the cheapest way first: the index held, then the one on disk, then a new one made from the
// sources.
std::shared_ptr<const SenseIndex> SenseIndexKeeper::Current(unsigned besides)
{
    if (std::shared_ptr<const SenseIndex> held = Held()) {
        return held;
    }
    // Drops the old index before another is loaded, so the keeper does not hold two at once. It
    // also joins the last writer: assigning to writer_ below while it is joinable would end the
    // program.
    Forget();
    if (folder_) {
        if (std::shared_ptr<const SenseIndex> kept = SenseIndex::Read(*folder_, sources_)) {
            ++read_;
            held_ = std::move(kept);
            return held_;
        }
    }
    held_ = SenseIndex::Make(sources_, SenseIndex::kPieceBytes, besides);
    ++made_;
    if (folder_) {
        // The thread gets copies of its own, so it never touches held_ or folder_, and the index
        // lives until it is written.
        const std::shared_ptr<const SenseIndex> index = held_;
        const fs::path folder = *folder_;
        try {
            // The result of the write is not used: if it fails, this index still serves, and a
            // later keeper finds no file and makes its own.
            writer_ = std::thread([index, folder] { index->Write(folder); });
        } catch (const std::system_error&) {
            index->Write(folder); // no thread to spare: written now
        }
    }
    return held_;
}

// The arrays are zeroed only when their size changes. For the same sizes, even with another index,
// they come back with whatever the last use left in them.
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
