// SPDX-License-Identifier: GPL-3.0-or-later
// taliver-dat build: the UTF-8 sources as Windows-1251 data files, each put in place whole.
#include "DatTool.h"

#include "DatFiles.h"
#include "DatTexts.h"
#include "StrTool/FileLines.h"
#include "StrTool/Text.h"
#include "tools/i18n/Translation.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DatTool {

namespace {

namespace fs = std::filesystem;
using Texts::Format;
using Texts::Tr;
using Texts::TrN;
using Texts::TrNoop;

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
            err << where
                << Format(Tr("byte 0x%s is not UTF-8"), {Hex(static_cast<unsigned char>(c), 2)})
                << "\n";
            refused = true;
            ++pos;
        } else {
            const int mapped = StrTool::CodePointToCp1251(cp);
            if (mapped < 0) {
                err << where
                    << Format(Tr("character U+%s has no byte in Windows-1251"), {Hex(cp, 4)})
                    << "\n";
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

std::atomic<unsigned> temporaryCount{0};

// The summary line: how many of the sources were written, and where.
std::string Written(std::size_t built, std::size_t sources, const fs::path& dst)
{
    return "taliver-dat build: " +
           Format(TrN("%1$s of %2$s file written to %3$s", "%1$s of %2$s files written to %3$s",
                      sources),
                  {std::to_string(built), std::to_string(sources), PathText(dst)}) +
           "\n";
}

} // namespace

std::optional<WriteFailure> ReplaceFile(const fs::path& target, std::string_view bytes)
{
    // A name of this process that no other file has: O_EXCL refuses one that is there (a file
    // left by a build that was killed, or anything else), and the next number is tried.
    const std::string stem = "." + PathText(target.filename()) + "." + std::to_string(::getpid());
    fs::path temporary;
    int fd = -1;
    int openError = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = target.parent_path() / (stem + "." + std::to_string(temporaryCount++) + ".tmp");
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        openError = errno;
        if (fd >= 0 || openError != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        return WriteFailure{TrNoop("cannot create a new file beside it"), openError};
    }
    // The new file keeps the permissions of the file it replaces (of the file a link there
    // leads to), so that a build changes the contents and nothing else.
    struct stat before
    {
    };
    if (::stat(target.c_str(), &before) == 0 && S_ISREG(before.st_mode)) {
        ::fchmod(fd, before.st_mode & 0777);
    }
    const auto fail = [&](const char* what, int error) {
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlink(temporary.c_str());
        return WriteFailure{what, error};
    };
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(TrNoop("cannot write the file"), errno);
        }
        written += static_cast<std::size_t>(n);
    }
    // The bytes reach the disk before the name does, so that a crash leaves the old file or
    // the whole new one, never a name for a file that is cut short.
    if (::fsync(fd) != 0) {
        return fail(TrNoop("cannot write the file"), errno);
    }
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) {
        return fail(TrNoop("cannot write the file"), errno);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        return fail(TrNoop("cannot put the new file in place"), errno);
    }
    return std::nullopt;
}

namespace {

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
        err << PathText(src) << ": "
            << (ec ? Format(Tr("cannot read the source directory: %s"), {Texts::Reason(ec)})
                   : std::string(Tr("cannot read the source directory: not a directory")))
            << "\n";
        return kCannotRead;
    }
    std::vector<Source> sources;
    for (fs::directory_iterator it(src, ec), end; !ec && it != end; it.increment(ec)) {
        if (const auto number = SourceNumber(PathText(it->path().filename()))) {
            sources.push_back({*number, it->path()});
        }
    }
    if (ec) {
        err << PathText(src) << ": "
            << Format(Tr("cannot list the source directory: %s"), {Texts::Reason(ec)}) << "\n";
        return kCannotRead;
    }
    std::sort(sources.begin(), sources.end(), [](const Source& a, const Source& b) {
        return a.number != b.number ? a.number < b.number : a.path.filename() < b.path.filename();
    });
    // Two names of one number ("1.txt" and "01.txt") would both go to one data file, the one
    // that wins depending on the order of the folder: the folder is refused, and nothing built.
    bool doubled = false;
    for (std::size_t i = 1; i < sources.size(); ++i) {
        if (sources[i].number == sources[i - 1].number) {
            std::size_t first = i - 1;
            while (first > 0 && sources[first - 1].number == sources[i].number) {
                --first;
            }
            err << PathText(sources[i].path) << ": "
                << Format(Tr("gives data file %1$s as %2$s does: keep one source for each file"),
                          {std::to_string(sources[i].number), PathText(sources[first].path)})
                << "\n";
            doubled = true;
        }
    }
    if (doubled) {
        out << Written(0, sources.size(), dst);
        return kProblems;
    }
    fs::create_directories(dst, ec);
    if (ec) {
        err << PathText(dst) << ": "
            << Format(Tr("cannot create the directory: %s"), {Texts::Reason(ec)}) << "\n";
        return kCannotRead;
    }

    const auto& catalogue = CatalogueFiles();
    int result = kClean;
    int built = 0;
    for (const Source& source : sources) {
        const std::string sourceText = PathText(source.path);
        // A failure on one file is reported with its name, and the others are still built.
        try {
            const bool known =
                std::any_of(catalogue.begin(), catalogue.end(),
                            [&](const DataFile& f) { return f.number == source.number; });
            if (!known) {
                err << sourceText << ": "
                    << Format(Tr("no data file has the number %s"), {std::to_string(source.number)})
                    << "\n";
                result = std::max(result, kProblems);
                continue;
            }
            const std::string bytes = StrTool::ReadFileBytes(sourceText);
            const fs::path target = dst / std::to_string(source.number);
            const auto converted = Convert(bytes, sourceText, err);
            if (!converted) {
                // The older build of the file stays as it was; the refusal is the report.
                result = std::max(result, kProblems);
                continue;
            }
            if (const auto failure = ReplaceFile(target, *converted)) {
                err << PathText(target) << ": " << Tr(failure->what) << ": "
                    << Texts::Reason(failure->error) << "\n";
                result = kCannotRead;
                continue;
            }
            ++built;
        } catch (const StrTool::FileError& failure) {
            err << FailureReason(failure) << "\n"; // the path and the system's reason
            result = kCannotRead;
        } catch (const std::exception& failure) {
            err << sourceText << ": " << FailureReason(failure) << "\n";
            result = kCannotRead;
        }
    }
    out << Written(built, sources.size(), dst);
    return result;
}

} // namespace DatTool
