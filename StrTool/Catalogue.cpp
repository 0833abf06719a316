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

Lines SplitLines(std::string_view bytes)
{
    // Everything from the first NUL on is not text.
    if (const void* nul = std::memchr(bytes.data(), '\0', bytes.size())) {
        bytes = bytes.substr(0, static_cast<const char*>(nul) - bytes.data());
    }

    Lines lines;
    // A rough count of line ends keeps the vector from growing line by line.
    lines.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);

    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    const char* start = p;
    while (p != end) {
        const char c = *p;
        if (c == '\r' || c == '\n') {
            lines.emplace_back(start, p);
            ++p;
            if (c == '\r' && p != end && *p == '\n') {
                ++p; // CR LF is one line end
            }
            start = p;
        } else {
            ++p;
        }
    }
    if (start != end) {
        lines.emplace_back(start, end); // a last line without a line end
    }
    return lines;
}

std::filesystem::path NativePath(const std::string& utf8Path)
{
    const auto* first = reinterpret_cast<const char8_t*>(utf8Path.data());
    return std::filesystem::path(std::u8string(first, first + utf8Path.size()));
}

#ifdef _WIN32

std::string ReadFileBytes(const std::string& path)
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
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        ThrowErrno(path, EIO);
    }
    return bytes;
}

#else

namespace {

// Closes the descriptor on every way out of ReadFileBytes.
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

} // namespace

std::string ReadFileBytes(const std::string& path)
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
    std::string bytes;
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
            ThrowErrno(path, errno);
        }
        if (n == 0) {
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
}

#endif

Lines LoadLines(const std::string& path)
{
    return SplitLines(ReadFileBytes(path));
}

} // namespace StrTool
