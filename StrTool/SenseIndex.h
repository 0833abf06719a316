// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The index of the full-text search: for every word of the senses of a dictionary's files, the
// senses that hold it. It is made from the files in one pass over them, several at a time, kept
// in the user's cache under the stamps of the files and read back in one call.

#include "FileLines.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace StrTool {

namespace SenseWords {
class Carver;
}

// For each byte: 0 when it ends a word, else the byte as the search compares it: digits and
// Latin and Cyrillic letters lowercased, е for ё.
extern const std::array<unsigned char, 256> kWordFold;
// A longer word of a sense is not indexed and never found.
inline constexpr std::size_t kMaxWordBytes = 64;

// Memory of some megabytes, uninitialised, for the arrays of the index and of its making: from
// the system in large pages where it has them (an index of a full-size dictionary takes some
// ten thousand pages of 4 KiB, each a fault at its first touch that costs more than the
// writing), else from the heap. Throws std::bad_alloc.
class LargeMemory
{
public:
    LargeMemory() = default;
    explicit LargeMemory(std::size_t size);
    LargeMemory(LargeMemory&& other) noexcept;
    LargeMemory& operator=(LargeMemory&& other) noexcept;
    LargeMemory(const LargeMemory&) = delete;
    LargeMemory& operator=(const LargeMemory&) = delete;
    ~LargeMemory();

    unsigned char* Data() const { return bytes_; }
    std::size_t Size() const { return size_; }

private:
    unsigned char* bytes_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
};

// One data file of the index, and how its lines hold senses: a word file's senses follow the
// first "&" of a line without "@"; a phrase's follow its first "|". Each sense ends at "&".
struct SenseSource
{
    int number = 0;   // the data file's number
    std::string path; // native, as OpenFile takes it
    bool phrase = false;
};

// Where the senses of a line of a file of that kind start: the "&" or "|" before them, or npos
// for a line without senses.
inline std::size_t SensesStart(std::string_view line, bool phrase)
{
    if (phrase) {
        return line.find('|');
    }
    return line.find('@') != std::string_view::npos ? std::string_view::npos : line.find('&');
}

class SenseIndex
{
public:
    using WordId = std::uint32_t;
    static constexpr WordId kNoWord = UINT32_MAX;

    // Where an entry's line is: its file (a place in Sources()), its offset and length.
    struct Place
    {
        std::size_t file = 0;
        std::uint64_t offset = 0;
        std::size_t length = 0;
    };

    // Files are read in pieces of this many bytes, each indexed on its own.
    static constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

    // Reads every file of sources once, several at a time, and indexes the words of their
    // senses. The entries are numbered in the order of the sources and of their lines, the
    // senses of each entry in turn. A file that cannot be read throws FileError. pieceBytes
    // (at least one) sets another size of the pieces (tests). besides: threads of the caller's
    // that work while the index is made, each left a processor of its own where there are
    // enough for the making besides.
    static std::unique_ptr<SenseIndex> Make(std::vector<SenseSource> sources,
                                            std::size_t pieceBytes = kPieceBytes,
                                            unsigned besides = 0);

    // The index kept in folder for sources: nullptr unless it was made from these files with
    // the stamps they have now and all of it holds (its size, its checksum, every place and
    // count in it).
    static std::unique_ptr<SenseIndex> Read(const std::filesystem::path& folder,
                                            const std::vector<SenseSource>& sources);
    // Keeps the index in folder (made when missing), written as a new file of its own (exclusive,
    // never through a link) and renamed over the one before. It is not kept, and false is
    // given, when a file was modified less than FileCache::kSettleNanoseconds before it was read
    // (a change within the same tick of the clock, of the same size, would leave its stamp as it
    // was), or the writing fails.
    bool Write(const std::filesystem::path& folder) const;
    // Where the index of the files of sources is kept in folder.
    static std::filesystem::path PathOf(const std::filesystem::path& folder,
                                        const std::vector<SenseSource>& sources);

