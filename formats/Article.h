// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The neutral article: what every reader of another dictionary format yields, whatever the
// format, and what the mapping onto Taliver's entries and the writers take. Texts are UTF-8,
// with the source's markup reduced to the kinds of text below; nothing here knows Taliver's
// files.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Formats {

// A headword as the source gives it.
struct Headword
{
    std::string shown;             // as the source shows it, markup removed
    std::vector<std::string> keys; // what it is found by, the shown form first where it is one
                                   // (DSL: {…} removed, (…) expanded; XDXF: <opt> expanded)
};

// A piece of a body line, by what the source marks it as.
enum class SpanKind {
    Text,      // plain text (bold, italic, colour and the like reduced to it)
    Label,     // a grammatical or usage label: DSL [p], XDXF <abbr>; text as written ("м.")
    Grammar,   // a grammar block: XDXF <gr>, a MyThes part of speech; may hold several labels
    Example,   // DSL [ex], XDXF <ex>
    Comment,   // DSL [com], XDXF <co>
    Reference, // DSL [ref] and <<…>>, XDXF <kref>, a bword:// link: text is the target headword
};

struct Span
{
    SpanKind kind = SpanKind::Text;
    std::string text;
    std::string expanded; // Label: the source's own expansion (DSL _abrv.dsl, XDXF
                          // <abbr_def>), where it has one
};

// One line (paragraph) of an article's body, as the source lays it out.
struct Line
{
    int level = 0;      // indent: DSL [mN], the depth of nested XDXF <def>
    bool sense = false; // the source itself marks a sense beginning here (an XDXF <def>, a
                        // MyThes meaning); numbered lines are found by the mapping
    std::vector<Span> spans;
};

// Taliver's grammatical codes: the part of speech (1 noun, 2 adjective, 3 verb, 4 adverb,
// 5 participle or gerund, 6 interjection, 7 pronoun, 8 numeral, 9 preposition, 10 particle,
// 11 conjunction, 12 proper name) and, for a noun, its gender (1 masculine, 2 feminine,
// 3 neuter, 4 common) and animacy (1 animate, 2 inanimate); 0 where there is none.
struct Codes
{
    int partOfSpeech = 0;
    int gender = 0;
    int animacy = 0;
    bool operator==(const Codes&) const = default;
};

struct Article
{
    std::vector<Headword> headwords; // one at least
    std::vector<Line> body;
    // Set only by a source that is a dictionary of Taliver's own (a data directory): the codes
    // of its entry as it holds them. The mapping takes them as they are, each body line as one
    // sense as written, and reads neither grammar nor a reference from the text; a body of one
    // Reference span is a reference.
    std::optional<Codes> codes;
    // The name of the article's page on the dictionary's site (a key of Taliver's article
    // index), where the source gives one.
    std::string page;
    std::string place;  // where it starts, for reports: "line 12", "byte 4096", "entry 17"
    std::string damage; // not empty: the article could not be read, and why; the reader goes
                        // on with the next one, and it is counted and skipped
};

// What a source says of itself.
struct SourceInfo
{
    std::string format;              // "dsl", "stardict", "xdxf", "dictd", "mythes", "taliver"
    std::string name;                // DSL #NAME, StarDict bookname, XDXF title, dictd
                                     // 00-database-short; the file's name when it has none
    std::string description;         // where the source has one
    std::int64_t declaredCount = -1; // the number of articles the source declares (StarDict
                                     // wordcount), -1 when it declares none
};

// Counts of what was dropped or changed, by kind ("media dropped", "invalid UTF-8 replaced"),
// for the summary.
class Tally
{
public:
    // The kinds are few and a change is counted as often as text changes: a kind is looked up
    // by its view, and its text copied only the first time.
    using CountMap = std::map<std::string, std::uint64_t, std::less<>>;

    void Add(std::string_view what, std::uint64_t count = 1)
    {
        if (count == 0)
            return;
        const auto found = counts_.find(what);
        if (found != counts_.end())
            found->second += count;
        else
            counts_.emplace(what, count);
    }
    void Add(const Tally& other)
    {
        for (const auto& [what, count] : other.counts_)
            Add(what, count);
    }
    std::uint64_t Count(std::string_view what) const
    {
        const auto found = counts_.find(what);
        return found == counts_.end() ? 0 : found->second;
    }
    const CountMap& Counts() const { return counts_; }

private:
    CountMap counts_;
};

} // namespace Formats
