// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A folder of a test's own: made with a unique name under the system's temporary folder, and
// gone with all it holds when the object goes. The name is made by mkdtemp, not from the
// test's name: the names of parameterised tests hold a "/", which would make a folder inside
// another.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

class TempDir
{
public:
    // The folder's name is prefix, "-" and six random characters. Throws std::system_error
    // naming the pattern when the folder cannot be made.
    explicit TempDir(std::string_view prefix = "taliver-test");
    // Removes the folder as Remove does; what stops it is passed over.
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // The path of name (UTF-8, "/" between folders) inside the folder.
    std::filesystem::path PathOf(std::string_view name) const;

    // Removes the folder and all it holds, and returns what stopped it; removed once, it is not
    // touched again. A test may take the permissions of a folder away: every folder below gets
    // its owner's back first, so that nothing stays behind.
    std::error_code Remove();

private:
    std::filesystem::path path_;
    bool removed_ = false;
};
