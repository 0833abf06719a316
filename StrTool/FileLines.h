#pragma once
// The file layer: a data file opened read-only and examined, its stamp, and its bytes read into
// lines. Every failure to open or read a file is a FileError with the path and the reason.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#ifdef _WIN32
#include <fstream>
#endif
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace StrTool {

using Lines = std::vector<std::string>;

// A data file that cannot be read. path is the native path as given (UTF-8 on Linux);
// code is the system's reason. what() is an English one-line description.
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

    // Every byte read, line ends included (up to a NUL and beyond).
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
    bool operator==(const FileStamp&) const = default;
};

// A data file opened read-only and examined, not yet read. It stays open until this object
// goes.
class OpenFile
{
public:
    // Throws FileError when the file is missing, unreadable or a directory.
    explicit OpenFile(const std::string& path);
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    const std::string& path() const { return path_; }
    const FileStamp& stamp() const { return stamp_; }

    // Reads the whole file into lines (once), replacing them and reusing their memory; eachLine,
    // when given, sees every line in order as the lines are split, while its bytes are fresh in
    // the processor's cache. A failure throws FileError and leaves lines empty.
    void ReadInto(FileLines& lines, const std::function<void(std::string_view)>& eachLine = {});

private:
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

// Reads the whole file at path (UTF-8 native path text) read-only in one read and splits it
// with SplitLines. Throws FileError (nothing else is touched) when the file is missing,
// unreadable, a directory, or cannot be read to its end.
Lines LoadLines(const std::string& path);

// Reads the whole file into one buffer; the same errors as LoadLines.
std::string ReadFileBytes(const std::string& path);

// LoadLines into one buffer: one read, one pass to split.
FileLines LoadFileLines(const std::string& path);

// The native filesystem path of a UTF-8 path text.
std::filesystem::path NativePath(const std::string& utf8Path);

} // namespace StrTool
