// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Data files held between loads, as the indexes of HeldFile. Every load looks up the file's stamp
// through its name: while it is the stamp of the copy held, that copy is given without opening
// the file; a file that has gone, been replaced or had its permissions changed has another stamp
// (or none), and is opened again, so that it fails as it always did. A file is read again only
// when its stamp says that it changed. The index of a file, with its ranks in the word list's
// order, is also kept on disk in the user's cache, so that a file loaded in a later run is not
// read at all.

#include "FileLines.h"
#include "HeldFile.h"
#include "TextOrder.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace StrTool {

class RankBuilder;

// The folder in which the indexes of data files are kept: $XDG_CACHE_HOME/taliver, else
// $HOME/.cache/taliver; none when neither is set (the indexes are then kept in memory only).
std::optional<std::filesystem::path> DefaultIndexFolder();

// The few data files loaded last, each kept with its stamp, so that loading an unchanged file
// costs an open and a look at its stamp.
class FileCache
{
public:
    // A copy read less than this long after the file's last change is read again on its next
    // load, and its index is not kept on disk: a change made within the same tick of the file
    // system's clock, and of the same size, would leave the stamp as it was.
    static constexpr std::int64_t kSettleNanoseconds = 2'000'000'000;

    // Makes the order in which word lists show texts, once for the thread that uses the cache
    // and once for the thread that builds ranks.
    using OrderMaker = std::function<std::unique_ptr<TextOrder>()>;

    // capacity files are held (at least one). Lists are ordered by what makeOrder makes (by
    // lowercased bytes when it is empty); indexes are kept on disk in indexFolder, when there is
    // one (it is made when first needed).
    explicit FileCache(std::size_t capacity = 3, OrderMaker makeOrder = {},
                       std::optional<std::filesystem::path> indexFolder = DefaultIndexFolder());
    // Waits for the ranks being built, if any.
    ~FileCache();
    FileCache(const FileCache&) = delete;
    FileCache& operator=(const FileCache&) = delete;

    // The index of the opened file, whose heads end at separator: the copy held when the file's
    // stamp is the one it had when that copy was read (and the copy has settled); else the
    // index kept on disk for that stamp; else the file read now, the ranks of its lines to be
    // built later on another thread. A copy held by a caller is never changed. A failure while
    // reading throws FileError (running out of memory is FileProblem::TooLarge); no copy of that
    // file is held then.
    std::shared_ptr<const HeldFile> Take(std::unique_ptr<OpenFile> file, char separator = '|');
    // Opens path and takes it: FileError when it cannot be opened, as when it cannot be read.
    // A copy held whose stamp is the file's own is given without opening the file again.
    std::shared_ptr<const HeldFile> Load(const std::string& path, char separator = '|');

    // Whether every file read from its data file has its ranks built on the other thread, and
    // so its index kept on disk, rather than only a file that a long list was made of: for a
    // program that answers a query and ends, so that its next run reads the index of every file
    // it used. Without an index folder it changes nothing. Off at first.
    void RankEveryFile(bool every) { rankEvery_ = every; }

    void Clear() { held_.clear(); }
    std::size_t size() const { return held_.size(); }
    // The memory of the indexes held.
    std::size_t MemoryBytes() const;
    // The sizes of the files held.
    std::size_t FileBytes() const;
    // Blocks until no ranks are being built or waiting to be (tests and benchmarks).
    void WaitForRanks() const;
    // How many files were read from their data files, and how many indexes from the disk.
    std::size_t FilesRead() const { return filesRead_; }
    std::size_t IndexesRead() const { return indexesRead_; }

private:
    struct Entry
    {
        std::string path;
        char separator;
        std::shared_ptr<HeldFile> file;
    };
    std::shared_ptr<HeldFile> Read(std::unique_ptr<OpenFile> file, char separator);

    std::size_t capacity_;
    bool rankEvery_ = false;
    std::shared_ptr<const TextOrder> order_;
    std::optional<std::filesystem::path> indexFolder_;
    std::shared_ptr<RankBuilder> builder_;
    std::list<Entry> held_; // the file used last first
    std::vector<char> scratch_;
    std::size_t filesRead_ = 0;
    std::size_t indexesRead_ = 0;
};

} // namespace StrTool
