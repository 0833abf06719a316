// SPDX-License-Identifier: GPL-3.0-or-later
// The hostile data sets of the monkey and of the robustness tests.
#include "HostileData.h"

#include "Cp.h"
#include "DataFile.h"

#include <sys/stat.h>

#include <stdexcept>

namespace Hostile {

namespace fs = std::filesystem;

namespace {

// The first line is a title, not an entry. An entry is a headword, fields split by "|", then
// senses that each start with "&" or a reference after "@". «кот» stands twice, so one query meets
// both a sense entry and a reference; «кит» refers to itself and «ком» has only empty senses.
const std::vector<std::string> kWordsK = {
    "словарь на К",
    "кот|1|1|1|&домашний зверь с усами&тот, кто мурлычет",
    "кот|1|1|1|@кошка",
    "котёл|1|1|2|&большой сосуд для варки",
    "кошка|1|2|1|&самка кота",
    "кит|1|1|1|@кит",
    "Кол|1|1|2|&заострённая палка",
    "ком|1|1|2|&&&",
    "как|4||||&каким образом",
    "кто|7|||@кто",
    "кот в мешке|1|1|2|@кот в мешке",
};
// No title line here, unlike the word lists. The doubled and trailing spaces of «кот  наплакал »
// and the capital of «Кошки скребут» differ on purpose from the forms in CommonWords.
const std::vector<std::string> kPhrasesK = {
    "кот в мешке|&покупка не глядя",
    "кот  наплакал |&очень мало&совсем чуть-чуть",
    "Кошки скребут|&тоскливо",
    "кит|&один",
};
const std::vector<std::string> kWordsO = {
    "словарь на О",
    "окно|1|3|2|&проём в стене",
    "осень|1|2|2|&время года",
    "ох|6|||&возглас",
};
// A line is a headword, "#" and the link's target. The target of «окно» holds shell
// metacharacters, so it shows whether a link is ever handed to a shell as a command;
// DataUntouchedTest follows this link.
const std::vector<std::string> kIndex = {
    "статьи",
    "кот#Kot",
    "котёл#  kotyol  ",
    "кот в мешке#kot-v-meshke",
    "окно#okno;rm -rf $(pwd) `id` 'q' \"z\"",
};

// Texts worth typing in every set, in Windows-1251.
std::vector<std::string> CommonWords()
{
    // The variants differ from the stored headwords in case, spacing or alphabet, and some, such
    // as «ёж» and «коты», have no entry at all.
    return CpLines({"кот",
                    "котёл",
                    "кошка",
                    "кит",
                    "КОТ",
                    "кто",
                    "ком",
                    "как",
                    "окно",
                    "осень",
                    "кот в мешке",
                    "кот наплакал",
                    "кошки скребут",
                    "  кот  в   мешке ",
                    "ёж",
                    "кот ",
                    "коты",
                    "kot",
                    "а",
                    "ы"});
}

void WriteGoodFiles(const fs::path& dat)
{
    // Files are numbered by the letter's place in the alphabet, counting «ё»: К is 12 and О is 16.
    // Phrases add 100, so those on К are in 112. The link index is 33.
    WriteDataFile(dat / "12", kWordsK);
    WriteDataFile(dat / "112", kPhrasesK);
    WriteDataFile(dat / "16", kWordsO);
    WriteDataFile(dat / "33", kIndex);
}

// A FIFO at path: a file that a reader waits on for ever unless it refuses it at once.
void MakeFifo(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    // mkfifo fails if something already stands at the path, so a caller must remove the regular
    // file first. Failing loudly keeps a set from going without its trap.
    if (::mkfifo(path.c_str(), 0644) != 0) {
        throw std::runtime_error("cannot make the FIFO " + path.string());
    }
}

} // namespace

DataSet WriteGood(const fs::path& dir)
{
    WriteGoodFiles(dir / "dat");
    return {"good", dir, CommonWords()};
}

std::vector<DataSet> WriteAll(const fs::path& root)
{
    std::vector<DataSet> sets;
    // Makes only the set's own directory and leaves dat to the writer, which may create it, omit
    // it or put a file in its place. The set is listed only after its writer has returned.
    auto add = [&](const std::string& name, const std::string& dirName, auto write) {
        const fs::path dir = root / fs::u8path(dirName);
        fs::create_directories(dir);
        write(dir / "dat");
        sets.push_back({name, dir, CommonWords()});
    };

    add("good", "01 хороший словарь", [](const fs::path& dat) { WriteGoodFiles(dat); });

    add("missing", "02 нет данных", [](const fs::path&) {});

    add("empty", "03 пустые файлы", [](const fs::path& dat) {
        fs::create_directories(dat);
        // Gives 66 empty files, 1 to 33 and 101 to 133, so whatever letter is typed, its word and
        // phrase files exist but hold nothing.
        for (int n = 1; n <= 33; ++n) {
            WriteFileBytes(dat / std::to_string(n), "");
            WriteFileBytes(dat / std::to_string(n + 100), "");
        }
    });

    add("one line", "04 одна строка", [](const fs::path& dat) {
        // The only line stands where a title would be, and it has no line break at its end.
        WriteFileBytes(dat / "12", Cp("кот|1|1|1|&зверь"));
        WriteFileBytes(dat / "112", Cp("кот в мешке|&покупка\r\n"));
        WriteFileBytes(dat / "33", Cp("кот#kot"));
        WriteFileBytes(dat / "16", "\r\n");
    });

    add("huge line", "05 огромная строка", [](const fs::path& dat) {
        std::string huge = Cp("кот|1|1|1|&");
        // Counted in Windows-1251, 11 bytes of prefix and 8572 phrases of 35 bytes give 300031
        // bytes, the first length not below 300000.
        while (huge.size() < 300000)
            huge += Cp("очень длинное толкование без конца ");
        WriteFileBytes(dat / "12",
                       Cp("заголовок\r\n") + huge + "\r\n" + Cp("кошка|1|2|1|&зверь\r\n"));
        // Dropping 20 bytes removes the 11-byte prefix and «очень дли», so the phrase's text
        // starts in mid-word, without "&", and the file ends without a line break.
        WriteFileBytes(dat / "112", Cp("заголовок\r\nкот в мешке|") + huge.substr(20));
        WriteFileBytes(dat / "16", huge);
        WriteFileBytes(dat / "33", Cp("статьи\r\nкот#") + std::string(300000, 'k') + "\r\n");
    });

    add("nul bytes", "06 нулевые байты", [](const fs::path& dat) {
        // The NUL is appended as a counted string, because a literal read as a C string would end
        // at it. It falls inside a sense, with a whole entry after it.
        WriteFileBytes(dat / "12", Cp("заголовок\r\nкот|1|1|1|&зверь") + std::string(1, '\0') +
                                       Cp("хвост\r\nкошка|1|2|1|&зверь\r\n"));
        WriteFileBytes(dat / "112", std::string(1, '\0') + Cp("кот в мешке|&покупка\r\n"));
        WriteFileBytes(dat / "33", Cp("статьи\r\nкот") + std::string(1, '\0') + Cp("#kot\r\n"));
        WriteFileBytes(dat / "16", std::string(3, '\0'));
    });

    add("lone CR", "07 одинокие CR", [](const fs::path& dat) {
        // Mixes single and doubled CRs with a reversed pair, LF before CR.
        WriteFileBytes(dat / "12",
                       Cp("заголовок\rкот|1|1|1|&зверь\r\rкошка|1|2|1|&зверь\n\rкит|1|1|1|@кот\r"));
        WriteFileBytes(dat / "112", Cp("кот в мешке|&покупка\rкот наплакал|&мало\r\r"));
        WriteFileBytes(dat / "33", Cp("статьи\rкот#kot\r\nкошка#koshka\r"));
    });

    add("separators only", "08 только разделители", [](const fs::path& dat) {
        const std::string marks = DataFileBytes(
            {"|", "&", "@", "||||", "&&&&", "@@@@", "|@|&", "", "#", "##", "|&@#", " ", "  |  "});
        WriteFileBytes(dat / "12", marks);
        WriteFileBytes(dat / "112", marks);
        WriteFileBytes(dat / "16", marks);
        WriteFileBytes(dat / "33", marks);
    });

    add("big numbers", "09 большие числа", [](const fs::path& dat) {
        // 2147483647 is the largest signed 32-bit value and the next row is one above it.
        // 4294967297 would wrap to 1 in 32 bits, and the run of nines in a headword exceeds 64
        // bits too.
        WriteDataFile(dat / "12", {"заголовок", "кот|99999999999|1|1|&зверь",
                                   "кот|1|99999999999|99999999999|&зверь", "кот2147483648|1|1|1|&x",
                                   "кот|2147483647|1|1|&x", "кот|2147483648|1|1|&x",
                                   "кот|00000000000000000000001|4|2|&x",
                                   "кот9999999999999999999999999|1|1|1|&x", "кот|-1|-1|-1|&x",
                                   "кошка|1|2|1|&4294967297 раз"});
        WriteDataFile(dat / "33", {"статьи", "кот#99999999999"});
    });

    add("self references", "10 ссылки на себя", [](const fs::path& dat) {
        // Covers direct loops, a loop through a phrase, and targets that are empty, blank, foreign
        // or only "@". The entry for «а» in file 1 leads into the «кот» loop from another file.
        WriteDataFile(dat / "12", {"заголовок", "кот|1|1|1|@кот", "кит|1|1|1|@КОТ", "кош|1|1|1|@",
                                   "ком|1|1|1|@abc", "кол|1|1|1|@   ", "кто|1|1|1|@@@@",
                                   "кот|1|1|1|@кот в мешке", "кум|1|1|1|@  кум", "как|1|@к"});
        WriteDataFile(dat / "112", {"кот в мешке|@кот в мешке", "кот|@кот"});
        WriteDataFile(dat / "1", {"заголовок", "а|9|@кот"});
        WriteDataFile(dat / "33", {"статьи", "кот#kot"});
    });

    add("index without hash", "11 индекс без решётки", [](const fs::path& dat) {
        WriteGoodFiles(dat);
        // Besides the line without "#", there are empty and blank targets, a Cyrillic one, one of
        // 300 letters and one with a second "#".
        WriteDataFile(dat / "33",
                      {"кот#first-line-never-read", "кот", "кот#kot", "котёл #kotyol", "котёл#",
                       "кошка#   ", "кит#кит-по-русски", "окно#a;b $(x) `y` 'q' \"z\" & | > <",
                       "ком#" + std::string(300, 'x'), "кошка#ком#ком"});
    });

    add("directories", "12 каталоги вместо файлов", [](const fs::path& dat) {
        WriteGoodFiles(dat);
        for (const char* name : {"12", "112", "33", "1", "101"}) {
            // Files 1 and 101 were never written; remove just returns false for them. The inner
            // folder keeps each directory from being empty.
            fs::remove(dat / name);
            fs::create_directories(dat / name / "inside");
        }
        WriteDataFile(dat / "16", kWordsO);
    });

    add("dat is a file", "13 dat - это файл",
        [](const fs::path& dat) { WriteFileBytes(dat, "not a dir"); });

    add("missing index", "14 нет индекса", [](const fs::path& dat) {
        WriteGoodFiles(dat);
        fs::remove(dat / "33");
    });

    add("fifos", "15 каналы вместо файлов", [](const fs::path& dat) {
        WriteGoodFiles(dat);
        for (const char* name : {"12", "112", "33"}) {
            // File 16 stays regular, so words on О can still be looked up beside the FIFOs.
            fs::remove(dat / name);
            MakeFifo(dat / name);
        }
    });

    // Files without end or that refuse to be read: the reader must not read on for ever.
    add("device links", "16 ссылки на устройства", [](const fs::path& dat) {
        WriteGoodFiles(dat);
        // /dev/zero and /dev/urandom never end, /dev/full reads as endless NULs, and /dev/null
        // ends at once.
        const std::pair<const char*, const char*> links[] = {
            {"12", "/dev/zero"}, {"16", "/dev/urandom"}, {"112", "/dev/full"}, {"33", "/dev/null"}};
        for (const auto& [name, device] : links) {
            fs::remove(dat / name);
            fs::create_symlink(device, dat / name);
        }
    });

    // A NUL early in a large file: nothing after it is text, so nothing after it is read.
    add("nul early in a large file", "17 ноль в начале большого файла", [](const fs::path& dat) {
        WriteGoodFiles(dat);
        std::string bytes = DataFileBytes(kWordsK);
        bytes += '\0';
        const std::string filler = Cp("кот|1|1|1|&не текст после нуля\r\n");
        // Stops at the first size of at least 8 MiB. The filler is a well-formed «кот» entry, so
        // reading past the NUL would show up as extra senses.
        while (bytes.size() < std::size_t{8} * 1024 * 1024)
            bytes += filler;
        WriteFileBytes(dat / "12", bytes);
    });

    return sets;
}

} // namespace Hostile
