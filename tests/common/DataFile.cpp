// SPDX-License-Identifier: GPL-3.0-or-later
// Data files written by the tests, in Windows-1251 with CR LF line ends.
#include "DataFile.h"

#include "Cp.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

void Put(const fs::path& path, std::string_view bytes, std::ios::openmode mode)
{
    if (path.has_parent_path()) {
        // A folder that cannot be made shows as the file that cannot be opened.
        std::error_code ignored;
        fs::create_directories(path.parent_path(), ignored);
    }
    std::ofstream file(path, std::ios::binary | mode);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.flush();
    if (!file) {
        throw std::runtime_error("cannot write " + path.string() + ": " +
                                 std::generic_category().message(errno));
    }
}

} // namespace

std::string DataFileBytes(const std::vector<std::string>& utf8Lines)
{
    std::string bytes;
    for (const std::string& line : utf8Lines) {
        bytes += Cp(line) + "\r\n";
    }
    return bytes;
}

void WriteDataFile(const fs::path& path, const std::vector<std::string>& utf8Lines)
{
    WriteFileBytes(path, DataFileBytes(utf8Lines));
}

void AppendDataFile(const fs::path& path, const std::vector<std::string>& utf8Lines)
{
    // If the file's last line has no line end, the first added line joins it.
    AppendFileBytes(path, DataFileBytes(utf8Lines));
}

void WriteFileBytes(const fs::path& path, std::string_view bytes)
{
    Put(path, bytes, std::ios::trunc);
}

void AppendFileBytes(const fs::path& path, std::string_view bytes)
{
    Put(path, bytes, std::ios::app);
}
