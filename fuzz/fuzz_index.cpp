// SPDX-License-Identifier: GPL-3.0-or-later
// The reader of kept indexes on arbitrary index bytes, over one small data file.
//
// Properties: the bytes are refused or accepted, never read outside the data file or the
// index; an index accepted gives lines, heads and lists only of lines there are, and no line
// longer than the data file. The stamp in the input's header is replaced by the data file's own,
// so that the fuzzer need not guess it; the time of the read comes from the input.

#include "Check.h"

#include "StrTool/HeldFile.h"
#include "StrTool/IndexFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The data file every index is of (the seeds in fuzz/corpus/fuzz_index were made of these
// bytes): heads that tie but for case, empty lines, words, phrases, a line without "|".
constexpr std::string_view kData = "\xCA\xEE\xF2 header\r\n"
                                   "\xEA\xEE\xF2|1|1|1|&a\r\n"
                                   "\r\n"
                                   "\xCA\xEE\xF2|1|1|1|&b\r\n"
                                   "\xEA\xEE\xF2 \xE2 \xEC\xE5\xF8\xEA\xE5|1|\r\n"
                                   "  \xEA\xEE\xF2|2|\r\n"
                                   "\r\n"
                                   "\xEA\xEE\xF2\xB8\xEB|1|2|2|&c\r\n"
                                   "-|1|\r\n"
                                   "no bar\r\n"
                                   "\xEA\xEE  \xF2|9\r\n"
                                   "\xEA#page\r\n";

std::string dataPath;
StrTool::FileStamp dataStamp;

void Put(std::string& bytes, std::size_t at, const void* value, std::size_t size)
{
    std::memcpy(bytes.data() + at, value, size);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/taliver-fuzz-index-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        std::abort();
    }
    dataPath = std::string(folder) + "/12";
    std::ofstream(dataPath, std::ios::binary) << kData;
    // Dated long ago, so that a read of it now has settled.
    const timespec times[2] = {{978307200, 0}, {978307200, 0}};
    ::utimensat(AT_FDCWD, dataPath.c_str(), times, 0);
    dataStamp = StrTool::OpenFile(dataPath).stamp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using StrTool::IndexFile;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.size() >= sizeof(IndexFile::Header)) {
        Put(bytes, offsetof(IndexFile::Header, device), &dataStamp.device, 8);
        Put(bytes, offsetof(IndexFile::Header, inode), &dataStamp.inode, 8);
        Put(bytes, offsetof(IndexFile::Header, size), &dataStamp.size, 8);
        Put(bytes, offsetof(IndexFile::Header, modified), &dataStamp.modified, 8);
        Put(bytes, offsetof(IndexFile::Header, changed), &dataStamp.changed, 8);
    }
    // The separator the index says it was made with, when it is one the program uses.
    const char separator = size > offsetof(IndexFile::Header, separator) &&
                                   data[offsetof(IndexFile::Header, separator)] == '#'
                               ? '#'
                               : '|';
    std::optional<IndexFile::Contents> contents = IndexFile::Decode(bytes, false);
    if (!contents) {
        return 0;
    }
    const std::shared_ptr<const StrTool::HeldFile> held = IndexFile::Adopt(
        std::move(*contents), std::make_unique<StrTool::OpenFile>(dataPath), separator);
    if (!held) {
        return 0;
    }

    const std::size_t count = held->LineCount();
    for (std::size_t line = 0; line < count; ++line) {
        FUZZ_CHECK(held->Line(line).size() <= kData.size());
        FUZZ_CHECK(held->Head(line).size() <= held->LineLength(line));
    }
    FUZZ_CHECK(held->AllLines().size() == count);
    for (const std::uint32_t line : held->HeadsStartingWith({})) {
        FUZZ_CHECK(line < count);
    }
    for (const std::uint32_t line : held->HeadOrder()) {
        FUZZ_CHECK(line < count);
    }
    std::vector<std::uint32_t> all;
    for (std::uint32_t line = 0; line < count; ++line) {
        all.push_back(line);
    }
    for (const StrTool::ItemText kind :
         {StrTool::ItemText::LowerHead, StrTool::ItemText::StoredHead, StrTool::ItemText::LowerWord,
          StrTool::ItemText::ListedPhrase, StrTool::ItemText::PhraseWord}) {
        for (const std::string_view prefix : {std::string_view(), std::string_view("\xEA")}) {
            for (const std::size_t first : {std::size_t{0}, std::size_t{2}, count}) {
                for (const std::uint32_t line : held->ListStartingWith(prefix, first, kind)) {
                    FUZZ_CHECK(line < count && line >= first);
                }
            }
        }
        std::vector<std::uint32_t> ordered = all;
        held->ToListOrder(ordered, kind);
        std::vector<bool> seen(count, false);
        for (const std::uint32_t line : ordered) {
            FUZZ_CHECK(line < count && !seen[line]);
            seen[line] = true;
        }
    }
    return 0;
}
