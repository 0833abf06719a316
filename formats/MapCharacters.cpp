// SPDX-License-Identifier: GPL-3.0-or-later
// The characters of the mapping: UTF-8 text written in the Windows-1251 of the data files, each
// character the code page cannot hold in a plain form and counted; and the text helpers of the
// other steps (case, blanks, the text of spans).
#include "MapSteps.h"
#include "Mapping.h"

#include "StrTool/CodePage.h"
#include "StrTool/Literal.h"
#include "StrTool/Text.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

namespace Formats::Map {

namespace {

using StrTool::Cp1251;

// The characters that a data line reserves, and the plain form each is written in.
struct Reserved
{
    char byte;
    std::string_view written; // Windows-1251
    std::string_view kind;
};
constexpr auto kBrokenBar = Cp1251(u8"¦");
constexpr auto kNumero = Cp1251(u8"№");
const std::array<Reserved, 4> kReserved = {{
    {'|', kBrokenBar.view(), "\"|\" written as \"¦\""},
    {'&', "+", "\"&\" written as \"+\""},
    {'@', "(at)", "\"@\" written as \"(at)\""},
    {'#', kNumero.view(), "\"#\" written as \"№\""},
}};

constexpr std::string_view kPlainForm = "character written in its plain form";

bool IsStressMark(char32_t cp)
{
    return cp == 0x0301 || cp == 0x0300 || cp == 0x00B4;
}

bool IsInvisible(char32_t cp)
{
    return (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) || cp == 0x2060 ||
           (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

// The plain form of a few characters that a decomposition leaves as they are: spaces of other
// widths, dashes and minus signs, primes, and signs of comparison.
std::optional<std::string_view> PlainSign(char32_t cp)
{
    if ((cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F || cp == 0x3000 ||
        cp == 0x1680) {
        return " ";
    }
    switch (cp) {
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2043:
    case 0x2212:
        return "-";
    case 0x2015:
        return "\x97"; // the em dash of the code page
    case 0x2032:
    case 0x2035:
    case 0x201B:
        return "'";
    case 0x2033:
    case 0x201F:
        return "\"";
    case 0x2044:
        return "/";
    case 0x00D7:
        return "x";
    case 0x2264:
        return "<=";
    case 0x2265:
        return ">=";
    default:
        return std::nullopt;
    }
}

// The compatibility decomposition of cp in the code page, its marks dropped ("é" as "e",
// "ﬁ" as "fi", "½" as "1/2"), or nothing when some part of it has no byte.
std::optional<std::string> Decomposed(char32_t cp)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    icu::UnicodeString parts;
    if (U_FAILURE(status) || nfkd == nullptr ||
        !nfkd->getDecomposition(static_cast<UChar32>(cp), parts)) {
        return std::nullopt;
    }
    std::string out;
    for (int32_t i = 0; i < parts.length(); i = parts.moveIndex32(i, 1)) {
        const auto part = static_cast<char32_t>(parts.char32At(i));
        if (part >= 0x0300 && part <= 0x036F) {
            continue;
        }
        const int byte = StrTool::CodePointToCp1251(part);
        if (byte >= 0 && byte >= 0x20 &&
            std::none_of(kReserved.begin(), kReserved.end(),
                         [&](const Reserved& r) { return r.byte == static_cast<char>(byte); })) {
            out.push_back(static_cast<char>(byte));
        } else if (const auto sign = PlainSign(part)) {
            out += *sign;
        } else {
            return std::nullopt;
        }
    }
    if (out.empty()) {
        return std::nullopt;
    }
    return out;
}

// What each byte of UTF-8 is to the characters of most texts: printable ASCII but the four
// reserved (written as it is), the first byte of a Cyrillic letter А-я (D0 90-BF, D1 80-8F) or
// the second byte of one. For a first byte, the smallest second byte and how many follow it;
// the letter's byte in Windows-1251 is the second byte and 0x30 (D0) or 0x70 (D1).
struct ByteKinds
{
    std::array<std::uint8_t, 256> plain{};
    std::array<std::uint8_t, 256> second{};
    std::array<std::uint8_t, 256> firstSecond{};
    std::array<std::uint8_t, 256> seconds{};
    std::array<std::uint8_t, 256> add{};
};
constexpr ByteKinds Kinds()
{
    ByteKinds k;
    for (unsigned c = 0; c < 256; ++c) {
        k.plain[c] = c >= 0x20 && c < 0x7F && c != '|' && c != '&' && c != '@' && c != '#';
        k.second[c] = (c & 0xC0) == 0x80;
    }
    k.firstSecond[0xD0] = 0x90;
    k.seconds[0xD0] = 0x30;
    k.add[0xD0] = 0x30;
    k.firstSecond[0xD1] = 0x80;
    k.seconds[0xD1] = 0x10;
    k.add[0xD1] = 0x70;
    return k;
}
constexpr ByteKinds kKinds = Kinds();

// Writes the characters of most texts, from in[i] on, as they come in Windows-1251: printable
// ASCII but the four reserved, and the Cyrillic letters А-я. Returns where the first other
// character begins. Each byte is read on its own, so that no step waits for the one before it:
// a letter's first byte writes the letter, its second writes nothing (its byte is written over
// by the next), and a byte that is neither kind ends the run.
std::size_t PlainRun(const unsigned char* in, std::size_t n, std::size_t i, char* out,
                     std::size_t& written)
{
    std::size_t w = written;
    unsigned letterBefore = 0; // in[i - 1] began a letter that in[i] ends
    for (; i + 1 < n; ++i) {
        const unsigned c = in[i];
        const unsigned next = in[i + 1];
        const unsigned ascii = kKinds.plain[c];
        const unsigned letter = next - kKinds.firstSecond[c] < kKinds.seconds[c] ? 1U : 0U;
        const unsigned second = kKinds.second[c];
        if ((ascii | letter | (second & letterBefore)) == 0) {
            break;
        }
        const unsigned mask = 0U - ascii;
        out[w] = static_cast<char>((c & mask) | ((next + kKinds.add[c]) & ~mask));
        w += 1 - second;
        letterBefore = letter;
    }
    if (i + 1 == n) {
        if (letterBefore != 0) {
            ++i;
        } else if (kKinds.plain[in[i]] != 0) {
            out[w++] = static_cast<char>(in[i]);
            ++i;
        }
    }
    written = w;
    return i;
}

bool IsNoBreakSpace(std::string_view text, std::size_t i)
{
    return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
           static_cast<unsigned char>(text[i + 1]) == 0xA0;
}

// The bytes a squeezed text stops its words at: the blanks, and the first byte of a no-break
// space.
constexpr std::array<bool, 256> WordEnds()
{
    std::array<bool, 256> ends{};
    for (const unsigned char c : std::string_view(" \t\r\n\xC2")) {
        ends[c] = true;
    }
    return ends;
}
constexpr std::array<bool, 256> kWordEnd = WordEnds();

constexpr std::array<bool, 256> BlankBytes()
{
    std::array<bool, 256> blanks{};
    for (const unsigned char c : std::string_view(" \t\r\n")) {
        blanks[c] = true;
    }
    return blanks;
}
constexpr std::array<bool, 256> kBlankByte = BlankBytes();

// The end of the word that begins at text[i], which is no blank.
std::size_t WordEnd(std::string_view text, std::size_t i)
{
    while (i < text.size() &&
           (!kWordEnd[static_cast<unsigned char>(text[i])] ||
            (static_cast<unsigned char>(text[i]) == 0xC2 && !IsNoBreakSpace(text, i)))) {
        ++i;
    }
    return i;
}

} // namespace

// No second byte of a Cyrillic capital (D0 90-AF, D0 81) is D0: whether text[k] is the second
// of one is told by the byte before it alone.
unsigned char LowerByteAt(std::string_view text, std::size_t k)
{
    const auto c = static_cast<unsigned char>(text[k]);
    if (c >= 'A' && c <= 'Z') {
        return static_cast<unsigned char>(c + 32);
    }
    const auto pairs = [](unsigned char second) {
        return (second >= 0x90 && second <= 0xAF) || second == 0x81;
    };
    if (k > 0 && static_cast<unsigned char>(text[k - 1]) == 0xD0 && pairs(c)) {
        if (c <= 0x9F && c >= 0x90) {
            return static_cast<unsigned char>(c + 0x20);
        }
        return c == 0x81 ? 0x91 : static_cast<unsigned char>(c - 0x20);
    }
    if (c == 0xD0 && k + 1 < text.size() && pairs(static_cast<unsigned char>(text[k + 1]))) {
        const auto next = static_cast<unsigned char>(text[k + 1]);
        return next >= 0x90 && next <= 0x9F ? 0xD0 : 0xD1;
    }
    return c;
}

std::size_t SkipBlanks(std::string_view text, std::size_t i)
{
    while (i < text.size()) {
        if (IsBlank(static_cast<unsigned char>(text[i]))) {
            ++i;
        } else if (IsNoBreakSpace(text, i)) {
            i += 2;
        } else {
            break;
        }
    }
    return i;
}

namespace {

// A byte of a word: a letter or digit of ASCII, or any byte of a character beyond it.
bool WordByte(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x80 || (b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z');
}

template <class S> void SpansTextOf(const std::vector<S>& spans, std::string& out)
{
    out.clear();
    Squeezer text(out);
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const S& span = spans[i];
        if (span.kind == SpanKind::Label || span.kind == SpanKind::Grammar) {
            // A label left in the text is a word of its own, even where the source set it
            // against the next word with markup alone (a MyThes tag before its synonyms).
            const std::string_view label = span.text;
            const bool spaceBefore = !label.empty() && WordByte(label.front()) && !out.empty() &&
                                     (WordByte(out.back()) || out.back() == '.');
            const bool spaceAfter = !label.empty() && i + 1 < spans.size() &&
                                    !spans[i + 1].text.empty() &&
                                    WordByte(std::string_view(spans[i + 1].text).front()) &&
                                    (WordByte(label.back()) || label.back() == '.');
            if (spaceBefore) {
                text.Add(" ");
            }
            text.Add(label);
            if (spaceAfter) {
                text.Add(" ");
            }
            continue;
        }
        if (span.kind != SpanKind::Example) {
            text.Add(span.text);
            continue;
        }
        const std::string_view inner = span.text;
        const std::size_t first = SkipBlanks(inner, 0);
        if (first == inner.size()) {
            continue;
        }
        const std::string_view head = inner.substr(first);
        const bool quoted = head.starts_with("«") || head.starts_with('"');
        if (!quoted) {
            text.Add("«");
        }
        text.AddAlone(inner);
        if (!quoted) {
            text.Add("»");
        }
    }
    text.Finish();
}

} // namespace

std::string ConvertText(std::string_view utf8, Tally& changes, bool headword, bool& changed)
{
    const std::size_t n = utf8.size();
    // Each byte of the input gives at most one of the output, but for the characters written
    // in a longer plain form; room is made for those as they come.
    std::string out(n, '\0');
    std::size_t w = 0;
    const auto room = [&](std::size_t bytes, std::size_t left) {
        if (w + bytes + left > out.size()) {
            out.resize(std::max(out.size() * 2, w + bytes + left));
        }
    };
    const auto put = [&](std::string_view text, std::size_t left) {
        room(text.size(), left);
        std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(w));
        w += text.size();
    };
    const auto note = [&](std::string_view kind) {
        changes.Add(kind);
        changed = true;
    };
    const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
    for (std::size_t i = 0; i < n;) {
        i = PlainRun(in, n, i, out.data(), w);
        if (i == n) {
            break;
        }
        const unsigned char c = in[i];
        if (c < 0x80) {
            ++i;
            const auto reserved =
                std::find_if(kReserved.begin(), kReserved.end(), [&](const Reserved& r) {
                    return static_cast<unsigned char>(r.byte) == c;
                });
            if (reserved != kReserved.end()) {
                put(reserved->written, n - i);
                note(reserved->kind);
            } else if (c == '\t') {
                out[w++] = ' ';
                note("tab written as a space");
            } else if (c < 0x20 || c == 0x7F) {
                note("control character dropped");
            } else {
                out[w++] = static_cast<char>(c);
            }
            continue;
        }
        char32_t cp = 0;
        const std::size_t length = StrTool::DecodeUtf8(utf8, i, cp);
        if (length == 0) {
            out[w++] = '?';
            note("malformed UTF-8 written as \"?\"");
            ++i;
            continue;
        }
        i += length;
        const int byte = StrTool::CodePointToCp1251(cp);
        if (byte >= 0) {
            out[w++] = static_cast<char>(byte);
            continue;
        }
        const auto last = w == 0 ? 0 : static_cast<unsigned char>(out[w - 1]);
        if (IsStressMark(cp)) {
            note(headword ? "stress mark dropped from a headword" : "stress mark dropped");
        } else if (cp == 0x0308 && (last == 0xE5 || last == 0xC5)) {
            out[w - 1] = static_cast<char>(last == 0xE5 ? 0xB8 : 0xA8);
            note("letter and its combining mark joined");
        } else if (cp == 0x0306 && (last == 0xE8 || last == 0xC8)) {
            out[w - 1] = static_cast<char>(last + 1);
            note("letter and its combining mark joined");
        } else if (IsInvisible(cp)) {
            note("invisible character dropped");
        } else if (cp >= 0x0300 && cp <= 0x036F) {
            note("combining mark dropped");
        } else if (cp == 0xFFFD) {
            out[w++] = '?';
            note("replacement character written as \"?\"");
        } else if (const auto sign = PlainSign(cp)) {
            put(*sign, n - i);
            note(kPlainForm);
        } else if (const auto plain = Decomposed(cp)) {
            put(*plain, n - i);
            note(kPlainForm);
        } else {
            char code[16];
            const int size =
                std::snprintf(code, sizeof code, "[U+%04X]", static_cast<unsigned>(cp));
            put(std::string_view(code, static_cast<std::size_t>(size)), n - i);
            note("character written as [U+XXXX]");
        }
    }
    out.resize(w);
    return out;
}

std::string LowerUtf8(std::string_view text)
{
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto& c = reinterpret_cast<unsigned char&>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            c += 32;
        } else if (i + 1 < out.size()) {
            auto& next = reinterpret_cast<unsigned char&>(out[i + 1]);
            if (c == 0xD0 && next >= 0x90 && next <= 0x9F) { // А-П
                next += 0x20;
                ++i;
            } else if (c == 0xD0 && next >= 0xA0 && next <= 0xAF) { // Р-Я
                c = 0xD1;
                next -= 0x20;
                ++i;
            } else if (c == 0xD0 && next == 0x81) { // Ё
                c = 0xD1;
                next = 0x91;
                ++i;
            }
        }
    }
    return out;
}

