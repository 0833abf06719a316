// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The files the core keeps in its cache folder (the indexes of the data files, the full-text
// index): read at once into the memory they are used in, checked by a checksum, and written
// under a new name of the process's own, never through a link, then renamed over the old one.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace StrTool {

class OpenFile;

// What names the kept file of a data file: its path made absolute and normal ("" parts left
// out), whatever way it was given.
std::string KeptFileKey(const std::string& dataPath);
// The kept file of key in folder: a hash of key in sixteen hex digits, then extension.
std::filesystem::path KeptFilePath(const std::filesystem::path& folder, std::string_view key,
                                   std::string_view extension);

// A checksum of pieces of memory, eight bytes at a time in four lanes: the same bytes in the
// same pieces give the same sum on every platform of one byte order.
std::uint64_t PiecesChecksum(std::span<const std::span<const char>> pieces);

// A kept file opened for reading: a regular file, never read through a link (one in its place
// is no file of the cache's own, and the file is made again).
class KeptInput
{
public:
    explicit KeptInput(const std::filesystem::path& path);
    ~KeptInput();
    KeptInput(const KeptInput&) = delete;
    KeptInput& operator=(const KeptInput&) = delete;

    // Whether the file is open: a regular file that could be opened.
    bool Opened() const;
    std::uint64_t Size() const { return size_; }
    // Fills the pieces, in order, with the bytes from offset on: true when every one was
    // filled. On a POSIX system this is one call (more only when it gives fewer bytes than
    // asked), and the bytes go straight where they are used.
    bool Read(std::uint64_t offset, std::span<const std::span<char>> pieces) const;

private:
#ifdef _WIN32
    std::unique_ptr<OpenFile> file_;
#else
    int fd_ = -1;
#endif
    std::uint64_t size_ = 0;
};

// Writes the pieces, in order, as the file target: first the files that writes of target cut
// short have left beside it are removed (of a process that has ended, or an hour old), then a
// new file of the process's own is made beside it (exclusively, never through a link), written,
// closed and renamed over target. Whether target now holds the pieces; on a failure target is
// as it was and nothing is left behind.
bool WriteKeptFile(const std::filesystem::path& target,
                   std::span<const std::span<const char>> pieces);

} // namespace StrTool
