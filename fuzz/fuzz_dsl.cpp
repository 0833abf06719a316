// SPDX-License-Identifier: GPL-3.0-or-later
// The DSL reader, and the text decoding under it, on arbitrary file bytes.
//
// Properties: the reader ends or says why in a FormatError, and every article keeps the
// properties of ReaderFuzz::CheckArticle; decoding gives well-formed UTF-8, the same whatever
// the pieces the bytes come in.

#include "ReaderFuzz.h"

#include "formats/TextDecode.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The bytes of a string given at most step at a time.
class Pieces : public Formats::ByteSource
{
public:
    Pieces(std::string_view bytes, std::size_t step) : bytes_(bytes), step_(step) {}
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
    std::string_view bytes_;
    std::size_t step_;
    std::size_t at_ = 0;
    std::string name_ = "input";
};

std::string Decoded(std::string_view bytes, const Formats::TextEncoding& encoding, std::size_t step,
                    std::uint64_t& replaced)
{
    Formats::TextDecoder decoder(std::make_unique<Pieces>(bytes, step), encoding);
    std::string out;
    char buffer[97];
    while (const std::size_t n = decoder.Read(buffer, sizeof buffer))
        out.append(buffer, n);
    replaced = decoder.Replaced();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static ReaderFuzz::InputFile file;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    file.Write(bytes);
    ReaderFuzz::ReadAll([&] { return Formats::OpenDsl(file.Path()); });

    if (size > 0) {
        Formats::TextEncoding encoding;
        switch (data[0] % 4) {
        case 0:
            encoding.form = Formats::TextForm::Utf8;
            break;
        case 1:
            encoding.form = Formats::TextForm::Utf16LE;
            break;
        case 2:
            encoding.form = Formats::TextForm::Utf16BE;
            break;
        default:
            encoding.form = Formats::TextForm::CodePage;
            encoding.codePage = "windows-1251";
            break;
        }
        std::uint64_t wholeReplaced = 0;
        std::uint64_t piecesReplaced = 0;
        const std::string whole = Decoded(bytes.substr(1), encoding, SIZE_MAX, wholeReplaced);
        FUZZ_CHECK(ReaderFuzz::IsUtf8(whole));
        const std::string pieces =
            Decoded(bytes.substr(1), encoding, 1 + data[0] / 4 % 7, piecesReplaced);
        FUZZ_CHECK_EQ_STR(pieces, whole);
        FUZZ_CHECK(piecesReplaced == wholeReplaced);
    }
    return 0;
}
