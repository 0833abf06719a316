// SPDX-License-Identifier: GPL-3.0-or-later
// The dictd writer: articles into a dictzipped .dict.dz, their keys into a sorted .index.
#include "DictdWriter.h"

#include "DictZip.h"
#include "Output.h"
#include "StrTool/CodePage.h"
#include "Utf8.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <set>
#include <utility>

namespace Formats {

namespace {

// The indent of an article's body lines under its headword.
constexpr std::string_view kIndent = "   ";

// dictd's base64 numbers: A-Z a-z 0-9 + /, the most significant digit first, no padding.
std::string Base64(std::uint64_t value)
{
    static constexpr std::string_view digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // The digits come out least significant first, so each goes in at the front: 64 gives 'A',
    // then 'B' before it, "BA". The test stands at the end so that 0 still yields one digit, "A";
    // the first text in the .dict has that offset.
    do {
        out.insert(out.begin(), digits[value % 64]);
        value /= 64;
    } while (value != 0);
    return out;
}

} // namespace

std::string DictdKey(std::string_view headword)
{
    std::string key;
    for (std::size_t i = 0; i < headword.size();) {
        char32_t cp = 0;
        const std::size_t length = StrTool::DecodeUtf8(headword, i, cp);
        // A length of 0 marks bytes that do not decode; stepping over one byte keeps the loop
        // moving and lets the next character still be read.
        i += length == 0 ? 1 : length;
        if (length == 0)
            continue;
        if (u_isUWhiteSpace(static_cast<UChar32>(cp)) != 0)
            key.push_back(' ');
        else if (u_isalnum(static_cast<UChar32>(cp)) != 0)
            AppendUtf8(key, static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp))));
    }
    // Empty when headword holds nothing but punctuation or symbols; Add checks for that.
    return key;
}

DictdWriter::DictdWriter(OutputSet& files, const std::string& base, DictdBook book)
    : files_(files), base_(base), book_(std::move(book))
{
    dict_ = &files_.Add(base_ + ".dict.dz");
    zip_ = std::make_unique<DictZipWriter>(*dict_);
}

// Defined here, where DictZipWriter is a complete type, as the unique_ptr must be able to delete
// it; the header only declares it.
DictdWriter::~DictdWriter() = default;

void DictdWriter::Text(std::string_view key, std::string_view shown, const std::string& text)
{
    // The entry takes offset_ before it moves on. Offsets and lengths count uncompressed bytes,
    // not positions in the .dict.dz.
    entries_.push_back({std::string(key), std::string(shown), offset_, text.size()});
    zip_->Write(text);
    offset_ += text.size();
}

bool DictdWriter::Add(const Article& article)
{
    // Left before anything is written or counted, so a refused article leaves no trace in the
    // offsets.
    if (article.headwords.empty())
        return false;
    std::uint64_t dropped = 0;
    const auto printable = [&](std::string_view text) { return PrintableText(text, dropped); };
    // A headword is one line of the text and one column of the index.
    const auto oneLine = [&](std::string_view text) {
        std::string line = printable(text);
        // A line break left in would split the index record in two.
        std::replace(line.begin(), line.end(), '\n', ' ');
        return line;
    };
    std::string text = oneLine(article.headwords.front().shown) + "\n";
    for (const Line& line : article.body) {
        std::string content;
        for (const Span& span : line.spans)
            content += span.text;
        content = printable(content);
        text += kIndent;
        // A break inside the content gets the indent again: "a\nb" becomes "   a\n   b\n".
        for (const char c : content) {
            text.push_back(c);
            if (c == '\n')
                text += kIndent;
        }
        text += '\n';
    }
    // Every entry of this article points at this one start and the whole text's length.
    const std::uint64_t offset = offset_;
    zip_->Write(text);
    offset_ += text.size();
    // Pairs, not keys alone: "Adam's apple" and "Adams apple" share the key "adams apple" but are
    // both listed, while an exact repeat is not.
    std::set<std::pair<std::string, std::string>> listed;
    for (const Headword& headword : article.headwords) {
        const std::string shown = oneLine(headword.shown);
        std::vector<std::string> forms = {headword.shown};
        forms.insert(forms.end(), headword.keys.begin(), headword.keys.end());
        for (const std::string& form : forms) {
            std::string key = DictdKey(form);
            if (key.empty()) {
                changed_.Add("headwords without a letter or digit left out of the index");
                continue;
            }
            // The set holds its own copy of key, so key can be moved afterwards.
            if (listed.emplace(key, shown).second)
                entries_.push_back({std::move(key), shown, offset, text.size()});
        }
    }
    changed_.Add("control characters dropped", dropped);
    ++count_;
    return true;
}

// Call once, after the last Add: the compressed stream is ended here, and the index lists only the
// entries gathered by then.
void DictdWriter::Finish()
{
    // The entries dictfmt writes, under the keys it gives them.
    const auto meta = [&](std::string_view name, const std::string& text) {
        // DictdKey takes the hyphens out, so "00-database-short" is indexed as "00databaseshort";
        // the empty shown form leaves off the fourth column.
        Text(DictdKey(name), "", text);
    };
    std::uint64_t dropped = 0;
    meta("00-database-short",
         "00-database-short\n     " + PrintableText(book_.name, dropped) + "\n");
    if (!book_.description.empty())
        meta("00-database-info", PrintableText(book_.description, dropped) + "\n");
    if (!book_.url.empty())
        meta("00-database-url", PrintableText(book_.url, dropped) + "\n");
    meta("00-database-utf8", "\n");
    changed_.Add("control characters dropped", dropped);
    // Comes after the last meta entry, since those texts go through the same stream.
    zip_->Finish();

    // The server's binary search needs the keys in byte order, which is the order of their
    // code points: it compares them as such.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.key < b.key; });
    OutputFile& index = files_.Add(base_ + ".index");
    std::string line;
    for (const Entry& entry : entries_) {
        line = entry.key;
        line += '\t';
        line += Base64(entry.offset);
        line += '\t';
        line += Base64(entry.length);
        // "cat" needs three columns; "Cat", with the key "cat", gets its shown form as a fourth.
        if (!entry.shown.empty() && entry.shown != entry.key) {
            line += '\t';
            line += entry.shown;
        }
        line += '\n';
        index.Write(line);
    }
}

} // namespace Formats
