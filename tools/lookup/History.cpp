// SPDX-License-Identifier: GPL-3.0-or-later
// The session's history file, read from its end and replaced whole on each new entry.
#include "History.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <system_error>

namespace Lookup {

namespace {

namespace fs = std::filesystem;

// The path becomes the start of what(), so the message names the file or folder. Callers pass
// errno straight away, or a saved copy when a cleanup call comes between.
[[noreturn]] void Fail(const std::string& path, int error)
{
    throw std::system_error(error, std::generic_category(), path);
}

// HOME counts only when it is an absolute path. Otherwise the password database is asked for the
// real user's directory, and an empty string means that neither gave one.
std::string HomeDir()
{
    const char* home = std::getenv("HOME"); // NOLINT(concurrency-mt-unsafe): one thread
    if (home != nullptr && home[0] == '/') {
        return home;
    }
    passwd entry{};
    passwd* found = nullptr;
    // The strings of the entry point into this buffer, so pw_dir must be copied into the returned
    // string before the buffer goes. An entry too large for it makes the call fail, which ends in
    // the empty result.
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return {};
}

// The entries of the file's last kHistoryReadBytes.
std::deque<std::string> ReadEntries(const std::string& path)
{
    std::deque<std::string> entries;
    // Without O_NONBLOCK, opening a FIFO of this name would wait for a writer; as it is, the open
    // returns and the S_ISREG test below turns it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return entries;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return entries;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    // A file of kHistoryReadBytes + 100 bytes is read from offset 100; one within the limit is
    // read from 0, and its first line is then kept.
    const std::size_t from = size > kHistoryReadBytes ? size - kHistoryReadBytes : 0;
    std::string bytes(size - from, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n =
            ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(from + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the file became shorter after fstat. Here, as on an error, the bytes read so
        // far are still used.
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    std::size_t start = 0;
    if (from > 0) {
        // The read began inside a line: that line is not whole.
        const std::size_t lf = bytes.find('\n');
        // With no line end in the whole block, start lands at its end and the loop below finds no
        // entries.
        start = lf == std::string::npos ? bytes.size() : lf + 1;
    }
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) {
            // A last line without its line end still counts as an entry.
            end = bytes.size();
        }
        // For "a\n\nb" the ranges are 0-1, 2-2 and 3-4: the empty middle one is skipped, leaving
        // "a" and "b".
        if (end > start && end - start <= kHistoryLineBytes) {
            entries.emplace_back(bytes, start, end - start);
            if (entries.size() > kHistoryEntries) {
                entries.pop_front();
            }
        }
        start = end + 1;
    }
    return entries;
}

void WriteAll(int fd, const std::string& text, const std::string& path)
{
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text, so the loop goes on from done.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            Fail(path, errno);
        }
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

std::string HistoryPath()
{
    const char* state = std::getenv("XDG_STATE_HOME"); // NOLINT(concurrency-mt-unsafe)
    fs::path base;
    if (state != nullptr && state[0] == '/') {
        base = state;
    } else if (const std::string home = HomeDir(); !home.empty()) {
        base = fs::path(home) / ".local" / "state";
    } else {
        return {};
    }
    return (base / "taliver" / "history").string();
}

std::vector<std::string> History::Load() const
{
    const std::deque<std::string> entries = ReadEntries(path_);
    return {entries.begin(), entries.end()};
}

void History::Add(const std::string& line) const
{
    // A line end inside the entry would make it two entries at the next reading.
    if (line.empty() || line.size() > kHistoryLineBytes || line.find('\n') != std::string::npos) {
        return;
    }
    const fs::path file(path_);
    const fs::path folder = file.parent_path();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        // The folders are made for the owner only: the history holds what the reader looked up.
        fs::create_directories(folder, ec);
        if (ec) {
            Fail(folder.string(), ec.value());
        }
        ::chmod(folder.c_str(), 0700);
    }
    std::deque<std::string> entries = ReadEntries(path_);
    if (!entries.empty() && entries.back() == line) {
        return;
    }
    entries.push_back(line);
    while (entries.size() > kHistoryEntries) {
        entries.pop_front();
    }
    std::string text;
    for (const std::string& entry : entries) {
        text += entry;
        text += '\n';
    }
    // The temporary file is in the history's own folder because rename cannot cross file systems.
    // mkostemp writes the name it chose over the X's, so temporary then names the real file.
    std::string temporary = (folder / ".history.XXXXXX").string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        Fail(folder.string(), errno);
    }
    try {
        WriteAll(fd, text, temporary);
        // The data is forced to disk before the rename, so that a crash does not leave the
        // history's name on a file with missing contents.
        if (::fsync(fd) != 0) {
            Fail(temporary, errno);
        }
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    if (::close(fd) != 0) {
        // unlink may change errno, so the error is saved first.
        const int error = errno;
        ::unlink(temporary.c_str());
        Fail(temporary, error);
    }
    // The rename replaces the old file in one step: another session opening the path gets either
    // the old history or the new one, whole.
    if (::rename(temporary.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        Fail(path_, error);
    }
}

} // namespace Lookup
