// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The dictionary author's tool: builds Windows-1251 data files from UTF-8 sources and checks a
// data directory the way the program reads it. Reports go to the given streams as
// "file:line: message" or "file:line:column: message", in UTF-8.

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace DatTool {

// Exit codes of every command.
inline constexpr int kClean = 0;      // nothing to report (warnings alone are no problem)
inline constexpr int kProblems = 1;   // the data has problems (each one reported)
inline constexpr int kCannotRead = 2; // a directory or file could not be read or written, or
                                      // memory ran out: reported with the file and the reason

// Converts every src/<N>.txt whose N names a data file (1-31 and 101-131 but 7 and 107, 33)
// into dst/<N> in Windows-1251 with CR LF line ends; dst is created when missing. A source
// line may end with LF, CR LF or CR; a UTF-8 byte-order mark at the start is dropped. A
// character that Windows-1251 cannot hold, or a malformed UTF-8 byte, is reported with file,
// line and column (counted in characters from 1); such a file is not written. Each dst/<N> is
// written under a new name in dst and renamed over the old one, so a symlink or hard link
// there is replaced and never written through, and a source refused or unreadable, or a
// write that fails, leaves the older dst/<N> as it was; a new dst/<N> has the permissions of
// the file it replaces. Files not named <digits>.txt are ignored; <N>.txt with a number that
// names no data file is a problem, and two names of one number ("1.txt", "01.txt") refuse the
// whole folder before anything is written.
int Build(const std::filesystem::path& src, const std::filesystem::path& dst, std::ostream& out,
          std::ostream& err);

// Reads dir as the program reads its dat/ directory (dir is that directory itself) and
// reports what a user would never see or would see wrongly, ending with one summary line on
// out. What an imported dictionary often lacks (a part of speech, a noun's animacy) and a
// headword with ё whose spelling with е no line holds are warnings: reported and counted, but
// alone they give kClean. kCannotRead when dir or one of its files cannot be read; a
// missing data file is a problem, not a read failure.
int Check(const std::filesystem::path& dir, std::ostream& out, std::ostream& err);

// Writes the dictionary of the data directory dat (the dat/ directory itself) as a StarDict
// dictionary into outDir (created when missing): taliver.ifo, taliver.idx and taliver.dict,
// version 2.4.2, each article one XDXF field (sametypesequence=x). Each headword, as stored, is
// one article of every line that carries it, in file order, numbered and labelled as the window
// shows them (a reference as "По значению: target", the target a link to the headword the
// window's lookup of it finds); each phrase, normalised, is one article of its senses; an
// article with senses ends with its address when the index links it. The .idx is sorted as
// StarDict requires: ASCII letters without case, then the bytes. A word of more than 255 bytes
// is left out, and so are control characters; the summary counts them. kCannotRead when a data
// file cannot be read or a file cannot be written, and then the files of an older export are
// left exactly as they were: every file is written under a new name and all are put in place
// together once all are on the disk.
int ExportStarDict(const std::filesystem::path& dat, const std::filesystem::path& outDir,
                   std::ostream& out, std::ostream& err);

// Writes the same articles as a dictd database into outDir: taliver.index and taliver.dict.dz,
// each article its headword on the first line and the lines above indented under it, with the
// 00-database entries that name it (short, info, url, utf8). As ExportStarDict, all files or
// none.
int ExportDictd(const std::filesystem::path& dat, const std::filesystem::path& outDir,
                std::ostream& out, std::ostream& err);

// What import is asked to do.
struct ImportRequest
{
    std::vector<std::filesystem::path> sources;
    std::string format;             // "" to find each source's own
    std::vector<std::string> names; // the names of the first sources, in order (UTF-8)
    std::filesystem::path target;   // the dat directory to write; "" for the reader's own
    bool progress = false;          // a progress line on err (a terminal)
};

// Reads every source into one new data directory that replaces target whole once it is all
// written, and writes a summary of each source on out. kCannotRead, with the file, the place
// and the reason on err, when a source cannot be read or the directory cannot be written;
// target is then as it was. An interrupt (SIGINT, SIGTERM, SIGHUP) ends it the same way, with
// 128 and the signal's number.
int Import(const ImportRequest& request, std::ostream& out, std::ostream& err);

// Writes on out, as JSON Lines, each article of source as import would write it: its
// headwords, its entries (phrase or word, file, codes and label, senses, reference) and what
// is skipped and why. kCannotRead when the source cannot be read or out cannot be written.
int Read(const std::filesystem::path& source, const std::string& format, std::ostream& out,
         std::ostream& err);

// The reader's own dictionary: $XDG_DATA_HOME/taliver/dat, else ~/.local/share/taliver/dat;
// "" when neither an absolute XDG_DATA_HOME nor HOME is set.
std::filesystem::path OwnDictionary();

// The command line without the program name: "build SRC DST", "check DIR",
// "export-stardict DAT OUT", "export-dictd DAT OUT", "import [--format F] [--name NAME] [--quiet]
// SOURCE... [-o DIR]" or "read [--format F] SOURCE"; --help and --version for the tool and each
// command. --help is written on out and gives kClean; a wrong command line writes the reason and
// the usage on err and gives kCannotRead.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace DatTool
