// SPDX-License-Identifier: GPL-3.0-or-later
// Text decoded to UTF-8 as it is read: UTF-8 checked, UTF-16 converted, code pages through a
// table that ICU fills once.
#include "TextDecode.h"

#include "Utf8.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <cstring>

namespace Formats {

namespace {

constexpr std::size_t kInput = std::size_t{64} << 10;
// The most UTF-8 one byte of input gives: an undefined byte becomes U+FFFD, three bytes.
constexpr std::size_t kOutput = 3 * kInput + 16;

constexpr char32_t kReplacement = 0xFFFD;

// Writes the UTF-8 of cp at out and returns the byte after it.
inline char* PutUtf8(char* out, char32_t cp)
{
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// The length of the UTF-8 character whose first byte is b, 0 for a byte that starts none.
inline std::size_t Utf8Length(unsigned char b)
{
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF)
        return 2;
    if (b >= 0xE0 && b <= 0xEF)
        return 3;
    if (b >= 0xF0 && b <= 0xF4)
        return 4;
    return 0;
}

// Whether the bytes after lead byte b at p (count of them) may continue a well-formed
// character: the second byte's range depends on the first (no overlong forms, no surrogates,
// nothing past U+10FFFF).
inline bool Continues(const unsigned char* p, std::size_t count)
{
    if (count == 0)
        return true;
    const unsigned char b = p[0];
    const unsigned char c = p[1];
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b == 0xE0)
        low = 0xA0;
    else if (b == 0xED)
        high = 0x9F;
    else if (b == 0xF0)
        low = 0x90;
    else if (b == 0xF4)
        high = 0x8F;
    if (c < low || c > high)
        return false;
    for (std::size_t k = 2; k <= count; ++k)
        if ((p[k] & 0xC0) != 0x80)
            return false;
    return true;
}

struct Converter
{
    UConverter* conv = nullptr;
    ~Converter()
    {
        if (conv != nullptr)
            ucnv_close(conv);
    }
};

} // namespace

TextEncoding SniffEncoding(std::string_view first)
{
    TextEncoding encoding;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(first[i]); };
    if (first.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
        encoding.bom = true;
    } else if (first.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
        encoding.form = TextForm::Utf16LE;
        encoding.bom = true;
    } else if (first.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
        encoding.form = TextForm::Utf16BE;
        encoding.bom = true;
    } else {
        // Zero bytes in the first few hundred: Latin text in UTF-16 has one in every pair, on
        // the side of its byte order; text in any 8-bit encoding has none.
        const std::size_t pairs = std::min<std::size_t>(first.size(), 512) / 2;
        std::size_t zeroEven = 0;
        std::size_t zeroOdd = 0;
        for (std::size_t i = 0; i < pairs; ++i) {
            zeroEven += byte(2 * i) == 0 ? 1 : 0;
            zeroOdd += byte(2 * i + 1) == 0 ? 1 : 0;
        }
        if (pairs > 0 && zeroOdd * 2 >= pairs && zeroEven * 8 <= zeroOdd) {
            encoding.form = TextForm::Utf16LE;
            encoding.guessed = true;
        } else if (pairs > 0 && zeroEven * 2 >= pairs && zeroOdd * 8 <= zeroEven) {
            encoding.form = TextForm::Utf16BE;
            encoding.guessed = true;
        }
    }
    return encoding;
}

bool IsUtf8Prefix(std::string_view bytes, bool& multibyte)
{
    multibyte = false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t length = Utf8Length(p[i]);
        if (length == 0)
            return false;
        if (length == 1) {
            ++i;
            continue;
        }
        multibyte = true;
        const std::size_t have = std::min(length, bytes.size() - i);
        if (!Continues(p + i, have - 1))
            return false;
        i += have;
    }
    return true;
}

