// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The markup of an article's text as StarDict fields carry it (HTML, Pango, XDXF fragments) and
// as plain text, reduced to the body lines and spans of the neutral article.

#include "Article.h"

#include <string_view>
#include <vector>

namespace Formats {

enum class Markup {
    Plain, // text as it is: each LF (or CR LF) ends a line
    Html,  // <br> and block tags end lines, white space runs are one space, <a
           // href="bword://X"> is a reference to X, images and sounds are dropped
    Pango, // text with inline tags (<b>, <span …>), all dropped; LF ends a line
    Xdxf,  // StarDict's XDXF fragments: <kref> references, <abr> labels, <gr> grammar, <ex>
           // examples, <co> comments, <k> (the headword again) dropped; LF ends a line
};

// Appends the lines of text to body. The markup is read leniently, as viewers read it: a tag
// without its end, a stray "<" or an unknown entity is kept as text, a closing tag without its
// opening is ignored. Entities are decoded (the five of XML and numeric ones everywhere, the
// common named ones of HTML in HTML). A line's leading white space is dropped (it is layout),
// and lines with no text are left out. Media (images, sounds,
// XDXF resource links) are counted in dropped as "media dropped". Invalid UTF-8 is mended by the
// caller beforehand. Linear in the text's length, whatever it holds.
void AppendMarkup(std::string_view text, Markup markup, std::vector<Line>& body, Tally& dropped);

} // namespace Formats
