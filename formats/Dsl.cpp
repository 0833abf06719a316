// SPDX-License-Identifier: GPL-3.0-or-later
// The DSL reader: a card is one or more headword lines and the indented lines of its body;
// markup is read into the spans of the neutral article, media and comments are left out.
#include "Input.h"
#include "Reader.h"
#include "ReaderText.h"
#include "TextDecode.h"
#include "Utf8.h"

#include "StrTool/CodePage.h"

#include <unicode/uchar.h>

#include <array>
#include <bit>
#include <cstring>
#include <deque>
#include <optional>
#include <unordered_map>

namespace Formats {

namespace {

using ReaderText::BodyWriter;
using ReaderText::HeadwordBuilder;
using ReaderText::Trim;

// The first bytes read for telling the encoding and finding #SOURCE_CODE_PAGE.
constexpr std::size_t kPeekBytes = std::size_t{64} << 10;
// Bounds of one card; a card past one is counted and skipped, its lines read past unheld.
constexpr std::size_t kMaxHeadwordLines = 1000;
constexpr std::size_t kMaxHeadwordBytes = 4096;
constexpr std::size_t kMaxCardLines = 100000;
constexpr std::size_t kMaxCardBytes = std::size_t{16} << 20;
// Open [p], [ex], [com], [ref] and << at once; deeper ones are read as text.
constexpr std::size_t kMaxNesting = 32;
// The abbreviations of _abrv.dsl, and the annotation (.ann) read as the description.
constexpr std::size_t kMaxAbbreviations = 100000;
constexpr std::size_t kMaxAbbreviationBytes = 1024;
constexpr std::size_t kMaxAnnotationBytes = std::size_t{64} << 10;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The value of a header line: what follows the directive, without its double quotes.
std::string_view HeaderValue(std::string_view line)
{
    const std::size_t blank = line.find_first_of(" \t");
    std::string_view value = blank == std::string_view::npos ? "" : Trim(line.substr(blank));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return value;
}

std::string_view Directive(std::string_view line)
{
    const std::size_t blank = line.find_first_of(" \t");
    return line.substr(0, blank);
}

// The ICU name of the code page #SOURCE_CODE_PAGE names; empty for a name it has none for.
std::string CodePageOf(std::string_view value)
{
    static const std::array<std::pair<std::string_view, std::string_view>, 9> names = {{
        {"latin", "windows-1252"},
        {"cyrillic", "windows-1251"},
        {"easterneuropean", "windows-1250"},
        {"greek", "windows-1253"},
        {"turkish", "windows-1254"},
        {"hebrew", "windows-1255"},
        {"arabic", "windows-1256"},
        {"baltic", "windows-1257"},
        {"vietnamese", "windows-1258"},
    }};
    std::string lower = AsciiLower(Trim(value));
    for (const auto& [name, icu] : names)
        if (lower == name)
            return std::string(icu);
    if (!lower.empty() && lower.find_first_not_of("0123456789") == std::string::npos)
        return "windows-" + lower;
    return lower;
}

// The encoding of a DSL file from its first bytes: a byte order mark or UTF-16's zero bytes
// decide; else well-formed UTF-8 with letters beyond ASCII is UTF-8 whatever the header
// says; else the header's #SOURCE_CODE_PAGE; else UTF-8, or Windows-1251 when the bytes are
// not UTF-8 (the code page of most Russian DSL files without a header).
TextEncoding DslEncoding(std::string_view first, const std::string& file, Tally& dropped)
{
    TextEncoding encoding = SniffEncoding(first);
    if (encoding.form != TextForm::Utf8 || encoding.bom)
        return encoding;
    std::optional<std::string> declared;
    std::size_t lineNumber = 0;
    std::size_t from = 0;
    while (from < first.size()) {
        std::size_t end = first.find('\n', from);
        if (end == std::string_view::npos)
            end = first.size();
        const std::string_view line = Trim(first.substr(from, end - from));
        from = end + 1;
        ++lineNumber;
        if (line.empty())
            continue;
        if (line.front() != '#')
            break;
        if (Directive(line) == "#SOURCE_CODE_PAGE") {
            const std::string_view value = HeaderValue(line);
            declared = CodePageOf(value);
            // Checked here, so that an unknown name is an error with its line.
            const TextEncoding named =
                NamedEncoding(*declared, file, "line " + std::to_string(lineNumber));
            if (named.form != TextForm::CodePage)
                declared.reset();
            else
                declared = named.codePage;
        }
    }
    bool multibyte = false;
    const bool utf8 = IsUtf8Prefix(first, multibyte);
    if (utf8 && multibyte) {
        if (declared)
            dropped.Add("#SOURCE_CODE_PAGE passed over: the text is UTF-8");
        return encoding;
    }
    if (declared) {
        encoding.form = TextForm::CodePage;
        encoding.codePage = *declared;
    } else if (!utf8) {
        encoding.form = TextForm::CodePage;
        encoding.codePage = "windows-1251";
        dropped.Add("no encoding declared: read as Windows-1251");
    }
    return encoding;
}

// The markup of DSL, by what the reader does with it.
enum class Tag : std::uint8_t {
    Indent,  // [m], [m0]-[m9]
    Label,   // [p]
    Example, // [ex]
    Comment, // [com]
    Ref,     // [ref]
    Media,   // [s], [video]: left out
    Angle,   // <<…>>, a reference that no tag names
    Plain,   // reduced to its text: [b], [i], [c], [trn], [lang] ...
};

struct TagAt
{
    Tag tag = Tag::Plain;
    bool closing = false;
    int level = 0;          // Indent
    std::size_t length = 0; // bytes, brackets included
    std::string_view name;
};

// The tag of a name other than [m…], if DSL has one.
std::optional<Tag> TagNamed(std::string_view name)
{
    switch (name.size()) {
    case 1:
        switch (name[0]) {
        case 'p':
            return Tag::Label;
        case 's':
            return Tag::Media;
        case 'b':
        case 'i':
        case 'u':
        case 'c':
        case 't':
        case '\'':
        case '*':
            return Tag::Plain;
        default:
            return std::nullopt;
        }
    case 2:
        if (name == "ex")
            return Tag::Example;
        return std::nullopt;
    case 3:
        if (name == "com")
            return Tag::Comment;
        if (name == "ref")
            return Tag::Ref;
        if (name == "trn" || name == "trs" || name == "sup" || name == "sub" || name == "url")
            return Tag::Plain;
        return std::nullopt;
    case 4:
        if (name == "lang" || name == "!trs" || name == "!trn" || name == "trn1")
            return Tag::Plain;
        return std::nullopt;
    case 5:
        if (name == "video")
            return Tag::Media;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// The DSL tag that begins at text[i] ('['), if it is one: a known name, then ']' or attributes
// and ']'. Anything else is text.
bool ParseTag(std::string_view text, std::size_t i, TagAt& at)
{
    std::size_t j = i + 1;
    at.closing = j < text.size() && text[j] == '/';
    if (at.closing)
        ++j;
    const std::size_t start = j;
    while (j < text.size() &&
           ((text[j] >= 'a' && text[j] <= 'z') || (text[j] >= '0' && text[j] <= '9') ||
            text[j] == '!' || text[j] == '\'' || text[j] == '*'))
        ++j;
    if (j == start || j >= text.size())
        return false;
    at.name = text.substr(start, j - start);
    if (text[j] == ' ' && !at.closing) {
        const std::size_t close = text.find(']', j);
        if (close == std::string_view::npos || text.find('[', j) < close)
            return false;
        j = close;
    } else if (text[j] != ']') {
        return false;
    }
    at.length = j + 1 - i;
    const std::string_view name = at.name;
    if (name[0] == 'm' &&
        (name.size() == 1 || (name.size() == 2 && name[1] >= '0' && name[1] <= '9'))) {
        at.tag = Tag::Indent;
        at.level = name.size() == 1 ? 1 : name[1] - '0';
        return true;
    }
    const std::optional<Tag> tag = TagNamed(name);
    if (!tag)
        return false;
    at.tag = *tag;
    return true;
}

// The bytes that a body's text run stops at.
constexpr std::array<bool, 256> BodySpecials()
{
    std::array<bool, 256> special{};
    for (const unsigned char c : std::string_view("\\[<>~^"))
        special[c] = true;
    return special;
}
constexpr std::array<bool, 256> kBodySpecial = BodySpecials();

// The bytes of word that may be one of those, each marked by its high bit: the ASCII bytes from
// '<' to '~'. Text in Cyrillic (bytes from 0x80), blanks, digits and most punctuation are not.
constexpr std::uint64_t MayBeSpecial(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    const std::uint64_t ascii = word & (ones * 0x7F);
    return ((ones * (127 + 0x7F)) - ascii) & ~word & (ascii + ones * (127 - 0x3B)) & (ones * 0x80);
}

// Every byte value, in every place of a word among bytes of every kind, is marked exactly when
// it lies from '<' to '~': a special byte is never passed over.
constexpr bool MarksExactly()
{
    for (std::uint64_t b = 0; b < 256; ++b) {
        for (int place = 0; place < 8; ++place) {
            for (const std::uint64_t fill : {0x00ULL, 0x3CULL, 0x7EULL, 0x7FULL, 0xFFULL}) {
                std::uint64_t word = 0;
                for (int k = 0; k < 8; ++k)
                    word |= (k == place ? b : fill) << (8 * k);
                const bool marked = (MayBeSpecial(word) >> (8 * place + 7) & 1) != 0;
                if (marked != (b >= 0x3C && b <= 0x7E))
                    return false;
            }
        }
    }
    return true;
}
static_assert(MarksExactly());

// The end of the run of text at text[i]: the first byte a body's markup may start at. Eight
// bytes at a time, where the machine keeps the first byte of eight lowest.
std::size_t BodyRunEnd(std::string_view text, std::size_t i)
{
    const std::size_t n = text.size();
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= n; i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + i, 8);
            for (std::uint64_t marks = MayBeSpecial(word); marks != 0; marks &= marks - 1) {
                const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(marks)) / 8;
                if (kBodySpecial[static_cast<unsigned char>(text[at])])
                    return at;
            }
        }
    }
    for (; i < n; ++i)
        if (kBodySpecial[static_cast<unsigned char>(text[i])])
            return i;
    return n;
}