TextEncoding NamedEncoding(std::string_view name, const std::string& file, const std::string& place)
{
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t' || name.front() == '"'))
        name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '"'))
        name.remove_suffix(1);
    std::string lower = AsciiLower(name);
    TextEncoding encoding;
    if (lower == "utf-8" || lower == "utf8")
        return encoding;
    if (lower == "utf-16le" || lower == "utf-16") {
        encoding.form = TextForm::Utf16LE;
        return encoding;
    }
    if (lower == "utf-16be") {
        encoding.form = TextForm::Utf16BE;
        return encoding;
    }
    // The name some thesauri give Windows code pages.
    if (lower.starts_with("microsoft-cp"))
        lower = "windows-" + lower.substr(12);
    if (lower.empty())
        throw FormatError(file, place, "no encoding named");
    std::size_t replaced = 0;
    const std::string shown = ValidUtf8(name.substr(0, 64), replaced);
    // ICU matches names loosely, passing over what is no letter or digit: only a name made of
    // those and the marks names use is given to it.
    const bool plain = lower.size() <= 64 && std::all_of(lower.begin(), lower.end(), [](char c) {
                           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                                  c == '_' || c == '.' || c == ':';
                       });
    Converter converter;
    UErrorCode error = U_ZERO_ERROR;
    if (plain)
        converter.conv = ucnv_open(lower.c_str(), &error);
    if (!plain || U_FAILURE(error))
        throw FormatError(file, place, "unknown encoding \"" + shown + "\"");
    if (ucnv_getMaxCharSize(converter.conv) != 1)
        throw FormatError(file, place,
                          "the encoding \"" + shown +
                              "\" is not read: only UTF-8, UTF-16 and single-byte code pages are");
    encoding.form = TextForm::CodePage;
    encoding.codePage = lower;
    return encoding;
}

