// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the format layer's tests share: files written and read whole, the articles of a reader
// gathered, an article rendered as text that a failed comparison shows readably, and the
// fixtures' folder.

#include "formats/Article.h"
#include "formats/Reader.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace FormatsTest {

// The fixtures made by the formats' own tools (fixtures/make-fixtures.sh).
inline std::filesystem::path Fixture(const std::string& name)
{
    return std::filesystem::path(TALIVER_FORMATS_FIXTURES) / name;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A line as text: spans of a kind other than Text in brackets with the kind's letter
// ("[L:м.]", "[R:дом]").
inline std::string Render(const Formats::Line& line)
{
    std::string out;
    for (const Formats::Span& span : line.spans) {
        switch (span.kind) {
        case Formats::SpanKind::Text:
            out += span.text;
            break;
        case Formats::SpanKind::Label:
            out += "[L:" + span.text + "]";
            break;
        case Formats::SpanKind::Grammar:
            out += "[G:" + span.text + "]";
            break;
        case Formats::SpanKind::Example:
            out += "[E:" + span.text + "]";
            break;
        case Formats::SpanKind::Comment:
            out += "[C:" + span.text + "]";
            break;
        case Formats::SpanKind::Reference:
            out += "[R:" + span.text + "]";
            break;
        }
    }
    return out;
}

inline std::string Render(const std::vector<Formats::Line>& body)
{
    std::string out;
    for (const Formats::Line& line : body)
        out += (out.empty() ? "" : "\n") + Render(line);
    return out;
}

// An article as "headword | synonym: line / line", or "damaged: why".
inline std::string Render(const Formats::Article& article)
{
    if (!article.damage.empty())
        return "damaged: " + article.damage;
    std::string out;
    for (const Formats::Headword& headword : article.headwords)
        out += (out.empty() ? "" : " | ") + headword.shown;
    out += ":";
    bool first = true;
    for (const Formats::Line& line : article.body) {
        out += (first ? " " : " / ") + Render(line);
        first = false;
    }
    return out;
}

inline std::vector<Formats::Article> ReadAll(Formats::Reader& reader)
{
    std::vector<Formats::Article> articles;
    Formats::Article article;
    while (reader.Next(article))
        articles.push_back(article);
    return articles;
}

inline std::vector<std::string> RenderAll(Formats::Reader& reader)
{
    std::vector<std::string> out;
    for (const Formats::Article& article : ReadAll(reader))
        out.push_back(Render(article));
    return out;
}

} // namespace FormatsTest
