// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The registry of the formats: each one's name, how a source is recognised as it, and its
// reader.

#include "Reader.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Formats {

// The names of the formats, as --format takes them: "dsl", "stardict", "xdxf", "dictd",
// "mythes", "taliver".
const std::vector<std::string_view>& FormatNames();

// The format of a source, from its name and its first bytes: a .dsl or .dsl.dz, a .ifo, a
// .xdxf or .xdxf.dz, a .index, a MyThes .dat with its .idx beside it, a Taliver data
// directory; a file named otherwise by what it begins with. "" when none fits.
std::string DetectFormat(const std::filesystem::path& path);

// The reader of path in format, or in the format found for it when format is "". Throws
// FormatError naming the file: an unknown format, one not found, or the reader's own failure.
std::unique_ptr<Reader> OpenReader(const std::filesystem::path& path, std::string_view format = {});

} // namespace Formats
