// SPDX-License-Identifier: GPL-3.0-or-later
// The StarDict writer: XDXF articles into the .dict as they come, the sorted .idx, .syn and .ifo
// at the end.
#include "StarDictWriter.h"

#include "Input.h"
#include "Output.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <set>

namespace Formats {

namespace {

// Articles are turned into marked-up text and appended to the .dict one at a time, while their
// words, positions and synonyms are kept in memory. Finish puts the words in StarDictLess order,
// writes the index from them and changes each synonym's article number, given in order of arrival,
// into a position in that sorted index. It must therefore come after the last Add. The description
// is written last, as it states the counts and sizes found on the way.
void PutBigEndian(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Text as XDXF character data.
void AppendEscaped(std::string& out, std::string_view text)
{
    // Quotes are left as they are, because the text is only ever put between tags and not into
    // attributes.
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out.push_back(c);
        }
    }
}

// The XDXF element a span of kind is written in, "" for plain text.
std::string_view Element(SpanKind kind)
{
    switch (kind) {
    case SpanKind::Label:
        return "abr";
    case SpanKind::Grammar:
        return "gr";
    case SpanKind::Example:
        return "ex";
    case SpanKind::Comment:
        return "co";
    case SpanKind::Reference:
        return "kref";
    case SpanKind::Text:
        // Falls out to the empty name, on which Add writes the text without tags.
        break;
    }
    return {};
}

} // namespace

