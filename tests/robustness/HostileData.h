// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Data directories made to be hostile: missing, empty and one-line files, a file of one huge
// line, NUL bytes, lone CRs, lines of only "|", "&" or "@", numbers beyond 2147483647,
// references to themselves, index lines without "#", directories, FIFOs and links to devices
// where files should be, a NUL early in a large file. Each
// set lives in a directory whose name holds Cyrillic letters and spaces.

#include <filesystem>
#include <string>
#include <vector>

namespace Hostile {

struct DataSet
{
    std::string name;               // for messages
    std::filesystem::path dir;      // the working directory of the window; dat/ is below it
    std::vector<std::string> words; // Windows-1251 texts worth typing in this set
};

// Writes every set below root (created if needed) and returns them, the well-formed set first.
std::vector<DataSet> WriteAll(const std::filesystem::path& root);

// Writes the well-formed set alone into dir/dat.
DataSet WriteGood(const std::filesystem::path& dir);

} // namespace Hostile
