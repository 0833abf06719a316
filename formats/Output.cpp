// SPDX-License-Identifier: GPL-3.0-or-later
// A set of output files put in place together, and text cleaned for other programs.
#include "Output.h"

#include "Input.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Formats {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBuffer = std::size_t{1} << 20;

std::string Reason(int error)
{
    return std::generic_category().message(error);
}

std::atomic<unsigned> temporaryCount{0};

// ".NAME.PID.N.tmp": the name of a temporary file of this process for target NAME.
std::string TemporaryStem(const std::string& name)
{
    return "." + name + ".";
}

// Removes the temporary files of name that a process no longer running left in dir.
void RemoveStale(const fs::path& dir, const std::string& name)
{
    const std::string stem = TemporaryStem(name);
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = PathText(it->path().filename());
        if (file.size() <= stem.size() + 4 || file.compare(0, stem.size(), stem) != 0 ||
            file.compare(file.size() - 4, 4, ".tmp") != 0)
            continue;
        const std::string rest = file.substr(stem.size());
        const std::size_t dot = rest.find('.');
        if (dot == 0 || dot == std::string::npos || rest.find_first_not_of("0123456789") != dot)
            continue;
        const long pid = std::strtol(rest.substr(0, dot).c_str(), nullptr, 10);
        if (pid <= 0 || pid == ::getpid())
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            ::unlink(it->path().c_str());
    }
}

} // namespace

OutputError::OutputError(std::string file, std::string reason)
    : std::runtime_error(file + ": " + reason), file_(std::move(file)), reason_(std::move(reason))
{
}

OutputFile::OutputFile(fs::path target, fs::path temporary, int fd)
    : target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd)
{
}

OutputFile::~OutputFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void OutputFile::Write(std::string_view bytes)
{
    size_ += bytes.size();
    if (buffer_.size() + bytes.size() < kBuffer) {
        buffer_.append(bytes);
        return;
    }
    Flush();
    if (bytes.size() < kBuffer)
        buffer_.append(bytes);
    else {
        buffer_.assign(bytes);
        Flush();
    }
}

void OutputFile::Flush()
{
    for (std::size_t written = 0; written < buffer_.size();) {
        const ssize_t n = ::write(fd_, buffer_.data() + written, buffer_.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw OutputError(PathText(target_), "cannot write the file: " + Reason(errno));
        }
        written += static_cast<std::size_t>(n);
    }
    buffer_.clear();
}

void OutputFile::Close()
{
    Flush();
    // The bytes reach the disk before any name does, so that a crash leaves the old set or
    // the whole new one.
    if (::fsync(fd_) != 0)
        throw OutputError(PathText(target_), "cannot write the file: " + Reason(errno));
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0)
        throw OutputError(PathText(target_), "cannot write the file: " + Reason(errno));
}

OutputSet::OutputSet(fs::path dir) : dir_(std::move(dir))
{
    std::error_code ec;
    fs::create_directories(dir_, ec);
    if (ec)
        throw OutputError(PathText(dir_), "cannot create the directory: " + ec.message());
}

OutputSet::~OutputSet()
{
    if (committed_)
        return;
    for (const auto& file : files_)
        if (!file->remove_)
            ::unlink(file->temporary_.c_str());
}

OutputFile& OutputSet::Add(const std::string& name)
{
    RemoveStale(dir_, name);
    const std::string stem = TemporaryStem(name) + std::to_string(::getpid()) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path temporary = dir_ / (stem + std::to_string(temporaryCount++) + ".tmp");
        // O_EXCL with O_CREAT never follows a link at the name: something standing there is
        // refused and the next number tried.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            files_.push_back(
                std::unique_ptr<OutputFile>(new OutputFile(dir_ / name, temporary, fd)));
            return *files_.back();
        }
        if (errno != EEXIST)
            throw OutputError(PathText(dir_ / name),
                              "cannot create a new file beside it: " + Reason(errno));
    }
    throw OutputError(PathText(dir_ / name),
                      "cannot create a new file beside it: " + Reason(EEXIST));
}

void OutputSet::Remove(const std::string& name)
{
    const fs::path temporary = dir_ / (TemporaryStem(name) + std::to_string(::getpid()) + "." +
                                       std::to_string(temporaryCount++) + ".tmp");
    files_.push_back(std::unique_ptr<OutputFile>(new OutputFile(dir_ / name, temporary, -1)));
    files_.back()->remove_ = true;
}

void OutputSet::Commit()
{
    for (const auto& file : files_)
        if (!file->remove_)
            file->Close();
    for (const auto& file : files_) {
        struct stat st
        {
        };
        if (::lstat(file->target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            throw OutputError(PathText(file->target_), "a directory stands at the file's name");
    }
    // Each new file takes its target's name in one step: where a target is there, the two
    // names are exchanged and the old file waits under the temporary name until every file is
    // placed, so that a failure can put it back.
    enum class Placed { Exchanged, New, Replaced, Removed, Absent };
    std::vector<Placed> placed;
    const auto undo = [&] {
        for (std::size_t i = placed.size(); i-- > 0;) {
            const OutputFile& file = *files_[i];
            if (placed[i] == Placed::Exchanged)
                ::renameat2(AT_FDCWD, file.temporary_.c_str(), AT_FDCWD, file.target_.c_str(),
                            RENAME_EXCHANGE);
            else if (placed[i] == Placed::New)
                ::rename(file.target_.c_str(), file.temporary_.c_str());
            else if (placed[i] == Placed::Removed)
                ::renameat2(AT_FDCWD, file.temporary_.c_str(), AT_FDCWD, file.target_.c_str(),
                            RENAME_NOREPLACE);
        }
    };
    for (const auto& file : files_) {
        const char* from = file->temporary_.c_str();
        const char* to = file->target_.c_str();
        if (file->remove_) {
            // Moved aside, to be removed with the old files or put back.
            if (::renameat2(AT_FDCWD, to, AT_FDCWD, from, RENAME_NOREPLACE) == 0) {
                placed.push_back(Placed::Removed);
                continue;
            }
            if (errno == ENOENT) {
                placed.push_back(Placed::Absent);
                continue;
            }
            const int error = errno;
            undo();
            throw OutputError(PathText(file->target_),
                              "cannot remove the old file: " + Reason(error));
        }
        if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0) {
            placed.push_back(Placed::Exchanged);
            continue;
        }
        if (errno == ENOENT && ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
            placed.push_back(Placed::New);
            continue;
        }
        // A file system that exchanges no names: the plain rename, which cannot be undone.
        if ((errno == EINVAL || errno == ENOSYS) && ::rename(from, to) == 0) {
            placed.push_back(Placed::Replaced);
            continue;
        }
        const int error = errno;
        undo();
        throw OutputError(PathText(file->target_),
                          "cannot put the new file in place: " + Reason(error));
    }
    committed_ = true;
    for (std::size_t i = 0; i < files_.size(); ++i)
        if (placed[i] == Placed::Exchanged || placed[i] == Placed::Removed)
            ::unlink(files_[i]->temporary_.c_str());
    const int dirFd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

std::string PrintableText(std::string_view utf8, std::uint64_t& dropped)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 || c == 0x7F) {
            if (c == '\n')
                out.push_back('\n');
            else if (c == '\t')
                out.push_back(' ');
            else
                ++dropped;
            ++i;
            continue;
        }
        // C1 controls: U+0080 to U+009F, C2 80 to C2 9F.
        if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            ++dropped;
            i += 2;
            continue;
        }
        out.push_back(static_cast<char>(c));
        ++i;
    }
    return out;
}

} // namespace Formats
