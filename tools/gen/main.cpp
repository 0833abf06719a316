// SPDX-License-Identifier: GPL-3.0-or-later
// taliver-gen [--seed N] [--entries N] DIR: writes a made-up dictionary below DIR/dat, of full
// size unless --entries asks for another number of single-word entries (the phrases and the
// article keys are scaled alike).

#include "Generator.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: taliver-gen [--seed N] [--entries N] DIR\n");
    return 2;
}

// A whole decimal number in [least, most], or false.
bool ReadNumber(const char* text, std::uint64_t least, std::uint64_t most, std::uint64_t& value)
{
    try {
        std::size_t used = 0;
        if (text[0] < '0' || text[0] > '9') {
            return false;
        }
        value = std::stoull(text, &used, 10);
        return text[used] == '\0' && value >= least && value <= most;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::uint64_t seed = 1;
    TaliverGen::Sizes sizes;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::uint64_t entries = 0;
        if (arg == "--seed" && i + 1 < argc) {
            if (!ReadNumber(argv[++i], 0, UINT64_MAX, seed)) {
                return Usage();
            }
        } else if (arg == "--entries" && i + 1 < argc) {
            if (!ReadNumber(argv[++i], TaliverGen::kMinEntries, TaliverGen::kMaxEntries, entries)) {
                return Usage();
            }
            sizes = TaliverGen::ScaledSizes(static_cast<int>(entries));
        } else if (!arg.empty() && arg[0] != '-' && dir.empty()) {
            dir = arg;
        } else {
            return Usage();
        }
    }
    if (dir.empty()) {
        return Usage();
    }
    try {
        const auto files = TaliverGen::Generate(seed, sizes);
        TaliverGen::WriteDictionary(dir, files);
        std::size_t bytes = 0;
        for (const auto& f : files) {
            bytes += f.bytes.size();
        }
        std::printf("%zu files, %zu bytes written below %s/dat\n", files.size(), bytes,
                    dir.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "taliver-gen: %s\n", error.what());
        return 1;
    }
    return 0;
}
