// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The queries of the terminal session kept across sessions: one a line in
// ${XDG_STATE_HOME:-~/.local/state}/taliver/history, the last kHistoryEntries of them, never the
// same twice in a row.

#include <cstddef>
#include <string>
#include <vector>

namespace Lookup {

inline constexpr std::size_t kHistoryEntries = 1000;
// A query longer than this is not kept: it is no query a reader recalls.
inline constexpr std::size_t kHistoryLineBytes = 4096;
// Only the end of a larger file is read, so that a damaged file costs nothing to start with.
inline constexpr std::size_t kHistoryReadBytes = std::size_t{1} << 20;

// The history file: under XDG_STATE_HOME when it is an absolute path, else under the home
// directory's .local/state; "" when there is no home directory either.
std::string HistoryPath();

class History
{
public:
    explicit History(std::string path) : path_(std::move(path)) {}
    const std::string& Path() const { return path_; }

    // The entries kept, oldest first; none when the file is missing or cannot be read.
    std::vector<std::string> Load() const;

    // Appends line to the file, unless it is empty, too long or the last entry already, keeping
    // the last kHistoryEntries. The folder is made as needed (readable by its owner only); the
    // file is read again first, so that two sessions at once each add their own, and is written
    // under a new name, exclusively and never through a link, then renamed over the old one.
    // Throws std::system_error naming the file or the folder that could not be written.
    void Add(const std::string& line) const;

private:
    std::string path_;
};

} // namespace Lookup