constexpr std::array<bool, 256> HeadwordSpecials()
{
    std::array<bool, 256> special{};
    for (const unsigned char c : std::string_view("\\[{}()~"))
        special[c] = true;
    return special;
}
constexpr std::array<bool, 256> kHeadwordSpecial = HeadwordSpecials();

std::filesystem::path Utf8Path(const std::string& name)
{
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// text with the case of its first letter turned over, for ^~.
std::string FlipFirst(const std::string& text)
{
    if (text.empty())
        return text;
    char32_t cp = 0;
    const std::size_t length = StrTool::DecodeUtf8(text, 0, cp);
    if (length == 0)
        return text;
    const auto c = static_cast<UChar32>(cp);
    const UChar32 flipped = u_isupper(c) ? u_tolower(c) : u_toupper(c);
    std::string out;
    AppendUtf8(out, static_cast<char32_t>(flipped));
    out.append(text, length);
    return out;
}

class DslReader final : public Reader
{
public:
    DslReader(const std::filesystem::path& path, bool withAbbreviations);

    bool Next(Article& article) override;
    const SourceInfo& Info() const override { return info_; }
    std::uint64_t BytesRead() const override { return text_->FileRead(); }
    std::uint64_t BytesTotal() const override { return text_->FileSize(); }
    const Tally& Dropped() const override;
    bool Cuts() const override { return true; }
    bool Cut(CutCards& cards) override;
    void Parse(const CutCards& cards, std::size_t card, std::deque<Article>& articles,
               std::size_t& count, Tally& dropped) const override;

private:
    // Blank: a line of blanks, which ends a card's headword lines; Comment: one that only a
    // comment filled, which is passed over.
    enum class Kind : std::uint8_t { Blank, Comment, Header, Headword, Body, TooLong };
    // Where the spans of a body go, and the markup open in it.
    struct Target
    {
        BodyWriter writer;
        std::array<Tag, kMaxNesting> open{};
        std::size_t depth = 0;
    };
    // What the parse of one card keeps from line to line.
    struct CardState
    {
        HeadwordBuilder builder;
        std::string tilde;
        std::string flippedTilde; // made when a ^~ first needs it
        bool flipped = false;
        std::uint64_t media = 0;
    };

    bool ReadLine();
    std::string_view StripComments(std::string_view raw);
    void HoldBack();
    static std::string ParseHeadword(std::string_view text, const std::string& tilde,
                                     HeadwordBuilder& builder, Headword& out, Tally& dropped);
    void ParseBody(std::string_view text, Target& target, CardState& card) const;
    static SpanKind KindOf(const Target& target);
    static void Open(Target& target, Tag tag);
    bool Close(Target& target, Tag tag) const;
    void ReadAbbreviations(const std::filesystem::path& path);
    void ReadAnnotation(const std::filesystem::path& path);

    std::string name_;
    mutable Tally dropped_; // before text_: telling the encoding may count in it
    std::unique_ptr<TextDecoder> text_;
    LineReader lines_;
    SourceInfo info_;
    std::unordered_map<std::string, std::string> abbreviations_;

    // The line last read, classified; line_ views the reader's buffer or scratch_.
    Kind kind_ = Kind::Blank;
    std::string_view line_;
    std::uint64_t number_ = 0;
    std::string scratch_;
    bool inComment_ = false;
    std::uint64_t commentLine_ = 0;
    // A line read ahead (the first headword line of the next card), kept until it is taken.
    bool held_ = false;
    Kind heldKind_ = Kind::Blank;
    std::string heldText_;
    std::uint64_t heldNumber_ = 0;

    // Next: the card last cut, and the articles parsed from it not yet given.
    CutCards cut_;
    std::deque<Article> parsed_;
    std::size_t parsedCount_ = 0;
    std::size_t given_ = 0;
};

DslReader::DslReader(const std::filesystem::path& path, bool withAbbreviations)
    : name_(PathText(path)), text_([&] {
          // The file is opened twice: once for its first bytes, once as the stream.
          const std::string first = Peek(path, kPeekBytes);
          return std::make_unique<TextDecoder>(OpenSource(path),
                                               DslEncoding(first, PathText(path), dropped_));
      }()),
      lines_(*text_)
{
    info_.format = "dsl";
    // The header: lines of # at the top, until the first line of a card.
    while (ReadLine()) {
        if (kind_ == Kind::Blank || kind_ == Kind::Comment)
            continue;
        if (kind_ != Kind::Header) {
            HoldBack();
            break;
        }
        const std::string_view directive = Directive(line_);
        if (directive == "#NAME")
            info_.name = std::string(HeaderValue(line_));
        else if (directive == "#INCLUDE")
            dropped_.Add("#INCLUDE not followed");
    }
    const std::string stem = ReaderText::StemOf(path, {".dsl.dz", ".dsl"});
    if (info_.name.empty())
        info_.name = stem;
    if (withAbbreviations) {
        const std::filesystem::path folder = path.parent_path();
        for (const char* end : {"_abrv.dsl", "_abrv.dsl.dz"}) {
            const std::filesystem::path abrv = folder / Utf8Path(stem + end);
            std::error_code error;
            if (std::filesystem::is_regular_file(abrv, error)) {
                ReadAbbreviations(abrv);
                break;
            }
        }
        std::error_code error;
        const std::filesystem::path ann = folder / Utf8Path(stem + ".ann");
        if (std::filesystem::is_regular_file(ann, error))
            ReadAnnotation(ann);
    }
}

const Tally& DslReader::Dropped() const
{
    text_->CountReplaced(dropped_);
    return dropped_;
}

bool DslReader::ReadLine()
{
    if (held_) {
        held_ = false;
        kind_ = heldKind_;
        line_ = heldText_;
        number_ = heldNumber_;
        return true;
    }
    std::string_view raw;
    if (!lines_.Next(raw)) {
        if (inComment_)
            throw FormatError(name_, "line " + std::to_string(commentLine_),
                              "a comment {{ that is never closed");
        return false;
    }
    number_ = lines_.Number();
    if (lines_.TooLong()) {
        kind_ = Kind::TooLong;
        line_ = {};
        return true;
    }
    // A line that begins inside a comment goes on with the body the comment began in.
    const bool continued = inComment_;
    line_ = continued || raw.find("{{") != std::string_view::npos ? StripComments(raw) : raw;
    if (Trim(line_).empty())
        kind_ = Trim(raw).empty() ? Kind::Blank : Kind::Comment;
    else if (continued || IsBlank(raw[0]))
        kind_ = Kind::Body;
    else if (raw[0] == '#')
        kind_ = Kind::Header;
    else
        kind_ = Kind::Headword;
    return true;
}

std::string_view DslReader::StripComments(std::string_view raw)
{
    scratch_.clear();
    std::size_t i = 0;
    while (i < raw.size()) {
        if (inComment_) {
            const std::size_t close = raw.find("}}", i);
            if (close == std::string_view::npos)
                break;
            inComment_ = false;
            i = close + 2;
            continue;
        }
        std::size_t j = i;
        while (j < raw.size() && !(raw[j] == '{' && j + 1 < raw.size() && raw[j + 1] == '{'))
            j += raw[j] == '\\' ? 2 : 1;
        j = std::min(j, raw.size());
        scratch_.append(raw.substr(i, j - i));
        if (j >= raw.size())
            break;
        inComment_ = true;
        commentLine_ = number_;
        i = j + 2;
    }
    return scratch_;
}

void DslReader::HoldBack()
{
    held_ = true;
    heldKind_ = kind_;
    if (line_.data() != heldText_.data())
        heldText_.assign(line_);
    heldNumber_ = number_;
}

SpanKind DslReader::KindOf(const Target& target)
{
    if (target.depth == 0)
        return SpanKind::Text;
    switch (target.open[target.depth - 1]) {
    case Tag::Label:
        return SpanKind::Label;
    case Tag::Example:
        return SpanKind::Example;
    case Tag::Comment:
        return SpanKind::Comment;
    case Tag::Ref:
    case Tag::Angle:
        return SpanKind::Reference;
    default:
        return SpanKind::Text;
    }
}

void DslReader::Open(Target& target, Tag tag)
{
    if (target.depth == kMaxNesting)
        return;
    target.open[target.depth++] = tag;
    target.writer.CloseSpan();
}

// Closes the innermost open tag, and what was opened inside it and left open; false when none
// is open.
bool DslReader::Close(Target& target, Tag tag) const
{
    for (std::size_t i = target.depth; i > 0; --i) {
        if (target.open[i - 1] == tag) {
            target.depth = i - 1;
            if (Span* span = target.writer.LastSpan();
                span != nullptr &&
                (span->kind == SpanKind::Label || span->kind == SpanKind::Reference)) {
                const std::string_view trimmed = Trim(span->text);
                if (trimmed.size() != span->text.size())
                    span->text = std::string(trimmed);
                if (span->kind == SpanKind::Label) {
                    const auto found = abbreviations_.find(span->text);
                    if (found != abbreviations_.end())
                        span->expanded = found->second;
                }
            }
            target.writer.CloseSpan();
            return true;
        }
    }
    return false;
}

void DslReader::ParseBody(std::string_view text, Target& target, CardState& card) const
{
    BodyWriter& out = target.writer;
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    int level = 0;
    TagAt tag;
    if (i < text.size() && text[i] == '[' && ParseTag(text, i, tag) && tag.tag == Tag::Indent &&
        !tag.closing) {
        level = tag.level;
        i += tag.length;
    }
    out.NewLine(level, false);
    while (i < text.size()) {
        const std::size_t j = BodyRunEnd(text, i);
        if (j > i) {
            out.Append(KindOf(target), text.substr(i, j - i));
            i = j;
            continue;
        }
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '\\') {
            if (next != '\0')
                out.Append(KindOf(target), text.substr(i + 1, 1));
            i += 2;
        } else if (c == '[') {
            if (!ParseTag(text, i, tag)) {
                out.Append(KindOf(target), "[");
                ++i;
                continue;
            }
            i += tag.length;
            switch (tag.tag) {
            case Tag::Label:
            case Tag::Example:
            case Tag::Comment:
            case Tag::Ref:
                if (tag.closing)
                    Close(target, tag.tag);
                else
                    Open(target, tag.tag);
                break;
            case Tag::Media:
                if (!tag.closing) {
                    // What the tag holds (a file name) goes with it, up to its end on the line.
                    const std::string end = "[/" + std::string(tag.name) + "]";
                    const std::size_t close = text.find(end, i);
                    i = close == std::string_view::npos ? text.size() : close + end.size();
                    ++card.media;
                }
                break;
            case Tag::Indent:
            case Tag::Angle:
            case Tag::Plain:
                break;
            }
        } else if (c == '<' && next == '<' && text.find(">>", i + 2) != std::string_view::npos) {
            Open(target, Tag::Angle);
            i += 2;
        } else if (c == '>' && next == '>' && target.depth > 0 &&
                   target.open[target.depth - 1] == Tag::Angle) {
            Close(target, Tag::Angle);
            i += 2;
        } else if (c == '~') {
            out.Append(KindOf(target), card.tilde);
            ++i;
        } else if (c == '^' && next == '~') {
            if (!card.flipped) {
                card.flippedTilde = FlipFirst(card.tilde);
                card.flipped = true;
            }
            out.Append(KindOf(target), card.flippedTilde);
            i += 2;
        } else {
            out.Append(KindOf(target), text.substr(i, 1));
            ++i;
        }
    }
}

