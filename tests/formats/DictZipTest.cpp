// SPDX-License-Identifier: GPL-3.0-or-later
// Dictzip: any range read through the chunk table of files dictzip and the writer made, the
// table checked against the file, damaged and oversized chunks refused, plain files read alike.
#include "formats/DictZip.h"

#include "FormatsTest.h"
#include "RunProcess.h"
#include "TempDirTest.h"
#include "formats/Input.h"
#include "formats/Output.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Formats::FormatError;
using Formats::kDictZipChunk;
using FormatsTest::ReadFile;
using FormatsTest::WriteFile;

constexpr const char* kDictZip = "/usr/bin/dictzip";

// Text that compresses but repeats no piece, numbered lines whose ends fall anywhere in the
// chunks.
std::string Text(std::size_t size)
{
    std::string text;
    for (std::size_t n = 0; text.size() < size; ++n)
        text += "строка " + std::to_string(n * 7919 % 100003) + "\n";
    text.resize(size);
    return text;
}

void PutLe16(std::string& out, unsigned value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

// A dictzip file made here, not by the writer: each of chunks compressed with a full flush,
// the stream's end after them, a table of chunkLength with the chunks' sizes and isize in the
// trailer, as the caller asks (consistent or not).
std::string HandMade(const std::vector<std::string>& chunks, unsigned chunkLength,
                     std::uint32_t isize)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string packed;
    std::vector<unsigned> sizes;
    const auto deflateSome = [&](const std::string& in, int flush) {
        std::string out(deflateBound(&z, in.size()) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        out.resize(out.size() - z.avail_out);
        return out;
    };
    for (const std::string& chunk : chunks) {
        const std::string out = deflateSome(chunk, Z_FULL_FLUSH);
        sizes.push_back(static_cast<unsigned>(out.size()));
        packed += out;
    }
    packed += deflateSome("", Z_FINISH);
    deflateEnd(&z);
    std::string file = "\x1F\x8B\x08\x04";
    file += std::string(4, '\0') + "\x02\x03";
    PutLe16(file, 10 + 2 * static_cast<unsigned>(sizes.size()));
    file += "RA";
    PutLe16(file, 6 + 2 * static_cast<unsigned>(sizes.size()));
    PutLe16(file, 1);
    PutLe16(file, chunkLength);
    PutLe16(file, static_cast<unsigned>(sizes.size()));
    for (const unsigned size : sizes)
        PutLe16(file, size);
    file += packed;
    file += std::string(4, '\0');
    PutLe16(file, isize & 0xFFFF);
    PutLe16(file, isize >> 16);
    return file;
}

// The chunks of text, chunkLength bytes each.
std::vector<std::string> Chunks(const std::string& text, std::size_t chunkLength)
{
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < text.size(); at += chunkLength)
        chunks.push_back(text.substr(at, chunkLength));
    return chunks;
}

class DictZipTest : public TempDirTest
{
protected:
    DictZipTest() : TempDirTest("taliver-dictzip") {}

    fs::path Write(const std::string& name, const std::string& text)
    {
        Formats::OutputSet set(dir_);
        Formats::DictZipWriter writer(set.Add(name));
        // In uneven pieces, as an export writes its articles.
        for (std::size_t at = 0; at < text.size(); at += 1001)
            writer.Write(std::string_view(text).substr(at, 1001));
        writer.Finish();
        set.Commit();
        return dir_ / name;
    }

    // Every range near the chunks' boundaries, and the whole, read as the text holds them.
    static void ExpectRanges(Formats::DictFile& file, const std::string& text,
                             std::size_t chunkLength)
    {
        ASSERT_EQ(file.Size(), text.size());
        std::vector<std::uint64_t> offsets = {0};
        for (std::uint64_t edge = chunkLength; edge < text.size(); edge += chunkLength)
            for (const std::uint64_t near : {edge - 1, edge, edge + 1})
                offsets.push_back(near);
        offsets.push_back(text.size());
        for (const std::uint64_t offset : offsets)
            for (const std::size_t size :
                 {std::size_t{0}, std::size_t{1}, std::size_t{10}, chunkLength + 3}) {
                const std::size_t n = std::min<std::size_t>(size, text.size() - offset);
                ASSERT_EQ(file.Read(offset, n), text.substr(offset, n))
                    << n << " bytes at " << offset;
            }
        EXPECT_EQ(file.Read(0, text.size()), text);
    }
};

