// SPDX-License-Identifier: GPL-3.0-or-later
// The StarDict reader: dictionaries tabfile and stardict-text2bin made, in every layout of their
// files, the fields of every type, damaged entries counted and skipped, sources refused with the
// reason, and Debian's stardict-czech read whole.
#include "formats/DictZip.h"
#include "formats/Input.h"
#include "formats/Reader.h"

#include "FormatsTest.h"
#include "RunProcess.h"
#include "TempDirTest.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Formats::FormatError;
using FormatsTest::Fixture;
using FormatsTest::ReadFile;
using FormatsTest::RenderAll;
using FormatsTest::WriteFile;

// Builds small dictionaries in a temporary directory, or copies a fixture there, opens them with
// Formats::OpenStarDict and compares the rendered articles with lists written out by hand.
// PutBigEndian, Idx and ParseIdx make and take apart the .idx bytes, which the fixture class lays
// beside a .dict and an .ifo. The parameterised suites share one path: make a good dictionary,
// alter its files where the case asks for it, open it, then check the articles or the reason of
// the FormatError. Drop counts and byte positions are checked after the articles have been read to
// the end.
const std::vector<std::string> kTabArticles = {
    "abc: латинские буквы", "ABD: ещё латинские буквы", "Кот: домашнее животное",
    "дом: здание / жилище, кров", "красная строка: отступ / в начале абзаца"};

