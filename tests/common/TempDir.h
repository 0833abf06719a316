#pragma once
// A fixture for tests that work on files: each test gets a folder of its own, made with a unique
// name under the system's temporary folder, and the folder goes with all it holds when the test
// ends. The name is made by mkdtemp, not from the test's name: the names of parameterised tests
// hold a "/", which would make a folder inside another.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

class TempDirTest : public testing::Test
{
protected:
    // The folder's name is prefix, "-" and six random characters.
    explicit TempDirTest(std::string prefix = "taliver-test") : prefix_(std::move(prefix)) {}

    void SetUp() override
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix_ + "-XXXXXX")).string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr)
            << "cannot make " << pattern << ": " << std::strerror(errno);
        dir_ = pattern;
    }

    void TearDown() override
    {
        if (dir_.empty()) {
            return;
        }
        // A test may take the permissions of a folder away: the owner gets them back first, so
        // that nothing below stays behind. The iterator enters a folder after it is given back.
        namespace fs = std::filesystem;
        std::error_code ignored;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(dir_, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->symlink_status(ignored).type() == fs::file_type::directory) {
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
            }
        }
        ec.clear();
        fs::remove_all(dir_, ec);
        EXPECT_FALSE(ec) << "cannot remove " << dir_ << ": " << ec.message();
    }

    // The path of name (UTF-8) inside the folder.
    std::string PathOf(const std::string& name) const
    {
        return (dir_ / std::filesystem::u8path(name)).string();
    }

    // Writes bytes as they are into the file name, over what it held (its inode stays), and
    // returns its path.
    std::string WriteBytes(const std::string& name, const std::string& bytes)
    {
        const std::string path = PathOf(name);
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << bytes;
        EXPECT_TRUE(file.flush()) << "cannot write " << path;
        return path;
    }

    std::filesystem::path dir_;

private:
    std::string prefix_;
};