// Compares bytes with only ASCII letters folded, then lengths, then the raw bytes: "app" comes
// before "Apple", and "Apple" before "apple" as 'A' is 65 and 'a' is 97. The last step leaves only
// identical words equal.
bool StarDictLess(std::string_view a, std::string_view b)
{
    const auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : int(c); };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Taken as unsigned, so that the bytes of non-ASCII characters sort after ASCII whether or
        // not char is signed.
        const int x = fold(static_cast<unsigned char>(a[i]));
        const int y = fold(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

StarDictWriter::StarDictWriter(OutputSet& files, const std::string& base, StarDictBook book)
    : files_(files), base_(base), book_(std::move(book))
{
    // Needed from the first Add on; the other files wait for Finish, since they depend on all the
    // words.
    dict_ = &files_.Add(base_ + ".dict");
}

// Returns false, with nothing written, when the first headword gives no usable word; the reason is
// tallied in changed_.
bool StarDictWriter::Add(const Article& article)
{
    std::uint64_t dropped = 0;
    // A word is one line: a line end in it would end the viewer's line too.
    const auto oneLine = [&](std::string_view text) {
        std::string line = PrintableText(text, dropped);
        std::replace(line.begin(), line.end(), '\n', ' ');
        return line;
    };
    const std::string word =
        article.headwords.empty() ? std::string() : oneLine(article.headwords.front().shown);
    if (word.empty() || word.size() > kMaxWordBytes) {
        changed_.Add(word.empty() ? "articles without a word left out" : kTooLong);
        return false;
    }
    std::string text;
    for (const Line& line : article.body) {
        for (const Span& span : line.spans) {
            const std::string_view element = Element(span.kind);
            if (!element.empty())
                text += "<" + std::string(element) + ">";
            // A reference names another word, so it gets the same one-line form that words get.
            AppendEscaped(text, span.kind == SpanKind::Reference
                                    ? oneLine(span.text)
                                    : PrintableText(span.text, dropped));
            if (!element.empty())
                text += "</" + std::string(element) + ">";
        }
        text += '\n';
    }
    // Checked before anything is recorded, so that the offset and size below fit their 32 bits.
    if (dict_->Size() + text.size() > std::numeric_limits<std::uint32_t>::max())
        throw OutputError(PathText(dict_->Target()),
                          "the dictionary is too large for a StarDict .dict (4 GiB at most)");
    const auto index = static_cast<std::uint32_t>(words_.size());
    // The offset is the size of the .dict before this text is written, so this must stay ahead of
    // the Write.
    words_.push_back(
        {word, static_cast<std::uint32_t>(dict_->Size()), static_cast<std::uint32_t>(text.size())});
    dict_->Write(text);
    // Starts with the word itself, so it doesn't become its own synonym. A shown "colour" with the
    // keys "colour" and "color" leaves one synonym, "color". The set is per article, so two
    // articles may share a synonym.
    std::set<std::string> seen = {word};
    for (const Headword& headword : article.headwords) {
        std::vector<std::string> forms = {headword.shown};
        forms.insert(forms.end(), headword.keys.begin(), headword.keys.end());
        for (const std::string& form : forms) {
            std::string synonym = oneLine(form);
            if (synonym.empty() || synonym.size() > kMaxWordBytes || !seen.insert(synonym).second)
                continue;
            synonyms_.push_back({std::move(synonym), index});
        }
    }
    changed_.Add("control characters dropped", dropped);
    return true;
}

void StarDictWriter::Finish()
{
    std::vector<std::uint32_t> order(words_.size());
    // order gives the article at each sorted position and rank is its inverse. Words added as
    // "pear", "Apple", "fig" give order 1, 2, 0 and rank 2, 0, 1.
    std::iota(order.begin(), order.end(), 0);
    // Stable, so articles with the same word stay in the order they were added.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return StarDictLess(words_[a].word, words_[b].word);
    });
    std::vector<std::uint32_t> rank(words_.size());
    std::string idx;
    for (std::uint32_t i = 0; i < order.size(); ++i) {
        const Word& word = words_[order[i]];
        rank[order[i]] = i;
        idx += word.word;
        idx.push_back('\0');
        PutBigEndian(idx, word.offset);
        PutBigEndian(idx, word.size);
    }
    files_.Add(base_ + ".idx").Write(idx);

    if (!synonyms_.empty()) {
        std::stable_sort(
            synonyms_.begin(), synonyms_.end(),
            [](const Synonym& a, const Synonym& b) { return StarDictLess(a.word, b.word); });
        std::string syn;
        for (const Synonym& synonym : synonyms_) {
            syn += synonym.word;
            syn.push_back('\0');
            // Uses the sorted position, since a .syn counts entries as the .idx lists them; the
            // number from Add would name another word.
            PutBigEndian(syn, rank[synonym.of]);
        }
        files_.Add(base_ + ".syn").Write(syn);
    } else {
        // One left from an earlier dictionary of this name would attach its words to the new
        // entries.
        files_.Remove(base_ + ".syn");
    }
    // A reader takes these before the .idx and the .dict written here, and sdcv's caches of
    // offsets into the old .idx and .syn would be taken for the new ones' within a second.
    files_.Remove(base_ + ".idx.gz");
    files_.Remove(base_ + ".dict.dz");
    files_.Remove(base_ + ".idx.oft");
    files_.Remove(base_ + ".syn.oft");

    std::uint64_t dropped = 0;
    // Each value must stay on its line, so line ends become "<br>", which the reader turns back in
    // the description.
    const auto field = [&](std::string_view text) {
        std::string value = PrintableText(text, dropped);
        std::string out;
        for (const char c : value)
            out += c == '\n' ? std::string("<br>") : std::string(1, c);
        return out;
    };
    std::string ifo = "StarDict's dict ifo file\n";
    ifo += synonyms_.empty() ? "version=2.4.2\n" : "version=3.0.0\n";
    ifo += "wordcount=" + std::to_string(words_.size()) + "\n";
    if (!synonyms_.empty())
        ifo += "synwordcount=" + std::to_string(synonyms_.size()) + "\n";
    ifo += "idxfilesize=" + std::to_string(idx.size()) + "\n";
    ifo += "bookname=" + field(book_.name) + "\n";
    if (!book_.description.empty())
        ifo += "description=" + field(book_.description) + "\n";
    if (!book_.website.empty())
        ifo += "website=" + field(book_.website) + "\n";
    // A single type for every article, so Add writes neither a type byte nor a closing NUL: the
    // text fills the whole size given in the .idx.
    ifo += "sametypesequence=x\n";
    changed_.Add("control characters dropped", dropped);
    files_.Add(base_ + ".ifo").Write(ifo);
}

} // namespace Formats