TEST_F(DictZipTest, ReadsAnyRangeOfAFileDictzipMade)
{
    if (!fs::exists(kDictZip))
        GTEST_SKIP() << kDictZip << " is not installed (Debian package dictzip)";
    const std::string text = Text(3 * kDictZipChunk + 1234);
    WriteFile(dir_ / "text.dict", text);
    const ProcessResult made = RunProcess({kDictZip, (dir_ / "text.dict").string()});
    ASSERT_EQ(made.status, 0) << made.err;

    Formats::DictFile file(dir_ / "text.dict.dz");

    EXPECT_TRUE(file.Compressed());
    ExpectRanges(file, text, kDictZipChunk);
    EXPECT_EQ(file.FileSize(), fs::file_size(dir_ / "text.dict.dz"));
}

TEST_F(DictZipTest, TheWritersFilesAreDictzipAndGzipAtEveryLength)
{
    // Empty, one byte, a whole chunk, one byte past it, and several chunks.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kDictZipChunk, kDictZipChunk + 1,
                                   3 * kDictZipChunk + 17}) {
        SCOPED_TRACE(size);
        const std::string text = Text(size);
        const fs::path path = Write("out.dz", text);

        Formats::DictFile file(path);
        ExpectRanges(file, text, kDictZipChunk);
        const auto stream = Formats::OpenSource(path);
        std::string streamed(size + 1, '\0');
        std::size_t got = 0;
        while (const std::size_t n = stream->Read(streamed.data() + got, streamed.size() - got))
            got += n;
        EXPECT_EQ(streamed.substr(0, got), text) << "gunzip reads the same text";
        if (fs::exists(kDictZip) && size > 0) {
            const ProcessResult tested = RunProcess({kDictZip, "-t", path.string()});
            EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
        }
    }
}

TEST_F(DictZipTest, APlainFileIsReadAtAnyOffsetAndNotPastItsEnd)
{
    const std::string text = Text(100000);
    WriteFile(dir_ / "plain.dict", text);
    Formats::DictFile file(dir_ / "plain.dict");

    EXPECT_FALSE(file.Compressed());
    ExpectRanges(file, text, 4096);
    try {
        file.Read(99990, 11);
        ADD_FAILURE() << "a read past the end";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.reason(), "11 bytes asked for past the end of the text (100000 bytes)");
        EXPECT_EQ(error.place(), "byte 99990");
    }
}

struct Forgery
{
    const char* name;
    // Changes a valid file of three chunks of 1000 bytes (2,500 bytes of text).
    std::function<void(std::string&)> forge;
    const char* reason; // a part of the error's reason
};

void PrintTo(const Forgery& forgery, std::ostream* os)
{
    *os << forgery.name;
}

// Offsets in the hand-made header: the table (VER CHLEN CHCNT) from 16, the sizes from 22.
constexpr std::size_t kChunkLengthAt = 18;
constexpr std::size_t kCountAt = 20;
constexpr std::size_t kSizesAt = 22;

class ForgedTable : public DictZipTest, public testing::WithParamInterface<Forgery>
{
};

TEST_P(ForgedTable, IsRefusedBeforeAnyChunkIsRead)
{
    const std::string text = Text(2500);
    std::string file = HandMade(Chunks(text, 1000), 1000, 2500);
    GetParam().forge(file);
    WriteFile(dir_ / "forged.dz", file);

    try {
        Formats::DictFile opened(dir_ / "forged.dz");
        ADD_FAILURE() << "opened, " << opened.Size() << " bytes";
    } catch (const FormatError& error) {
        EXPECT_NE(error.reason().find(GetParam().reason), std::string::npos) << error.what();
        EXPECT_EQ(error.file(), (dir_ / "forged.dz").string());
    }
}

const Forgery kForgeries[] = {
    {"version_2", [](std::string& f) { f[16] = 2; }, "dictzip table version 2, not 1"},
    {"chunk_length_0", [](std::string& f) { f[kChunkLengthAt] = f[kChunkLengthAt + 1] = 0; },
     "the dictzip chunk length is 0"},
    {"more_chunks_than_the_table_holds", [](std::string& f) { f[kCountAt] = 40; },
     "lists 40 chunks but holds room for 3"},
    {"a_chunk_of_no_bytes", [](std::string& f) { f[kSizesAt + 2] = f[kSizesAt + 3] = 0; },
     "dictzip chunk 1 has no bytes"},
    // The last chunk said to be 65,000 bytes: it would lie past the end of a file of 1 KB.
    {"chunks_past_the_end_of_the_file",
     [](std::string& f) {
         f[kSizesAt + 4] = static_cast<char>(0xE8);
         f[kSizesAt + 5] = static_cast<char>(0xFD);
     },
     "the dictzip chunks pass the end of the file"},
    {"trailer_longer_than_the_chunks", [](std::string& f) { f[f.size() - 3] = 0x10; },
     "disagrees with the dictzip table"},
    {"trailer_shorter_than_the_chunks",
     [](std::string& f) {
         f[f.size() - 4] = 0x10;
         f[f.size() - 3] = 0;
     },
     "disagrees with the dictzip table"},
    {"subfield_past_the_extra_field", [](std::string& f) { f[15] = 0x7F; },
     "a gzip extra subfield passes the extra field's end"},
    {"extra_field_past_the_end",
     [](std::string& f) {
         f[10] = static_cast<char>(0xFF);
         f[11] = static_cast<char>(0xFF);
     },
     "the gzip extra field passes the end of the file"},
    {"no_extra_field", [](std::string& f) { f[3] = 0; }, "without a dictzip chunk table"},
    {"extra_field_without_a_table", [](std::string& f) { f[12] = 'X'; },
     "without a dictzip chunk table"},
    {"reserved_flags", [](std::string& f) { f[3] = static_cast<char>(0x84); },
     "reserved gzip flags set"},
    {"cut_in_its_header", [](std::string& f) { f.resize(14); }, "the gzip header ends too soon"},
};

