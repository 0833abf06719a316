// SPDX-License-Identifier: GPL-3.0-or-later
// Headwords with their variants, recycled bodies and the names of the files beside a source.
#include "ReaderText.h"

#include <algorithm>

namespace Formats::ReaderText {

namespace {

// Only these four ASCII characters count as blank. None of them occurs inside a multibyte UTF-8
// character, so the text can be scanned byte by byte.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A key from the text of one variant: blanks collapsed, combining acute accents left out.
std::string KeyOf(std::string_view text)
{
    // CC 81 is U+0301 in UTF-8, two bytes, hence the step of 2 below. Text without it needs no
    // second pass.
    std::string key = CollapseSpaces(text);
    std::size_t at = key.find("\xCC\x81");
    if (at == std::string::npos)
        return key;
    std::string out;
    out.reserve(key.size());
    std::size_t from = 0;
    while (at != std::string::npos) {
        out.append(key, from, at - from);
        from = at + 2;
        at = key.find("\xCC\x81", from);
    }
    out.append(key, from);
    // An accent standing between two spaces leaves them side by side once it is gone, so the
    // blanks are collapsed again.
    return CollapseSpaces(out);
}

void TrimSpan(std::string& text, bool front, bool back)
{
    if (back) {
        std::size_t end = text.size();
        while (end > 0 && IsBlank(text[end - 1]))
            --end;
        text.resize(end);
    }
    if (front) {
        std::size_t begin = 0;
        while (begin < text.size() && IsBlank(text[begin]))
            ++begin;
        text.erase(0, begin);
    }
}

} // namespace

std::string CollapseSpaces(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool blank = false;
    for (const char c : text) {
        if (IsBlank(c)) {
            // A run of blanks is only remembered, and written as one space before the next other
            // character. Blanks at the start are not remembered and those at the end are never
            // written: " a  b " gives "a b".
            blank = !out.empty();
            continue;
        }
        if (blank)
            out.push_back(' ');
        blank = false;
        out.push_back(c);
    }
    return out;
}

void HeadwordBuilder::Clear()
{
    shown_.clear();
    pieces_.clear();
    parents_.clear();
    open_.clear();
}

void HeadwordBuilder::Text(std::string_view text)
{
    if (text.empty())
        return;
    shown_.append(text);
    // The innermost open part owns the text, -1 meaning none. With a part around b, "a(b)c" gives
    // the pieces a/-1, b/0 and c/-1.
    const int group = open_.empty() ? -1 : open_.back();
    if (pieces_.empty() || pieces_.back().group != group)
        pieces_.push_back({std::string(), group});
    pieces_.back().text.append(text);
}

void HeadwordBuilder::ShownOnly(std::string_view text)
{
    shown_.append(text);
}

void HeadwordBuilder::OpenOptional(std::string_view shownMark)
{
    shown_.append(shownMark);
    // A part's number is its index in parents_, which keeps growing, while open_ is the stack of
    // parts not yet closed.
    parents_.push_back(open_.empty() ? -1 : open_.back());
    open_.push_back(static_cast<int>(parents_.size()) - 1);
}

void HeadwordBuilder::CloseOptional(std::string_view shownMark)
{
    shown_.append(shownMark);
    // A close without an open is shown but changes no grouping.
    if (!open_.empty())
        open_.pop_back();
}

// Builds the shown form and one key for each admitted choice of optional parts, without empty or
// repeated keys. False means there were too many parts and only the fullest and the barest key
// were made.
bool HeadwordBuilder::Finish(Headword& out) const
{
    out.shown = CollapseSpaces(shown_);
    out.keys.clear();
    const std::size_t groups = parents_.size();
    const auto add = [&](std::string key) {
        if (!key.empty() && std::find(out.keys.begin(), out.keys.end(), key) == out.keys.end())
            out.keys.push_back(std::move(key));
    };
    if (groups == 0) {
        // One piece at most: all text outside optional parts is one.
        add(KeyOf(pieces_.empty() ? std::string_view() : std::string_view(pieces_[0].text)));
        return true;
    }
    // The cap at 31 keeps the shift within the width of size_t however many parts there are.
    const bool expand = (std::size_t{1} << std::min<std::size_t>(groups, 31)) <= kMaxVariants;
    std::vector<unsigned> masks;
    if (expand) {
        // From all optional parts in down to none, so that the fullest key comes first.
        // A part inside another is in only with it: a mask with one and not the other gives
        // a key another mask gives too.
        for (unsigned mask = (1U << groups) - 1;; --mask) {
            // For "a(b(c))" the masks run 3, 2, 1, 0. Mask 2 has the inner part without the outer
            // and is passed over, so the keys come as "abc", "ab", "a".
            bool closed = true;
            for (std::size_t g = 0; g < groups && closed; ++g)
                closed =
                    (mask >> g & 1U) == 0 || parents_[g] < 0 || (mask >> parents_[g] & 1U) != 0;
            if (closed)
                masks.push_back(mask);
            if (mask == 0)
                break;
        }
    } else {
        masks = {~0U, 0U};
    }
    for (const unsigned mask : masks) {
        std::string text;
        for (const Piece& piece : pieces_) {
            bool in = true;
            // A piece is in only if its own part and every part around it are in. Parts from 32 on
            // have no bit in the mask and follow the all-in mask alone.
            for (int g = piece.group; g >= 0 && in; g = parents_[static_cast<std::size_t>(g)])
                in = g >= 32 ? mask == ~0U : (mask >> g & 1U) != 0;
            if (in)
                text += piece.text;
        }
        add(KeyOf(text));
    }
    return expand;
}

void BodyWriter::Begin(std::vector<Line>& body)
{
    // The old lines stay in body to be reused; used_ and spans_ tell how much of them belongs to
    // the new article until End cuts the rest.
    body_ = &body;
    line_ = nullptr;
    used_ = 0;
    spans_ = 0;
    spanClosed_ = false;
}

void BodyWriter::FinishLine()
{
    if (line_ == nullptr)
        return;
    std::vector<Span>& spans = line_->spans;
    // Blank ends of the line go, then the spans left empty.
    for (std::size_t i = 0; i < spans_; ++i) {
        TrimSpan(spans[i].text, true, false);
        if (!spans[i].text.empty())
            break;
    }
    for (std::size_t i = spans_; i > 0; --i) {
        TrimSpan(spans[i - 1].text, false, true);
        if (!spans[i - 1].text.empty())
            break;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < spans_; ++i) {
        if (spans[i].text.empty())
            continue;
        // Blanks alone (between two labels of a grammar block) are no label or example.
        if (std::all_of(spans[i].text.begin(), spans[i].text.end(), IsBlank)) {
            spans[i].kind = SpanKind::Text;
            spans[i].expanded.clear();
        }
        // Kept spans move forward over the empty ones in their order, and resize then drops the
        // tail, including spans left from an earlier use.
        if (kept != i)
            std::swap(spans[kept], spans[i]);
        ++kept;
    }
    spans.resize(kept);
    // A line without text gives its place back, so the next NewLine takes the same slot.
    if (kept == 0)
        --used_;
    line_ = nullptr;
    spans_ = 0;
}

Line& BodyWriter::NewLine(int level, bool sense)
{
    FinishLine();
    if (used_ == body_->size())
        body_->emplace_back();
    // The reference returned holds until a later NewLine, which may grow the body and move its
    // lines.
    line_ = &(*body_)[used_++];
    line_->level = level;
    line_->sense = sense;
    spans_ = 0;
    spanClosed_ = false;
    return *line_;
}

void BodyWriter::Append(SpanKind kind, std::string_view text)
{
    if (text.empty())
        return;
    if (line_ == nullptr)
        NewLine(0, false);
    std::vector<Span>& spans = line_->spans;
    // Text of the same kind joins the open span, so "big", ", " and "large" become one Text span.
    if (spans_ == 0 || spanClosed_ || spans[spans_ - 1].kind != kind) {
        if (spans_ == spans.size())
            spans.emplace_back();
        Span& span = spans[spans_++];
        span.kind = kind;
        // A recycled span still holds its old text.
        span.text.clear();
        span.expanded.clear();
        spanClosed_ = false;
    }
    spans[spans_ - 1].text.append(text);
}

Span* BodyWriter::LastSpan()
{
    // The pointer holds only until the next Append or NewLine, as either may grow the vector it
    // points into.
    return line_ == nullptr || spans_ == 0 ? nullptr : &line_->spans[spans_ - 1];
}

void BodyWriter::End()
{
    FinishLine();
    if (body_ != nullptr)
        body_->resize(used_);
}

Headword& NextHeadword(std::vector<Headword>& headwords, std::size_t& used)
{
    // The caller starts used at 0 for each article and afterwards resizes headwords to it,
    // dropping the older ones.
    if (used == headwords.size())
        headwords.emplace_back();
    return headwords[used++];
}

std::string StemOf(const std::filesystem::path& path, std::initializer_list<std::string_view> ends)
{
    const std::u8string name8 = path.filename().u8string();
    std::string name(name8.begin(), name8.end());
    for (const std::string_view end : ends) {
        // The name must be longer than the ending, so a file called just ".dat" keeps its name.
        // The first ending that matches is cut, and only that one.
        if (name.size() > end.size()) {
            const std::string tail = name.substr(name.size() - end.size());
            const bool same =
                std::equal(tail.begin(), tail.end(), end.begin(), end.end(), [](char a, char b) {
                    // Letter case is folded for ASCII alone, whatever the locale: "th.DAT" with
                    // ".dat" gives "th".
                    const auto lower = [](char c) {
                        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
                    };
                    return lower(a) == lower(b);
                });
            if (same)
                return name.substr(0, name.size() - end.size());
        }
    }
    return name;
}

} // namespace Formats::ReaderText
