// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The StarDict writer: articles written as a StarDict dictionary (.ifo, .idx, .dict and, for
// further headwords, .syn), each article one XDXF field whose references are links a viewer
// follows.

#include "Article.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Formats {

class OutputFile;
class OutputSet;

// The order of a StarDict index: ASCII letters compared without case, then the bytes as they
// are (both as unsigned bytes), so that "abc" < "ABD" < "КПД" < "ключ".
bool StarDictLess(std::string_view a, std::string_view b);

// What the .ifo says of the dictionary.
struct StarDictBook
{
    std::string name;        // bookname
    std::string description; // description; its line ends written as <br>
    std::string website;     // website, "" for none
};

// Writes base.ifo, base.idx, base.dict and (when an article has further headwords) base.syn
// into files, version 2.4.2 (3.0.0 with a .syn) with sametypesequence=x. Each article's first
// headword is its word in the .idx and its further headwords and keys are synonyms; its text is
// its body lines, one a line, Text as text, Reference as <kref>target</kref> (a viewer makes it a
// link to the target's article, a terminal shows the target), Label as <abr>, Grammar as <gr>,
// Example as <ex> and Comment as <co>, with no control characters. The .dict is written as
// articles are added and the .idx is sorted by StarDictLess at the end; the .ifo is added to
// files last, so that it is put in place after the files it describes. An older .syn, .idx.gz or
// .dict.dz of base, which a reader would take with the new files, and sdcv's caches of offsets
// into the old ones (.idx.oft, .syn.oft) are removed with them.
class StarDictWriter
{
public:
    StarDictWriter(OutputSet& files, const std::string& base, StarDictBook book);

    // Adds article; false, and counted in Changed(), when its word is empty or longer than the
    // 255 bytes StarDict allows. Throws OutputError, also when the .dict would pass 4 GiB.
    bool Add(const Article& article);
    // Writes the .idx, the .syn and the .ifo. Throws OutputError.
    void Finish();

    // The articles written.
    std::uint64_t Count() const { return words_.size(); }
    // What was changed or left out on the way ("control characters dropped", "words longer than
    // 255 bytes left out").
    const Tally& Changed() const { return changed_; }

    // A word's longest length in bytes.
    static constexpr std::size_t kMaxWordBytes = 255;
    static constexpr std::string_view kTooLong = "words longer than 255 bytes left out";

private:
    struct Word
    {
        std::string word;
        std::uint32_t offset;
        std::uint32_t size;
    };
    struct Synonym
    {
        std::string word;
        std::uint32_t of; // the word it leads to, by its place in words_ as added
    };

    OutputSet& files_;
    std::string base_;
    StarDictBook book_;
    OutputFile* dict_ = nullptr;
    std::vector<Word> words_;
    std::vector<Synonym> synonyms_;
    Tally changed_;
};

} // namespace Formats
