// SPDX-License-Identifier: GPL-3.0-or-later
// The XDXF reader on arbitrary file bytes.
//
// Properties: the reader ends or says why in a FormatError, and every article keeps the
// properties of ReaderFuzz::CheckArticle.

#include "ReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static ReaderFuzz::InputFile file;
    file.Write(std::string_view(reinterpret_cast<const char*>(data), size));
    ReaderFuzz::ReadAll([&] { return Formats::OpenXdxf(file.Path()); });
    return 0;
}
