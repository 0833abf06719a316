// SPDX-License-Identifier: GPL-3.0-or-later
// The registry of the formats: the format of a source found from its name, then from its first
// bytes, and the reader that opens it.
#include "Formats.h"

#include "Input.h"
#include "Utf8.h"

#include <array>

namespace Formats {

namespace {

namespace fs = std::filesystem;

// The formats by the name --format takes, each with its reader.
struct FormatReader
{
    std::string_view name;
    std::unique_ptr<Reader> (*open)(const fs::path&);
};
// OpenReader searches this table and FormatNames lists it in this order, so a new format needs a
// row here and a larger array size. The names MainFile, DetectFormat and FormatOfBytes use must be
// spelled exactly as here, or the search finds no reader.
constexpr std::array<FormatReader, 6> kReaders = {{
    {"dsl", OpenDsl},
    {"stardict", OpenStarDict},
    {"xdxf", OpenXdxf},
    {"dictd", OpenDictd},
    {"mythes", OpenMyThes},
    {"taliver", OpenTaliver},
}};

bool EndsWith(std::string_view text, std::string_view end)
{
    // The size test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than the end.
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// path with the end of its name, matched without case, put in place of another; "" when the
// name does not end so.
fs::path Beside(const fs::path& path, std::string_view end, std::string_view other)
{
    const std::string name = PathText(path.filename());
    // A name that is nothing but the ending, such as ".idx", is refused, as no stem would be left
    // to build on.
    if (!EndsWith(AsciiLower(name), end) || name.size() == end.size()) {
        return {};
    }
    // The stem is cut from the name as written, not from its lowered copy: "Foo.IDX" with ".idx"
    // and ".ifo" gives "Foo.ifo".
    return path.parent_path() / (name.substr(0, name.size() - end.size()) + std::string(other));
}

bool IsFile(const fs::path& path)
{
    // With an error code the query does not throw; a file that cannot be examined counts as
    // absent, as does the empty path from Beside.
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

// The file a reader opens for path: the .ifo of a StarDict file named by another of its files,
// the .index of a dictd .dict; path itself otherwise.
fs::path MainFile(const fs::path& path, std::string_view format)
{
    using Pair = std::pair<std::string_view, std::string_view>;
    if (format == "stardict") {
        for (const auto& [end, main] : std::array<Pair, 5>{{{".idx", ".ifo"},
                                                            {".idx.gz", ".ifo"},
                                                            {".dict", ".ifo"},
                                                            {".dict.dz", ".ifo"},
                                                            {".syn", ".ifo"}}}) {
            // The sibling must exist to replace path. DetectFormat relies on this: a result other
            // than path means a companion file was found.
            if (fs::path ifo = Beside(path, end, main); IsFile(ifo)) {
                return ifo;
            }
        }
    }
    if (format == "dictd") {
        for (const std::string_view end : {".dict", ".dict.dz"}) {
            if (fs::path index = Beside(path, end, ".index"); IsFile(index)) {
                return index;
            }
        }
    }
    return path;
}

// The format a file's first bytes show, "" for none.
std::string FormatOfBytes(const fs::path& path)
{
    std::string head = Peek(path, 1024);
    if (head.rfind("StarDict's dict ifo file", 0) == 0) {
        return "stardict";
    }
    // UTF-16 is known by its byte order mark or, without one, by a '#' paired with a zero byte in
    // either order. This has to precede the plain header tests, which compare single bytes and
    // would miss "#\0N\0".
    const bool utf16 = head.rfind("\xFF\xFE", 0) == 0 || head.rfind("\xFE\xFF", 0) == 0 ||
                       (head.size() >= 4 && (head[0] == '#' || head[1] == '#') &&
                        (head[0] == '\0' || head[1] == '\0'));
    if (utf16) {
        return "dsl";
    }
    // The UTF-8 mark is dropped so that the tests below, which match only at position 0, see the
    // text itself.
    if (head.rfind("\xEF\xBB\xBF", 0) == 0) {
        head.erase(0, 3);
    }
    for (const std::string_view header : {"#NAME", "#INDEX_LANGUAGE", "#CONTENTS_LANGUAGE"}) {
        if (head.rfind(header, 0) == 0) {
            return "dsl";
        }
    }
    // An XML declaration alone does not decide it: the xdxf tag must also appear within the bytes
    // peeked.
    if ((head.rfind("<?xml", 0) == 0 || head.rfind("<xdxf", 0) == 0) &&
        head.find("<xdxf") != std::string::npos) {
        return "xdxf";
    }
    return {};
}

} // namespace

const std::vector<std::string_view>& FormatNames()
{
    // Built once, on the first call; the views point at the string literals in kReaders, so they
    // and the returned reference stay valid.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> all;
        all.reserve(kReaders.size());
        for (const FormatReader& format : kReaders) {
            all.push_back(format.name);
        }
        return all;
    }();
    return names;
}

std::string DetectFormat(const fs::path& path)
{
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        // A directory is settled here by two files it must hold, and never reaches the tests of
        // name or bytes.
        return IsFile(path / "1") && IsFile(path / "33") ? "taliver" : "";
    }
    const std::string name = AsciiLower(PathText(path.filename()));
    using Pair = std::pair<std::string_view, std::string_view>;
    for (const auto& [end, format] : std::array<Pair, 6>{{{".dsl", "dsl"},
                                                          {".dsl.dz", "dsl"},
                                                          {".ifo", "stardict"},
                                                          {".xdxf", "xdxf"},
                                                          {".xdxf.dz", "xdxf"},
                                                          {".index", "dictd"}}}) {
        if (EndsWith(name, end)) {
            return std::string(format);
        }
    }
    // The ending .dat is too common to decide by itself, so an .idx with the same stem must lie
    // beside it.
    if (IsFile(Beside(path, ".dat", ".idx"))) {
        return "mythes";
    }
    // Order matters for a .dict with both an .ifo and an .index beside it: stardict is tried first
    // and wins.
    for (const std::string_view format : {"stardict", "dictd"}) {
        if (MainFile(path, format) != path) {
            return std::string(format);
        }
    }
    return FormatOfBytes(path);
}

std::unique_ptr<Reader> OpenReader(const fs::path& path, std::string_view format)
{
    // A format given by the caller skips detection altogether; only an empty one is looked for.
    std::string found(format);
    if (found.empty()) {
        found = DetectFormat(path);
        if (found.empty()) {
            throw FormatError(PathText(path), "",
                              "no format recognised from its name or its first bytes: name "
                              "one with --format");
        }
    }
    for (const FormatReader& reader : kReaders) {
        if (found == reader.name) {
            // The reader gets the main file, so "a.dict.dz" opens through "a.ifo" or "a.index"
            // when that exists.
            return reader.open(MainFile(path, found));
        }
    }
    std::string names;
    for (const std::string_view name : FormatNames()) {
        names += (names.empty() ? "" : ", ") + std::string(name);
    }
    throw FormatError(PathText(path), "", "unknown format \"" + found + "\": one of " + names);
}

} // namespace Formats
