// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The data files of a dat/ directory, taken from the core's catalogue.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DatTool {

enum class FileKind { Words, Phrases, Index };

struct DataFile
{
    std::string name; // the file name inside dat/: "1" ... "131", "33"
    int number = 0;   // the same as a number
    FileKind kind = FileKind::Words;
    std::string letters; // the first letters it serves, UTF-8, "" for the index
};

// Every data file the program reads: the single-word files by number, the phrase files by
// number, then the article index.
const std::vector<DataFile>& CatalogueFiles();

// The file name inside dat/ of a catalogue answer ("dat/12" gives "12"); "" for "error".
std::string CatalogueFileName(std::string_view catalogueAnswer);

// A path as UTF-8 text, for reports and for the core's file routines.
std::string PathText(const std::filesystem::path& path);

// Why a file could not be put in place: what failed, and the system's reason.
struct WriteFailure
{
    const char* what; // English, marked for the catalogue: Tr(what) where it is reported
    int error;
};

// Writes bytes to a new file in target's directory and renames it over target, so that target
// is always either the file it was or the whole new one: a symlink, a hard link or anything
// else standing at target is replaced as a name, never written through. The new file has the
// permissions of the regular file that target names (through a link), when there is one. On a
// failure the new file is removed and target is left as it was.
std::optional<WriteFailure> ReplaceFile(const std::filesystem::path& target,
                                        std::string_view bytes);

} // namespace DatTool
