// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A complete data directory for tests, written by the test itself: every data file holds its
// header line, and the files named hold more lines. Lines are given in UTF-8 and written in
// Windows-1251 with CR LF line ends.

#include "StrTool/Text.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using DatFiles = std::map<std::string, std::vector<std::string>>;

inline void WriteDatFile(const std::filesystem::path& dat, const std::string& name,
                         const std::vector<std::string>& utf8Lines)
{
    std::string bytes;
    for (const std::string& line : utf8Lines) {
        bytes += StrTool::FromUtf8(line) + "\r\n";
    }
    std::ofstream(dat / name, std::ios::binary | std::ios::trunc) << bytes;
}

// Writes dat (created when missing) with every data file; files names those with more lines
// than the header ("12" is the file of к, "112" its phrases, "33" the article index).
inline void WriteDat(const std::filesystem::path& dat, const DatFiles& files)
{
    std::filesystem::create_directories(dat);
    for (int n = 1; n <= 31; ++n) {
        if (n != 7) {
            WriteDatFile(dat, std::to_string(n), {"Слова."});
            WriteDatFile(dat, std::to_string(n + 100), {"Словосочетания."});
        }
    }
    WriteDatFile(dat, "33", {"Указатель статей."});
    for (const auto& [name, lines] : files) {
        WriteDatFile(dat, name, lines);
    }
}
