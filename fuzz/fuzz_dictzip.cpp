// SPDX-License-Identifier: GPL-3.0-or-later
// Dictzip files of arbitrary bytes, read through their chunk table.
//
// Properties: a file is opened or refused with a FormatError; a read inside the text gives
// exactly the bytes asked for or a FormatError; a read past the text is always refused; nothing
// is read outside the file and no chunk inflates past its length (the sanitizers and the
// fuzzer's memory limit watch both).

#include "Check.h"
#include "FormatsFuzz.h"

#include "formats/DictZip.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto path = FormatsFuzz::Put("fuzz.dict.dz", &bytes);
    try {
        Formats::DictFile file(path);
        const std::uint64_t total = file.Size();
        FUZZ_CHECK(total <= Formats::kMaxSourceBytes);
        // The first and last chunks' worth, and a piece across a chunk boundary.
        const std::uint64_t piece = std::min<std::uint64_t>(total, 70000);
        for (const std::uint64_t offset : {std::uint64_t{0}, total - piece, total / 2}) {
            const std::size_t n = static_cast<std::size_t>(std::min(piece, total - offset));
            try {
                FUZZ_CHECK(file.Read(offset, n).size() == n);
            } catch (const Formats::FormatError&) {
            }
        }
        bool refused = false;
        try {
            file.Read(total, 1);
        } catch (const Formats::FormatError&) {
            refused = true;
        }
        FUZZ_CHECK(refused);
    } catch (const Formats::FormatError&) {
    }
    return 0;
}