bool LowerHolds(std::string_view text, std::size_t at, std::string_view lower)
{
    if (at > text.size() || text.size() - at < lower.size()) {
        return false;
    }
    for (std::size_t j = 0; j < lower.size(); ++j) {
        if (LowerByteAt(text, at + j) != static_cast<unsigned char>(lower[j])) {
            return false;
        }
    }
    return true;
}

std::string Squeezed(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    Squeezer squeezer(out);
    squeezer.Add(text);
    squeezer.Finish();
    return out;
}

bool IsSqueezed(std::string_view text)
{
    if (text.empty()) {
        return true;
    }
    if (text.front() == ' ' || text.back() == ' ') {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!kWordEnd[c]) {
            continue;
        }
        if (c == '\t' || c == '\r' || c == '\n' || IsNoBreakSpace(text, i) ||
            (c == ' ' && text[i + 1] == ' ')) {
            return false;
        }
    }
    return true;
}

bool IsAllBlank(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return IsBlank(static_cast<unsigned char>(c)); });
}

void Squeezer::Add(std::string_view text)
{
    // Each byte written at once, a blank as a space, and the place moved on but for a blank
    // after a blank (or at the start): no branch on the kind of byte, which changes at every
    // word.
    const std::size_t n = text.size();
    std::size_t w = out_.size();
    out_.resize(w + n);
    char* out = out_.data();
    bool blank = space_ || w == 0;
    for (std::size_t i = 0; i < n;) {
        const auto b = static_cast<unsigned char>(text[i]);
        bool isBlank = kBlankByte[b];
        if (b == 0xC2 && i + 1 < n && static_cast<unsigned char>(text[i + 1]) == 0xA0) {
            isBlank = true;
            ++i;
        }
        ++i;
        out[w] = isBlank ? ' ' : static_cast<char>(b);
        w += isBlank && blank ? 0 : 1;
        blank = isBlank;
    }
    out_.resize(w);
    space_ = blank && w > 0;
}

void Squeezer::AddAlone(std::string_view text)
{
    bool first = true;
    std::size_t i = SkipBlanks(text, 0);
    while (i < text.size()) {
        const std::size_t end = WordEnd(text, i);
        if (!first) {
            out_.push_back(' ');
        }
        out_.append(text, i, end - i);
        first = false;
        i = SkipBlanks(text, end);
    }
    if (!first) {
        space_ = false;
    }
}

void Squeezer::Finish()
{
    if (space_) {
        out_.pop_back();
        space_ = false;
    }
}

SpanViews ViewsOf(const std::vector<Span>& spans)
{
    SpanViews views;
    views.reserve(spans.size());
    for (const Span& span : spans) {
        views.push_back({span.kind, span.text, span.expanded});
    }
    return views;
}

void SpansTextInto(const SpanViews& spans, std::string& out)
{
    SpansTextOf(spans, out);
}

void SpansTextInto(const std::vector<Span>& spans, std::string& out)
{
    SpansTextOf(spans, out);
}

std::string SpansText(const SpanViews& spans)
{
    std::string text;
    SpansTextInto(spans, text);
    return text;
}

} // namespace Formats::Map
