// SPDX-License-Identifier: GPL-3.0-or-later
// The input of the format layer: plain and gzip streams, their bounds, and their lines.
#include "formats/Input.h"
#include "formats/Utf8.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Formats::FormatError;

// Tests the input layer from the bytes of a file up to its lines, and the repair of malformed
// UTF-8. Helpers compress text in memory, drain a source and collect its lines, so that a test
// writes a small file and compares what comes back. Failures are checked through the parts of
// FormatError: the file, the place and the reason. A line reader works on top of an open source,
// which has to stay alive as long as the reader does.
void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own. The
// buffer is at least deflateBound in size, so one deflate call with Z_FINISH completes the stream,
// and total_out then gives the length to cut to.
std::string Gzip(const std::string& bytes)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A Read that returns 0 marks the end. The small buffer makes long content arrive over many calls:
// 300000 bytes need at least 300.
std::string ReadAll(Formats::ByteSource& source)
{
    std::string all;
    char buffer[1000];
    while (const std::size_t n = source.Read(buffer, sizeof buffer))
        all.append(buffer, n);
    return all;
}

// Views are copied into strings, so the list outlives the reader and its source. A line over
// maxLine appears as a marker, which keeps its position among the others visible.
std::vector<std::string> Lines(const std::filesystem::path& path, std::size_t maxLine = 1000)
{
    const auto source = Formats::OpenSource(path);
    Formats::LineReader reader(*source, maxLine);
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.Next(line))
        lines.push_back(reader.TooLong() ? "<too long>" : std::string(line));
    return lines;
}

TEST(Input, GzipIsDecompressedMemberAfterMember)
{
    const TempDir dir;
    const std::string text(300000, 'a');
    // Two complete gzip members back to back; stopping after the first would lose "bc".
    WriteFile(dir.PathOf("two.gz"), Gzip(text) + Gzip("bc"));
    const auto source = Formats::OpenSource(dir.PathOf("two.gz"));
    EXPECT_EQ(ReadAll(*source), text + "bc");
    EXPECT_EQ(source->FileRead(), source->FileSize());

    // With false the source is not decompressed, so the first two bytes are the gzip signature
    // itself.
    const auto raw = Formats::OpenSource(dir.PathOf("two.gz"), false);
    EXPECT_EQ(ReadAll(*raw).substr(0, 2), "\x1F\x8B");
}

TEST(Input, DamagedOrCutGzipNamesTheFileAndTheByte)
{
    const TempDir dir;
    const std::string whole = Gzip(std::string(100000, 'x') + "end");
    WriteFile(dir.PathOf("cut.gz"), whole.substr(0, whole.size() / 2));
    std::string damaged = whole;
    // Byte 20 lies past the 10-byte gzip header, so the change hits the compressed data and not
    // the signature by which gzip is known.
    damaged[20] = static_cast<char>(damaged[20] ^ 0x55);
    WriteFile(dir.PathOf("damaged.gz"), damaged);
    for (const char* name : {"cut.gz", "damaged.gz"}) {
        // Opened outside the try block: both files must open well and fail only while being read.
        const auto source = Formats::OpenSource(dir.PathOf(name));
        try {
            ReadAll(*source);
            ADD_FAILURE() << name << " was read whole";
        } catch (const FormatError& error) {
            EXPECT_EQ(error.file(), dir.PathOf(name).string());
            // Searching backwards from position 0 can match only at the start, so this checks a
            // prefix; the exact offset is left open.
            EXPECT_EQ(error.place().rfind("byte ", 0), 0u) << error.what();
        }
    }
}

TEST(Input, RefusesWhatIsNoRegularFile)
{
    const TempDir dir;
    // Nobody writes to this pipe, so an ordinary blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo(dir.PathOf("fifo").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir.PathOf("socket").string();
    // Strictly less, to leave room for the terminating NUL: copy adds none, and the zeroed address
    // supplies it.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    // Binding is what creates the socket's entry in the directory.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    struct Case
    {
        const char* name;
        const char* reason;
    };
    for (const Case& c :
         {Case{"fifo", "not a regular file"}, Case{"socket", "not a regular file"},
          Case{"", "a directory, not a file"}, Case{"missing", "No such file or directory"}}) {
        try {
            Formats::OpenSource(dir.PathOf(c.name));
            ADD_FAILURE() << c.name << " was opened";
        } catch (const FormatError& error) {
            EXPECT_EQ(error.reason(), c.reason) << c.name;
        }
    }
    ::close(sock);
}

TEST(Input, LinesEndAtLfCrLfAndCrAndALongOneIsSkippedWhole)
{
    const TempDir dir;
    // After "d" the first CR ends that line and the following CR LF ends an empty one. The 5000
    // characters exceed the limit of 1000, and "last" counts although no line end follows it.
    WriteFile(dir.PathOf("lines"), "a\nb\r\nc\rd\r\r\n" + std::string(5000, 'x') + "\nlast");
    EXPECT_EQ(Lines(dir.PathOf("lines")),
              (std::vector<std::string>{"a", "b", "c", "d", "", "<too long>", "last"}));
    // A final line end closes its line and does not begin another, empty one.
    WriteFile(dir.PathOf("ended"), "a\r\n");
    EXPECT_EQ(Lines(dir.PathOf("ended")), (std::vector<std::string>{"a"}));
    WriteFile(dir.PathOf("empty"), "");
    EXPECT_TRUE(Lines(dir.PathOf("empty")).empty());
}

TEST(Input, LinesAcrossPiecesKeepTheirNumbersAndOffsets)
{
    const TempDir dir;
    // Lines that cross the reader's 256 KiB pieces, a CR LF split between two of them.
    std::string text(262143, 'a');
    text += "\r\nb\n";
    WriteFile(dir.PathOf("pieces.gz"), Gzip(text));
    const auto source = Formats::OpenSource(dir.PathOf("pieces.gz"));
    Formats::LineReader reader(*source);
    std::string_view line;
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(line.size(), 262143u);
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(line, "b");
    EXPECT_EQ(reader.Number(), 2u);
    EXPECT_EQ(reader.Offset(), 262145u);
    EXPECT_FALSE(reader.Next(line));
}

TEST(Utf8, MalformedBytesAreReplacedAndCounted)
{
    std::size_t replaced = 0;
    // One replacement per bad byte: 1 for the lead byte with no continuation, 3 for an encoded
    // surrogate, 2 for an overlong form, 6 in all. The literal is split because "\xD0a" would be
    // read as a single escape.
    EXPECT_EQ(Formats::ValidUtf8("д\xD0"
                                 "a\xED\xA0\x80z\xC0\xAF",
                                 replaced),
              "д\uFFFDa\uFFFD\uFFFD\uFFFDz\uFFFD\uFFFD");
    EXPECT_EQ(replaced, 6u);
    EXPECT_EQ(Formats::ValidUtf8("всё ok", replaced), "всё ok");
    // The count is set anew by each call, not added to: the 6 from before is gone.
    EXPECT_EQ(replaced, 0u);
}

} // namespace