// Reads a headword line into out; returns why it cannot be read, or nothing. tilde stands for
// ~ (a subentry's headword holds its card's).
std::string DslReader::ParseHeadword(std::string_view text, const std::string& tilde,
                                     HeadwordBuilder& builder, Headword& out, Tally& dropped)
{
    if (text.size() > kMaxHeadwordBytes)
        return "a headword longer than " + std::to_string(kMaxHeadwordBytes) + " bytes";
    builder.Clear();
    int braces = 0;
    const auto put = [&](std::string_view part) {
        if (braces > 0)
            builder.ShownOnly(part);
        else
            builder.Text(part);
    };
    std::size_t i = 0;
    TagAt tag;
    while (i < text.size()) {
        std::size_t j = i;
        while (j < text.size() && !kHeadwordSpecial[static_cast<unsigned char>(text[j])])
            ++j;
        if (j > i) {
            put(text.substr(i, j - i));
            i = j;
            continue;
        }
        const char c = text[i];
        if (c == '\\') {
            if (i + 1 < text.size())
                put(text.substr(i + 1, 1));
            i += 2;
            continue;
        }
        ++i;
        if (c == '{') {
            ++braces;
        } else if (c == '}' && braces > 0) {
            --braces;
        } else if (c == '(' && braces == 0) {
            builder.OpenOptional("(");
        } else if (c == ')' && braces == 0 && builder.InOptional()) {
            builder.CloseOptional(")");
        } else if (c == '[' && ParseTag(text, i - 1, tag)) {
            i += tag.length - 1; // markup (stress, colour) is never part of a headword
        } else if (c == '~' && !tilde.empty()) {
            put(tilde);
        } else {
            put(text.substr(i - 1, 1));
        }
    }
    if (!builder.Finish(out))
        dropped.Add("optional parts past 32 variants not expanded");
    return {};
}

