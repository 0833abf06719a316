// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Word forms: the dictionary forms of an inflected word, and the forms of a dictionary form. The
// core asks for them through this interface and does not know where they come from (a
// dictionary of word forms lives outside the core). Texts are lowercase Windows-1251.

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace StrTool {

class WordForms
{
public:
    virtual ~WordForms() = default;

    // The dictionary forms of word («домами» gives «дом»), lowercase; the word itself among
    // them when it is a dictionary form. Nothing for a word the forms do not know.
    virtual std::vector<std::string> Stems(std::string_view word) = 0;

    // Every form of the dictionary form lemma that the forms know («дом» gives «дома»,
    // «домами», ...), lemma included, lowercase. Nothing for a lemma they do not know.
    virtual std::vector<std::string> Forms(std::string_view lemma) = 0;

    // The forms of lemma for which present is true: Forms(lemma) less the others, in the same
    // order. Forms that check each candidate at some cost ask present first, which makes this
    // cheaper than Forms where few of them are present (the words of an index).
    virtual std::vector<std::string>
    FormsAmong(std::string_view lemma, const std::function<bool(std::string_view form)>& present)
    {
        std::vector<std::string> forms = Forms(lemma);
        std::erase_if(forms, [&](const std::string& form) { return !present(form); });
        return forms;
    }
};

} // namespace StrTool