    // Whether every file still has the stamp the index was made from.
    bool Current() const;
    const std::vector<SenseSource>& Sources() const { return sources_; }
    const FileStamp& Stamp(std::size_t file) const { return files_[file].stamp; }

    std::size_t Entries() const { return firstSense_.size() - 1; }
    std::size_t Senses() const { return senseEntry_.size(); }
    std::size_t Words() const;
    // The word (as kWordFold gives it), or kNoWord when no sense holds it.
    WordId Find(std::string_view word) const;
    // The senses that hold word, in increasing order, into senses (replacing what it held).
    // False, and no senses, when the index's record of them does not hold.
    bool SensesOf(WordId word, std::vector<std::uint32_t>& senses) const;
    std::uint32_t EntryOf(std::uint32_t sense) const { return senseEntry_[sense]; }
    // The first sense of entry; FirstSense(entry + 1) is one past its last.
    std::uint32_t FirstSense(std::uint32_t entry) const { return firstSense_[entry]; }
    std::uint32_t SenseBytes(std::uint32_t sense) const { return senseBytes_[sense]; }
    Place LineOf(std::uint32_t entry) const;

    // A word of more than one entry in kCommonShare, with the records that rank a search of it
    // without its senses.
    static constexpr std::size_t kCommonShare = 64;
    static constexpr std::size_t kHeadSenses = 1024;
    struct Common
    {
        std::span<const std::uint64_t> entries; // a bit for each entry that holds the word
        // Its entries' first senses that hold it, the shortest first (then in their order):
        // all of them, or the first kHeadSenses.
        std::span<const std::uint32_t> head;
    };
    // The records of a common word; nothing for another.
    std::optional<Common> CommonWord(WordId word) const;

    // Whether the words and senses hold together, every place in range: what Read checks
    // besides the checksum.
    bool Validate() const;

private:
    struct FileRecord
    {
        FileStamp stamp;
        std::int64_t readAt = 0; // when it was read, on FileClockNow's clock
    };
    // The words whose hash falls in one part: found through a table of slots (a power of two
    // of them; a slot holds a word's number in the part plus one, or 0), each with its bytes
    // and its senses, written as the first and then the steps from one to the next, each a
    // number of 7 bits a byte (the last byte of a number under 0x80), with a checksum of those
    // bytes.
    //
    // A common word (one of more than kCommonShare of the entries) has two more records: the
    // set of its entries, a bit for each, and the first kHeadSenses of its entries in the
    // order a search of it alone ranks them (by the length of the first sense that holds it,
    // then in their order), each as that sense.
    struct Part
    {
        std::span<std::uint32_t> slots;
        std::span<std::uint32_t> wordStarts; // into wordBytes, and its size
        std::span<char> wordBytes;
        std::span<std::uint64_t> postingStarts; // into postings, and its size
        std::span<std::uint32_t> postingChecks;
        std::span<char> postings;
        std::span<std::uint32_t> common;     // the common words, in increasing order
        std::span<std::uint64_t> entrySets;  // of each common word, Entries() bits
        std::span<std::uint32_t> headStarts; // into heads, and its size
        std::span<std::uint32_t> heads;
    };
    // The counts of the arrays, from which they are laid out in memory and in the file.
    struct Counts
    {
        std::uint64_t files = 0;
        std::uint64_t entries = 0;
        std::uint64_t senses = 0;
        struct Part
        {
            std::uint64_t slots;
            std::uint64_t words;
            std::uint64_t wordBytes;
            std::uint64_t postingBytes;
            std::uint64_t common;
            std::uint64_t heads;
        };
        std::vector<Part> parts;
    };
    class Builder;
    friend class Builder;

