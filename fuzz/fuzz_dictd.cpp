// SPDX-License-Identifier: GPL-3.0-or-later
// dictd databases of arbitrary bytes: the input cut at "\n#@#\n" into the .index and the .dict
// (.dict.dz when it is gzip).
//
// Properties: the database is refused with a FormatError, or each article comes damaged with
// its reason or with a headword, its texts UTF-8 lines without control characters.

#include "FormatsFuzz.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> parts = FormatsFuzz::Parts(input, 2);
    const std::string& dict = parts[1];
    const bool dictDz = FormatsFuzz::IsGzip(dict);
    const auto index = FormatsFuzz::Put("fuzz.index", &parts[0]);
    FormatsFuzz::Put("fuzz.dict.dz", dictDz ? &dict : nullptr);
    FormatsFuzz::Put("fuzz.dict", dictDz ? nullptr : &dict);
    FormatsFuzz::ReadAll([&] { return Formats::OpenDictd(index); });
    return 0;
}
