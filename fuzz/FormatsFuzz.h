// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the format readers' fuzz targets share: a folder of the process's own, removed at its
// exit, an input cut into the files of one dictionary, and the properties of every article a
// reader gives.

#include "Check.h"

#include "formats/Input.h"
#include "formats/Reader.h"
#include "formats/Utf8.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace FormatsFuzz {

// The folder, made once.
inline const std::filesystem::path& Dir()
{
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "taliver-fuzz-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        static const std::filesystem::path made = pattern;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(made, ec);
        });
        return made;
    }();
    return dir;
}

// The input cut at each "\n#@#\n" into the parts of a dictionary's files; missing parts are
// empty.
inline std::vector<std::string> Parts(std::string_view input, std::size_t count)
{
    std::vector<std::string> parts;
    constexpr std::string_view separator = "\n#@#\n";
    while (parts.size() + 1 < count) {
        const std::size_t at = input.find(separator);
        if (at == std::string_view::npos)
            break;
        parts.emplace_back(input.substr(0, at));
        input.remove_prefix(at + separator.size());
    }
    parts.emplace_back(input);
    parts.resize(count);
    return parts;
}

// Writes bytes as the file name of the folder, or removes it when bytes is absent.
inline std::filesystem::path Put(const std::string& name, const std::string* bytes)
{
    const std::filesystem::path path = Dir() / name;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (bytes != nullptr)
        std::ofstream(path, std::ios::binary | std::ios::trunc) << *bytes;
    return path;
}

inline bool IsGzip(const std::string& bytes)
{
    return bytes.size() >= 2 && bytes[0] == '\x1F' && bytes[1] == '\x8B';
}

inline bool ValidUtf8(const std::string& text)
{
    std::size_t replaced = 0;
    Formats::ValidUtf8(text, replaced);
    return replaced == 0;
}

// An article is damaged with its reason, or has a headword, and all its texts are UTF-8 of
// one line without a control character.
inline void CheckArticle(const Formats::Article& article)
{
    FUZZ_CHECK(!article.place.empty());
    if (!article.damage.empty())
        return;
    FUZZ_CHECK(!article.headwords.empty());
    for (const Formats::Headword& headword : article.headwords) {
        FUZZ_CHECK(!headword.shown.empty());
        FUZZ_CHECK(ValidUtf8(headword.shown));
    }
    for (const Formats::Line& line : article.body) {
        FUZZ_CHECK(!line.spans.empty());
        for (const Formats::Span& span : line.spans) {
            FUZZ_CHECK(ValidUtf8(span.text));
            for (const char c : span.text)
                FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
        }
    }
}

// Every article of a reader opened by open, checked; a source refused is refused with a
// FormatError.
template <typename Open> void ReadAll(Open open)
{
    try {
        const auto reader = open();
        Formats::Article article;
        while (reader->Next(article))
            CheckArticle(article);
        FUZZ_CHECK(reader->BytesRead() <= reader->BytesTotal());
    } catch (const Formats::FormatError&) {
    }
}

} // namespace FormatsFuzz
