// SPDX-License-Identifier: GPL-3.0-or-later
// HTML, Pango and XDXF fragments reduced to lines and spans by one lenient scan.
#include "Markup.h"

#include "Utf8.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace Formats {

namespace {

// Both a media element and a link to a sound or video are counted under this one key.
constexpr std::string_view kMediaDropped = "media dropped";
constexpr std::string_view kControlsDropped = "control characters dropped";

// An entity's name is at most this long ("&thetasym;"); a longer run is no entity.
constexpr std::size_t kMaxEntity = 12;

// Names are compared exactly, letter case included, since the table holds both "prime" and "Prime"
// as different characters.
struct NamedEntity
{
    std::string_view name;
    char32_t cp;
};

// The named entities of HTML that dictionaries use, beyond the five of XML.
constexpr std::array<NamedEntity, 40> kHtmlEntities = {{
    {"nbsp", 0xA0},    {"shy", 0xAD},     {"mdash", 0x2014}, {"ndash", 0x2013}, {"hellip", 0x2026},
    {"laquo", 0xAB},   {"raquo", 0xBB},   {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"bdquo", 0x201E},
    {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"sbquo", 0x201A}, {"copy", 0xA9},    {"reg", 0xAE},
    {"trade", 0x2122}, {"deg", 0xB0},     {"middot", 0xB7},  {"bull", 0x2022},  {"times", 0xD7},
    {"divide", 0xF7},  {"minus", 0x2212}, {"plusmn", 0xB1},  {"sect", 0xA7},    {"para", 0xB6},
    {"prime", 0x2032}, {"Prime", 0x2033}, {"acute", 0xB4},   {"uml", 0xA8},     {"frac12", 0xBD},
    {"frac14", 0xBC},  {"frac34", 0xBE},  {"sup1", 0xB9},    {"sup2", 0xB2},    {"sup3", 0xB3},
    {"larr", 0x2190},  {"rarr", 0x2192},  {"harr", 0x2194},  {"euro", 0x20AC},  {"iexcl", 0xA1},
}};

// Covers the C0 range except tab, line feed and carriage return, then DEL and the C1 range. The
// upper bound stops short of 0xA0, so a no-break space is not a control and is kept.
bool IsControl(char32_t cp)
{
    return (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || (cp >= 0x7F && cp < 0xA0);
}

// Spelled out for ASCII rather than using the locale's test, so a byte of a multi-byte UTF-8
// character is not mistaken for white space.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Decides both where a tag or attribute name ends and whether a "<" can start a tag at all. Bytes
// outside ASCII are not name characters, so "<дом>" stays text.
bool IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == ':';
}

// The code point of the entity whose name (between "&" and ";") is name, if it is one.
std::optional<char32_t> Entity(std::string_view name, bool html)
{
    // At least two characters are asked for because name[1] is read next; a bare "#" falls through
    // to the named entities and matches none.
    if (name.size() >= 2 && name[0] == '#') {
        char32_t cp = 0;
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        // Eight digits at most keep cp within 32 bits: the largest hexadecimal value is FFFFFFFF,
        // the largest decimal one 99999999. "#x" alone leaves no digits and is refused.
        if (digits.empty() || digits.size() > 8)
            return std::nullopt;
        for (const char c : digits) {
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            // One digit foreign to the base refuses the whole entity, so "&#4a;" stays in the text
            // as written instead of being read as 4.
            if (digit < 0)
                return std::nullopt;
            // "#x41" gives 4 * 16 + 1 = 65, "A"; "#1044" gives 1044, "Д".
            cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(digit);
        }
        return cp;
    }
    // These five hold for every markup that has entities; the table below is consulted for HTML
    // alone, so "&nbsp;" in XDXF is left as literal text.
    if (name == "amp")
        return U'&';
    if (name == "lt")
        return U'<';
    if (name == "gt")
        return U'>';
    if (name == "quot")
        return U'"';
    if (name == "apos")
        return U'\'';
    if (html)
        for (const NamedEntity& entity : kHtmlEntities)
            if (entity.name == name)
                return entity.cp;
    return std::nullopt;
}

// Text with its entities decoded, for attribute values.
std::string Decoded(std::string_view text, bool html)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            const std::size_t semi = text.find(';', i + 1);
            // semi - i - 1 is the length of the name between the two marks. A distant ";" belongs
            // to something else, and the "&" is then copied as it stands, as it also is when the
            // name is unknown.
            if (semi != std::string_view::npos && semi - i - 1 <= kMaxEntity) {
                if (const auto cp = Entity(text.substr(i + 1, semi - i - 1), html)) {
                    AppendUtf8(out, *cp);
                    i = semi;
                    continue;
                }
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// %XX escapes of a link decoded.
std::string UrlDecoded(std::string_view text)
{
    const auto hexValue = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text. A "%" that is cut short or not followed by two
        // hexadecimal digits is kept as an ordinary character.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // "%D0" gives 13 * 16 + 0 = 208, a single byte of the output.
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// The value of attribute name (lower case) in a tag's attribute text, if it has one.
std::optional<std::string> Attribute(std::string_view attributes, std::string_view name, bool html)
{
    // Walks name and value pairs from the left, so the first attribute of that name wins. Values
    // are stepped over whole, which keeps a name that merely occurs inside another attribute's
    // quoted value from matching.
    std::size_t i = 0;
    while (i < attributes.size()) {
        while (i < attributes.size() && !IsNameChar(attributes[i]))
            ++i;
        const std::size_t start = i;
        while (i < attributes.size() && IsNameChar(attributes[i]))
            ++i;
        const std::string attribute = AsciiLower(attributes.substr(start, i - start));
        while (i < attributes.size() && IsSpace(attributes[i]))
            ++i;
        // An attribute without "=" has no value; the scan goes on from here with the next name,
        // even if this one was the name sought.
        if (i >= attributes.size() || attributes[i] != '=') {
            if (attribute.empty())
                ++i;
            continue;
        }
        ++i;
        while (i < attributes.size() && IsSpace(attributes[i]))
            ++i;
        std::string_view value;
        if (i < attributes.size() && (attributes[i] == '"' || attributes[i] == '\'')) {
            const char quote = attributes[i];
            const std::size_t end = attributes.find(quote, i + 1);
            // A value whose quote is not closed runs to the end of the tag. Setting i to stop + 1
            // may then pass the end, which the loop conditions allow for.
            const std::size_t stop = end == std::string_view::npos ? attributes.size() : end;
            value = attributes.substr(i + 1, stop - i - 1);
            i = stop + 1;
        } else {
            const std::size_t begin = i;
            while (i < attributes.size() && !IsSpace(attributes[i]))
                ++i;
            value = attributes.substr(begin, i - begin);
        }
        // Entities are decoded after the value has been cut out, so an encoded quote such as
        // "&quot;" inside it does not end it early.
        if (attribute == name)
            return Decoded(value, html);
    }
    return std::nullopt;
}

// The target of a link to another article ("bword://дом", "bword:дом"), if href is one.
std::optional<std::string> WordLink(std::string_view href)
{
    for (const std::string_view scheme : {"bword://", "bword:"}) {
        if (href.size() >= scheme.size() && AsciiLower(href.substr(0, scheme.size())) == scheme)
            return UrlDecoded(href.substr(scheme.size()));
    }
    return std::nullopt;
}

// Lowers the first 8 bytes at most, enough for either six-letter prefix with its colon, so a long
// link is not copied to be tested.
bool IsMediaLink(std::string_view href)
{
    const std::string lower = AsciiLower(href.substr(0, std::min<std::size_t>(href.size(), 8)));
    return lower.rfind("sound:", 0) == 0 || lower.rfind("video:", 0) == 0;
}

// What a tag does.
enum class Action {
    Ignore,     // the tag goes, its content stays
    Break,      // ends the line (br, hr)
    Block,      // ends the line where it opens and where it closes (p, div, li)
    Cell,       // a space between table cells
    Kind,       // its content is a span of a kind
    Reference,  // a link to another article
    Transcript, // its content in brackets
    Drop,       // its content goes too (the headword again, script, style)
    Media,      // a picture or a sound, with any content: dropped and counted
};

// The defaults make an unknown tag harmless to the text: the tag itself goes and its content
// stays. kind has a meaning for Action::Kind alone.
struct TagRule
{
    Action action = Action::Ignore;
    SpanKind kind = SpanKind::Text;
};

// Expects name in lower case, as AppendMarkup passes it. Tags not listed, such as "b" or "span",
// get the default rule.
TagRule HtmlRule(std::string_view name)
{
    static constexpr std::array<std::string_view, 22> blocks = {
        "p",  "div",     "li",         "tr",      "h1",     "h2",    "h3",    "h4",
        "h5", "h6",      "dd",         "dt",      "ul",     "ol",    "table", "pre",
        "dl", "section", "blockquote", "article", "header", "footer"};
    if (name == "br" || name == "hr")
        return {Action::Break};
    if (std::find(blocks.begin(), blocks.end(), name) != blocks.end())
        return {Action::Block};
    if (name == "td" || name == "th")
        return {Action::Cell};
    if (name == "a")
        return {Action::Reference};
    if (name == "img" || name == "audio" || name == "video" || name == "source" ||
        name == "embed" || name == "object" || name == "iframe")
        return {Action::Media};
    if (name == "script" || name == "style" || name == "head" || name == "title")
        return {Action::Drop};
    return {};
}

// The same name can mean something else than in HTML: "tr" is a transcription here and a table row
// there, which is why the two rule sets are kept apart.
TagRule XdxfRule(std::string_view name)
{
    if (name == "br")
        return {Action::Break};
    if (name == "blockquote")
        return {Action::Block};
    // The headword is already known to the article, so its repetition inside the text is dropped
    // with its content.
    if (name == "k")
        return {Action::Drop};
    if (name == "kref")
        return {Action::Reference};
    if (name == "abr" || name == "abbr")
        return {Action::Kind, SpanKind::Label};
    if (name == "gr")
        return {Action::Kind, SpanKind::Grammar};
    if (name == "ex")
        return {Action::Kind, SpanKind::Example};
    if (name == "co")
        return {Action::Kind, SpanKind::Comment};
    if (name == "tr")
        return {Action::Transcript};
    if (name == "rref")
        return {Action::Media};
    return {};
}

// The body being built: the current line and its spans.
class Builder
{
public:
    // Keeps references to body and dropped, so both must outlive the builder. With collapse, runs
    // of white space become one space and line breaks in the source mean nothing; without it each
    // "\n" ends a line.
    Builder(std::vector<Line>& body, bool collapse, Tally& dropped)
        : body_(body), collapse_(collapse), dropped_(dropped)
    {
    }

    void Text(std::string_view text)
    {
        for (const char c : text)
            Char(c);
    }

    void Char(char c)
    {
        // Tested before anything else, so that a line feed inside hidden content does not end the
        // visible line and hidden control characters are not counted.
        if (hidden_ > 0)
            return;
        if (c == '\r')
            return;
        if (c == '\n' && !collapse_) {
            EndLine();
            return;
        }
        if (IsSpace(c)) {
            if (collapse_) {
                // The space is only remembered, and written once text follows. "a \n b" thus gives
                // "a b", and white space at the end of a line is lost with the flag in EndLine.
                space_ = true;
                return;
            }
            c = ' ';
        }
        // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be
        // negative there, compare below 0x20 and be dropped.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            dropped_.Add(kControlsDropped);
            return;
        }
        if (space_) {
            space_ = false;
            if (!line_.spans.empty())
                Put(' ');
        }
        Put(c);
    }

    // For characters that come from an entity. White space goes through Char to be collapsed or to
    // end a line like typed white space; the other controls are caught here as whole code points,
    // since Char, seeing single bytes, cannot recognise the range from 0x80 to 0x9F.
    void CodePoint(char32_t cp)
    {
        if (cp == '\n' || cp == '\t' || cp == '\r' || cp == ' ') {
            Char(static_cast<char>(cp));
            return;
        }
        if (hidden_ > 0)
            return;
        if (IsControl(cp)) {
            dropped_.Add(kControlsDropped);
            return;
        }
        std::string utf8;
        AppendUtf8(utf8, cp);
        for (const char c : utf8)
            Char(c);
    }

    // Closes the current line and adds it to the body unless it is blank, so "<div><p>" or several
    // breaks in a row leave no empty lines. An open reference ends with its line; text after it
    // belongs to the enclosing kind.
    void EndLine()
    {
        space_ = false;
        boundary_ = true;
        // Has to happen before reference_ is reset and the line is moved away, since the index is
        // valid for this line's spans alone.
        if (reference_ != SIZE_MAX && line_.spans[reference_].text.empty())
            line_.spans.erase(line_.spans.begin() + static_cast<std::ptrdiff_t>(reference_));
        reference_ = SIZE_MAX;
        const bool blank = std::all_of(line_.spans.begin(), line_.spans.end(), [](const Span& s) {
            return std::all_of(s.text.begin(), s.text.end(), [](char c) { return c == ' '; });
        });
        if (!blank)
            body_.push_back(std::move(line_));
        // A moved-from line has no defined content, and a blank one still holds its spaces; both
        // are replaced by a new line.
        line_ = Line{};
    }

    // A span of kind begins or ends here: text on either side is not joined into one span.
    void Boundary() { boundary_ = true; }

    // Kinds nest and the innermost one marks the text; PopKind brings back the one around it. The
    // stack survives EndLine, so a comment or example spanning several lines keeps its kind on
    // each.
    void PushKind(SpanKind kind)
    {
        kinds_.push_back(kind);
        boundary_ = true;
    }
    void PopKind()
    {
        if (!kinds_.empty())
            kinds_.pop_back();
        boundary_ = true;
    }

    // A reference to target; its own text is not shown.
    void Reference(const std::string& target)
    {
        if (hidden_ > 0 || target.empty())
            return;
        // The remembered space is written ahead of the reference, where it stood in the source;
        // left pending, it would come out after the reference.
        if (space_) {
            space_ = false;
            if (!line_.spans.empty())
                Put(' ');
        }
        // The target does not pass through Char, so control characters are removed from it here.
        std::string clean;
        for (const char c : target)
            if (!(static_cast<unsigned char>(c) < 0x20 || c == 0x7F))
                clean.push_back(c);
        line_.spans.push_back({SpanKind::Reference, clean, {}});
        boundary_ = true;
    }

    // A reference whose target is its own text, gathered until CloseReference.
    void OpenReference()
    {
        if (hidden_ > 0)
            return;
        if (space_) {
            space_ = false;
            if (!line_.spans.empty())
                Put(' ');
        }
        // The span is added empty and filled by Put. If nothing arrives, CloseReference or EndLine
        // removes it again, so an empty "<kref></kref>" leaves no reference.
        line_.spans.push_back({SpanKind::Reference, {}, {}});
        reference_ = line_.spans.size() - 1;
    }
    void CloseReference()
    {
        if (reference_ == SIZE_MAX)
            return;
        Span& span = line_.spans[reference_];
        // Together with Put, which refuses leading spaces, this trims the target: "<kref> дом
        // </kref>" refers to "дом".
        while (!span.text.empty() && span.text.back() == ' ')
            span.text.pop_back();
        if (span.text.empty())
            line_.spans.erase(line_.spans.begin() + static_cast<std::ptrdiff_t>(reference_));
        reference_ = SIZE_MAX;
        boundary_ = true;
    }

    // Counted rather than flagged, so that hidden elements may nest: with "audio" inside "object"
    // the count reaches 2, and text shows again after both have closed.
    void Hide() { ++hidden_; }
    void Show()
    {
        if (hidden_ > 0)
            --hidden_;
    }

    void Finish()
    {
        CloseReference();
        EndLine();
    }

private:
    void Put(char c)
    {
        // While a reference gathers its text, kinds and boundaries are passed over, so markup
        // inside a link does not split its target.
        if (reference_ != SIZE_MAX) {
            Span& span = line_.spans[reference_];
            if (!(span.text.empty() && c == ' '))
                span.text.push_back(c);
            return;
        }
        const SpanKind kind = kinds_.empty() ? SpanKind::Text : kinds_.back();
        // A line's leading white space is layout, not text.
        if (line_.spans.empty() && c == ' ')
            return;
        // Adjacent text of the same kind is joined into one span unless a boundary was marked: two
        // "<abr>" elements side by side stay two labels.
        if (boundary_ || line_.spans.empty() || line_.spans.back().kind != kind) {
            line_.spans.push_back({kind, {}, {}});
            boundary_ = false;
        }
        line_.spans.back().text.push_back(c);
    }

    std::vector<Line>& body_;
    bool collapse_;
    Tally& dropped_;
    Line line_;
    std::vector<SpanKind> kinds_;
    // An index, not a pointer, because adding a span may move the others in memory; SIZE_MAX means
    // that none is open.
    std::size_t reference_ = SIZE_MAX; // the span of an open reference gathering its text
    int hidden_ = 0;
    bool space_ = false;    // white space seen, written before the next text (HTML)
    bool boundary_ = false; // the next text starts a span of its own
};

// Remembers what the opening tag did, so that closing it undoes exactly that. For a link this can
// differ from the tag's rule: an ordinary "<a>" is recorded as Ignore, one to a sound as Media.
struct OpenTag
{
    std::string name;
    Action action;
    bool hides = false; // its content is hidden until it closes
};

// Tags open at once beyond this are taken as text without markup: real markup nests a few deep.
constexpr std::size_t kMaxOpen = 256;

} // namespace

// One pass from left to right: entities are decoded, tags turned into calls on the builder, and
// all else copied. The stack of open tags pairs each closing tag with the effect of its opening
// one. Markup that cannot be read as such is kept as text rather than refused, and new lines are
// appended to what body already holds.
void AppendMarkup(std::string_view text, Markup markup, std::vector<Line>& body, Tally& dropped)
{
    Builder out(body, markup == Markup::Html, dropped);
    // Plain text is not scanned, so "<" and "&" in it are ordinary characters.
    if (markup == Markup::Plain) {
        out.Text(text);
        out.Finish();
        return;
    }
    const bool html = markup == Markup::Html;
    std::vector<OpenTag> open;
    // Kept in step with open by push and by the closing loop. It tells at once whether a closing
    // tag has a partner, without a search through the stack.
    std::unordered_map<std::string, std::size_t> openCount; // of open, by name
    std::size_t nextGt = 0; // the next ">" at or after i, found once for every "<" before it
    bool noGt = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '&') {
            // semi can reach i + 13 at most, which leaves room for a name of 12 characters. The
            // bound keeps a text full of "&" from being searched to its end for each one.
            const std::size_t limit = std::min(text.size(), i + 2 + kMaxEntity);
            std::size_t semi = i + 1;
            // Stopping at white space, "<" or another "&" keeps a bare ampersand from swallowing
            // what follows: in "R&D <b>" it is copied and the tag is still seen.
            while (semi < limit && text[semi] != ';' && text[semi] != '&' && text[semi] != '<' &&
                   !IsSpace(text[semi]))
                ++semi;
            if (semi < limit && text[semi] == ';') {
                if (const auto cp = Entity(text.substr(i + 1, semi - i - 1), html)) {
                    // A zero would be taken for a control character and dropped; it is shown as
                    // the replacement character instead.
                    out.CodePoint(*cp == 0 ? 0xFFFD : *cp);
                    i = semi + 1;
                    continue;
                }
            }
            out.Char(c);
            ++i;
            continue;
        }
        // A "<" followed by a space, as in "a < b", is a less-than sign and not a tag.
        const bool tagStart = c == '<' && i + 1 < text.size() &&
                              (IsNameChar(text[i + 1]) || text[i + 1] == '/' || text[i + 1] == '!');
        if (!tagStart) {
            out.Char(c);
            ++i;
            continue;
        }
        // Comes before the search for ">" because a comment may contain one. A comment that is not
        // closed takes the rest of the text with it.
        if (text.compare(i, 4, "<!--") == 0) {
            const std::size_t end = text.find("-->", i + 4);
            i = end == std::string_view::npos ? text.size() : end + 3;
            continue;
        }
        // The position found stays good until i has passed it, and once no ">" is left there is
        // none for any later "<" either. Searching anew each time would make a long run of "<"
        // cost quadratic time.
        if (!noGt && nextGt <= i) {
            nextGt = text.find('>', i);
            noGt = nextGt == std::string_view::npos;
        }
        if (noGt) {
            out.Char(c);
            ++i;
            continue;
        }
        const std::string_view inside = text.substr(i + 1, nextGt - i - 1);
        i = nextGt + 1;
        // Declarations such as "<!DOCTYPE html>" give no text; i already stands behind them.
        if (inside.empty() || inside[0] == '!' || inside[0] == '?')
            continue;
        const bool closing = inside[0] == '/';
        std::size_t nameEnd = closing ? 1 : 0;
        while (nameEnd < inside.size() && IsNameChar(inside[nameEnd]))
            ++nameEnd;
        const std::string name =
            AsciiLower(inside.substr(closing ? 1 : 0, nameEnd - (closing ? 1 : 0)));
        const std::string_view attributes = inside.substr(nameEnd);
        const bool selfClosing = !attributes.empty() && attributes.back() == '/';
        // Markup that is neither HTML nor XDXF keeps the default rule, so its tags go and their
        // content stays.
        TagRule rule;
        if (markup == Markup::Html)
            rule = HtmlRule(name);
        else if (markup == Markup::Xdxf)
            rule = XdxfRule(name);
        if (closing) {
            // A closing tag without a partner must not touch the stack, as it would close elements
            // it does not belong to. A stray "</p>" still ends the line.
            const auto count = openCount.find(name);
            if (count == openCount.end() || count->second == 0) {
                if (rule.action == Action::Block)
                    out.EndLine();
                continue;
            }
            // Tags left open inside it close with it.
            for (bool done = false; !done;) {
                // The count above was not zero, so a tag of this name is on the stack and the loop
                // ends before it is empty. For "<b><i>x</b>" it pops "i", then "b"; a later "</i>"
                // finds its count at 0 and is passed over.
                const OpenTag tag = std::move(open.back());
                open.pop_back();
                --openCount[tag.name];
                done = tag.name == name;
                if (tag.hides)
                    out.Show();
                switch (tag.action) {
                case Action::Kind:
                    out.PopKind();
                    break;
                case Action::Reference:
                    out.CloseReference();
                    break;
                case Action::Transcript:
                    // Written before PopKind, so the bracket gets the same kind as the
                    // transcription it ends.
                    out.Char(']');
                    out.PopKind();
                    break;
                case Action::Block:
                    out.EndLine();
                    break;
                default:
                    break;
                }
            }
            continue;
        }
        if (open.size() >= kMaxOpen && rule.action != Action::Break && rule.action != Action::Cell)
            continue;
        // Both structures change together here; an entry in one without the other would break the
        // pairing of closing tags.
        const auto push = [&](Action action, bool hides) {
            open.push_back({name, action, hides});
            ++openCount[name];
            if (hides)
                out.Hide();
        };
        // Drop and the raw content of script and style: skipped to the closing tag.
        if (html && (name == "script" || name == "style") && !selfClosing) {
            const std::string closer = "</" + name;
            std::size_t at = i;
            std::size_t end = std::string_view::npos;
            while (at < text.size()) {
                const std::size_t lt = text.find("</", at);
                if (lt == std::string_view::npos)
                    break;
                if (AsciiLower(text.substr(lt, closer.size())) == closer) {
                    end = lt;
                    break;
                }
                at = lt + 2;
            }
            if (end == std::string_view::npos) {
                i = text.size();
            } else {
                const std::size_t gt = text.find('>', end);
                i = gt == std::string_view::npos ? text.size() : gt + 1;
            }
            continue;
        }
        switch (rule.action) {
        case Action::Ignore:
            // HTML's void tags never close.
            if (!selfClosing &&
                !(html && (name == "meta" || name == "link" || name == "input" || name == "wbr" ||
                           name == "col" || name == "area" || name == "base" || name == "param")))
                push(Action::Ignore, false);
            break;
        case Action::Break:
            out.EndLine();
            break;
        case Action::Block:
            // Text in front of the block belongs to a line of its own, so "one<p>two</p>three"
            // gives three lines.
            out.EndLine();
            if (!selfClosing)
                push(Action::Block, false);
            break;
        case Action::Cell:
            // Cells are not put on the stack, and their closing tags are passed over as strays.
            // "<td>a</td><td>b</td>" gives "a b".
            out.Char(' ');
            break;
        case Action::Kind:
            if (!selfClosing) {
                out.PushKind(rule.kind);
                push(Action::Kind, false);
            }
            break;
        case Action::Transcript:
            if (!selfClosing) {
                // The text kind is pushed before the bracket, so the transcription is plain text
                // even inside a label or a comment.
                out.PushKind(SpanKind::Text);
                out.Char('[');
                push(Action::Transcript, false);
            }
            break;
        case Action::Reference: {
            // An XDXF <kref k="target"> or <kref>target</kref>, an HTML <a href="bword://target">;
            // any other HTML link keeps its text, a link to a sound is dropped.
            std::optional<std::string> target;
            // Three ways lead on from here: a target known from an attribute is added at once and
            // the link's content hidden; a "kref" without one gathers its content as the target;
            // an HTML link to anything else is reduced to its text or dropped.
            if (html) {
                const std::optional<std::string> href = Attribute(attributes, "href", true);
                if (href)
                    target = WordLink(*href);
                // %XX escapes give any byte.
                if (target) {
                    std::size_t replaced = 0;
                    target = ValidUtf8(*target, replaced);
                    dropped.Add("invalid UTF-8 replaced", replaced);
                }
                if (!target && href && IsMediaLink(*href)) {
                    dropped.Add(kMediaDropped);
                    if (!selfClosing)
                        push(Action::Media, true);
                    break;
                }
                if (!target) {
                    // Pushed although it has no effect of its own, so that its "</a>" is paired
                    // with it and not with a link further out.
                    if (!selfClosing)
                        push(Action::Ignore, false);
                    break;
                }
            } else {
                target = Attribute(attributes, "k", false);
            }
            if (target) {
                // The link's own text is not kept: the reference is to its target.
                out.Reference(*target);
                if (!selfClosing)
                    push(Action::Reference, true);
            } else if (!selfClosing) {
                out.OpenReference();
                push(Action::Reference, false);
            }
            break;
        }
        case Action::Drop:
            if (!selfClosing)
                push(Action::Drop, true);
            break;
        case Action::Media:
            dropped.Add(kMediaDropped);
            // img and source have no end; the others hold fallback text, dropped with them.
            if (!selfClosing && name != "img" && name != "source" && name != "embed")
                push(Action::Media, true);
            break;
        }
    }
    // Elements may still be open here; this adds the last line, which no line break or block has
    // ended.
    out.Finish();
}

} // namespace Formats
