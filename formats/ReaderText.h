// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the text readers (DSL, XDXF, MyThes) share: headwords built from shown, indexed and
// optional parts, the recycling of an article's lines and spans from one article to the next,
// and the names of the files beside a source.

#include "Article.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace Formats::ReaderText {

// The most keys one headword's optional parts give: with more of them, only the keys with all
// of them and with none are kept.
inline constexpr std::size_t kMaxVariants = 32;

// text with every run of blanks (space, tab, CR, LF) made one space and none at the ends.
std::string CollapseSpaces(std::string_view text);

// text without the blanks (space, tab, CR, LF) at its ends.
inline std::string_view Trim(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A headword put together from its parts: text that is shown and indexed, text only shown
// (DSL {…}, XDXF <nu>), and optional parts (DSL (…), XDXF <opt>), which may nest. Keys are
// every combination of the optional parts, the fullest first, blanks collapsed, combining acute
// accents (stress) left out, empty and repeated ones dropped.
class HeadwordBuilder
{
public:
    void Clear();
    void Text(std::string_view text);      // shown and indexed
    void ShownOnly(std::string_view text); // shown, not indexed
    void OpenOptional(std::string_view shownMark);
    void CloseOptional(std::string_view shownMark);
    // Fills out; returns false when the optional parts were too many to expand (kMaxVariants).
    bool Finish(Headword& out) const;
    bool InOptional() const { return !open_.empty(); }

private:
    struct Piece
    {
        std::string text;
        int group = -1; // the innermost optional part it is in, -1 for none
    };
    std::string shown_;
    std::vector<Piece> pieces_;
    std::vector<int> parents_; // of each optional part
    std::vector<int> open_;    // the optional parts open now, innermost last
};

// Lines and spans kept from one article to the next, so that reading a source of many
// articles allocates only where an article is larger than those before it.
class BodyWriter
{
public:
    // Starts writing into body, reusing what it holds.
    void Begin(std::vector<Line>& body);
    // A new line; the one before is finished (its blank ends trimmed, empty spans and an
    // empty line dropped).
    Line& NewLine(int level, bool sense);
    // Appends text to the current line as kind: to its last span when that is of the kind and
    // not closed, else to a new span.
    void Append(SpanKind kind, std::string_view text);
    // The next Append starts a new span (a label or a reference ends).
    void CloseSpan() { spanClosed_ = true; }
    // The last span of the current line, or nullptr.
    Span* LastSpan();
    bool HasLine() const { return line_ != nullptr; }
    // Finishes the last line and drops what the body held beyond it.
    void End();
    std::size_t Lines() const { return used_; }

private:
    void FinishLine();

    std::vector<Line>* body_ = nullptr;
    Line* line_ = nullptr;
    std::size_t used_ = 0;
    std::size_t spans_ = 0;
    bool spanClosed_ = false;
};

// The next headword of headwords to fill, reusing one held from before; used counts them (the
// caller drops those beyond it at the end).
Headword& NextHeadword(std::vector<Headword>& headwords, std::size_t& used);

// The file's name without the endings given (the first that matches, tried in order): "a.dsl.dz"
// without {".dsl.dz", ".dsl"} is "a".
std::string StemOf(const std::filesystem::path& path, std::initializer_list<std::string_view> ends);

} // namespace Formats::ReaderText
