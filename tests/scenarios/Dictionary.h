// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The small dictionary every scenario starts from, and the formats of the result pane.

#include "Session.h"

#include <gtest/gtest.h>

namespace scenarios {

// Words on К (dat/12), on Я (dat/31, two lines), phrases on К (dat/112) and the article index
// (dat/33). No other letter has a file.
void WriteDictionary(DataSet& data);

// The formats the lookup sets: 14 pixels are 10.5 points, which round to 11, and 16 pixels
// are 12 points.
inline constexpr Format kPrompt{11, true, true, "#ff0000"};  // "Введите запрос!"
inline constexpr Format kQuery{12, true, true, "#ff0000"};   // the query line, misses
inline constexpr Format kHeading{12, true, true, "#000080"}; // headings and their senses
inline constexpr Format kPhrase{12, true, true, "#000000"};  // a phrase's senses
inline constexpr Format kNoPhraseFile{12, false, true, "#ff0000"};

inline constexpr const char* kNotFound = "По вашему запросу ничего не найдено";
inline constexpr const char* kWordOrderHint =
    "Попробуйте изменить порядок слов, например «Электрический автомат» поменять на "
    "«Автомат электрический», или выбрать строку из списка.";
inline constexpr const char* kHint = "Двойной щелчок - ввод";
inline constexpr const char* kForeignLetter = "Ошибка ввода\rЯ не понимаю иностранные слова!";

// Every headword of dat/12 from its second line that begins with "ко", as the auto-search
// lists it (up to the first "|" or space).
extern const std::vector<std::string> kWordsKo;

class Scenario : public ::testing::Test
{
protected:
    void SetUp() override { WriteDictionary(data); }
    DataSet data;
};

} // namespace scenarios