// Appends the low bytes of value, highest first: 1000 in 4 bytes becomes 00 00 03 E8. Bits above
// the width asked for are lost, so the caller picks a width that holds the value.
void PutBigEndian(std::string& out, std::uint64_t value, int bytes)
{
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// One entry of an .idx: the word, and where its article lies in the unpacked .dict, in bytes.
struct IdxEntry
{
    std::string word;
    std::uint64_t offset;
    std::uint64_t size;
};

// Reads an .idx with 32-bit offsets. It checks nothing, so each word must have its NUL and the
// eight bytes of numbers after it.
std::vector<IdxEntry> ParseIdx(const std::string& idx)
{
    std::vector<IdxEntry> entries;
    for (std::size_t at = 0; at < idx.size();) {
        const std::size_t nul = idx.find('\0', at);
        const auto number = [&](std::size_t from) {
            std::uint64_t v = 0;
            // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over
            // the bytes already gathered in v.
            for (std::size_t k = 0; k < 4; ++k)
                v = (v << 8) | static_cast<unsigned char>(idx[from + k]);
            return v;
        };
        entries.push_back({idx.substr(at, nul - at), number(nul + 1), number(nul + 5)});
        // Steps over the NUL, the 4-byte offset and the 4-byte size: 1 + 4 + 4 = 9.
        at = nul + 9;
    }
    return entries;
}

// The reverse of ParseIdx. The width given applies to the offset alone; the size stays at 4 bytes
// in both layouts. The entries are written in the order given, without sorting, so the caller must
// pass them in the order the .idx should have.
std::string Idx(const std::vector<IdxEntry>& entries, int offsetBytes = 4)
{
    std::string idx;
    for (const IdxEntry& e : entries) {
        idx += e.word;
        idx.push_back('\0');
        PutBigEndian(idx, e.offset, offsetBytes);
        PutBigEndian(idx, e.size, 4);
    }
    return idx;
}

class StarDictTest : public TempDirTest
{
protected:
    StarDictTest() : TempDirTest("taliver-stardict") {}

    // A dictionary of the words and articles given, one after another in the .dict, with the
    // .ifo's lines after its version.
    fs::path Make(const std::vector<std::pair<std::string, std::string>>& articles,
                  const std::string& ifoLines = "sametypesequence=m\n")
    {
        std::string dict;
        std::vector<IdxEntry> entries;
        for (const auto& [word, data] : articles) {
            // The offset is the length of the .dict before this article is added, so the entry
            // must be recorded before the append below.
            entries.push_back({word, dict.size(), data.size()});
            dict += data;
        }
        const std::string idx = Idx(entries);
        WriteFile(dir_ / "made.idx", idx);
        WriteFile(dir_ / "made.dict", dict);
        // The .ifo is written from the undamaged index. A test that forges the .idx afterwards
        // leaves wordcount and idxfilesize at their first values. With no sametypesequence in
        // ifoLines, each field in the data has to begin with its own type letter.
        WriteFile(
            dir_ / "made.ifo",
            "StarDict's dict ifo file\nversion=2.4.2\nwordcount=" + std::to_string(entries.size()) +
                "\nidxfilesize=" + std::to_string(idx.size()) + "\nbookname=made\n" + ifoLines);
        return dir_ / "made.ifo";
    }

    // The tabfile fixture copied here, its .dict unpacked.
    fs::path CopyOfTab()
    {
        // += joins the extension to the file name itself, where / would make it a path component
        // of its own.
        for (const char* ext : {".ifo", ".idx"})
            fs::copy_file(Fixture("stardict-tab/tab") += ext, dir_ / (std::string("tab") + ext));
        Formats::DictFile dz(Fixture("stardict-tab/tab.dict.dz"));
        // The .dict is written unpacked so that every layout starts from plain files and packs
        // what it needs.
        WriteFile(dir_ / "tab.dict", dz.Read(0, static_cast<std::size_t>(dz.Size())));
        return dir_ / "tab.ifo";
    }
};

TEST_F(StarDictTest, ReadsWhatTabfileWroteInIdxOrder)
{
    const auto reader = Formats::OpenStarDict(Fixture("stardict-tab/tab.ifo"));

    // The order expected has "abc" before "ABD", which plain byte order would turn round.
    EXPECT_EQ(RenderAll(*reader), kTabArticles);
    EXPECT_EQ(reader->Info().format, "stardict");
    EXPECT_EQ(reader->Info().name, "tab");
    EXPECT_EQ(reader->Info().declaredCount, 5);
    // Holds once RenderAll has taken the reader to its end, so this check must stay after it.
    EXPECT_EQ(reader->BytesRead(), reader->BytesTotal());
}

TEST_F(StarDictTest, ReadsEveryFieldTypeAndTheSynonymsOfAVersion3Dictionary)
{
    const auto reader = Formats::OpenStarDict(Fixture("stardict-mixed/mixed.ifo"));

    EXPECT_EQ(
        RenderAll(*reader),
        (std::vector<std::string>{"дом | домик | хата: [dom] / здание / жилище",
                                  "кот: домашнее животное / см. [R:кошка] & «мяу» / второй абзац",
                                  "кошка: [L:ж.] животное; [E:кошка мяукает] / см. [R:кот]",
                                  "мышь: грызун серый / мыши <мн.> / shǔ"}));
    EXPECT_EQ(reader->Info().name, "Смешанные типы");
    EXPECT_EQ(reader->Info().description,
              "Every field type the reader reads, with synonyms and resources");
    EXPECT_EQ(reader->Dropped().Count("media dropped"), 3u) << "an <img> and two resources";
}

// A way to store the tab dictionary; each one must read as the same kTabArticles.
struct Layout
{
    const char* name;
    // Changes the copy of the tab fixture at dir/tab.*.
    std::function<void(const fs::path& dir)> make;
};

// GoogleTest finds this by the argument's type and prints the name in a failure, in place of the
// raw bytes of the struct.
void PrintTo(const Layout& layout, std::ostream* os)
{
    *os << layout.name;
}

class StarDictLayout : public StarDictTest, public testing::WithParamInterface<Layout>
{
};

TEST_P(StarDictLayout, GivesTheSameArticles)
{
    const fs::path ifo = CopyOfTab();
    // The change is made before the reader is opened, on files in this test's own directory, so
    // the fixtures stay as they are.
    GetParam().make(dir_);

    const auto reader = Formats::OpenStarDict(ifo);

    EXPECT_EQ(RenderAll(*reader), kTabArticles);
}

const Layout kLayouts[] = {
    {"plain_idx_and_dict", [](const fs::path&) {}},
    {"gzipped_idx",
     [](const fs::path& dir) {
         const std::string idx = ReadFile(dir / "tab.idx");
         gzFile gz = gzopen((dir / "tab.idx.gz").c_str(), "wb9");
         gzwrite(gz, idx.data(), static_cast<unsigned>(idx.size()));
         // Closing writes out what zlib still holds; without it the .gz would be incomplete when
         // the reader opens it.
         gzclose(gz);
         // The plain file has to go, or the reader could take it and the gzipped one would go
         // untested.
         fs::remove(dir / "tab.idx");
     }},
    {"dictzipped_dict",
     [](const fs::path& dir) {
         fs::copy_file(Fixture("stardict-tab/tab.dict.dz"), dir / "tab.dict.dz");
         fs::remove(dir / "tab.dict");
     }},
    {"offsets_of_64_bits",
     [](const fs::path& dir) {
         // Each entry grows by 4 bytes, as its offset goes from 4 to 8 bytes while the word,
         // offset value and size stay equal.
         WriteFile(dir / "tab.idx", Idx(ParseIdx(ReadFile(dir / "tab.idx")), 8));
         std::string ifo = ReadFile(dir / "tab.ifo");
         ifo.replace(ifo.find("2.4.2"), 5, "3.0.0");
         // The added line needs the .ifo to end in a newline, or it would run on from the last
         // line.
         WriteFile(dir / "tab.ifo", ifo + "idxoffsetbits=64\n");
     }},
    {"ifo_with_crlf_and_a_bom",
     [](const fs::path& dir) {
         std::string ifo = ReadFile(dir / "tab.ifo");
         std::string crlf = "\xEF\xBB\xBF";
         for (const char c : ifo)
             crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         WriteFile(dir / "tab.ifo", crlf);
     }},
};

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique,
// which is why the cases are named with underscores.
INSTANTIATE_TEST_SUITE_P(StarDict, StarDictLayout, testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// A dictionary for Make, an optional change to its .idx, and what must come out of it, damaged
// entries included, in the order of the .idx.
struct Damage
{
    const char* name;
    std::vector<std::pair<std::string, std::string>> articles;
    std::string ifoLines;
    // Changes the .idx bytes made from the articles.
    std::function<void(std::string& idx)> forge;
    // The renders; "damaged: X" stands for a damaged article whose reason holds X.
    std::vector<std::string> expected;
};

void PrintTo(const Damage& damage, std::ostream* os)
{
    *os << damage.name;
}

class StarDictDamage : public StarDictTest, public testing::WithParamInterface<Damage>
{
};

TEST_P(StarDictDamage, IsCountedAndSkippedAndTheRestRead)
{
    const fs::path ifo = Make(GetParam().articles, GetParam().ifoLines);
    // An empty function means the damage, if there is any, lies in the articles themselves and the
    // .idx stays as Make wrote it.
    if (GetParam().forge) {
        std::string idx = ReadFile(dir_ / "made.idx");
        GetParam().forge(idx);
        WriteFile(dir_ / "made.idx", idx);
    }

    const auto reader = Formats::OpenStarDict(ifo);
    const std::vector<std::string> got = RenderAll(*reader);

    // Stops the test on a different count, since the loop below uses one index for both lists.
    ASSERT_EQ(got.size(), GetParam().expected.size()) << testing::PrintToString(got);
    for (std::size_t i = 0; i < got.size(); ++i) {
        const std::string& expected = GetParam().expected[i];
        if (expected.rfind("damaged: ", 0) == 0)
            EXPECT_NE(got[i].find(expected.substr(9)), std::string::npos) << got[i];
        else
            EXPECT_EQ(got[i], expected);
    }
}

// One-letter words make each .idx entry 10 bytes long, and one-letter articles give offsets 0, 1
// and 2 in a .dict of 3 bytes. SetNumberOfB counts on these lengths. This list must stay above
// kDamages, which copies it during initialisation, in order of definition.
const std::vector<std::pair<std::string, std::string>> kAbc = {{"a", "A"}, {"b", "B"}, {"c", "C"}};

// Sets the offset (at 0) or the size (at 4) of entry 1 ("b") of kAbc's .idx.
std::function<void(std::string&)> SetNumberOfB(std::size_t at, std::uint32_t value)
{
    return [=](std::string& idx) {
        std::string number;
        PutBigEndian(number, value, 4);
        // Entry "a" takes bytes 0 to 9 and "b" with its NUL bytes 10 and 11, so b's offset is at
        // 12 and its size at 16.
        idx.replace(12 + at, 4, number);
    };
}

// The size 0xFFFFFFFF added to b's offset 1 would wrap to 0 in 32 bits, so the bounds check must
// not be fooled by the sum. Cutting 3 of 30 bytes leaves "c" with 5 of its 8 number bytes; cutting
// 10 of 25 leaves "bbbbb" without its NUL. The s suffix keeps the NULs inside a literal, and
// splitting "\x09" from "abc" stops the hex escape from swallowing the letters. The last field of
// an entry needs no NUL, as "hпоследнее" shows.
const Damage kDamages[] = {
    {"offset_past_the_end",
     kAbc,
     "sametypesequence=m\n",
     SetNumberOfB(0, 1000),
     {"a: A",
      "damaged: the article of \"b\" (1 bytes at byte 1000) passes the end of the "
      "text (3 bytes)",
      "c: C"}},
    {"size_past_the_end",
     kAbc,
     "sametypesequence=m\n",
     SetNumberOfB(4, 0xFFFFFFFF),
     {"a: A", "damaged: passes the end of the text", "c: C"}},
    {"idx_cut_inside_the_numbers",
     kAbc,
     "sametypesequence=m\n",
     [](std::string& idx) { idx.resize(idx.size() - 3); },
     {"a: A", "b: B", "damaged: the file ends inside the entry of \"c\""}},
    {"idx_cut_inside_a_word",
     {{"a", "A"}, {"bbbbbb", "B"}},
     "sametypesequence=m\n",
     [](std::string& idx) { idx.resize(idx.size() - 10); },
     {"a: A", "damaged: the file ends inside the entry of \"bbbbb\""}},
    {"entry_without_a_word",
     {{"a", "A"}, {"", "B"}, {"c", "C"}},
     "sametypesequence=m\n",
     {},
     {"a: A", "damaged: an entry without a word", "c: C"}},
    {"sized_field_past_the_article",
     {{"a", "W\0\0\0\x09"
            "abc"s},
      {"b", "mB"}},
     "",
     {},
     {"damaged: a field of type W of 9 bytes passes the article's end", "b: B"}},
    {"sized_field_without_its_size",
     {{"a", "P\0\0"s}, {"b", "mB"}},
     "",
     {},
     {"damaged: a field of type P without its size", "b: B"}},
    {"type_byte_not_a_letter",
     {{"a", "\x01"
            "abc"},
      {"b", "mB"}},
     "",
     {},
     {"damaged: a field of type byte 1, not a type letter", "b: B"}},
    {"fields_of_every_kind_in_one_entry",
     {{"a", "mтекст\0tdom\0P\0\0\0\x03pngkсиньцзян\0hпоследнее"s}},
     "",
     {},
     {"a: текст / [dom] / последнее"}},
    {"the_type_sequence_of_the_ifo",
     {{"a", "dom\0текст"s}},
     "sametypesequence=tm\n",
     {},
     {"a: [dom] / текст"}},
};

INSTANTIATE_TEST_SUITE_P(StarDict, StarDictDamage, testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StarDictTest, InvalidUtf8IsReplacedAndCounted)
{
    // FF and C0 never occur in valid UTF-8. One stands in the word and one in the text, so the
    // count of 2 covers both the .idx and the .dict.
    const auto reader = Formats::OpenStarDict(Make({{"д\xFF", "x\xC0y"}}));

    EXPECT_EQ(RenderAll(*reader), (std::vector<std::string>{"д\uFFFD: x\uFFFDy"}));
    EXPECT_EQ(reader->Dropped().Count("invalid UTF-8 replaced"), 2u);
}

TEST_F(StarDictTest, SynonymsOfNoEntryAreCounted)
{
    const fs::path ifo = Make(kAbc);
    // A .syn entry is a word, its NUL and a 4-byte number of an .idx entry counted from 0. "x"
    // names entry 1, which is "b"; "y" names entry 9 where there are three.
    const std::string syn = "x\0\0\0\0\x01"s + "y\0\0\0\0\x09"s;
    WriteFile(dir_ / "made.syn", syn);

    const auto reader = Formats::OpenStarDict(ifo);

    EXPECT_EQ(RenderAll(*reader), (std::vector<std::string>{"a: A", "b | x: B", "c: C"}));
    EXPECT_EQ(reader->Dropped().Count("synonyms naming no entry dropped"), 1u);
}

// A dictionary that must not open: Make's files with the .ifo replaced or files removed, and a
// part of the reason expected.
struct Refusal
{
    const char* name;
    std::string ifo; // "" keeps the made one
    std::vector<const char*> removed;
    const char* reason;
};

void PrintTo(const Refusal& refusal, std::ostream* os)
{
    *os << refusal.name;
}

class StarDictRefusal : public StarDictTest, public testing::WithParamInterface<Refusal>
{
};

TEST_P(StarDictRefusal, NamesTheFileAndTheReason)
{
    const fs::path ifo = Make(kAbc);
    if (!GetParam().ifo.empty())
        WriteFile(ifo, GetParam().ifo);
    for (const char* name : GetParam().removed)
        fs::remove(dir_ / name);

    try {
        Formats::OpenStarDict(ifo);
        // Reached when nothing was thrown; an exception of another type leaves the test body and
        // fails it as well.
        ADD_FAILURE() << "opened";
    } catch (const FormatError& error) {
        EXPECT_NE(error.reason().find(GetParam().reason), std::string::npos) << error.what();
    }
}

// The empty .ifo is given as a single newline because "" means that the made one is kept. In the
// last two cases the .ifo is good and a file beside it is gone.
const Refusal kRefusals[] = {
    {"not_an_ifo", "hello\nversion=2.4.2\n", {}, "not a StarDict .ifo"},
    {"empty_ifo", "\n", {}, "not a StarDict .ifo"},
    {"tree_dictionary",
     "StarDict's treedict ifo file\nversion=2.4.2\n",
     {},
     "a StarDict tree dictionary, which is not read"},
    {"unknown_version",
     "StarDict's dict ifo file\nversion=1.0.0\n",
     {},
     "version 1.0.0, not one of the StarDict versions read (2.4.2, 3.0.0)"},
    {"no_version", "StarDict's dict ifo file\nwordcount=3\n", {}, "no version line"},
    {"offsets_of_48_bits",
     "StarDict's dict ifo file\nversion=3.0.0\nidxoffsetbits=48\n",
     {},
     "idxoffsetbits=48, not 32 or 64"},
    {"type_sequence_of_no_letters",
     "StarDict's dict ifo file\nversion=2.4.2\nsametypesequence=m1\n",
     {},
     "not only type letters"},
    {"no_idx", "", {"made.idx"}, "missing: a StarDict dictionary needs its .idx"},
    {"no_dict", "", {"made.dict"}, "missing: a StarDict dictionary needs its .dict"},
};

INSTANTIATE_TEST_SUITE_P(StarDict, StarDictRefusal, testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StarDictTest, AnIdxOfNoWordsIsAnErrorWithItsPlace)
{
    const fs::path ifo = Make(kAbc);
    // 100000 bytes without a NUL pass the limit of 65536 for a word, so the search for its end
    // must give up.
    WriteFile(dir_ / "made.idx", std::string(100000, 'x'));
    // Opened outside the try block: the broken index has to show at the first Next, not at
    // opening, and the error must name the .idx rather than the .ifo that was opened.
    const auto reader = Formats::OpenStarDict(ifo);
    Formats::Article article;

    try {
        reader->Next(article);
        ADD_FAILURE() << "read " << FormatsTest::Render(article);
    } catch (const FormatError& error) {
        EXPECT_EQ(error.file(), (dir_ / "made.idx").string());
        EXPECT_EQ(error.reason(), "a word of more than 65536 bytes without its end: the file is "
                                  "damaged or no index");
    }
}

// Debian's stardict-czech: as many articles as its .ifo declares and as pyglossary reads.
TEST(StarDictReal, CzechIsReadWholeAsItsIfoAndPyglossaryCount)
{
    const fs::path ifo = "/usr/share/stardict/dic/czech-cizi.ifo";
    if (!fs::exists(ifo))
        GTEST_SKIP() << ifo << " is missing: install Debian's stardict-czech";
    const auto reader = Formats::OpenStarDict(ifo);
    std::size_t articles = 0;
    std::size_t damaged = 0;
    Formats::Article article;
    while (reader->Next(article)) {
        ++articles;
        // A damaged article still counts as one in articles, so the total can match the .ifo even
        // with damage; the separate count rules that out.
        damaged += article.damage.empty() ? 0 : 1;
    }
    EXPECT_EQ(articles, 18259u);
    EXPECT_EQ(static_cast<std::int64_t>(articles), reader->Info().declaredCount);
    EXPECT_EQ(damaged, 0u);
    EXPECT_EQ(reader->Info().name, "Slovník cizích slov");

    const fs::path pyglossary = "/usr/bin/pyglossary";
    // Without pyglossary the test ends here as passed, as the checks above have already run.
    if (!fs::exists(pyglossary))
        return;
    const TempDir out("taliver-pyglossary");
    const ProcessResult converted = RunProcess(
        {"/usr/bin/python3", pyglossary.string(), ifo.string(), out.PathOf("czech.txt").string(),
         "--read-format=Stardict", "--write-format=Tabfile", "--no-progress-bar"});
    ASSERT_EQ(converted.status, 0) << converted.err;
    std::size_t entries = 0;
    const std::string tab = ReadFile(out.PathOf("czech.txt"));
    // Counts the lines that do not start with "##", the mark of pyglossary's header lines. A last
    // line without a newline is counted before the break, and a final newline adds nothing,
    // because at then equals the size.
    for (std::size_t at = 0; at < tab.size();) {
        if (tab.compare(at, 2, "##") != 0)
            ++entries;
        const std::size_t end = tab.find('\n', at);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    EXPECT_EQ(articles, entries) << "pyglossary's entries";
}

} // namespace
