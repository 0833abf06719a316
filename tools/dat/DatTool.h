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
// 2.4.2 dictionary into outDir (created when missing): taliver.ifo, taliver.idx and
// taliver.dict, plain UTF-8 text (sametypesequence=m). Each headword, as stored, is one article
// of every line that carries it, in file order, numbered and labelled as the window shows them
// (a reference as "По значению: target"); each phrase, normalised, is one article of its
// senses; an article with senses ends with its address when the index links it. The .idx is
// sorted as StarDict requires: ASCII letters without case, then the bytes. A word of more than
// 255 bytes is left out and counted in the summary. kCannotRead when a data file cannot be
// read or a file cannot be written; the files are each replaced whole, the .ifo last.
int ExportStarDict(const std::filesystem::path& dat, const std::filesystem::path& outDir,
                   std::ostream& out, std::ostream& err);

// The command line without the program name: "build SRC DST", "check DIR" or
// "export-stardict DAT OUT". A wrong command line prints the usage on err and gives
// kCannotRead.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace DatTool
