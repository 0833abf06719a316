// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text in the encodings sources are written in (UTF-8, UTF-16 of either byte order, single-byte
// code pages) read as a stream of UTF-8, with what cannot be decoded replaced and counted.

#include "Article.h"
#include "Input.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Formats {

enum class TextForm : std::uint8_t {
    Utf8,
    Utf16LE,
    Utf16BE,
    CodePage, // a single-byte code page, named in TextEncoding::codePage
};

struct TextEncoding
{
    TextForm form = TextForm::Utf8;
    std::string codePage; // CodePage: its name as ICU knows it ("windows-1251", "KOI8-R")
    bool bom = false;     // the text begins with a byte order mark
    bool guessed = false; // UTF-16 told from the zero bytes, with no byte order mark
};

// The encoding the first bytes of a text show: a byte order mark (UTF-8, UTF-16LE, UTF-16BE);
// without one, UTF-16 when every other byte of the first ones is zero (a text that begins with
// Latin letters, as headers do) and the others are not; else UTF-8, for the caller to overrule
// with a code page it knows of. Empty text is UTF-8.
TextEncoding SniffEncoding(std::string_view first);

// Whether bytes are well-formed UTF-8 (a character cut short by the end of bytes counts as
// well-formed: bytes may be the first part of a text); multibyte tells whether any character
// takes more than one byte.
bool IsUtf8Prefix(std::string_view bytes, bool& multibyte);

// The encoding a source names ("UTF-8", "KOI8-R", "ISO8859-5", "microsoft-cp1251", "cp1251",
// "windows-1252"): UTF-8 or UTF-16 as such, a single-byte code page by the name ICU gives it.
// Throws FormatError (with file and place as given) when ICU knows no such encoding or when it
// is a multibyte code page, which no reader here reads.
TextEncoding NamedEncoding(std::string_view name, const std::string& file,
                           const std::string& place);

// The code points of the 256 bytes of a single-byte code page ICU knows by name, -1 for a byte
// it leaves undefined or gives a C1 control (U+0080-U+009F) for; false when ICU knows no such
// code page or it is not a single-byte one.
bool CodePageTable(const std::string& name, std::array<std::int32_t, 256>& table);

// A stream of UTF-8 over a stream of text in an encoding: a byte order mark at its start is
// left out; a malformed byte of UTF-8, a lone UTF-16 surrogate or an odd byte at the end of
// UTF-16, and a byte the code page leaves undefined each become U+FFFD and are counted. Holds
// about a quarter of a megabyte whatever the source. Throws FormatError for a code page ICU does
// not know.
class TextDecoder : public ByteSource
{
public:
    TextDecoder(std::unique_ptr<ByteSource> source, TextEncoding encoding);
    ~TextDecoder() override;
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;

    std::size_t Read(char* buffer, std::size_t size) override;
    // The bytes of UTF-8 given so far.
    std::uint64_t Position() const override { return position_; }
    std::uint64_t FileRead() const override { return source_->FileRead(); }
    std::uint64_t FileSize() const override { return source_->FileSize(); }
    const std::string& Name() const override { return source_->Name(); }

    const TextEncoding& Encoding() const { return encoding_; }
    // The characters replaced by U+FFFD so far, and what they are called in a reader's counts
    // ("invalid UTF-8 replaced", "invalid UTF-16 replaced", "bytes undefined in KOI8-R
    // replaced").
    std::uint64_t Replaced() const { return replaced_; }
    std::string ReplacedWhat() const;
    // Adds to tally, as ReplacedWhat(), the characters replaced since the last call: a
    // reader's Dropped() counts them this way however often it is asked.
    void CountReplaced(Tally& tally);

private:
    bool Refill();
    std::size_t DecodeUtf8(const unsigned char* in, std::size_t size, bool final);
    template <bool Big>
    std::size_t DecodeUtf16(const unsigned char* in, std::size_t size, bool final);
    std::size_t DecodeCodePage(const unsigned char* in, std::size_t size);

    std::unique_ptr<ByteSource> source_;
    TextEncoding encoding_;
    // A code page's bytes as UTF-8: up to three bytes each, length in the fourth (0: undefined).
    std::array<std::array<unsigned char, 4>, 256> table_{};
    std::unique_ptr<unsigned char[]> in_;
    std::size_t inBegin_ = 0;
    std::size_t inEnd_ = 0;
    std::unique_ptr<char[]> out_;
    std::size_t outBegin_ = 0;
    std::size_t outEnd_ = 0;
    bool ended_ = false;
    bool atStart_ = true;
    std::uint64_t position_ = 0;
    std::uint64_t replaced_ = 0;
    std::uint64_t counted_ = 0; // of replaced_, by CountReplaced
};

} // namespace Formats
