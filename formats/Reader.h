// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A reader of one dictionary source: it opens the source, says what the source is, and yields
// its articles one at a time, holding the current article rather than the whole source (a
// format that forces more says so where it is read). Every format has one, in a file of its own.

#include "Article.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Formats {

// The cards a reader of a format of lines (DSL) cut from its source on the thread that reads
// it, for other threads to parse into articles (Reader::Cut and Reader::Parse): the text of
// their lines, held here so that it outlives the reader's buffers, and where each card's lines
// are. A card is its headword lines, then the lines of its body.
struct CutCards
{
    struct Line
    {
        std::size_t begin = 0; // in text
        std::size_t size = 0;
        std::uint64_t number = 0; // in the source, from 1
    };
    struct Card
    {
        std::size_t firstLine = 0; // in lines
        std::size_t heads = 0;     // its first lines are its headword lines
        std::size_t lines = 0;     // headword lines and body lines
        std::string headDamage;    // found among the headword lines, else ""
        std::string bodyDamage;    // found in the body, else ""
        bool cutShort = false;     // lines past a bound of a card were left out
    };
    std::string text;
    std::vector<Line> lines;
    std::vector<Card> cards;

    void Clear()
    {
        text.clear();
        lines.clear();
        cards.clear();
    }
    std::string_view LineText(const Line& line) const
    {
        return std::string_view(text).substr(line.begin, line.size);
    }
};

class Reader
{
public:
    virtual ~Reader() = default;
    // The next article, replacing what article held; false at the end of the source. An
    // article that cannot be read, where the rest of the source still can, comes back with its
    // damage set; damage that ends the source throws FormatError.
    virtual bool Next(Article& article) = 0;
    // What the source says of itself; known once the source is open.
    virtual const SourceInfo& Info() const = 0;
    // The bytes of the source's files read so far and their total, for a progress line.
    virtual std::uint64_t BytesRead() const = 0;
    virtual std::uint64_t BytesTotal() const = 0;
    // What was dropped or changed while reading (media, invalid characters), by kind.
    virtual const Tally& Dropped() const = 0;

    // A reader that can read its source on one thread and parse its articles on others says
    // so, and then gives them through Cut and Parse as well as through Next.
    virtual bool Cuts() const { return false; }
    // Appends the next card of the source to cards; false at the end. Throws FormatError as
    // Next does.
    virtual bool Cut(CutCards& cards)
    {
        (void)cards;
        return false;
    }
    // The articles of card number card of cards, in the order Next gives them (a DSL card,
    // then its subentries): articles[0] to articles[count - 1], reusing what they held. What
    // parsing leaves out is counted in dropped, and Dropped() counts the rest. May run on
    // several threads at once, and while Cut runs.
    virtual void Parse(const CutCards& cards, std::size_t card, std::deque<Article>& articles,
                       std::size_t& count, Tally& dropped) const
    {
        (void)cards;
        (void)card;
        (void)articles;
        (void)dropped;
        count = 0;
    }
};

// The readers, each in the file of its format. path is the file a reader names (the .dsl or
// .dsl.dz, the .ifo, the .xdxf or .xdxf.dz, the .index, the MyThes .dat, the Taliver dat
// directory); the files beside it are found from it. Each throws FormatError when the source
// cannot be opened.
std::unique_ptr<Reader> OpenDsl(const std::filesystem::path& path);
std::unique_ptr<Reader> OpenStarDict(const std::filesystem::path& ifo);
std::unique_ptr<Reader> OpenXdxf(const std::filesystem::path& path);
std::unique_ptr<Reader> OpenDictd(const std::filesystem::path& index);
std::unique_ptr<Reader> OpenMyThes(const std::filesystem::path& dat);
std::unique_ptr<Reader> OpenTaliver(const std::filesystem::path& datDir);

} // namespace Formats
