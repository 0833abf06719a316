// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Word forms from a Hunspell dictionary (Debian's hunspell-ru gives ru_RU.aff and ru_RU.dic):
// the dictionary forms of a word are its Hunspell stems; the forms of a dictionary form are the
// words its affix rules can make from it that Hunspell takes back to it. The dictionary is read
// at the first question, not before. Texts cross as lowercase Windows-1251.

#include "StrTool/WordForms.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Hunspell;

class HunspellForms final : public StrTool::WordForms
{
public:
    // affixFile and wordFile are the .aff and the .dic of the dictionary.
    HunspellForms(std::string affixFile, std::string wordFile);
    ~HunspellForms() override;
    HunspellForms(const HunspellForms&) = delete;
    HunspellForms& operator=(const HunspellForms&) = delete;

    // Reads the dictionary now, when it has not been read; std::runtime_error naming the file
    // when it cannot be read or its encoding is none that holds Russian letters.
    void Load();

    std::vector<std::string> Stems(std::string_view word) override;
    std::vector<std::string> Forms(std::string_view lemma) override;
    // Forms with present asked before Hunspell: the same forms, for a few of Hunspell's checks.
    // An empty present takes every form, as Forms does.
    std::vector<std::string>
    FormsAmong(std::string_view lemma,
               const std::function<bool(std::string_view form)>& present) override;

private:
    // Windows-1251 to the dictionary's encoding and back; nothing when a character has no place
    // in the other.
    bool ToDictionary(std::string_view cp1251, std::string& out) const;
    bool FromDictionary(std::string_view text, std::string& out) const;
    std::vector<std::string> StemsInDictionary(const std::string& word);

    std::string affixFile_;
    std::string wordFile_;
    std::unique_ptr<Hunspell> hunspell_;
    bool utf8_ = false;
    std::vector<char32_t> high_; // an 8-bit encoding: the code point of bytes 80-FF
    // The suffix rules, each as the end it takes away and the end it puts on, in the
    // dictionary's encoding.
    std::vector<std::pair<std::string, std::string>> suffixes_;
};
