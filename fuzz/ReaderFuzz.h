// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the fuzz targets of the text readers share: the input as a file (in memory, so that the
// readers open it as they open any source) and the properties every article keeps.

#include "Check.h"

#include "formats/Input.h"
#include "formats/Reader.h"

#include "StrTool/CodePage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <sys/mman.h>
#include <unistd.h>

namespace ReaderFuzz {

// The input as a file at Path(): one memory file, rewritten for each input.
class InputFile
{
public:
    InputFile() : fd_(::memfd_create("fuzz-input", 0)) { FUZZ_CHECK(fd_ >= 0); }
    void Write(std::string_view bytes)
    {
        FUZZ_CHECK(::ftruncate(fd_, 0) == 0);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            FUZZ_CHECK(n > 0);
            done += static_cast<std::size_t>(n);
        }
    }
    std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

inline bool IsUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        const std::size_t length = StrTool::DecodeUtf8(text, i, cp);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

// Every text of an article is UTF-8; every key is not empty, has no blank at its ends, no run
// of blanks, no line end and no stress mark; a damaged article has no body; no span is empty
// and no line is without spans.
inline void CheckArticle(const Formats::Article& article)
{
    FUZZ_CHECK(!article.place.empty());
    FUZZ_CHECK(IsUtf8(article.damage));
    for (const Formats::Headword& headword : article.headwords) {
        FUZZ_CHECK(IsUtf8(headword.shown));
        FUZZ_CHECK(!headword.keys.empty() || !article.damage.empty());
        for (const std::string& key : headword.keys) {
            FUZZ_CHECK(IsUtf8(key));
            FUZZ_CHECK(!key.empty());
            FUZZ_CHECK(key.front() != ' ' && key.back() != ' ');
            FUZZ_CHECK(key.find("  ") == std::string::npos);
            FUZZ_CHECK(key.find_first_of("\r\n\t") == std::string::npos);
            FUZZ_CHECK(key.find("\xCC\x81") == std::string::npos);
        }
    }
    if (!article.damage.empty())
        FUZZ_CHECK(article.body.empty());
    else
        FUZZ_CHECK(!article.headwords.empty() && !article.body.empty());
    for (const Formats::Line& line : article.body) {
        FUZZ_CHECK(!line.spans.empty());
        FUZZ_CHECK(line.level >= 0);
        for (const Formats::Span& span : line.spans) {
            FUZZ_CHECK(!span.text.empty());
            FUZZ_CHECK(IsUtf8(span.text));
            FUZZ_CHECK(IsUtf8(span.expanded));
        }
    }
}

// Reads every article of the reader open must give, checking each; a FormatError ends it.
template <typename Open> void ReadAll(Open open)
{
    try {
        const auto reader = open();
        FUZZ_CHECK(IsUtf8(reader->Info().name));
        FUZZ_CHECK(IsUtf8(reader->Info().description));
        Formats::Article article;
        while (reader->Next(article))
            CheckArticle(article);
        FUZZ_CHECK(reader->BytesRead() <= reader->BytesTotal());
        for (const auto& [what, count] : reader->Dropped().Counts())
            FUZZ_CHECK(count > 0 && IsUtf8(what));
    } catch (const Formats::FormatError& error) {
        FUZZ_CHECK(!error.reason().empty());
    }
}

} // namespace ReaderFuzz
