// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The index of a data file kept on disk: a header that tells which version of which file it is
// of, then the arrays of HeldFile as they are in memory. Nothing in it is trusted before it is
// checked: a file that does not pass is ignored, and replaced once new ranks are built.

#include "FileLines.h"
#include "HeldFile.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace StrTool {

class IndexFile
{
public:
    static constexpr std::uint32_t kVersion = 3;

    struct Header
    {
        char magic[8];
        std::uint32_t version;
        std::uint32_t byteOrder;
        // The stamp of the data file it was made from, and when that file's read began.
        std::uint64_t device, inode, size;
        std::int64_t modified, changed, readAt;
        std::uint32_t separator;
        // The lines, those with bytes, and the counts of the arrays below.
        std::uint32_t lines, filled, headBytes, sorted, words, listed, tied, fingerprintBytes;
        std::uint32_t emptyAt;
        std::uint32_t reserved;
        std::uint64_t checksum; // of the arrays after the header
    };

    // What an index holds, the header and the arrays after it in their order in the file; the
    // sizes of the arrays are those the header gives.
    struct Contents
    {
        Header header{};
        std::string fingerprint;               // of the ranks' order
        std::vector<std::uint64_t> filled;     // which lines have bytes; none when all have
        std::vector<HeldFile::Place> places;   // of the lines with bytes
        std::vector<std::uint32_t> headStarts; // where each head begins in heads, and its end
        std::string heads;
        std::vector<std::uint32_t> sorted;
        std::vector<std::uint32_t> positions;
        std::vector<HeldFile::Ranks::Other> words;
        std::vector<HeldFile::Ranks::Other> listed;
        std::vector<std::uint32_t> tied;
    };

    // The file's name in the folder: a hash of the data file's absolute path and separator.
    static std::filesystem::path PathOf(const std::filesystem::path& folder,
                                        const std::string& dataPath, char separator);

    // The index kept for file (opened, with its stamp), or nullptr: read in one call, then
    // checked (checksum and Validate). The held file has neither the data file nor an order
    // yet. Its ranks are of the order named by their fingerprint, which the held file compares
    // with its own when a list first needs them.
    static std::shared_ptr<HeldFile> Read(const std::filesystem::path& folder, const OpenFile& file,
                                          char separator);
    // Keeps the index of held with its ranks under a new name in folder (made when missing),
    // created as no other file and never through a link, then renamed over the old one; the
    // files a write that was cut short left of that index go first. Whether it was kept: a
    // failure leaves no file behind and is otherwise ignored.
    static bool Write(const std::filesystem::path& folder, const HeldFile& held,
                      const HeldFile::Ranks& ranks);

    // The contents of the index of held with its ranks, and their bytes in a file (with the
    // counts and the checksum filled in).
    static Contents Of(const HeldFile& held, const HeldFile::Ranks& ranks);
    static std::string Encode(Contents contents);
    // The contents of the bytes of an index file: none when they are not one of this version
    // of the format, of the size its counts give, with the checksum of its arrays when
    // checksum is true. Nothing in them is checked against a data file yet.
    static std::optional<Contents> Decode(std::string_view bytes, bool checksum);

    // Whether contents is an index of the data file of stamp with separator, every place and
    // number one that the arrays and the data file have room for: the stamp is the file's and
    // was read after the file had settled; each line with bytes lies in the file after the one
    // before it, its head within it; the sorted lines, the positions and the lines of the other
    // texts are of lines and texts there are. The checksum is not looked at.
    static bool Validate(const Contents& contents, const FileStamp& stamp, char separator);

    // The held file of contents, when Validate accepts them for file and separator (its arrays
    // are taken), reading its lines from file; else nullptr. For a caller that has the bytes of
    // an index rather than its path.
    static std::shared_ptr<HeldFile> Adopt(Contents contents, std::unique_ptr<OpenFile> file,
                                           char separator);

private:
    static std::shared_ptr<HeldFile> Held(Contents& contents);
};

} // namespace StrTool
