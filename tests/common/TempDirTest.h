// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A GoogleTest fixture for tests that work on files: each test gets a TempDir of its own, and
// a folder that cannot be removed at its end fails the test.

#include "DataFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

class TempDirTest : public testing::Test
{
protected:
    // The folder's name is prefix, "-" and six random characters.
    explicit TempDirTest(std::string prefix = "taliver-test") : prefix_(std::move(prefix)) {}

    void SetUp() override
    {
        ASSERT_NO_THROW(temp_ = std::make_unique<TempDir>(prefix_));
        dir_ = temp_->path();
    }

    void TearDown() override
    {
        if (temp_) {
            const std::error_code ec = temp_->Remove();
            EXPECT_FALSE(ec) << "cannot remove " << dir_ << ": " << ec.message();
        }
    }

    // The path of name (UTF-8) inside the folder.
    std::string PathOf(const std::string& name) const { return temp_->PathOf(name).string(); }

    // Writes bytes as they are into the file name, over what it held (its inode stays), and
    // returns its path.
    std::string WriteBytes(const std::string& name, const std::string& bytes)
    {
        std::string path = PathOf(name);
        WriteFileBytes(path, bytes);
        return path;
    }

    std::filesystem::path dir_;

private:
    std::string prefix_;
    std::unique_ptr<TempDir> temp_;
};
