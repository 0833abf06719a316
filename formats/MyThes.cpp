// SPDX-License-Identifier: GPL-3.0-or-later
// The MyThes reader: a thesaurus whose first line names its encoding, then for each word a line
// "word|N" and N lines "(part of speech)|synonym|synonym…", each one meaning.
#include "Input.h"
#include "Reader.h"
#include "ReaderText.h"
#include "TextDecode.h"

#include <charconv>

namespace Formats {

namespace {

// The meanings of one word: a word that claims more is counted and skipped, its lines read
// past unheld.
constexpr std::size_t kMaxMeanings = 10000;
// A word over this size, measured in bytes after trimming, still yields an article, but one
// without a headword and with its damage set.
constexpr std::size_t kMaxWordBytes = 4096;

using ReaderText::Trim;

// The first count lines of a file read as they are, for its encoding (or the .idx's count).
std::string FirstLines(const std::filesystem::path& path, std::size_t count)
{
    // With count 2, a file of the lines "UTF-8", "142", "word|1" gives "UTF-8", LF, "142": the
    // last line comes without its LF. Where fewer lines are found, end is npos and all that was
    // peeked is returned.
    const std::string bytes = Peek(path, 4096);
    std::size_t end = std::string::npos;
    std::size_t from = 0;
    for (std::size_t k = 0; k < count; ++k) {
        end = bytes.find('\n', from);
        if (end == std::string::npos)
            break;
        from = end + 1;
    }
    return bytes.substr(0, end);
}

// Reads forward only and holds one article: text_ decodes the file, lines_ cuts it into lines, and
// each call of Next takes one word line together with as many meaning lines as it claims.
class MyThesReader final : public Reader
{
public:
    explicit MyThesReader(const std::filesystem::path& path);

    bool Next(Article& article) override;
    const SourceInfo& Info() const override { return info_; }
    std::uint64_t BytesRead() const override { return text_->FileRead(); }
    std::uint64_t BytesTotal() const override { return text_->FileSize(); }
    const Tally& Dropped() const override;

private:
    // Reads one meaning line into the body; false when it is none.
    bool Meaning(std::string_view line, ReaderText::BodyWriter& out);

