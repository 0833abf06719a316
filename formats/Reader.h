// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A reader of one dictionary source: it opens the source, says what the source is, and yields
// its articles one at a time, holding the current article rather than the whole source (a
// format that forces more says so where it is read). Every format has one, in a file of its own.

#include "Article.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace Formats {

class Reader
{
public:
    virtual ~Reader() = default;
    // The next article, replacing what article held; false at the end of the source. An
    // article that cannot be read, where the rest of the source still can, comes back with its
    // damage set; damage that ends the source throws FormatError.
    virtual bool Next(Article& article) = 0;
    // What the source says of itself; known once the source is open.
    virtual const SourceInfo& Info() const = 0;
    // The bytes of the source's files read so far and their total, for a progress line.
    virtual std::uint64_t BytesRead() const = 0;
    virtual std::uint64_t BytesTotal() const = 0;
    // What was dropped or changed while reading (media, invalid characters), by kind.
    virtual const Tally& Dropped() const = 0;
};

// The readers, each in the file of its format. path is the file a reader names (the .dsl or
// .dsl.dz, the .ifo, the .xdxf or .xdxf.dz, the .index, the MyThes .dat, the Taliver dat
// directory); the files beside it are found from it. Each throws FormatError when the source
// cannot be opened.
std::unique_ptr<Reader> OpenDsl(const std::filesystem::path& path);
std::unique_ptr<Reader> OpenStarDict(const std::filesystem::path& ifo);
std::unique_ptr<Reader> OpenXdxf(const std::filesystem::path& path);
std::unique_ptr<Reader> OpenDictd(const std::filesystem::path& index);
std::unique_ptr<Reader> OpenMyThes(const std::filesystem::path& dat);
std::unique_ptr<Reader> OpenTaliver(const std::filesystem::path& datDir);

} // namespace Formats
