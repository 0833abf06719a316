// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file layer: a data file opened read-only and examined, its stamp, and its bytes read into
// lines. Every failure to open or read a file is a FileError with the path and the reason.
//
// Limits: a data file is a regular file (a symlink to one is followed) of at most kMaxFileBytes
// bytes; anything else is refused before a byte is read. A file is read to the size it had when
// it was opened (one that reports no size, as the files of /proc do, to its end but never past
// kMaxFileBytes), and its text ends at its first NUL byte: nothing after it is read.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#ifdef _WIN32
#include <fstream>
#endif
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace StrTool {

using Lines = std::vector<std::string>;

// The largest data file read: far above any dictionary file (the largest letter of a full-size
// dictionary is some 30 MB), and small enough for every place in a file to fit in 32 bits.
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 30;

// Why a file is refused that the system would read: the reasons of the core's own.
enum class FileProblem {
    NotRegular = 1, // a FIFO, a device, a socket: not a regular file
    TooLarge,       // above a limit, or more than the memory there is to read it
};
const std::error_category& FileProblemCategory();
std::error_code make_error_code(FileProblem problem);

// A data file that cannot be read. path is the native path as given (UTF-8 on Linux);
// code is the system's reason (std::generic_category) or a FileProblem. what() is an English
// one-line description.
class FileError : public std::runtime_error
{
public:
    FileError(std::string path, std::error_code code);
    const std::string& path() const { return path_; }
    std::error_code code() const { return code_; }

private:
    std::string path_;
    std::error_code code_;
};

// Splits file bytes into lines: CR, LF and CR LF each end a line; a NUL byte ends the text;
// a last line without a line end is a line; a final line end adds no empty line; empty lines
// inside are kept. No trimming and no byte-order-mark handling.
Lines SplitLines(std::string_view bytes);

class OpenFile;

// The lines of one file as it was read: its bytes in one buffer and where each line lies in
// it, split by the rules of SplitLines. Reading, walking and dropping a file of many lines
// costs no allocation per line.
class FileLines
{
public:
    FileLines() = default;
    // Keeps bytes and splits them. (A named maker, so that a braced list of one text is never
    // taken for the bytes of a file.)
    static FileLines OfBytes(std::string_view bytes);
    // The same lines, split as a file's are while it is read: the bytes arriving pieceSize at a
    // time (at least one).
    static FileLines OfPieces(std::string_view bytes, std::size_t pieceSize);
    // A copy of lines made in memory (tests, tools); explicit, so that a list of lines is never
    // copied into a file unseen.
    explicit FileLines(const Lines& lines);
    // Moved, never copied: a copy of a whole file is a cost that should show where it is made.
    FileLines(const FileLines&) = delete;
    FileLines& operator=(const FileLines&) = delete;
    FileLines(FileLines&&) noexcept = default;
    FileLines& operator=(FileLines&&) noexcept = default;

    // Replaces the lines by those of the file at path, reusing this object's memory. When the
    // file cannot be opened (missing, unreadable, a directory) FileError is thrown and the lines
    // are unchanged; a failure while reading throws and leaves no lines.
    void Load(const std::string& path);
    // No lines remain; the memory is kept for the next Load.
    void Clear();

    std::size_t size() const { return spans_.size(); }
    bool empty() const { return spans_.empty(); }
    // Line index (from 0); the view lives as long as this object.
    std::string_view operator[](std::size_t index) const
    {
        return {data_.get() + spans_[index].offset, spans_[index].size};
    }

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        const_iterator() = default;
        const_iterator(const FileLines* lines, std::size_t index) : lines_(lines), index_(index) {}
        std::string_view operator*() const { return (*lines_)[index_]; }
        const_iterator& operator++()
        {
            ++index_;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }

    private:
        const FileLines* lines_ = nullptr;
        std::size_t index_ = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, spans_.size()}; }

    Lines ToLines() const;
    friend bool operator==(const FileLines& a, const Lines& b);

    // Every byte read, line ends included (up to and with the NUL that ends the text of a file).
    std::string_view Bytes() const { return {data_.get(), bytes_}; }
    // The bytes this object holds memory for: the file's buffer and the places of its lines.
    std::size_t MemoryBytes() const;