    std::string name_;
    // Must stay declared before lines_, which is built on *text_: members are constructed in the
    // order of their declaration.
    std::unique_ptr<TextDecoder> text_;
    LineReader lines_;
    SourceInfo info_;
    mutable Tally dropped_;
};

TextEncoding FirstLineEncoding(const std::filesystem::path& path)
{
    std::string line = FirstLines(path, 1);
    // A UTF-8 byte order mark would otherwise be taken as part of the encoding's name.
    if (line.starts_with("\xEF\xBB\xBF"))
        line.erase(0, 3);
    return NamedEncoding(Trim(line), PathText(path), "line 1");
}

MyThesReader::MyThesReader(const std::filesystem::path& path)
    : name_(PathText(path)),
      text_(std::make_unique<TextDecoder>(OpenSource(path), FirstLineEncoding(path))),
      lines_(*text_)
{
    info_.format = "mythes";
    info_.name = ReaderText::StemOf(path, {".dat"});
    std::string_view line;
    // The decoder starts again at the top of the file, so without this Next would meet the
    // encoding's name as a line out of place.
    lines_.Next(line); // the encoding's name
    // The index beside it counts the words on its second line.
    std::filesystem::path idx = path;
    idx.replace_extension(".idx");
    std::error_code error;
    if (std::filesystem::is_regular_file(idx, error)) {
        try {
            const std::string first = FirstLines(idx, 2);
            // Without an LF, find gives npos and npos + 1 wraps to 0, so substr stays in range and
            // the whole text is tried as the number.
            const std::string_view count =
                Trim(std::string_view(first).substr(first.find('\n') + 1));
            std::int64_t value = 0;
            const auto [end, result] =
                std::from_chars(count.data(), count.data() + count.size(), value);
            // The whole line must be a number: "142" is taken, while "142 words", a negative or an
            // overflowing value leaves the count undeclared.
            if (result == std::errc() && value >= 0 && end == count.data() + count.size())
                info_.declaredCount = value;
        } catch (const FormatError&) {
            // The index only supplies a count, so failing to read it is tallied and the thesaurus
            // itself still opens.
            dropped_.Add("index beside it not read");
        }
    }
}

const Tally& MyThesReader::Dropped() const
{
    // The decoder's own count is brought in when it is asked for, which is why dropped_ is
    // mutable.
    text_->CountReplaced(dropped_);
    return dropped_;
}

bool MyThesReader::Meaning(std::string_view line, ReaderText::BodyWriter& out)
{
    const std::size_t bar = line.find('|');
    if (bar == std::string_view::npos)
        return false;
    std::string_view pos = Trim(line.substr(0, bar));
    std::string_view rest = line.substr(bar + 1);
    // "(noun)" as written; a part after its ")" (seen in damaged files) is the first synonym.
    std::string_view stray;
    // "(noun) big|large" gives the part of speech "noun" and the synonyms "big, large". Without a
    // ")" the field stays as it stands, bracket included.
    if (pos.starts_with('(')) {
        const std::size_t close = pos.find(')');
        if (close != std::string_view::npos) {
            stray = Trim(pos.substr(close + 1));
            pos = Trim(pos.substr(1, close - 1));
        }
    }
    out.NewLine(1, true);
    if (!pos.empty() && pos != "-")
        out.Append(SpanKind::Grammar, pos);
    out.CloseSpan();
    bool first = true;
    // Empty fields add neither text nor comma, so "a||b" becomes "a, b". The first flag falls only
    // once a word is written, so a line cannot begin with a comma.
    const auto synonym = [&](std::string_view word) {
        word = Trim(word);
        if (word.empty())
            return;
        if (!first)
            out.Append(SpanKind::Text, ", ");
        out.Append(SpanKind::Text, word);
        first = false;
    };
    synonym(stray);
    while (!rest.empty()) {
        const std::size_t next = rest.find('|');
        synonym(rest.substr(0, next));
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    }
    return true;
}

bool MyThesReader::Next(Article& article)
{
    std::string_view line;
    for (;;) {
        if (!lines_.Next(line))
            return false;
        if (lines_.TooLong()) {
            dropped_.Add("lines longer than 16 MiB skipped");
            continue;
        }
        if (Trim(line).empty())
            continue;
        // "word|N"
        const std::size_t bar = line.rfind('|');
        std::size_t count = 0;
        // The count follows the last bar, so "a|b|3" is the word "a|b" with three meanings.
        const std::string_view digits =
            bar == std::string_view::npos ? std::string_view() : Trim(line.substr(bar + 1));
        const auto [end, result] =
            std::from_chars(digits.data(), digits.data() + digits.size(), count);
        // Meaning lines left over after an overlong word line mostly end here, since their last
        // field is no number. A sign or a value too large for size_t is refused too.
        if (bar == std::string_view::npos || digits.empty() || result != std::errc() ||
            end != digits.data() + digits.size()) {
            dropped_.Add("lines out of place skipped");
            continue;
        }
        article.place = "line " + std::to_string(lines_.Number());
        article.damage.clear();
        // A view into the current line, so all that needs the word is done before the loop below
        // reads on.
        const std::string_view word = Trim(line.substr(0, bar));
        std::size_t heads = 0;
        if (!word.empty() && word.size() <= kMaxWordBytes) {
            ReaderText::HeadwordBuilder builder;
            builder.Text(word);
            builder.Finish(ReaderText::NextHeadword(article.headwords, heads));
        }
        // The article is reused between calls; this cuts off headwords left from the one before.
        article.headwords.resize(heads);
        if (heads == 0)
            article.damage = word.empty() ? "no word" : "a word longer than 4096 bytes";
        if (count > kMaxMeanings && article.damage.empty())
            article.damage = "more than " + std::to_string(kMaxMeanings) + " meanings";

        ReaderText::BodyWriter out;
        out.Begin(article.body);
        // Runs to the claimed count even when the article is already damaged, so that the next
        // call starts at the next word line. Only the first damage found is reported.
        for (std::size_t k = 0; k < count; ++k) {
            if (!lines_.Next(line)) {
                if (article.damage.empty())
                    article.damage = "the file ends after " + std::to_string(k) + " of its " +
                                     std::to_string(count) + " meanings";
                break;
            }
            if (!article.damage.empty())
                continue; // read past, not held
            if (lines_.TooLong()) {
                article.damage = "line " + std::to_string(lines_.Number()) + " longer than 16 MiB";
                continue;
            }
            if (!Meaning(line, out))
                article.damage =
                    "line " + std::to_string(lines_.Number()) + ": a meaning without \"|\"";
        }
        // Must come before the test for an empty body: End drops a blank last line and the lines
        // left from the previous article.
        out.End();
        if (article.damage.empty() && article.body.empty())
            article.damage = "no synonyms";
        // A damaged article carries no half-read body, only its headword, place and damage.
        if (!article.damage.empty())
            article.body.clear();
        return true;
    }
}

} // namespace

std::unique_ptr<Reader> OpenMyThes(const std::filesystem::path& dat)
{
    return std::make_unique<MyThesReader>(dat);
}

} // namespace Formats
