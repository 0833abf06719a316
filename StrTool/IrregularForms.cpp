// SPDX-License-Identifier: GPL-3.0-or-later
// The irregular forms of the table as word forms: the table read once into two indexes, from
// each form to its dictionary forms and from each dictionary form to its forms.
#include "IrregularForms.h"

#include "Spelling.h"
#include "Text.h"

#include <algorithm>
#include <map>

namespace StrTool {

// Answers word-form lookups from a built-in text table, optionally followed by a second source.
// The text is parsed into rows on first use, and two maps then point into those rows, so the rows
// must stay unchanged for the life of the process. Lookups fold case and ё before searching a map,
// collect spellings from the rows found, then append what the next source gives. Results keep the
// order in which they were found, without exact repeats.
std::string_view IrregularTableText(); // IrregularTable.cpp

namespace {

// The table's rows as text: "lemma: form form ..." with further forms on lines that begin with
// spaces; "+" marks a kept form.
std::vector<IrregularRow> ReadTable(std::string_view text)
{
    std::vector<IrregularRow> rows;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        // When the last line has no newline, end is the text's size, so this steps past it and the
        // loop stops.
        at = end + 1;
        if (line.empty()) {
            continue;
        }
        if (line.front() != ' ') {
            const std::size_t colon = line.find(':');
            rows.push_back({FromUtf8(line.substr(0, colon)), {}});
            line.remove_prefix(std::min(colon + 1, line.size()));
        }
        // For "a: b +c" the rest is " b +c", giving b with kept false and c with kept true.
        while (!line.empty()) {
            const std::size_t start = line.find_first_not_of(' ');
            if (start == std::string_view::npos) {
                break;
            }
            line.remove_prefix(start);
            const std::size_t size = std::min(line.find(' '), line.size());
            std::string_view form = line.substr(0, size);
            line.remove_prefix(size);
            const bool kept = form.front() == '+';
            if (kept) {
                form.remove_prefix(1);
            }
            // Continuation lines add to the latest row, so the text must name a lemma before its
            // first line that begins with a space.
            rows.back().forms.push_back({FromUtf8(form), kept});
        }
    }
    return rows;
}

// The table's indexes, keyed by texts with е for ё.
struct Indexes
{
    std::map<std::string, std::vector<const IrregularRow*>, std::less<>> byForm;
    std::map<std::string, std::vector<const IrregularRow*>, std::less<>> byLemma;
};

const Indexes& TableIndexes()
{
    static const Indexes indexes = [] {
        Indexes built;
        for (const IrregularRow& row : IrregularTable()) {
            // Keys are folded for ё but not lowercased, while Rows lowercases the word sought: a
            // capital letter in the table would make its entry unreachable.
            built.byLemma[FoldYo(row.lemma)].push_back(&row);
            for (const IrregularForm& form : row.forms) {
                // A row whose forms differ only in ё is listed twice under one key; AddOnce later
                // drops the repeats.
                built.byForm[FoldYo(form.form)].push_back(&row);
            }
        }
        return built;
    }();
    return indexes;
}

void AddOnce(std::vector<std::string>& texts, std::string text)
{
    // The comparison is exact, so spellings with е and with ё both stay.
    if (std::find(texts.begin(), texts.end(), text) == texts.end()) {
        texts.push_back(std::move(text));
    }
}

void AddEachOnce(std::vector<std::string>& texts, std::vector<std::string> more)
{
    for (std::string& text : more) {
        AddOnce(texts, std::move(text));
    }
}

const std::vector<const IrregularRow*>*
Rows(const std::map<std::string, std::vector<const IrregularRow*>, std::less<>>& index,
     std::string_view word)
{
    const auto at = index.find(FoldYo(AnsiLowerCase(word)));
    return at == index.end() ? nullptr : &at->second;
}

// The table's forms of lemma with lemma itself, each once, those for which keep is true.
template <typename Keep>
std::vector<std::string> TableForms(std::string_view lemma, const Keep& keep)
{
    std::vector<std::string> forms;
    if (const auto* rows = Rows(TableIndexes().byLemma, lemma)) {
        for (const IrregularRow* row : *rows) {
            // The test sees the table's spelling, not the caller's. A lemma without a row gives an
            // empty list, not even itself.
            if (keep(row->lemma)) {
                AddOnce(forms, row->lemma);
            }
            for (const IrregularForm& form : row->forms) {
                if (keep(form.form)) {
                    AddOnce(forms, form.form);
                }
            }
        }
    }
    return forms;
}

} // namespace

const std::vector<IrregularRow>& IrregularTable()
{
    static const std::vector<IrregularRow> rows = ReadTable(IrregularTableText());
    return rows;
}

IrregularForms::IrregularForms(std::unique_ptr<WordForms> next) : next_(std::move(next)) {}

std::vector<std::string> IrregularForms::Stems(std::string_view word)
{
    std::vector<std::string> stems;
    // Forms come before lemmas: with rows "a: b" and "b: c", the word b gives a, then b.
    for (const auto* index : {&TableIndexes().byForm, &TableIndexes().byLemma}) {
        if (const auto* rows = Rows(*index, word)) {
            for (const IrregularRow* row : *rows) {
                AddOnce(stems, row->lemma);
            }
        }
    }
    if (next_) {
        // The next source gets the word as the caller wrote it, neither lowercased nor folded.
        AddEachOnce(stems, next_->Stems(word));
    }
    return stems;
}

std::vector<std::string> IrregularForms::Forms(std::string_view lemma)
{
    std::vector<std::string> forms = TableForms(lemma, [](std::string_view) { return true; });
    if (next_) {
        AddEachOnce(forms, next_->Forms(lemma));
    }
    return forms;
}

std::vector<std::string>
IrregularForms::FormsAmong(std::string_view lemma,
                           const std::function<bool(std::string_view)>& present)
{
    // The same test filters both sources, so the lemma itself is left out too when present rejects
    // it.
    std::vector<std::string> forms = TableForms(lemma, present);
    if (next_) {
        AddEachOnce(forms, next_->FormsAmong(lemma, present));
    }
    return forms;
}

} // namespace StrTool
