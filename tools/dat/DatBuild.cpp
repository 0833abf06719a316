#include "DatTool.h"

#include "DatFiles.h"
#include "StrTool/FileLines.h"
#include "StrTool/Text.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <system_error>

namespace DatTool {

namespace {

namespace fs = std::filesystem;

std::string Hex(unsigned value, int digits)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
    return buffer;
}

// The Windows-1251 bytes of one UTF-8 source, or nothing when some character has no byte;
// each refused character is reported on err.
std::optional<std::string> Convert(std::string_view source, const std::string& fileText,
                                   std::ostream& err)
{
    std::string out;
    out.reserve(source.size());
    bool refused = false;
    int line = 1;
    int column = 1;
    std::size_t pos = 0;
    if (source.substr(0, 3) == "\xEF\xBB\xBF") {
        pos = 3; // a byte-order mark is no text
    }
    bool lineOpen = false; // the current line has text not yet ended by a line end
    while (pos < source.size()) {
        const char c = source[pos];
        if (c == '\r' || c == '\n') {
            pos += (c == '\r' && pos + 1 < source.size() && source[pos + 1] == '\n') ? 2 : 1;
            out += "\r\n";
            ++line;
            column = 1;
            lineOpen = false;
            continue;
        }
        lineOpen = true;
        char32_t cp = 0;
        const std::size_t length = StrTool::DecodeUtf8(source, pos, cp);
        const std::string where =
            fileText + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
        if (length == 0) {
            err << where << "byte 0x" << Hex(static_cast<unsigned char>(c), 2) << " is not UTF-8\n";
            refused = true;
            ++pos;
        } else {
            const int mapped = StrTool::CodePointToCp1251(cp);
            if (mapped < 0) {
                err << where << "character U+" << Hex(cp, 4) << " has no byte in Windows-1251\n";
                refused = true;
            } else {
                out.push_back(static_cast<char>(mapped));
            }
            pos += length;
        }
        ++column;
    }
    if (lineOpen) {
        out += "\r\n";
    }
    if (refused) {
        return std::nullopt;
    }
    return out;
}

struct Source
{
    int number = 0;
    fs::path path;
};

// Whether name is <digits>.txt, and its number.
std::optional<int> SourceNumber(const std::string& name)
{
    const auto dot = name.size() >= 5 ? name.size() - 4 : std::string::npos;
    if (dot == std::string::npos || name.compare(dot, 4, ".txt") != 0 || dot > 6) {
        return std::nullopt;
    }
    const std::string digits = name.substr(0, dot);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::stoi(digits);
}

} // namespace

int Build(const fs::path& src, const fs::path& dst, std::ostream& out, std::ostream& err)
{
    std::error_code ec;
    if (!fs::is_directory(src, ec)) {
        err << PathText(src) << ": cannot read the source directory"
            << (ec ? ": " + ec.message() : std::string()) << "\n";
        return kCannotRead;
    }
    std::vector<Source> sources;
    for (fs::directory_iterator it(src, ec), end; !ec && it != end; it.increment(ec)) {
        if (const auto number = SourceNumber(PathText(it->path().filename()))) {
            sources.push_back({*number, it->path()});
        }
    }
    if (ec) {
        err << PathText(src) << ": cannot list the source directory: " << ec.message() << "\n";
        return kCannotRead;
    }
    std::sort(sources.begin(), sources.end(),
              [](const Source& a, const Source& b) { return a.number < b.number; });
    fs::create_directories(dst, ec);
    if (ec) {
        err << PathText(dst) << ": cannot create the directory: " << ec.message() << "\n";
        return kCannotRead;
    }

    const auto& catalogue = CatalogueFiles();
    int result = kClean;
    int built = 0;
    for (const Source& source : sources) {
        const std::string sourceText = PathText(source.path);
        const bool known = std::any_of(catalogue.begin(), catalogue.end(), [&](const DataFile& f) {
            return f.number == source.number;
        });
        if (!known) {
            err << sourceText << ": no data file has the number " << source.number << "\n";
            result = std::max(result, kProblems);
            continue;
        }
        std::string bytes;
        try {
            bytes = StrTool::ReadFileBytes(sourceText);
        } catch (const StrTool::FileError&) {
            // A source that cannot be read (a directory of that name among them) is reported,
            // and the others are still built.
            err << sourceText << ": cannot read the file\n";
            result = kCannotRead;
            continue;
        }
        const fs::path target = dst / std::to_string(source.number);
        const auto converted = Convert(bytes, sourceText, err);
        if (!converted) {
            fs::remove(target, ec); // an older build of it would hide the refusal
            result = std::max(result, kProblems);
            continue;
        }
        std::ofstream file(target, std::ios::binary | std::ios::trunc);
        file << *converted;
        file.close();
        if (!file) {
            err << PathText(target) << ": cannot write the file\n";
            result = kCannotRead;
            continue;
        }
        ++built;
    }
    out << "taliver-dat build: " << built << " of " << sources.size() << " files written to "
        << PathText(dst) << "\n";
    return result;
}

} // namespace DatTool
