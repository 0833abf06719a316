// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The dictd writer: articles written as a dictd database (dictfmt(1)), a .index of normalised
// keys in the order the server searches and a dictzipped .dict.dz, with the 00-database entries
// that name and describe it.

#include "Article.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Formats {

class OutputFile;
class OutputSet;
class DictZipWriter;

// The key a dictd server finds headword by in a database that is not "allchars" or
// "case-sensitive", as dictfmt writes it: letters, digits and white space only (each white space
// character one space), in lower case ("Из-за" gives "изза", "Adam's apple" "adams apple").
std::string DictdKey(std::string_view headword);

// The book a dictd database describes in its 00-database entries.
struct DictdBook
{
    std::string name;        // 00-database-short: what the server lists it as
    std::string description; // 00-database-info
    std::string url;         // 00-database-url, "" for none
};

// Writes base.index and base.dict.dz into files. Each article's text is its first headword on
// a line of its own, then its body lines indented by three spaces (references written as their
// target's text), as dictd's databases lay articles out; the index lists every headword and key
// of it by its DictdKey with the shown form as a fourth column. Texts are UTF-8
// (00-database-utf8) without control characters. The .dict.dz is added to files first and the
// .index last, so that the index is put in place after the text it points into.
class DictdWriter
{
public:
    DictdWriter(OutputSet& files, const std::string& base, DictdBook book);
    ~DictdWriter();
    DictdWriter(const DictdWriter&) = delete;
    DictdWriter& operator=(const DictdWriter&) = delete;

    // Adds article; false for one without a headword. Throws OutputError.
    bool Add(const Article& article);
    // Writes the 00-database entries and the index. Throws OutputError.
    void Finish();

    std::uint64_t Count() const { return count_; }
    // What was changed on the way out ("control characters dropped").
    const Tally& Changed() const { return changed_; }

private:
    struct Entry
    {
        std::string key;
        std::string shown;
        std::uint64_t offset;
        std::uint64_t length;
    };
    void Text(std::string_view key, std::string_view shown, const std::string& text);

    OutputSet& files_;
    std::string base_;
    DictdBook book_;
    OutputFile* dict_ = nullptr;
    std::unique_ptr<DictZipWriter> zip_;
    std::vector<Entry> entries_;
    std::uint64_t offset_ = 0;
    std::uint64_t count_ = 0;
    Tally changed_;
};

} // namespace Formats
