// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The irregular word forms of Russian that a dictionary of affix rules cannot lead back to their
// dictionary form: «шёл» of «идти», «людей» of «человек», «лучше» of «хороший» and «хорошо»,
// «мной» of «я». They come from a table of the project's own, written in the source, and are
// offered as word forms before those of another source (Hunspell's), or alone.

#include "WordForms.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace StrTool {

// One row of the table: a dictionary form and its forms, lowercase Windows-1251 as written
// (with ё). A form marked kept is one that Hunspell's Russian dictionary leads back to the same
// dictionary form as well: it stays in the table so that the commonest forms are found without
// Hunspell.
struct IrregularForm
{
    std::string form;
    bool kept = false;
};
struct IrregularRow
{
    std::string lemma;
    std::vector<IrregularForm> forms;
};
// Every row, in the order of the table.
const std::vector<IrregularRow>& IrregularTable();

// Word forms from the table, then from next when there is one. Words are compared with е and ё
// alike; what is given back is spelled as the table and next spell it, each text once.
class IrregularForms final : public WordForms
{
public:
    explicit IrregularForms(std::unique_ptr<WordForms> next = nullptr);

    // The dictionary forms the table gives word («людей» gives «человек»; «лучше» gives
    // «хороший» and «хорошо»), the word itself when it is one of the table's, then next's.
    std::vector<std::string> Stems(std::string_view word) override;
    // The table's forms of lemma with lemma itself («человек» gives «человек», «люди», ...),
    // then next's.
    std::vector<std::string> Forms(std::string_view lemma) override;
    std::vector<std::string>
    FormsAmong(std::string_view lemma,
               const std::function<bool(std::string_view form)>& present) override;

private:
    std::unique_ptr<WordForms> next_;
};

} // namespace StrTool
