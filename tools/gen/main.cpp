// taliver-gen [--seed N] DIR: writes a full-size made-up dictionary below DIR/dat.

#include "Generator.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: taliver-gen [--seed N] DIR\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::uint64_t seed = 1;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--seed" && i + 1 < argc) {
            try {
                std::size_t used = 0;
                seed = std::stoull(argv[++i], &used, 10);
                if (argv[i][used] != '\0') {
                    return Usage();
                }
            } catch (const std::exception&) {
                return Usage();
            }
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
        const auto files = TaliverGen::Generate(seed);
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