private:
    friend class OpenFile;
    struct Span
    {
        std::size_t offset;
        std::size_t size;
    };
    // Makes room for at least size bytes, keeping what is there when keep is true. The memory
    // held is reused unless it is too small, or more than twice what is needed.
    char* Reserve(std::size_t size, bool keep);
    void Assign(std::string_view bytes);
    void Split(const std::function<void(std::string_view)>& eachLine = {});

    // The buffer is not value-initialised: a large file is read into it once, not zeroed first.
    std::unique_ptr<char[]> data_;
    std::size_t bytes_ = 0;
    std::size_t capacity_ = 0;
    std::vector<Span> spans_;
};

// What the system reports of a file that tells one version of it from another: while all of
// it stays the same, the file is taken to hold the same bytes.
struct FileStamp
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0; // the last modification, in nanoseconds of FileClockNow's clock
    // The last change of the file or of what the system keeps of it (its times among them), in
    // the same nanoseconds: a rewrite that puts the old modification time back still moves it.
    std::int64_t changed = 0;
    bool operator==(const FileStamp&) const = default;
};

// A data file opened read-only and examined, not yet read. It stays open until this object
// goes.
class OpenFile
{
public:
    // Throws FileError when the file is missing, unreadable, a directory, not a regular file (a
    // FIFO, a device or a socket: FileProblem::NotRegular) or larger than kMaxFileBytes. Opening
    // never waits: a FIFO is refused at once.
    explicit OpenFile(const std::string& path);
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    const std::string& path() const { return path_; }
    const FileStamp& stamp() const { return stamp_; }

    // Reads the file's text into lines (once), replacing them and reusing their memory: its
    // bytes up to the size it had when opened, and no further than its first NUL byte (which is
    // the last byte kept). eachLine, when given, sees every line in order as the lines are
    // split, while its bytes are fresh in the processor's cache. A failure throws FileError (or
    // std::bad_alloc) and leaves lines empty.
    void ReadInto(FileLines& lines, const std::function<void(std::string_view)>& eachLine = {});

    // Reads every byte of the file up to the size it had when opened into lines' buffer,
    // without splitting it.
    void ReadBytes(FileLines& lines) { Read(lines, false, {}); }

    // Reads the file's text as ReadInto does, but keeps none of it: calls eachLine(offset, line)
    // for every line, in order, with the line's offset in the file and a view of it that lasts
    // for the call. The bytes pass through scratch, which the caller keeps for the next file; a
    // line longer than it grows it. A failure throws FileError (or std::bad_alloc).
    void ScanText(std::vector<char>& scratch,
                  const std::function<void(std::size_t offset, std::string_view line)>& eachLine);

    // The bytes of the file at offset, length of them or as many as it still has there (a file
    // that has shrunk since gives fewer). A failure throws FileError.
    std::string ReadAt(std::uint64_t offset, std::size_t length) const;
    // The same into out, which has room for length bytes; how many were read. Threads may read
    // one file at once.
    std::size_t ReadAt(std::uint64_t offset, std::size_t length, char* out) const;

private:
    // Reads into lines: the text (to the first NUL, split into lines) or every byte.
    void Read(FileLines& lines, bool text, const std::function<void(std::string_view)>& eachLine);

    std::string path_;
    FileStamp stamp_;
#ifdef _WIN32
    std::unique_ptr<std::ifstream> stream_;
#else
    int fd_ = -1;
#endif
};

// The time now, in the nanoseconds of FileStamp::modified (since 1970 on Linux, on the file
// system's own clock elsewhere).
std::int64_t FileClockNow();

// The stamp an OpenFile of path would have, looked up without opening it (a symbolic link
// followed): none for anything but a regular file, for a path that cannot be looked up, and on
// a system where the look costs no less than the open.
std::optional<FileStamp> RegularFileStamp(const std::string& path);

// Reads the text of the file at path (UTF-8 native path text) and splits it with SplitLines.
// Throws FileError (nothing else is touched) when the file cannot be opened or read to its end.
Lines LoadLines(const std::string& path);

// Reads the whole file into one buffer, NUL bytes and all, up to the size it had when opened;
// the same errors as LoadLines.
std::string ReadFileBytes(const std::string& path);

// LoadLines into one buffer: one read, one pass to split.
FileLines LoadFileLines(const std::string& path);

// The native filesystem path of a UTF-8 path text.
std::filesystem::path NativePath(const std::string& utf8Path);

} // namespace StrTool

template <> struct std::is_error_code_enum<StrTool::FileProblem> : std::true_type
{
};