    SenseIndex() = default;
    Counts CountsOf() const;
    // Calls visit(span, checked) for every array in the order of the file, checked false for
    // the words' senses alone (each word's own checksum covers them).
    template <class Self, class Visit> static void ForEachArray(Self& self, Visit&& visit);
    // The bytes of the arrays of counts laid out at base (each at a multiple of eight bytes);
    // with base, the arrays are placed there.
    std::uint64_t LayOut(const Counts& counts, unsigned char* base);
    // The arrays of the files, entries and senses, then those of one part, as LayOut lays them
    // out one after another: the build lays them out apart, each where it is made.
    void LayOutEntries(SenseWords::Carver& carver, std::uint64_t files, std::uint64_t entries,
                       std::uint64_t senses);
    static void LayOutPart(SenseWords::Carver& carver, Part& part, const Counts::Part& sizes,
                           std::uint64_t entries);
    // The checksum of the file's records of the files, as bytes, and of the arrays.
    std::uint64_t Checksum(std::span<const char> fileRecords) const;

    std::vector<SenseSource> sources_;
    std::vector<FileRecord> files_;
    std::vector<LargeMemory> memory_;      // that the arrays are in
    std::span<std::uint32_t> fileEntries_; // the first entry of each file, and the count
    std::span<std::uint32_t> lineOffsets_; // of each entry's line
    std::span<std::uint32_t> lineLengths_;
    std::span<std::uint32_t> firstSense_; // of each entry, and the count of senses
    std::span<std::uint32_t> senseEntry_;
    std::span<std::uint32_t> senseBytes_;
    std::vector<Part> parts_;
};

// The index of one dictionary's files as they are now, held between searches and kept on disk.
class SenseIndexKeeper
{
public:
    // folder: where the index is kept between runs; without it, it is held in memory only.
    SenseIndexKeeper(std::vector<SenseSource> sources, std::optional<std::filesystem::path> folder);
    // Waits until the index made last is kept.
    ~SenseIndexKeeper();
    SenseIndexKeeper(const SenseIndexKeeper&) = delete;
    SenseIndexKeeper& operator=(const SenseIndexKeeper&) = delete;

    // The index held while every file keeps its stamp; else the one kept in the folder for
    // the files as they are; else one made now, then written to the folder on a thread of its
    // own. FileError when a file cannot be read. besides: threads of the caller's that work
    // meanwhile, as SenseIndex::Make takes them.
    std::shared_ptr<const SenseIndex> Current(unsigned besides = 0);
    // The index held, when every file still has the stamp it was made from; else nullptr.
    std::shared_ptr<const SenseIndex> Held() const;
    // Forgets the index held, so that the next Current looks for it again.
    void Forget();
    // Forgets it and removes the one kept, which does not hold: the next Current makes it anew.
    void Discard();
    // Blocks until the index made last is written (tests, benchmarks).
    void WaitForWrite();
    // How many indexes were made from the files, and how many read from the folder.
    std::size_t Made() const { return made_; }
    std::size_t ReadFromFolder() const { return read_; }

    // Room for one search's counts, kept so that a search touches memory it has used before.
    struct Scratch
    {
        // Per sense: the query words held, and those as given << 16. For a query of one word,
        // per entry: its first sense that holds the word as given, plus one.
        std::vector<std::uint32_t> senseWords;
        // Per entry: the words held; for a query of one word, its first sense with a form, plus
        // one.
        std::vector<std::uint32_t> entryWords;
        std::vector<std::uint32_t> senses;
        std::vector<std::uint32_t> touched;  // the entries with a word
        std::vector<std::uint64_t> entrySet; // a bit for each entry
    };
    Scratch& ScratchFor(const SenseIndex& index);

private:
    std::vector<SenseSource> sources_;
    std::optional<std::filesystem::path> folder_;
    std::shared_ptr<const SenseIndex> held_;
    std::thread writer_;
    Scratch scratch_;
    std::size_t made_ = 0;
    std::size_t read_ = 0;
};

} // namespace StrTool
