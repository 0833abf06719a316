// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue: which data file serves a first letter, by the table of the alphabet.
#include "Catalogue.h"

#include <algorithm>
#include <array>

namespace StrTool {

namespace {

// The file number of each small letter: а-я are E0-FF, ё (B8) shares the file of е, and ъ (FA)
// and ь (FC) have none. The alphabet counts ё as its seventh letter, so ж onwards skip 7.
constexpr std::array<int, 256> MakeFileNumbers()
{
    std::array<int, 256> numbers{};
    int number = 1;
    for (int byte = 0xE0; byte <= 0xFF; ++byte) {
        if (byte == 0xFA || byte == 0xFC) {
            continue;
        }
        if (number == 7) {
            ++number;
        }
        numbers[byte] = number++;
    }
    numbers[0xB8] = numbers[0xE5];
    return numbers;
}

constexpr std::array<int, 256> kFileNumbers = MakeFileNumbers();

std::string CatalogueName(char letter, std::string_view baseDir, int offset)
{
    const int number = FileNumber(letter);
    if (number == 0) {
        return std::string(kNoFile);
    }
    return DataFileName(number + offset, baseDir);
}

} // namespace

int FileNumber(char letter)
{
    return kFileNumbers[static_cast<unsigned char>(letter)];
}

const std::vector<int>& WordFileNumbers()
{
    static const std::vector<int> numbers = [] {
        std::vector<int> all;
        for (const int number : kFileNumbers) {
            if (number != 0 && std::find(all.begin(), all.end(), number) == all.end()) {
                all.push_back(number);
            }
        }
        std::sort(all.begin(), all.end());
        return all;
    }();
    return numbers;
}

std::string WordFileName(char letter, std::string_view baseDir)
{
    return CatalogueName(letter, baseDir, 0);
}

std::string PhraseFileName(char letter, std::string_view baseDir)
{
    return CatalogueName(letter, baseDir, kPhraseFileOffset);
}

std::string ArticleIndexFileName(std::string_view baseDir)
{
    return DataFileName(kArticleIndexNumber, baseDir);
}

std::string DataFileName(int number, std::string_view baseDir)
{
    std::string name(baseDir);
    name += "dat";
    name += kPathSeparator;
    name += std::to_string(number);
    return name;
}

} // namespace StrTool
