// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Decoders of one dictionary line. A single-word entry reads
//   headword|part-of-speech|gender|animacy|&sense&sense...   or   headword|codes|@target
// and a phrase entry reads  phrase|sense&sense...
// All decoders are pure and total; positions are 1-based byte positions.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace StrTool {

// 0 when line does not carry query (already lowercased by the caller); otherwise the position
// of the "|" at which the lowercased text gathered so far (fields joined without their "|")
// equals query. An empty line and a line without "|" never match; a query holding a capital
// never matches.
std::int32_t MatchHeadword(std::string_view query, std::string_view line);

// The codes that the grammatical label names, read as GrammarLabel reads them: the part of
// speech from field 2; for a noun (code 1) the gender from field 3 and the animacy from field 4,
// 0 where the line has no such field or is no noun. A code outside the labels (0, 13, a number
// too large) is kept as it was read; it labels nothing.
struct Grammar
{
    std::int32_t partOfSpeech = 0;
    std::int32_t gender = 0;
    std::int32_t animacy = 0;
};
Grammar GrammarCodes(std::string_view line);
// The label those codes name, as GrammarLabel gives it for their line.
std::string GrammarLabel(const Grammar& codes);

// The grammatical label: part of speech from field 2 (" Существительное," ... " Имя
// собственное"), and for nouns gender (field 3) and animacy (field 4). Digits are gathered
// from the whole line; an empty field keeps the previous number. A digit text whose value is
// above 2147483647 reads as 0, a number that labels nothing.
std::string GrammarLabel(std::string_view line);

// The senses of a word line, without their numbers: the text after each "&" up to the next (a
// line without "&" has none). This is where a line's senses are split, for every reader of them.
std::vector<std::string> WordSenses(std::string_view line);
// The senses of a phrase line: the text after its first "|" up to the first "&", then after each
// "&" up to the next. A line without "|" has one empty sense.
std::vector<std::string> PhraseSenses(std::string_view line);
// Senses numbered as the pane shows them: "1. a\r\n2. b"; "" for none.
std::string NumberedSenses(const std::vector<std::string>& senses);

// The numbered senses ("1. a\r\n2. b") of WordSenses; " " for any line holding "@"; "" for a
// line with neither "&" nor "@".
std::string SenseText(std::string_view line);

// The text after the first "@" with every "@" removed, neither trimmed nor lowercased;
// "" without "@".
std::string ReferenceTarget(std::string_view line);

// The numbered senses of a phrase line (PhraseSenses): "1. " and the text after the first "|",
// each "&" starting the next number. A line without "|" has no sense text and gives "1. ".
std::string PhraseSenseText(std::string_view line);

// One entry as Enter shows it: a line of a word file that carries the headword looked up, or
// the phrase found.
struct Entry
{
    std::string headword;            // the head as stored (the phrase, normalised)
    std::string label;               // GrammarLabel, with its leading space; "" for a phrase
    Grammar grammar;                 // the codes the label names
    std::vector<std::string> senses; // in order, without their numbers
    bool reference = false;          // the line refers to target in place of senses
    std::string target;              // ReferenceTarget: what Enter writes into the field
};
// The entry of a word line: a line that holds "@" is a reference, whatever else it holds.
Entry WordEntryOf(std::string_view line);
// The entry of a phrase line as the phrase search gives it (normalised).
Entry PhraseEntryOf(std::string_view line);

} // namespace StrTool
