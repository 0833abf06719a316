#include "Catalogue.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <fstream>
#include <iterator>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace StrTool {

namespace {

// The file number of each small letter: а-я are E0-FF, ё (B8) shares the file of е, and ъ (FA)
// and ь (FC) have none. The alphabet counts ё as its seventh letter, so ж onwards skip 7.
constexpr std::array<int, 256> MakeFileNumbers()
{
    std::array<int, 256> numbers{};
    int number = 1;
    for (int byte = 0xE0; byte <= 0xFF; ++byte) {
        if (byte == 0xFA || byte == 0xFC) {
            continue;
        }
        if (number == 7) {
            ++number;
        }
        numbers[byte] = number++;
    }
    numbers[0xB8] = numbers[0xE5];
    return numbers;
}

constexpr std::array<int, 256> kFileNumbers = MakeFileNumbers();

std::string DataFileName(std::string_view baseDir, int number)
{
    std::string name(baseDir);
    name += "dat";
    name += kPathSeparator;
    name += std::to_string(number);
    return name;
}

std::string CatalogueName(char letter, std::string_view baseDir, int offset)
{
    const int number = kFileNumbers[static_cast<unsigned char>(letter)];
    if (number == 0) {
        return std::string(kNoFile);
    }
    return DataFileName(baseDir, number + offset);
}

std::string DescribeFileError(const std::string& path, std::error_code code)
{
    return "Cannot read file \"" + path + "\": " + code.message();
}

[[noreturn]] void ThrowErrno(const std::string& path, int error)
{
    throw FileError(path, std::error_code(error, std::generic_category()));
}

} // namespace

std::string WordFileName(char letter, std::string_view baseDir)
{
    return CatalogueName(letter, baseDir, 0);
}

std::string PhraseFileName(char letter, std::string_view baseDir)
{
    return CatalogueName(letter, baseDir, 100);
}

std::string ArticleIndexFileName(std::string_view baseDir)
{
    return DataFileName(baseDir, 33);
}

FileError::FileError(std::string path, std::error_code code)
    : std::runtime_error(DescribeFileError(path, code)), path_(std::move(path)), code_(code)
{
}

namespace {

// Calls emit(offset, size) for every line of bytes, in order, in one pass: a line ends at CR,
// LF or CR LF, and a NUL ends the text. Each byte is looked at by memchr a bounded number of
// times, so lone CRs and long lines cost no more than CR LF ones.
template <typename Emit> void ForEachLine(std::string_view bytes, Emit&& emit)
{
    const char* const data = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t pos = 0;
    std::size_t lf = 0; // the next LF at or after pos, or size; valid while lf >= pos
    bool lfKnown = false;
    while (pos < size) {
        if (!lfKnown || lf < pos) {
            const void* found = std::memchr(data + pos, '\n', size - pos);
            lf = found ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : size;
            lfKnown = true;
        }
        const void* cr = std::memchr(data + pos, '\r', lf - pos);
        const std::size_t lineEnd =
            cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - data) : lf;
        if (const void* nul = std::memchr(data + pos, '\0', lineEnd - pos)) {
            const auto length =
                static_cast<std::size_t>(static_cast<const char*>(nul) - data) - pos;
            if (length > 0) {
                emit(pos, length); // the text before the NUL is the last line
            }
            return;
        }
        emit(pos, lineEnd - pos);
        pos = lineEnd + 1;
        if (cr && pos < size && data[pos] == '\n') {
            ++pos; // CR LF is one line end
        }
    }
}

} // namespace

Lines SplitLines(std::string_view bytes)
{
    Lines lines;
    ForEachLine(bytes, [&](std::size_t offset, std::size_t length) {
        lines.emplace_back(bytes.substr(offset, length));
    });
    return lines;
}

FileLines FileLines::OfBytes(std::string bytes)
{
    FileLines lines;
    lines.bytes_ = std::move(bytes);
    lines.Split();
    return lines;
}

FileLines::FileLines(const Lines& lines)
{
    std::size_t total = 0;
    for (const std::string& line : lines) {
        total += line.size();
    }
    bytes_.reserve(total);
    spans_.reserve(lines.size());
    for (const std::string& line : lines) {
        spans_.push_back({bytes_.size(), line.size()});
        bytes_ += line;
    }
}

FileLines::FileLines(std::initializer_list<std::string_view> lines)
{
    for (std::string_view line : lines) {
        spans_.push_back({bytes_.size(), line.size()});
        bytes_ += line;
    }
}

void FileLines::Split()
{
    ForEachLine(bytes_, [this](std::size_t offset, std::size_t length) {
        spans_.push_back({offset, length});
    });
}

Lines FileLines::ToLines() const
{
    return Lines(begin(), end());
}

bool operator==(const FileLines& a, const Lines& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

std::filesystem::path NativePath(const std::string& utf8Path)
{
    const auto* first = reinterpret_cast<const char8_t*>(utf8Path.data());
    return std::filesystem::path(std::u8string(first, first + utf8Path.size()));
}

#ifdef _WIN32

namespace {

// The whole file, read through the standard library. Nothing is changed when it fails.
void ReadInto(const std::string& path, std::string& bytes, bool& reading)
{
    std::error_code ec;
    const auto native = NativePath(path);
    if (std::filesystem::is_directory(native, ec)) {
        ThrowErrno(path, EISDIR);
    }
    std::ifstream in(native, std::ios::binary);
    if (!in) {
        ThrowErrno(path, errno != 0 ? errno : ENOENT);
    }
    std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        ThrowErrno(path, EIO);
    }
    reading = true;
    bytes = std::move(read);
}

} // namespace

#else

namespace {

// Closes the descriptor on every way out.
class Descriptor
{
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { ::close(fd_); }
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads the whole file into bytes, replacing what it held and keeping its capacity. The file is
// opened and examined before bytes is touched, so a file that is missing, unreadable or a
// directory leaves bytes as it was; a failure while reading leaves bytes empty. reading turns
// true once bytes has been touched.
void ReadInto(const std::string& path, std::string& bytes, bool& reading)
{
    const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ThrowErrno(path, errno);
    }
    Descriptor file(fd);

    struct stat st
    {
    };
    if (::fstat(file.get(), &st) != 0) {
        ThrowErrno(path, errno);
    }
    if (S_ISDIR(st.st_mode)) {
        ThrowErrno(path, EISDIR);
    }

    // One buffer of the file's size and one byte more, so that the read that meets the end
    // of a file as long as it said needs no room; short reads go on until end of file, and a
    // file that turns out longer than its size (or reports none) grows the buffer.
    reading = true;
    bytes.clear();
    bytes.resize(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4095) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            bytes.resize(bytes.size() * 2);
        }
        const ssize_t n = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            bytes.clear();
            ThrowErrno(path, error);
        }
        if (n == 0) {
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
}

} // namespace

#endif

std::string ReadFileBytes(const std::string& path)
{
    std::string bytes;
    bool reading = false;
    ReadInto(path, bytes, reading);
    return bytes;
}

void FileLines::Load(const std::string& path)
{
    bool reading = false;
    try {
        ReadInto(path, bytes_, reading);
    } catch (...) {
        // Once the buffer has been touched, the old lines point into nothing.
        if (reading) {
            spans_.clear();
        }
        throw;
    }
    spans_.clear();
    Split();
}

void FileLines::Clear()
{
    bytes_.clear();
    spans_.clear();
}

Lines LoadLines(const std::string& path)
{
    return SplitLines(ReadFileBytes(path));
}

FileLines LoadFileLines(const std::string& path)
{
    FileLines lines;
    lines.Load(path);
    return lines;
}

} // namespace StrTool
