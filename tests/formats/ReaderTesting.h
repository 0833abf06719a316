// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the tests of the text readers share: files written in any encoding, gzip, a source of
// bytes in memory, and articles written out as text to compare with a golden file.

#include "formats/Input.h"
#include "formats/Reader.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace ReaderTesting {

inline const std::filesystem::path kFixtures = TALIVER_FORMATS_FIXTURES;

inline void WriteFile(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline std::string Gzip(std::string_view bytes)
{
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// UTF-8 text in the encoding ICU names ("UTF-16LE", "windows-1251", "KOI8-R"), with no byte
// order mark; bom adds the one of UTF-16.
inline std::string Encode(std::string_view utf8, const char* encoding, bool bom = false)
{
    UErrorCode error = U_ZERO_ERROR;
    std::string out(utf8.size() * 4 + 8, '\0');
    const int32_t n = ucnv_convert(encoding, "UTF-8", out.data(), static_cast<int32_t>(out.size()),
                                   utf8.data(), static_cast<int32_t>(utf8.size()), &error);
    EXPECT_TRUE(U_SUCCESS(error)) << u_errorName(error);
    out.resize(static_cast<std::size_t>(n));
    if (bom && std::strcmp(encoding, "UTF-16LE") == 0)
        out.insert(0, "\xFF\xFE");
    if (bom && std::strcmp(encoding, "UTF-16BE") == 0)
        out.insert(0, "\xFE\xFF");
    return out;
}

// A source of bytes in memory, given at most step bytes a read, so that every piece boundary
// a decoder meets can be tried.
class MemorySource : public Formats::ByteSource
{
public:
    explicit MemorySource(std::string bytes, std::size_t step = SIZE_MAX)
        : bytes_(std::move(bytes)), step_(step)
    {
    }
    std::size_t Read(char* buffer, std::size_t size) override
    {
        const std::size_t n = std::min({size, step_, bytes_.size() - at_});
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return n;
    }
    std::uint64_t Position() const override { return at_; }
    std::uint64_t FileRead() const override { return at_; }
    std::uint64_t FileSize() const override { return bytes_.size(); }
    const std::string& Name() const override { return name_; }

private:
    std::string bytes_;
    std::size_t step_;
    std::size_t at_ = 0;
    std::string name_ = "memory";
};

inline std::string ReadAll(Formats::ByteSource& source)
{
    std::string all;
    char buffer[4096];
    while (const std::size_t n = source.Read(buffer, sizeof buffer))
        all.append(buffer, n);
    return all;
}

// An article as text: its place, headwords (shown = keys), lines (level, s for a sense, each
// span by the letter of its kind: T text, L label, G grammar, E example, C comment, R
// reference, a label's expansion after =), or its damage.
inline std::string Render(const Formats::Article& article)
{
    std::string out = article.place;
    if (!article.damage.empty())
        out += " damaged: " + article.damage;
    out += '\n';
    for (const Formats::Headword& headword : article.headwords) {
        out += "  " + headword.shown + " =";
        for (const std::string& key : headword.keys)
            out += " {" + key + "}";
        out += '\n';
    }
    for (const Formats::Line& line : article.body) {
        out += "    " + std::to_string(line.level) + (line.sense ? "s" : "") + ":";
        for (const Formats::Span& span : line.spans) {
            out += ' ';
            out += "TLGECR"[static_cast<int>(span.kind)];
            out += "<" + span.text;
            if (!span.expanded.empty())
                out += "=" + span.expanded;
            out += ">";
        }
        out += '\n';
    }
    return out;
}

// Every article of a reader, then its name, description and what it dropped.
inline std::string RenderAll(Formats::Reader& reader)
{
    std::string out = "name: " + reader.Info().name + "\n";
    if (!reader.Info().description.empty())
        out += "description: " + reader.Info().description + "\n";
    Formats::Article article;
    while (reader.Next(article))
        out += Render(article);
    for (const auto& [what, count] : reader.Dropped().Counts())
        out += "dropped: " + what + ": " + std::to_string(count) + "\n";
    return out;
}

// The articles of a reader, in order.
inline std::vector<Formats::Article> Articles(Formats::Reader& reader)
{
    std::vector<Formats::Article> articles;
    Formats::Article article;
    while (reader.Next(article))
        articles.push_back(article);
    return articles;
}

// Compares text with a golden file beside the fixtures; TALIVER_UPDATE_GOLDEN=1 rewrites it.
inline void ExpectGolden(const std::string& text, const std::string& golden)
{
    const std::filesystem::path path = kFixtures / golden;
    if (std::getenv("TALIVER_UPDATE_GOLDEN") != nullptr)
        WriteFile(path, text);
    EXPECT_EQ(text, ReadFile(path)) << "golden file " << path;
}

} // namespace ReaderTesting