INSTANTIATE_TEST_SUITE_P(DictZip, ForgedTable, testing::ValuesIn(kForgeries),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DictZipTest, ADamagedChunkFailsItsReadsOnly)
{
    const std::string text = Text(2500);
    std::string file = HandMade(Chunks(text, 1000), 1000, 2500);
    // The second chunk starts after the header (22 + 6 bytes) and the first chunk.
    const auto first = static_cast<unsigned char>(file[kSizesAt]) |
                       (static_cast<unsigned>(static_cast<unsigned char>(file[kSizesAt + 1])) << 8);
    for (std::size_t i = 28 + first; i < 28 + first + 20; ++i)
        file[i] = static_cast<char>(file[i] ^ 0xA5);
    WriteFile(dir_ / "damaged.dz", file);
    Formats::DictFile opened(dir_ / "damaged.dz");

    EXPECT_EQ(opened.Read(10, 900), text.substr(10, 900));
    try {
        opened.Read(1500, 10);
        ADD_FAILURE() << "the damaged chunk was read";
    } catch (const FormatError& error) {
        EXPECT_NE(error.reason().find("dictzip chunk 1"), std::string::npos) << error.what();
        EXPECT_EQ(error.place(), "byte " + std::to_string(28 + first));
    }
    EXPECT_EQ(opened.Read(2100, 400), text.substr(2100, 400));
}

TEST_F(DictZipTest, AChunkThatInflatesPastItsLengthIsRefusedUnread)
{
    // A bomb: the first chunk holds 50 MB of zeros in some 50 KB, and the table says its
    // chunks are 1,000 bytes. Reading it inflates 1,001 bytes and stops.
    std::vector<std::string> chunks = {{}, "tail"};
    chunks[0].resize(50'000'000);
    WriteFile(dir_ / "bomb.dz", HandMade(chunks, 1000, 1004));
    Formats::DictFile opened(dir_ / "bomb.dz");
    ASSERT_EQ(opened.Size(), 1004u);

    try {
        opened.Read(0, 10);
        ADD_FAILURE() << "the chunk was read";
    } catch (const FormatError& error) {
        EXPECT_NE(error.reason().find("dictzip chunk 0 gives more bytes than its 1000"),
                  std::string::npos)
            << error.what();
    }
}

TEST_F(DictZipTest, AGzipFileWithoutATableIsRefusedWithTheWayOut)
{
    const std::string text = Text(5000);
    gzFile gz = gzopen((dir_ / "plain.gz").c_str(), "wb");
    gzwrite(gz, text.data(), static_cast<unsigned>(text.size()));
    gzclose(gz);

    try {
        Formats::DictFile opened(dir_ / "plain.gz");
        ADD_FAILURE() << "opened";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.reason(),
                  "a gzip file without a dictzip chunk table, which cannot be read at an "
                  "offset: unpack it (gunzip) or compress it with dictzip");
    }
}

TEST_F(DictZipTest, ReadsOfTheSameTextAgainAndAgainEndInAnError)
{
    // An index of a few kilobytes can point a million entries at one long article.
    const std::string text = Text(1 << 20);
    WriteFile(dir_ / "plain.dict", text);
    Formats::DictFile file(dir_ / "plain.dict");

    std::size_t reads = 0;
    try {
        for (; reads < 1000; ++reads)
            file.Read(0, text.size());
    } catch (const FormatError& error) {
        EXPECT_EQ(error.reason(), "the index asks for more than twice the text (1048576 bytes): "
                                  "its entries point into it again and again");
    }
    EXPECT_EQ(reads, 66u) << "2 MiB of text and 64 MiB more";
}

} // namespace