bool DslReader::Cut(CutCards& cards)
{
    CutCards::Card card;
    card.firstLine = cards.lines.size();
    const auto damaged = [](std::string& damage, std::string why) {
        if (damage.empty())
            damage = std::move(why);
    };
    const auto tooLong = [&] {
        return "line " + std::to_string(number_) + " longer than " +
               std::to_string(kMaxLineBytes >> 20) + " MiB";
    };
    const auto keep = [&] {
        cards.lines.push_back({cards.text.size(), line_.size(), number_});
        cards.text.append(line_);
    };
    // The headword lines, up to the first line of the body.
    bool body = false;
    while (ReadLine()) {
        if (kind_ == Kind::Blank && card.heads > 0)
            break; // headword lines with no body
        if (kind_ == Kind::Header)
            dropped_.Add("lines of # after the header passed over");
        if (kind_ == Kind::Blank || kind_ == Kind::Comment || kind_ == Kind::Header)
            continue;
        if (kind_ == Kind::TooLong) {
            if (card.heads > 0)
                damaged(card.headDamage, tooLong());
            else
                dropped_.Add("lines longer than 16 MiB skipped");
            continue;
        }
        if (kind_ == Kind::Body) {
            if (card.heads == 0) {
                dropped_.Add("lines without a headword dropped");
                continue;
            }
            body = true;
            break;
        }
        if (card.heads == kMaxHeadwordLines) {
            damaged(card.headDamage,
                    "more than " + std::to_string(kMaxHeadwordLines) + " headword lines");
            continue;
        }
        keep();
        ++card.heads;
    }
    if (card.heads == 0)
        return false;

    // The body, up to the next headword line; past a bound its lines are read, not held.
    std::size_t lines = 0;
    std::size_t bytes = 0;
    while (body) {
        ++lines;
        bytes += line_.size();
        if (!card.cutShort && (lines > kMaxCardLines || bytes > kMaxCardBytes)) {
            card.cutShort = true;
            damaged(card.bodyDamage,
                    lines > kMaxCardLines
                        ? "a card of more than " + std::to_string(kMaxCardLines) + " lines"
                        : "a card of more than " + std::to_string(kMaxCardBytes >> 20) + " MiB");
        }
        if (!card.cutShort)
            keep();
        body = false;
        while (ReadLine()) {
            // A blank line inside a body is passed over: the body goes on after it.
            if (kind_ == Kind::Header)
                dropped_.Add("lines of # after the header passed over");
            if (kind_ == Kind::Blank || kind_ == Kind::Comment || kind_ == Kind::Header)
                continue;
            if (kind_ == Kind::TooLong) {
                damaged(card.bodyDamage, tooLong());
                continue;
            }
            if (kind_ == Kind::Headword)
                HoldBack();
            else
                body = true;
            break;
        }
    }
    card.lines = cards.lines.size() - card.firstLine;
    cards.cards.push_back(std::move(card));
    return true;
}

