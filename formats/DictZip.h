// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dictzip (dictzip(1)): a gzip file whose header holds a table of independently compressed
// chunks, read at any offset through that table; a plain file read at any offset the same way;
// and the writing of a dictzip file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct z_stream_s;

namespace Formats {

class OutputFile;

// The length of a chunk dictzip writes: 58,315 bytes compress into less than 64 KiB whatever
// they hold.
inline constexpr std::size_t kDictZipChunk = 58315;

// The text of a dictionary's .dict or .dict.dz, read at any offset. A file that begins with the
// gzip magic must be dictzip: opening reads its chunk table and checks it against the file (the
// version, every chunk inside the file, the sizes in agreement with the trailer), so that no
// read goes outside the file and no chunk gives more than its length, whatever the table says.
// A gzip file without a table is refused (it could only be read from its start). Any other file
// is read as it is, with pread.
class DictFile
{
public:
    // Throws FormatError naming the file and the reason.
    explicit DictFile(const std::filesystem::path& path);
    ~DictFile();
    DictFile(const DictFile&) = delete;
    DictFile& operator=(const DictFile&) = delete;

    // The bytes of the text (uncompressed).
    std::uint64_t Size() const { return size_; }
    bool Compressed() const { return !chunks_.empty(); }
    // size bytes from offset. Throws FormatError when they pass Size() or a chunk that holds
    // them is damaged; the file stays readable at other offsets. The reads of one file together
    // give at most twice its text and 64 MiB more: an index whose entries point into the same
    // text again and again (a few kilobytes can ask for gigabytes) ends in that error rather
    // than in hours of inflating.
    std::string Read(std::uint64_t offset, std::size_t size);
    // The bytes of the file read so far, and its size.
    std::uint64_t FileRead() const { return fileRead_; }
    std::uint64_t FileSize() const { return fileSize_; }
    const std::string& Name() const { return name_; }

private:
    struct Chunk
    {
        std::uint64_t offset; // in the file
        std::uint32_t size;   // compressed
    };
    void ReadTable(bool& isGzip);
    void ReadAt(std::uint64_t offset, char* buffer, std::size_t size);
    const std::string& ChunkText(std::size_t index);

    std::string name_;
    int fd_ = -1;
    std::uint64_t fileSize_ = 0;
    std::uint64_t fileRead_ = 0;
    std::uint64_t given_ = 0; // the bytes Read has given
    std::uint64_t size_ = 0;
    std::size_t chunkLength_ = 0;
    std::vector<Chunk> chunks_;
    // The chunk last inflated: articles are mostly read in order, so that most reads need it.
    std::size_t cached_ = SIZE_MAX;
    std::string cache_;
    std::string packed_;
};

// Writes a dictzip file into out: Write() takes the text in any pieces, Finish() compresses the
// last chunk and writes the header with its chunk table, the chunks and the trailer. The
// compressed chunks are held until Finish (a fraction of the text). Throws OutputError, also
// for a text longer than one table can describe (32,762 chunks, about 1.9 GB).
class DictZipWriter
{
public:
    explicit DictZipWriter(OutputFile& out);
    ~DictZipWriter();
    DictZipWriter(const DictZipWriter&) = delete;
    DictZipWriter& operator=(const DictZipWriter&) = delete;

    void Write(std::string_view bytes);
    void Finish();

private:
    void CompressChunk();
    // Compresses bytes onto packed_ with flush; the size it added.
    std::size_t Deflate(std::string_view bytes, int flush);

    OutputFile& out_;
    std::string pending_; // the text of the chunk being filled
    std::string packed_;  // the compressed chunks, one after another
    std::vector<std::uint16_t> sizes_;
    std::uint32_t crc_ = 0;
    std::uint64_t total_ = 0;
    std::unique_ptr<z_stream_s> stream_;
};

} // namespace Formats
