// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which data file serves a first letter: the catalogue only builds names, it never touches the
// file system.

#include <string>
#include <string_view>
#include <vector>

namespace StrTool {

// The answer of the catalogue for a letter that has no data file. It is never a path.
inline constexpr std::string_view kNoFile = "error";

// The separator between directory and file names on this platform.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The phrase file of a letter is its word file's number plus this.
inline constexpr int kPhraseFileOffset = 100;
// The number of the article index.
inline constexpr int kArticleIndexNumber = 33;

// The number of the data files of a first letter: а=1 ... е=6, ж=8 ... я=31 (the alphabet counts
// ё as its seventh letter, and ё shares 6 with е, so 7 is never given); 0 for ъ, ь, every
// capital and every other byte.
int FileNumber(char letter);

// The numbers of every word file, ascending.
const std::vector<int>& WordFileNumbers();

// baseDir is a native path ending with kPathSeparator (UTF-8 on Linux); it is joined directly
// with the relative name ("dat/1"), so nothing is inserted or doubled.
//
// WordFileName: baseDir + "dat/N" for the FileNumber N of letter, "error" where it is 0.
std::string WordFileName(char letter, std::string_view baseDir);
// PhraseFileName: as WordFileName with the number plus kPhraseFileOffset ("dat/101" ...).
std::string PhraseFileName(char letter, std::string_view baseDir);
// baseDir + "dat/33", the article index.
std::string ArticleIndexFileName(std::string_view baseDir);
// baseDir + "dat/N" for data file number N.
std::string DataFileName(int number, std::string_view baseDir);

} // namespace StrTool
