// SPDX-License-Identifier: GPL-3.0-or-later
// The tool's counts and the format layer's English texts in the reader's language.
#include "DatTexts.h"

#include "StrTool/FileLines.h"
#include "formats/Input.h"
#include "formats/Output.h"
#include "tools/i18n/Translation.h"

#include <array>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

namespace DatTool {

namespace {

using Texts::Tr;
using Texts::TrNoop;

// The texts the format layer gives, each one part of a report between ": ", with "%s" where it
// names a value. A text the format layer adds later, or words differently, is shown in English
// until it is added here: the report is still whole.
constexpr std::array kFormatLayerTexts = {
    // Places in a source.
    TrNoop("line %s"),
    TrNoop("byte %s"),
    TrNoop("entry %s"),
    TrNoop("file %s line %s"),
    // Why a headword gives no entry.
    TrNoop("Latin headword"),
    TrNoop("headword begins with a digit"),
    TrNoop("headword begins with ъ or ь"),
    TrNoop("headword in another alphabet"),
    TrNoop("headword begins with a sign"),
    TrNoop("empty headword"),
    TrNoop("word holds digits"),
    TrNoop("damaged article"),
    TrNoop("no text"),
    // What the mapping onto the data files changed.
    TrNoop("\"|\" written as \"¦\""),
    TrNoop("\"&\" written as \"+\""),
    TrNoop("\"@\" written as \"(at)\""),
    TrNoop("\"#\" written as \"№\""),
    TrNoop("character written in its plain form"),
    TrNoop("tab written as a space"),
    TrNoop("control character dropped"),
    TrNoop("malformed UTF-8 written as \"?\""),
    TrNoop("stress mark dropped from a headword"),
    TrNoop("stress mark dropped"),
    TrNoop("letter and its combining mark joined"),
    TrNoop("invisible character dropped"),
    TrNoop("combining mark dropped"),
    TrNoop("replacement character written as \"?\""),
    TrNoop("character written as [U+XXXX]"),
    TrNoop("space in a headword dropped"),
    TrNoop("homonym number dropped from a headword"),
    TrNoop("empty sense dropped"),
    TrNoop("page address on another site dropped"),
    // What the readers left out of a source.
    TrNoop("#SOURCE_CODE_PAGE passed over"),
    TrNoop("the text is UTF-8"),
    TrNoop("no encoding declared"),
    TrNoop("read as Windows-1251"),
    TrNoop("#INCLUDE not followed"),
    TrNoop("optional parts past 32 variants not expanded"),
    TrNoop("lines of # after the header passed over"),
    TrNoop("lines longer than 16 MiB skipped"),
    TrNoop("lines without a headword dropped"),
    TrNoop("headwords with nothing to index dropped"),
    TrNoop("media dropped"),
    TrNoop("abbreviations past %s not read"),
    TrNoop("control characters dropped"),
    TrNoop("invalid UTF-8 replaced"),
    TrNoop("invalid UTF-16 replaced"),
    TrNoop("bytes undefined in %s replaced"),
    TrNoop("index beside it not read"),
    TrNoop("lines out of place skipped"),
    TrNoop("fields of a type not read dropped"),
    TrNoop("synonyms naming no entry dropped"),
    TrNoop("empty line of the index dropped"),
    TrNoop("index key without a page dropped"),
    TrNoop("index key held by no entry dropped"),
    TrNoop("entities left out"),
    // Why a source cannot be read.
    TrNoop("not a regular file"),
    TrNoop("a directory, not a file"),
    TrNoop("not a data directory"),
    TrNoop("cannot read"),
    TrNoop("no format recognised from its name or its first bytes"),
    TrNoop("name one with --format"),
    TrNoop("unknown format \"%s\""),
    TrNoop("one of %s"),
    TrNoop("missing"),
    TrNoop("a StarDict dictionary needs its .idx (or .idx.gz) beside its .ifo"),
    TrNoop("a StarDict dictionary needs its .dict (or .dict.dz) beside its .ifo"),
    TrNoop("a dictd database needs its .dict (or .dict.dz) beside its .index"),
    TrNoop("empty, not a StarDict .ifo"),
    TrNoop("a StarDict tree dictionary, which is not read"),
    TrNoop("not a StarDict .ifo (it must begin \"%s\")"),
    TrNoop("no version line"),
    TrNoop("version %s, not one of the StarDict versions read (2.4.2, 3.0.0)"),
    TrNoop("idxoffsetbits=%s, not 32 or 64"),
    TrNoop("sametypesequence holds \"%s\", not only type letters"),
    TrNoop("larger than any .ifo (%s bytes at most)"),
    TrNoop("the file ends inside an entry"),
    TrNoop("a comment {{ that is never closed"),
    TrNoop("no encoding named"),
    TrNoop("unknown encoding \"%s\""),
    TrNoop("the encoding \"%s\" is not read"),
    TrNoop("only UTF-8, UTF-16 and single-byte code pages are"),
    TrNoop("unknown single-byte code page \"%s\""),
    TrNoop("the file ends inside an article (%s)"),
    TrNoop("larger than %s GiB"),
    TrNoop("decompresses to more than %s GiB"),
    TrNoop("cannot start decompressing"),
    TrNoop("the compressed data ends too soon"),
    TrNoop("damaged compressed data"),
    TrNoop("the file ends too soon (it was cut short while being read?)"),
    TrNoop("the gzip header ends too soon"),
    TrNoop("a gzip file without a dictzip chunk table, which cannot be read at an offset"),
    TrNoop("unpack it (gunzip) or compress it with dictzip"),
    TrNoop("out of memory"),
    // Why a file or the new data directory cannot be written.
    TrNoop("cannot write the file"),
    TrNoop("cannot create the directory"),
    TrNoop("cannot create a new file beside it"),
    TrNoop("a directory stands at the file's name"),
    TrNoop("cannot remove the old file"),
    TrNoop("cannot put the new file in place"),
    TrNoop("cannot start compressing"),
    TrNoop("cannot compress the text"),
    TrNoop("the dictionary is too large for a StarDict .dict (4 GiB at most)"),
    TrNoop("cannot write"),
    TrNoop("not a name a directory can be written at"),
    TrNoop("not replaced"),
    TrNoop("it holds \"%s\", which is no data file"),
    TrNoop("it is there and is no directory"),
    TrNoop("cannot read the directory"),
    TrNoop("cannot look at it"),
    TrNoop("cannot create"),
    TrNoop("cannot write to the disk"),
    TrNoop("cannot close"),
    TrNoop("cannot move aside"),
    TrNoop("cannot put the new directory in place"),
};

// The values of text that pattern's "%s" stand for, each at least one character, when text is
// pattern with its values in place.
std::optional<std::vector<std::string_view>> Match(std::string_view pattern, std::string_view text)
{
    // The pattern is cut at each "%s", so n values leave n + 1 literals, some of them perhaps
    // empty: "file %s line %s" gives "file ", " line " and "".
    std::vector<std::string_view> literals;
    for (std::size_t from = 0;;) {
        const std::size_t at = pattern.find("%s", from);
        // When no "%s" is left, at is npos and the length is huge; substr cuts it down to the rest
        // of the pattern.
        literals.push_back(pattern.substr(from, at - from));
        if (at == std::string_view::npos) {
            break;
        }
        from = at + 2;
    }
    // The first literal is tied to the start of the text, which turns away most patterns before
    // any searching.
    if (!text.starts_with(literals.front())) {
        return std::nullopt;
    }
    // Without values the whole text must be equal. A matching start is not enough: "cannot write"
    // also begins "cannot write to the disk", which has an entry of its own.
    if (literals.size() == 1) {
        return text == pattern ? std::optional(std::vector<std::string_view>{}) : std::nullopt;
    }
    std::vector<std::string_view> values;
    std::size_t at = literals.front().size();
    for (std::size_t i = 1; i < literals.size(); ++i) {
        const bool last = i + 1 == literals.size();
        // The last literal ends the text; any other is the first one after a value.
        const std::size_t next =
            last ? (text.size() >= at + 1 + literals[i].size() && text.ends_with(literals[i])
                        ? text.size() - literals[i].size()
                        : std::string_view::npos)
                 : text.find(literals[i], at + 1);
        // Refuses an empty value as well as a missing literal: "line " with nothing after it does
        // not match "line %s".
        if (next == std::string_view::npos || next <= at) {
            return std::nullopt;
        }
        // The values are views into text, not copies, so they must not outlive it.
        values.push_back(text.substr(at, next - at));
        at = next + literals[i].size();
    }
    return values;
}

// A system's reason, as std::error_code words it, in the reader's language.
std::optional<std::string> SystemReason(std::string_view text)
{
    // The text carries no error number, so the number is found by comparing the text with the
    // wording of each error from 1 to 133. The wording must match exactly.
    for (int error = 1; error < 134; ++error) {
        if (text == std::generic_category().message(error)) {
            // With the number known, the reason is worded afresh from it; the English text served
            // only as a key.
            return Texts::Reason(error);
        }
    }
    return std::nullopt;
}

// Tries the table first, then the system's reasons, and otherwise returns the part as it came.
std::string PartText(std::string_view part)
{
    // The first pattern that fits wins, so when two could match the same part, their order in the
    // table decides.
    for (const char* pattern : kFormatLayerTexts) {
        if (const auto values = Match(pattern, part)) {
            // The English pattern is the key of the translation. It is looked up here at run time,
            // with its "%s" still in place, and the values are put in afterwards.
            const char* shown = Tr(pattern);
            // The patterns in the table hold two values at most. One with three would need a case
            // of its own here, or its last value would be lost.
            switch (values->size()) {
            case 0:
                // Nothing to fill in, so the translation is returned without going through Format.
                return shown;
            case 1:
                return Texts::Format(shown, {(*values)[0]});
            default:
                return Texts::Format(shown, {(*values)[0], (*values)[1]});
            }
        }
    }
    // Comes after the table because it is the costlier search, building up to 133 messages for
    // each part.
    if (auto reason = SystemReason(part)) {
        return *std::move(reason);
    }
    // A path, a name or a text not known here is passed on, so a report never loses a part for
    // want of a translation.
    return std::string(part);
}

} // namespace

// The count is needed twice: the caller gives it to TrN, which picks the plural form, and then
// here to fill that form in. Both must be the same number, or the form and the figure disagree.
std::string Counted(const char* pattern, std::uint64_t count)
{
    return Texts::Format(pattern, {std::to_string(count)});
}

std::string FormatLayerText(std::string_view english)
{
    std::string out;
    for (std::size_t from = 0;;) {
        const std::size_t at = english.find(": ", from);
        // For the last part at is npos, and substr takes all that remains.
        out += PartText(english.substr(from, at - from));
        if (at == std::string_view::npos) {
            return out;
        }
        out += ": ";
        from = at + 2;
    }
}

// Tests the failure's type from the specific to the general. The casts are on pointers, so a type
// that does not fit gives null and the next one is tried.
std::string FailureReason(const std::exception& failure)
{
    if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) {
        return Tr("out of memory");
    }
    // The exception carries the error's number, so its reason is worded directly, without the
    // search by text that SystemReason makes.
    if (const auto* file = dynamic_cast<const StrTool::FileError*>(&failure)) {
        return Texts::Format(Tr("Cannot read file \"%s\": %s"),
                             {file->path(), Texts::Reason(file->code())});
    }
    // The file's name is kept as it is, whatever its words.
    if (const auto* format = dynamic_cast<const Formats::FormatError*>(&failure)) {
        return format->file() + ": " +
               (format->place().empty() ? "" : FormatLayerText(format->place()) + ": ") +
               FormatLayerText(format->reason());
    }
    // The same shape as a format failure, but without a place, and the file's name again stays
    // untranslated.
    if (const auto* output = dynamic_cast<const Formats::OutputError*>(&failure)) {
        return output->file() + ": " + FormatLayerText(output->reason());
    }
    // For other exceptions what() may be a chain of parts, of which the known ones are translated.
    return FormatLayerText(failure.what());
}

} // namespace DatTool
