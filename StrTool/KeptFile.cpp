// SPDX-License-Identifier: GPL-3.0-or-later
// The files kept in the cache folder: read at once, summed, and written under a new name.
#include "KeptFile.h"

#include "FileLines.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace StrTool {

namespace fs = std::filesystem;

namespace {

// The bits in sixteen hex digits, the highest first.
std::string HexDigits(std::uint64_t bits)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i, bits >>= 4) {
        text[static_cast<std::size_t>(i)] = kDigits[bits & 15];
    }
    return text;
}

} // namespace

std::string KeptFileKey(const std::string& dataPath)
{
    std::error_code ec;
    fs::path absolute = fs::absolute(NativePath(dataPath), ec);
    if (ec) {
        absolute = NativePath(dataPath);
    }
    return absolute.lexically_normal().string();
}

fs::path KeptFilePath(const fs::path& folder, std::string_view key, std::string_view extension)
{
    // FNV-1a: the names of the files kept by earlier versions stay as they were.
    std::uint64_t hash = 0xCBF2'9CE4'8422'2325u;
    for (const char c : key) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100'0000'01B3u;
    }
    std::string name = HexDigits(hash);
    name += extension;
    return folder / name;
}

std::uint64_t PiecesChecksum(std::span<const std::span<const char>> pieces)
{
    constexpr std::uint64_t kMultiplier = 0xFF51'AFD7'ED55'8CCDu;
    std::uint64_t hash = 0x9E37'79B9'7F4A'7C15u;
    for (const std::span<const char> piece : pieces) {
        // Four lanes, so that the multiplications of one block do not wait for each other.
        std::array<std::uint64_t, 4> lanes = {piece.size(), 1, 2, 3};
        std::size_t i = 0;
        for (; i + 32 <= piece.size(); i += 32) {
            for (std::size_t lane = 0; lane < 4; ++lane) {
                std::uint64_t word = 0;
                std::memcpy(&word, piece.data() + i + 8 * lane, 8);
                lanes[lane] = std::rotl((lanes[lane] ^ word) * kMultiplier, 31);
            }
        }
        std::uint64_t tail =
            lanes[0] ^ std::rotl(lanes[1], 16) ^ std::rotl(lanes[2], 32) ^ std::rotl(lanes[3], 48);
        for (; i < piece.size(); ++i) {
            tail = (tail ^ static_cast<unsigned char>(piece[i])) * 0x100'0000'01B3u;
        }
        hash = std::rotl((hash ^ tail) * kMultiplier, 29);
    }
    return hash ^ (hash >> 29);
}

KeptInput::KeptInput(const fs::path& path)
{
#ifdef _WIN32
    try {
        file_ = std::make_unique<OpenFile>(path.string());
        size_ = file_->stamp().size;
    } catch (const FileError&) {
        file_.reset();
    }
#else
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat st
    {
    };
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd_);
        fd_ = -1;
    }
    size_ = fd_ >= 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
#endif
}

KeptInput::~KeptInput()
{
#ifndef _WIN32
    if (fd_ >= 0) {
        ::close(fd_);
    }
#endif
}

bool KeptInput::Opened() const
{
#ifdef _WIN32
    return file_ != nullptr;
#else
    return fd_ >= 0;
#endif
}

