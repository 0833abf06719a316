#pragma once
// Data files held in memory between loads, and what the searches derive from their lines.
// A file is opened on every load, so a file that has gone or become unreadable fails as it
// always did; it is read again only when its stamp says that it changed.

#include "FileLines.h"
#include "HeadIndex.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace StrTool {

// One data file as it was read, with its stamp and the indexes built over its lines. The heads
// are built with the lines; the keys at their first use. Each is kept while the file is held;
// nothing else changes.
class HeldFile
{
public:
    HeldFile() = default;
    // Lines made in memory (tests, tools); their stamp is empty.
    explicit HeldFile(FileLines lines);
    // The indexes point into the lines, so a held file stays where it was made.
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    const FileLines& Lines() const { return lines_; }
    // The number of lines, and a copy of line index (from 0, below LineCount()): what a reader
    // of the file's lines needs, however the held file keeps them.
    std::size_t LineCount() const { return lines_.size(); }
    std::string Line(std::size_t index) const { return std::string(lines_[index]); }
    const FileStamp& Stamp() const { return stamp_; }
    // The heads of the lines of a single-word or phrase file (the text before "|").
    const HeadIndex& Heads() const { return heads_; }
    // The keys of the article index (the text before "#").
    const HeadIndex& Keys() const;

    std::size_t MemoryBytes() const;

private:
    friend class FileCache;
    // Reads the opened file into this object's memory; indexes of earlier lines go.
    void Read(OpenFile& file);

    FileLines lines_;
    FileStamp stamp_;
    std::int64_t readAt_ = 0; // FileClockNow() when the read began
    HeadIndex heads_{'|'};    // built with the lines: while they are read, or with a file in memory
    mutable std::unique_ptr<HeadIndex> keys_;
};

// The few data files read last, each kept with its stamp, so that loading an unchanged file
// costs an open and a look at its stamp.
class FileCache
{
public:
    // A copy read less than this long after the file's last change is read again on its next
    // load: a change made within the same tick of the file system's clock, and of the same size,
    // would leave the stamp as it was.
    static constexpr std::int64_t kSettleNanoseconds = 2'000'000'000;

    explicit FileCache(std::size_t capacity = 3) : capacity_(capacity < 1 ? 1 : capacity) {}

    // The lines of the opened file: the copy held when the file's stamp is the one it had when
    // that copy was read (and the copy has settled), otherwise the file read now. A file read
    // now replaces the copy held of it, reusing its memory (or that of the file held longest
    // unused) when nothing else holds it. A failure while reading throws FileError; no copy of
    // that file is held then.
    std::shared_ptr<const HeldFile> Take(OpenFile& file);
    // Opens path and takes it: FileError when it cannot be opened, as when it cannot be read.
    std::shared_ptr<const HeldFile> Load(const std::string& path);

    void Clear() { held_.clear(); }
    std::size_t size() const { return held_.size(); }
    // The memory of the files held and of their indexes.
    std::size_t MemoryBytes() const;
    // The sizes of the files held.
    std::size_t FileBytes() const;

private:
    struct Entry
    {
        std::string path;
        std::shared_ptr<HeldFile> file;
    };
    std::size_t capacity_;
    std::list<Entry> held_; // the file used last first
};

} // namespace StrTool
