// SPDX-License-Identifier: GPL-3.0-or-later
// Stand-ins for the readers that are not in the tree yet: each refuses its source with a
// FormatError saying that the format is not built yet. This file goes when the readers come.
#include "Input.h"
#include "Reader.h"

namespace Formats {

namespace {

[[noreturn]] void NotBuilt(const std::filesystem::path& path, const char* format)
{
    throw FormatError(PathText(path), "",
                      std::string("the ") + format + " reader is not built yet");
}

} // namespace

std::unique_ptr<Reader> OpenStarDict(const std::filesystem::path& ifo)
{
    NotBuilt(ifo, "StarDict");
}

std::unique_ptr<Reader> OpenDictd(const std::filesystem::path& index)
{
    NotBuilt(index, "dictd");
}

} // namespace Formats
