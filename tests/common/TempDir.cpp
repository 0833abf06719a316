// SPDX-License-Identifier: GPL-3.0-or-later
// A temporary folder of a test's own, removed with all it holds.
#include "TempDir.h"

#include <cerrno>
#include <cstdlib>

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view prefix)
{
    // mkdtemp writes the unique name over the six X's, so they must come last in a writable
    // string.
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "cannot make " + pattern);
    }
    path_ = pattern;
}

TempDir::~TempDir()
{
    Remove();
}

fs::path TempDir::PathOf(std::string_view name) const
{
    return path_ / fs::u8path(name);
}

std::error_code TempDir::Remove()
{
    if (removed_) {
        return {};
    }
    // The iterator enters a folder after its permissions are given back.
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // A link to a folder is not followed, so permissions outside stay as they are.
        if (it->symlink_status(ignored).type() == fs::file_type::directory) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    ec.clear();
    fs::remove_all(path_, ec);
    // After a failure this stays false, so the destructor tries once more.
    removed_ = !ec;
    return ec;
}