bool KeptInput::Read(std::uint64_t offset, std::span<const std::span<char>> pieces) const
{
#ifdef _WIN32
    std::size_t wanted = 0;
    for (const std::span<char> piece : pieces) {
        wanted += piece.size();
    }
    try {
        const std::string bytes = file_->ReadAt(offset, wanted);
        if (bytes.size() != wanted) {
            return false;
        }
        std::size_t at = 0;
        for (const std::span<char> piece : pieces) {
            if (!piece.empty()) {
                std::memcpy(piece.data(), bytes.data() + at, piece.size());
            }
            at += piece.size();
        }
        return true;
    } catch (const FileError&) {
        return false;
    }
#else
    std::vector<iovec> left;
    left.reserve(pieces.size());
    for (const std::span<char> piece : pieces) {
        if (!piece.empty()) {
            left.push_back({piece.data(), piece.size()});
        }
    }
    for (std::size_t first = 0; first < left.size();) {
        // The system takes a bounded number of pieces a call.
        const int count = static_cast<int>(std::min<std::size_t>(left.size() - first, 1024));
        const ssize_t n = ::preadv(fd_, left.data() + first, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        offset += static_cast<std::uint64_t>(n);
        for (auto got = static_cast<std::size_t>(n); got > 0;) {
            const std::size_t taken = std::min(got, left[first].iov_len);
            left[first].iov_base = static_cast<char*>(left[first].iov_base) + taken;
            left[first].iov_len -= taken;
            got -= taken;
            if (left[first].iov_len == 0) {
                ++first;
            }
        }
    }
    return true;
#endif
}

namespace {

// A text of random bits, drawn once for the process: no other process can foresee the name of
// a file it writes.
const std::string& ProcessSalt()
{
    static const std::string salt = [] {
        std::uint64_t bits = 0;
        try {
            std::random_device device;
            bits = (std::uint64_t{device()} << 32) ^ device();
        } catch (...) {
            // Without a source of randomness the clock tells runs apart.
        }
        bits ^=
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        return HexDigits(bits);
    }();
    return salt;
}

unsigned long ProcessNumber()
{
#ifdef _WIN32
    return 0;
#else
    return static_cast<unsigned long>(::getpid());
#endif
}

// How old a file left by a write may be before it is taken as left by one that was cut short,
// whoever wrote it: no write of a kept file takes a minute.
constexpr auto kLeftOverAfter = std::chrono::hours(1);

// Removes the files that writes of target cut short have left in its folder: named
// "<name>.<process>-<salt>.tmp", of a process that has ended, or an hour old.
void RemoveLeftOvers(const fs::path& target)
{
    const std::string prefix = target.filename().string() + ".";
    std::error_code ec;
    for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".tmp") != 0) {
            continue;
        }
        const std::string rest = name.substr(prefix.size());
        const std::size_t dash = rest.find('-');
        unsigned long process = 0;
        bool numbered = dash != std::string::npos && dash > 0 && dash <= 10;
        for (std::size_t i = 0; numbered && i < dash; ++i) {
            numbered = rest[i] >= '0' && rest[i] <= '9';
            process = process * 10 + static_cast<unsigned long>(rest[i] - '0');
        }
        bool gone = false;
#ifndef _WIN32
        gone = numbered && process != ProcessNumber() && process > 0 &&
               ::kill(static_cast<pid_t>(process), 0) != 0 && errno == ESRCH;
#endif
        std::error_code timeError;
        const auto written = fs::last_write_time(it->path(), timeError);
        const bool old = !timeError && fs::file_time_type::clock::now() - written > kLeftOverAfter;
        if (gone || old) {
            std::error_code removeError;
            fs::remove(it->path(), removeError);
        }
    }
}

// A file made for writing under a name no file has, never through a link; closed and, unless
// kept, removed when it goes.
class NewFile
{
public:
    explicit NewFile(fs::path path) : path_(std::move(path))
    {
#ifdef _WIN32
        fd_ = ::_wopen(path_.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                       _S_IREAD | _S_IWRITE);
#else
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
#endif
    }
    ~NewFile()
    {
        Close();
        if (!kept_) {
            std::error_code ec;
            fs::remove(path_, ec);
        }
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    bool Opened() const
    {
        return fd_ >= 0;
    }

    // Writes every byte of the pieces, in order: whether all were written.
    bool Write(std::span<const std::span<const char>> pieces)
    {
        for (const std::span<const char> piece : pieces) {
            for (std::size_t done = 0; done < piece.size();) {
                const std::size_t chunk = std::min<std::size_t>(piece.size() - done, 1u << 30);
#ifdef _WIN32
                const int n = ::_write(fd_, piece.data() + done, static_cast<unsigned>(chunk));
#else
                const ssize_t n = ::write(fd_, piece.data() + done, chunk);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
#endif
                if (n <= 0) {
                    return false;
                }
                done += static_cast<std::size_t>(n);
            }
        }
        return true;
    }

    // Closes the file: whether every byte written reached it.
    bool Close()
    {
        if (fd_ < 0) {
            return true;
        }
#ifdef _WIN32
        const int closed = ::_close(fd_);
#else
        const int closed = ::close(fd_);
#endif
        fd_ = -1;
        return closed == 0;
    }

    // Puts the file in place of target: whether it is there.
    bool RenameOver(const fs::path& target)
    {
        std::error_code ec;
        fs::rename(path_, target, ec);
        std::error_code kind;
        if (ec && fs::is_directory(target, kind)) {
            // Something else in the way of the file: an empty folder goes, anything more stays.
            fs::remove(target, ec);
            fs::rename(path_, target, ec);
        }
        kept_ = !ec;
        return kept_;
    }

private:
    fs::path path_;
    int fd_ = -1;
    bool kept_ = false;
};

} // namespace

bool WriteKeptFile(const fs::path& target, std::span<const std::span<const char>> pieces)
{
    RemoveLeftOvers(target);
    // A name of this process's own, with bits no other process can foresee, so that two
    // programs writing the same file never mix and no one can put a link where it will be.
    static std::atomic<unsigned> serial{0};
    fs::path temporary = target;
    temporary += "." + std::to_string(ProcessNumber()) + "-" + ProcessSalt() +
                 std::to_string(serial++) + ".tmp";
    NewFile out(temporary);
    return out.Opened() && out.Write(pieces) && out.Close() && out.RenameOver(target);
}

} // namespace StrTool
