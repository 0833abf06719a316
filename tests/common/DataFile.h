// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Files written by the tests. A data file is written as lines in UTF-8 and holds them as the
// dictionary does: in Windows-1251, each ended by CR LF. Anything else (a lone CR, a NUL, a
// missing last line end) is written byte for byte.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The lines in Windows-1251, each ended by CR LF; no lines give no bytes.
std::string DataFileBytes(const std::vector<std::string>& utf8Lines);

// Writes the lines into the data file at path, as WriteFileBytes does.
void WriteDataFile(const std::filesystem::path& path, const std::vector<std::string>& utf8Lines);

// Adds the lines at the end of the data file at path, as AppendFileBytes does.
void AppendDataFile(const std::filesystem::path& path, const std::vector<std::string>& utf8Lines);

// Writes bytes as they are into the file at path, over what it held (its inode stays), making
// the folders it lies in first. Throws std::runtime_error naming the path and the reason when
// the file cannot be written.
void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes);

// Adds bytes at the end of the file at path, which is made if it is not there; the same errors
// as WriteFileBytes.
void AppendFileBytes(const std::filesystem::path& path, std::string_view bytes);