void DslReader::Parse(const CutCards& cards, std::size_t index, std::deque<Article>& articles,
                      std::size_t& count, Tally& dropped) const
{
    const CutCards::Card& card = cards.cards[index];
    const auto line = [&](std::size_t k) -> const CutCards::Line& {
        return cards.lines[card.firstLine + k];
    };
    // An article of the card: the first, or a subentry; articles is a deque, so that the
    // articles parsed into stay where they are as more are added.
    const auto fresh = [&](std::uint64_t number) -> Article& {
        if (count == articles.size())
            articles.emplace_back();
        Article& article = articles[count++];
        article.place = "line " + std::to_string(number);
        article.damage.clear();
        article.codes.reset();
        article.page.clear();

        return article;
    };
    count = 0;
    Article& article = fresh(line(0).number);
    std::string damage = card.headDamage;
    const auto damaged = [&](const std::string& why) {
        if (damage.empty())
            damage = why;
    };

    CardState state;
    std::size_t used = 0;
    for (std::size_t k = 0; k < card.heads; ++k) {
        Headword& headword = ReaderText::NextHeadword(article.headwords, used);
        const std::string why =
            ParseHeadword(cards.LineText(line(k)), {}, state.builder, headword, dropped);
        if (!why.empty())
            damaged("line " + std::to_string(line(k).number) + ": " + why);
        if (headword.keys.empty()) {
            --used;
            if (why.empty())
                dropped.Add("headwords with nothing to index dropped");
        }
    }
    article.headwords.resize(used);
    state.tilde = used > 0 ? article.headwords[0].keys[0] : std::string();
    damaged(card.bodyDamage);

    // The body: its lines, and the subentries that @ lines open in it.
    Target main;
    main.writer.Begin(article.body);
    Target sub;
    Article* subentry = nullptr;
    std::size_t subHeads = 0;
    bool subBody = false;
    const auto endSubentry = [&] {
        if (subentry == nullptr)
            return;
        sub.writer.End();
        subentry->headwords.resize(subHeads);
        if (subentry->damage.empty() && subHeads == 0)
            subentry->damage = "a subentry with no headword to index";
        if (subentry->damage.empty() && subentry->body.empty())
            subentry->damage = "a subentry with no text";
        subentry = nullptr;
    };
    for (std::size_t k = card.heads; k < card.lines; ++k) {
        std::string_view text = cards.LineText(line(k));
        while (!text.empty() && IsBlank(text.front()))
            text.remove_prefix(1);
        if (!text.empty() && text.front() == '@') {
            const std::string_view rest = Trim(text.substr(1));
            if (rest.empty()) {
                endSubentry();
                continue;
            }
            if (subentry == nullptr || subBody) {
                endSubentry();
                subentry = &fresh(line(k).number);
                sub = Target();
                sub.writer.Begin(subentry->body);
                subHeads = 0;
                subBody = false;
            }
            Headword& headword = ReaderText::NextHeadword(subentry->headwords, subHeads);
            const std::string why =
                ParseHeadword(rest, state.tilde, state.builder, headword, dropped);
            if (!why.empty() && subentry->damage.empty())
                subentry->damage = "line " + std::to_string(line(k).number) + ": " + why;
            if (headword.keys.empty())
                --subHeads;
        } else if (subentry != nullptr) {
            subBody = true;
            ParseBody(text, sub, state);
        } else {
            ParseBody(text, main, state);
        }
    }
    main.writer.End();
    endSubentry();
    dropped.Add("media dropped", state.media);
    if (used == 0)
        damaged("no headword to index");
    if (article.body.empty())
        damaged("no text under the headword");
    if (!damage.empty()) {
        article.damage = std::move(damage);
        article.body.clear();
        if (card.cutShort)
            count = 1;
    }
}