bool CodePageTable(const std::string& name, std::array<std::int32_t, 256>& table)
{
    Converter converter;
    UErrorCode error = U_ZERO_ERROR;
    converter.conv = ucnv_open(name.c_str(), &error);
    if (U_FAILURE(error) || ucnv_getMaxCharSize(converter.conv) != 1)
        return false;
    ucnv_setToUCallBack(converter.conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
    for (std::size_t b = 0; b < 256; ++b) {
        ucnv_reset(converter.conv);
        const char byte = static_cast<char>(b);
        UChar units[4] = {};
        error = U_ZERO_ERROR;
        const int32_t n = ucnv_toUChars(converter.conv, units, 4, &byte, 1, &error);
        // A byte that gives no character, or more than one, is undefined here; so is one that
        // gives a C1 control, which is how ICU fills the holes of the Windows code pages (0x98
        // of Windows-1251) and which no dictionary's text holds.
        const bool defined = U_SUCCESS(error) && n == 1 &&
                             (units[0] < 0xD800 || units[0] > 0xDFFF) &&
                             (units[0] < 0x80 || units[0] > 0x9F);
        table[b] = defined ? static_cast<std::int32_t>(units[0]) : -1;
    }
    return true;
}

TextDecoder::TextDecoder(std::unique_ptr<ByteSource> source, TextEncoding encoding)
    : source_(std::move(source)), encoding_(std::move(encoding)), in_(new unsigned char[kInput]),
      out_(new char[kOutput])
{
    if (encoding_.form != TextForm::CodePage)
        return;
    std::array<std::int32_t, 256> points{};
    if (!CodePageTable(encoding_.codePage, points))
        throw FormatError(source_->Name(), "",
                          "unknown single-byte code page \"" + encoding_.codePage + "\"");
    for (std::size_t b = 0; b < 256; ++b) {
        auto& entry = table_[b];
        if (points[b] < 0) {
            entry[3] = 0;
            continue;
        }
        char bytes[4];
        const char* end = PutUtf8(bytes, static_cast<char32_t>(points[b]));
        entry[3] = static_cast<unsigned char>(end - bytes);
        std::memcpy(entry.data(), bytes, entry[3]);
    }
}

TextDecoder::~TextDecoder() = default;

std::string TextDecoder::ReplacedWhat() const
{
    switch (encoding_.form) {
    case TextForm::Utf8:
        return "invalid UTF-8 replaced";
    case TextForm::Utf16LE:
    case TextForm::Utf16BE:
        return "invalid UTF-16 replaced";
    case TextForm::CodePage:
        break;
    }
    return "bytes undefined in " + encoding_.codePage + " replaced";
}

void TextDecoder::CountReplaced(Tally& tally)
{
    tally.Add(ReplacedWhat(), replaced_ - counted_);
    counted_ = replaced_;
}

std::size_t TextDecoder::Read(char* buffer, std::size_t size)
{
    if (size == 0)
        return 0;
    while (outBegin_ == outEnd_)
        if (!Refill())
            return 0;
    const std::size_t n = std::min(size, outEnd_ - outBegin_);
    std::memcpy(buffer, out_.get() + outBegin_, n);
    outBegin_ += n;
    position_ += n;
    return n;
}

bool TextDecoder::Refill()
{
    outBegin_ = outEnd_ = 0;
    if (ended_ && inBegin_ == inEnd_)
        return false;
    if (!ended_) {
        // What the last piece left undecoded (a character cut at its end) goes first.
        const std::size_t left = inEnd_ - inBegin_;
        std::memmove(in_.get(), in_.get() + inBegin_, left);
        inBegin_ = 0;
        inEnd_ = left;
        const std::size_t n =
            source_->Read(reinterpret_cast<char*>(in_.get()) + inEnd_, kInput - inEnd_);
        if (n == 0)
            ended_ = true;
        inEnd_ += n;
    }
    const unsigned char* in = in_.get() + inBegin_;
    const std::size_t size = inEnd_ - inBegin_;
    std::size_t used = 0;
    switch (encoding_.form) {
    case TextForm::Utf8:
        used = DecodeUtf8(in, size, ended_);
        break;
    case TextForm::Utf16LE:
        used = DecodeUtf16<false>(in, size, ended_);
        break;
    case TextForm::Utf16BE:
        used = DecodeUtf16<true>(in, size, ended_);
        break;
    case TextForm::CodePage:
        used = DecodeCodePage(in, size);
        break;
    }
    inBegin_ += used;
    if (atStart_ && outEnd_ > 0) {
        atStart_ = false;
        if (outEnd_ >= 3 && std::memcmp(out_.get(), "\xEF\xBB\xBF", 3) == 0)
            outBegin_ = 3;
    }
    return true;
}

std::size_t TextDecoder::DecodeUtf8(const unsigned char* in, std::size_t size, bool final)
{
    char* out = out_.get() + outEnd_;
    std::size_t i = 0;
    while (i < size) {
        // Runs of ASCII, eight bytes at a time.
        while (i + 8 <= size) {
            std::uint64_t word = 0;
            std::memcpy(&word, in + i, 8);
            if ((word & 0x8080808080808080ULL) != 0)
                break;
            std::memcpy(out, in + i, 8);
            out += 8;
            i += 8;
        }
        if (i == size)
            break;
        const unsigned char b = in[i];
        if (b < 0x80) {
            *out++ = static_cast<char>(b);
            ++i;
            continue;
        }
        const std::size_t length = Utf8Length(b);
        if (length != 0 && i + length > size) {
            // Cut by the end of this piece: waits for the next one, unless the source ends or
            // the bytes there already break it.
            if (!final && Continues(in + i, size - i - 1))
                break;
        } else if (length != 0 && Continues(in + i, length - 1)) {
            std::memcpy(out, in + i, length);
            out += length;
            i += length;
            continue;
        }
        out = PutUtf8(out, kReplacement);
        ++replaced_;
        ++i;
    }
    outEnd_ = static_cast<std::size_t>(out - out_.get());
    return i;
}

template <bool Big>
std::size_t TextDecoder::DecodeUtf16(const unsigned char* in, std::size_t size, bool final)
{
    char* out = out_.get() + outEnd_;
    const auto unit = [in](std::size_t i) -> char32_t {
        if constexpr (Big)
            return (char32_t{in[i]} << 8) | in[i + 1];
        else
            return (char32_t{in[i + 1]} << 8) | in[i];
    };
    std::size_t i = 0;
    while (i + 1 < size) {
        const char32_t u = unit(i);
        if (u < 0x800) {
            // ASCII and the two-byte letters (Cyrillic among them) without a branch between
            // them: in running text they alternate too often to be foreseen.
            const bool two = u >= 0x80;
            out[0] = static_cast<char>(two ? 0xC0 | (u >> 6) : u);
            out[1] = static_cast<char>(0x80 | (u & 0x3F));
            out += 1 + static_cast<int>(two);
            i += 2;
        } else if (u < 0xD800 || u > 0xDFFF) {
            out = PutUtf8(out, u);
            i += 2;
        } else if (u <= 0xDBFF && i + 3 < size) {
            const char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out = PutUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 4;
            } else {
                out = PutUtf8(out, kReplacement);
                ++replaced_;
                i += 2;
            }
        } else if (u <= 0xDBFF && !final) {
            break; // its low surrogate comes with the next piece
        } else {
            out = PutUtf8(out, kReplacement);
            ++replaced_;
            i += 2;
        }
    }
    if (final && i < size) {
        // An odd byte at the end of the text.
        out = PutUtf8(out, kReplacement);
        ++replaced_;
        i = size;
    }
    outEnd_ = static_cast<std::size_t>(out - out_.get());
    return i;
}

std::size_t TextDecoder::DecodeCodePage(const unsigned char* in, std::size_t size)
{
    char* out = out_.get() + outEnd_;
    for (std::size_t i = 0; i < size; ++i) {
        const auto& entry = table_[in[i]];
        if (entry[3] == 0) {
            out = PutUtf8(out, kReplacement);
            ++replaced_;
            continue;
        }
        std::memcpy(out, entry.data(), 4);
        out += entry[3];
    }
    outEnd_ = static_cast<std::size_t>(out - out_.get());
    return size;
}

} // namespace Formats
