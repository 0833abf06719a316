// SPDX-License-Identifier: GPL-3.0-or-later
// The markup of StarDict fields reduced to lines and spans: HTML, Pango, XDXF and plain text,
// read leniently and in linear time.
#include "formats/Markup.h"

#include "FormatsTest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Formats::Markup;

// One input with the markup it is read as. The same text can give different lines under another
// markup: "<b>a</b>" loses its tags as HTML and keeps them as plain text.
struct Case
{
    const char* name;
    Markup markup;
    const char* text;
    // Render writes plain text bare and other spans in brackets with a letter for the kind: R
    // reference, L label, E example, C comment, G grammar. Lines are joined by a line end.
    const char* lines; // FormatsTest::Render of the body
    // Zero unless a row says otherwise, and checked for all rows, so a row that leaves it out also
    // states that nothing was counted as dropped.
    std::uint64_t media = 0;
    std::uint64_t controls = 0;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class MarkupTest : public testing::TestWithParam<Case>
{
};

TEST_P(MarkupTest, GivesTheLinesAViewerShows)
{
    std::vector<Formats::Line> body;
    Formats::Tally dropped;

    // The lines are appended to a body that starts empty here, and the losses go into the tally.
    Formats::AppendMarkup(GetParam().text, GetParam().markup, body, dropped);

    EXPECT_EQ(FormatsTest::Render(body), GetParam().lines);
    EXPECT_EQ(dropped.Count("media dropped"), GetParam().media);
    // Counted after entities are read: in the row with three, one is a raw escape character and
    // two are written as "&#7;" and "&#27;".
    EXPECT_EQ(dropped.Count("control characters dropped"), GetParam().controls);
}

// The media row shows what goes with a dropped element: the image, the audio with its fallback
// text and the sound link with its "play" make three, and "abcd" is left.
const Case kCases[] = {
    {"html_br_and_blocks_end_lines", Markup::Html, "a<br>b<BR/>c<p>d</p>e<div>f<li>g</div>",
     "a\nb\nc\nd\ne\nf\ng"},
    {"html_white_space_runs_are_one_space", Markup::Html, "  a \n\t b  <b> c </b>", "a b c"},
    {"html_entities_named_and_numeric", Markup::Html,
     "&lt;&amp;&gt; &laquo;x&raquo; &#1076;&#x43E;&#X43C; &mdash; a&nbsp;b",
     "<&> «x» дом — a\u00A0b"},
    {"html_unknown_or_unended_entity_is_text", Markup::Html, "a &bogus; b &amp c &#xZZ;",
     "a &bogus; b &amp c &#xZZ;"},
    {"html_bword_link_is_a_reference_to_its_target", Markup::Html,
     "см. <a href=\"bword://%D0%B4%D0%BE%D0%BC\">здание</a>, <A HREF='bword:кот'>кот</A>",
     "см. [R:дом], [R:кот]"},
    {"html_other_link_keeps_its_text", Markup::Html, "<a href=\"http://x.org/\">сайт</a>", "сайт"},
    {"html_media_dropped_and_counted", Markup::Html,
     "a<img src=\"x.png\">b<audio src=\"y.ogg\">fallback</audio>c<a href=\"sound://z.wav\">"
     "play</a>d",
     "abcd", 3},
    {"html_script_style_and_comments_dropped", Markup::Html,
     "a<script>if (a<b) x('</b>')</script>b<style>p{}</style>c<!-- <p> -->d", "abcd"},
    {"html_stray_lt_and_unended_tag_are_text", Markup::Html, "a < b, 1<2 and c<d",
     "a < b, 1<2 and c<d"},
    {"html_closing_tag_without_opening_ignored", Markup::Html, "a</b></a>c", "ac"},
    {"html_control_characters_dropped", Markup::Html, "a\x1B[31mb&#7;c&#27;", "a[31mbc", 0, 3},
    {"pango_tags_dropped_line_ends_kept", Markup::Pango,
     "<b>грызун</b>  <span foreground=\"blue\">серый</span>\n<i>мыши</i> &lt;мн.&gt;",
     "грызун  серый\nмыши <мн.>"},
    {"xdxf_kinds_and_the_headword_dropped", Markup::Xdxf,
     "<k>кошка</k>\n<abr>ж.</abr> животное; <ex>кошка <b>мяукает</b></ex> <co>разг.</co> "
     "<gr>сущ.</gr>\nсм. <kref>кот</kref>",
     "[L:ж.] животное; [E:кошка мяукает] [C:разг.] [G:сущ.]\nсм. [R:кот]"},
    {"xdxf_kref_target_from_its_k", Markup::Xdxf, "<kref k=\"кот\">котом</kref>", "[R:кот]"},
    {"xdxf_adjacent_references_stay_apart", Markup::Xdxf, "<kref>a</kref><kref>b</kref>",
     "[R:a][R:b]"},
    {"xdxf_transcription_in_brackets", Markup::Xdxf, "<tr>dom</tr> здание", "[dom] здание"},
    {"xdxf_resource_dropped", Markup::Xdxf, "a<rref>pic.png</rref>b", "ab", 1},
    {"xdxf_unclosed_kind_runs_to_the_end", Markup::Xdxf, "<ex>a\nb", "[E:a]\n[E:b]"},
    {"plain_layout_dropped_spaces_kept", Markup::Plain, "  a\n\n \r\nЗначение 1:  \n\tb  c",
     "a\nЗначение 1:  \nb  c"},
    {"plain_markup_is_text", Markup::Plain, "<b>a</b> &amp;", "<b>a</b> &amp;"},
};

INSTANTIATE_TEST_SUITE_P(Markup, MarkupTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MarkupScan, PathologicalMarkupIsReadInOnePass)
{
    // A tag whose end is megabytes away, a million nested tags and a million closing tags of
    // no opening: a scan back over the text for each would take hours.
    for (const Markup markup : {Markup::Html, Markup::Xdxf}) {
        // About ten megabytes in all. The first ">" belongs to the first "<b>", so the million
        // "<a" before it are one long tag and leave no text. Each "<b>x" then gives one "x", and
        // the closing tags open nothing and vanish.
        std::string text;
        for (int i = 0; i < 1'000'000; ++i)
            text += "<a";
        for (int i = 0; i < 1'000'000; ++i)
            text += "<b>x";
        for (int i = 0; i < 1'000'000; ++i)
            text += "</i>";
        text += "end";
        std::vector<Formats::Line> body;
        Formats::Tally dropped;

        Formats::AppendMarkup(text, markup, body, dropped);

        // No clock is read. The result is checked here, and a scan that is not linear would show
        // as a test that does not finish in reasonable time.
        EXPECT_EQ(FormatsTest::Render(body), std::string(1'000'000, 'x') + "end");
    }
}

} // namespace
