// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A full-size dictionary made up from a seed: single-word files, phrase files and the article
// index, in Windows-1251 with CR LF line ends. The same seed and sizes always give the same
// bytes, on every platform and compiler: the generator draws its own random numbers (not
// <random>'s distributions), in 64-bit integer arithmetic, and computes the one skewed length it
// draws exactly in integers; its doubles are only added, multiplied and compared. It is plain
// standard C++ and, unlike the benchmark and the tests, not tied to Linux.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace TaliverGen {

// Raised whenever the bytes that a seed gives change, so that saved dictionaries are remade.
inline constexpr int kVersion = 3;

struct Sizes
{
    int entries = 250000; // single-word entries, over the 30 letter files
    int phrases = 20000;  // phrase entries, over the 30 phrase files
    int articles = 5000;  // keys of the article index
};

// The least and the most single-word entries a dictionary can be made with: one for every
// letter, and four times the full size and more.
inline constexpr int kMinEntries = 30;
inline constexpr int kMaxEntries = 10'000'000;

// The sizes of a dictionary of the given number of single-word entries, with phrases and article
// keys in the proportions of the full size (at least one of each for every letter).
Sizes ScaledSizes(int entries);

struct DataFile
{
    std::string name;  // relative to the dictionary directory: "dat/1" ... "dat/131", "dat/33"
    std::string bytes; // the whole file; every line ends with CR LF, the first is a header
};

// Every data file of one dictionary, word files first (in letter order), then phrase files,
// then the article index.
std::vector<DataFile> Generate(std::uint64_t seed, const Sizes& sizes = {});

// Writes the files of Generate below dir (creating dir/dat), replacing files of the same
// name. Throws std::runtime_error naming the file that could not be written.
void WriteDictionary(const std::filesystem::path& dir, const std::vector<DataFile>& files);

// The letters that begin headwords, in alphabetical order: every small letter but ё (whose
// words are among those of е), ъ and ь.
struct Letter
{
    int file;           // the catalogue's FileNumber of the letter, 1 ... 31
    unsigned char byte; // the letter's small form in Windows-1251
    double share;       // the letter's share of the headwords, in per cent
};
const std::vector<Letter>& Letters();

} // namespace TaliverGen
