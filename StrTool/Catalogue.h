#pragma once
// Which data file serves a first letter: the catalogue only builds names, it never touches the
// file system.

#include <string>
#include <string_view>

namespace StrTool {

// The answer of the catalogue for a letter that has no data file. It is never a path.
inline constexpr std::string_view kNoFile = "error";

// The separator between directory and file names on this platform.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// baseDir is a native path ending with kPathSeparator (UTF-8 on Linux); it is joined directly
// with the relative name ("dat/1"), so nothing is inserted or doubled.
//
// WordFileName: baseDir + "dat/N" for a small Cyrillic letter (а=1 ... я=31, ё shares 6 with е,
// 7 is never produced), "error" for ъ, ь, every capital and every other byte.
std::string WordFileName(char letter, std::string_view baseDir);
// PhraseFileName: as WordFileName with the number plus 100 ("dat/101" ... "dat/131").
std::string PhraseFileName(char letter, std::string_view baseDir);
// baseDir + "dat/33", the article index.
std::string ArticleIndexFileName(std::string_view baseDir);

} // namespace StrTool
