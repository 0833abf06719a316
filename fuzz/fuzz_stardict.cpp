// SPDX-License-Identifier: GPL-3.0-or-later
// StarDict dictionaries of arbitrary bytes: the input cut at "\n#@#\n" into the .ifo, the .idx
// (.idx.gz when it is gzip), the .dict (.dict.dz when it is gzip) and the .syn (none when
// empty).
//
// Properties: the dictionary is refused with a FormatError, or each article comes damaged with
// its reason or with a headword, its texts UTF-8 lines without control characters.

#include "FormatsFuzz.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> parts = FormatsFuzz::Parts(input, 4);
    const std::string& idx = parts[1];
    const std::string& dict = parts[2];
    const bool idxGz = FormatsFuzz::IsGzip(idx);
    const bool dictDz = FormatsFuzz::IsGzip(dict);
    const auto ifo = FormatsFuzz::Put("fuzz.ifo", &parts[0]);
    FormatsFuzz::Put("fuzz.idx.gz", idxGz ? &idx : nullptr);
    FormatsFuzz::Put("fuzz.idx", idxGz ? nullptr : &idx);
    FormatsFuzz::Put("fuzz.dict.dz", dictDz ? &dict : nullptr);
    FormatsFuzz::Put("fuzz.dict", dictDz ? nullptr : &dict);
    FormatsFuzz::Put("fuzz.syn", parts[3].empty() ? nullptr : &parts[3]);
    FormatsFuzz::ReadAll([&] { return Formats::OpenStarDict(ifo); });
    return 0;
}
