// SPDX-License-Identifier: GPL-3.0-or-later
// The session's completions, from the word lists of the core.
#include "Completion.h"

#include "StrTool/Answer.h"
#include "StrTool/Catalogue.h"
#include "StrTool/Text.h"

#include <algorithm>
#include <unordered_set>

namespace Lookup {

namespace {

constexpr char kYe = '\xE5'; // е
constexpr char kYo = '\xB8'; // ё

std::string FoldYo(std::string text)
{
    std::replace(text.begin(), text.end(), kYo, kYe);
    return text;
}

// The lowercased text without blanks before it, each run of blanks inside it one space; a blank
// at its end stays, as it asks for the phrases of a whole first word.
std::string Typed(std::string_view cp1251)
{
    std::string out;
    bool blank = false;
    for (const char c : StrTool::AnsiLowerCase(StrTool::TrimLeft(cp1251))) {
        if (static_cast<unsigned char>(c) <= ' ') {
            blank = true;
            continue;
        }
        if (blank) {
            out += ' ';
            blank = false;
        }
        out += c;
    }
    if (blank) {
        out += ' ';
    }
    return out;
}

} // namespace

std::vector<std::string> Completions(std::string_view typed, StrTool::Dictionary& dictionary,
                                     const StrTool::TextOrder& order)
{
    const StrTool::TerminalQuery query = StrTool::FromTerminalText(typed);
    if (query.problem != StrTool::TerminalQuery::Problem::None) {
        return {};
    }
    const std::string text = Typed(query.text);
    if (text.empty() || StrTool::FileNumber(text[0]) == 0) {
        return {};
    }
    const bool phrase = text.find(' ') != std::string::npos;
    // The list of the text up to its first е or ё holds everything that begins like the text
    // with either letter there; a text that begins with one needs the lists of both.
    const std::size_t yo = text.find_first_of(std::string{kYe, kYo});
    std::vector<std::string> starts;
    if (yo == 0) {
        starts = {std::string(1, kYe), std::string(1, kYo)};
    } else {
        starts = {text.substr(0, yo)};
    }
    const std::string wanted = FoldYo(text);
    std::vector<std::string> found;
    std::unordered_set<std::string> seen;
    for (const std::string& start : starts) {
        for (std::string& item :
             phrase ? dictionary.ListPhrases(start) : dictionary.ListWords(start)) {
            if (FoldYo(StrTool::AnsiLowerCase(item)).starts_with(wanted) &&
                seen.insert(item).second) {
                found.push_back(std::move(item));
            }
        }
    }
    if (starts.size() > 1) {
        StrTool::SortTexts(found, order);
    }
    for (std::string& item : found) {
        item = StrTool::ToUtf8(item);
    }
    return found;
}

} // namespace Lookup