bool DslReader::Next(Article& article)
{
    if (given_ == parsedCount_) {
        cut_.Clear();
        if (!Cut(cut_))
            return false;
        Parse(cut_, 0, parsed_, parsedCount_, dropped_);
        given_ = 0;
    }
    std::swap(article, parsed_[given_++]);
    return true;
}

void DslReader::ReadAbbreviations(const std::filesystem::path& path)
{
    try {
        DslReader reader(path, false);
        Article article;
        while (reader.Next(article)) {
            if (!article.damage.empty())
                continue;
            std::string expansion;
            for (const Line& line : article.body) {
                if (!expansion.empty())
                    expansion += "; ";
                for (const Span& span : line.spans)
                    expansion += span.text;
            }
            if (expansion.size() > kMaxAbbreviationBytes)
                continue;
            for (const Headword& headword : article.headwords) {
                abbreviations_.emplace(headword.shown, expansion);
                for (const std::string& key : headword.keys)
                    abbreviations_.emplace(key, expansion);
            }
            if (abbreviations_.size() >= kMaxAbbreviations) {
                dropped_.Add("abbreviations past " + std::to_string(kMaxAbbreviations) +
                             " not read");
                break;
            }
        }
    } catch (const FormatError& error) {
        dropped_.Add(std::string("abbreviations not read: ") + error.what());
    }
}

void DslReader::ReadAnnotation(const std::filesystem::path& path)
{
    try {
        Tally ignored;
        TextDecoder text(OpenSource(path),
                         DslEncoding(Peek(path, kPeekBytes), PathText(path), ignored));
        std::string bytes(kMaxAnnotationBytes, '\0');
        std::size_t got = 0;
        while (got < bytes.size()) {
            const std::size_t n = text.Read(bytes.data() + got, bytes.size() - got);
            if (n == 0)
                break;
            got += n;
        }
        bytes.resize(got);
        std::size_t replaced = 0;
        info_.description = std::string(Trim(ValidUtf8(bytes, replaced)));
    } catch (const FormatError& error) {
        dropped_.Add(std::string("annotation not read: ") + error.what());
    }
}

} // namespace

std::unique_ptr<Reader> OpenDsl(const std::filesystem::path& path)
{
    return std::make_unique<DslReader>(path, true);
}

} // namespace Formats
