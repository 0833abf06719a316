// SPDX-License-Identifier: GPL-3.0-or-later
// taliver-dat in the reader's language: its help, usage errors, reports and failures in Russian
// under a Russian locale and in English otherwise, the texts that are data the same in both.
#include "DatFixture.h"
#include "Rows.h"
#include "RunProcess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ::PrintTo;

// Runs the built program once for each row of a table and checks which language it answers in. A
// row gives the locale, the arguments and the expected status and texts; the fixture makes the
// input files in a folder of its own, and Placed puts that folder's path wherever a row says DIR.
// The test passes the locale through the child's environment, so the language of the test process
// itself plays no part. Standard output is searched for a part, while standard error must match as
// a whole.
struct Language
{
    const char* name;
    const char* lang;              // LANG; LC_ALL, LC_MESSAGES and LANGUAGE are unset
    std::vector<std::string> args; // "DIR" at the start of one stands for the test's folder
    // In these rows 0 stands for work done, 1 for a check that found problems, and 2 for a usage
    // error or a source that cannot be read. The language must not change it.
    int status;
    std::string out; // a part of standard output, "" for any
    std::string err; // the whole of standard error, "DIR" the test's folder
};

class DatLanguages : public testing::TestWithParam<Language>
{
protected:
    void SetUp() override
    {
        // A data directory with one fault, a DSL dictionary with a Latin headword, one whose
        // comment is never closed.
        WriteDat(dir_.path() / "dat", {{"5", {"Д.", "дом|1|1|2|&Жилище.", "плохая строка"}}});
        // The stream is a temporary: it is flushed and closed at the end of the statement, before
        // the tool starts. The first three bytes are the UTF-8 byte order mark. Of the two
        // articles дом is written and house skipped, which gives the 2 read, 1 written and 1
        // skipped of the summary row.
        std::ofstream(dir_.path() / "words.dsl", std::ios::binary)
            << "\xEF\xBB\xBF#NAME \"Проба\"\n\nдом\n\t[m1]Жилище.[/m]\nhouse\n\t[m1]Дом.[/m]\n";
        std::ofstream(dir_.path() / "broken.dsl", std::ios::binary)
            << "\xEF\xBB\xBF#NAME \"Проба\"\n\nдом\n\t{{ не закрыт\n";
    }

    // Replaces DIR wherever it occurs, not just at the start, since an expected text can hold it
    // twice, as the failed import does. No row may therefore use these three capitals for anything
    // else.
    std::string Placed(std::string text) const
    {
        for (std::size_t at = 0; (at = text.find("DIR", at)) != std::string::npos;) {
            text.replace(at, 3, dir_.path().string());
            // Goes on behind the inserted path. Searching from the same place again would never
            // end if the folder's own path contained DIR.
            at += dir_.path().string().size();
        }
        return text;
    }

    // gtest builds a new fixture for each row, so the DIR/out written by one row is not there for
    // the next.
    TempDir dir_{"taliver-dat-language"};
};

TEST_P(DatLanguages, TheToolsOwnTextsFollowTheLocale)
{
    const Language& row = GetParam();
    ProcessOptions options;
    options.env = EnglishTexts();
    // Assigned, not inserted, so that it replaces a value EnglishTexts may have set. LANG is the
    // weakest of the locale variables: with LC_ALL or LC_MESSAGES also set, the row's language
    // would have no effect.
    options.env["LANG"] = row.lang;
    // The program comes first, and the row's arguments follow in their order with the folder
    // filled in.
    std::vector<std::string> argv{TALIVER_DAT_TOOL};
    for (const std::string& arg : row.args) {
        argv.push_back(Placed(arg));
    }

    const ProcessResult result = RunProcess(argv, options);

    // The status is checked first and prints standard error when it differs, which usually tells
    // why the other two comparisons fail as well.
    EXPECT_EQ(result.status, row.status) << result.err;
    // Help texts are long, so a row quotes only the piece it is about. A piece of several lines
    // also fixes their order and line breaks.
    EXPECT_NE(result.out.find(Placed(row.out)), std::string::npos) << result.out;
    // Compared whole, so a stray warning, or a message half in the other language, fails the row.
    EXPECT_EQ(result.err, Placed(row.err));
}

// A Russian locale need not be generated on the system: LANG names the language all the same.
const Language kLanguages[] = {
    {"help_in_russian",
     "ru_RU.UTF-8",
     {"--help"},
     0,
     "Использование: taliver-dat [ПАРАМЕТРЫ] КОМАНДА\n",
     ""},
    {"commands_in_russian",
     "ru_RU.UTF-8",
     {"--help"},
     0,
     "Команды:\n  build                   преобразовать ТЕКСТЫ/<N>.txt (UTF-8) в файл данных\n",
     ""},
    {"a_commands_options_in_russian_with_their_examples",
     "ru_RU.UTF-8",
     {"import", "--help"},
     0,
     "  --quiet                 не показывать строку хода работы\n"
     "                          Пример: taliver-dat import --quiet big.dsl.dz\n",
     ""},
    {"help_in_english_in_the_c_locale",
     "C",
     {"--help"},
     0,
     "Usage: taliver-dat [OPTIONS] COMMAND\n",
     ""},
    {"a_commands_help_in_english",
     "C",
     {"build", "--help"},
     0,
     "Usage: taliver-dat build [OPTIONS] SRC DST\n",
     ""},
    {"an_unknown_command_in_russian",
     "ru_RU.UTF-8",
     {"biuld"},
     2,
     "",
     "taliver-dat: неизвестная команда: biuld\nПараметры описаны в «taliver-dat --help».\n"},
    {"an_unknown_command_in_english",
     "C",
     {"biuld"},
     2,
     "",
     "taliver-dat: unknown command: biuld\nTry 'taliver-dat --help' for the options.\n"},
    {"a_missing_argument_in_russian",
     "ru_RU.UTF-8",
     {"build"},
     2,
     "",
     "taliver-dat: нужно указать ТЕКСТЫ\nПараметры описаны в «taliver-dat build --help».\n"},
    {"a_format_unknown_in_russian",
     "ru_RU.UTF-8",
     {"read", "--format", "rtf", "DIR/words.dsl"},
     2,
     "",
     "taliver-dat: --format: \"rtf\" — не из числа dsl, stardict, xdxf, dictd, mythes, "
     "taliver\nПараметры описаны в «taliver-dat read --help».\n"},

    // A data error of each command, in both languages.
    {"build_in_russian",
     "ru_RU.UTF-8",
     {"build", "DIR/none", "DIR/out"},
     2,
     "",
     "DIR/none: не удаётся прочитать каталог исходных текстов: нет такого файла или каталога\n"},
    {"build_in_english",
     "C",
     {"build", "DIR/none", "DIR/out"},
     2,
     "",
     "DIR/none: cannot read the source directory: No such file or directory\n"},
    {"check_in_russian",
     "ru_RU.UTF-8",
     {"check", "DIR/none"},
     2,
     "",
     "DIR/none: не удаётся прочитать каталог данных: нет такого файла или каталога\n"},
    {"check_in_english",
     "C",
     {"check", "DIR/none"},
     2,
     "",
     "DIR/none: cannot read the data directory: No such file or directory\n"},
    {"export_stardict_in_russian",
     "ru_RU.UTF-8",
     {"export-stardict", "DIR/none", "DIR/out"},
     2,
     "",
     "DIR/none: не каталог данных: нет такого файла или каталога\n"},
    {"export_stardict_in_english",
     "C",
     {"export-stardict", "DIR/none", "DIR/out"},
     2,
     "",
     "DIR/none: not a data directory: No such file or directory\n"},
    {"export_dictd_in_russian",
     "ru_RU.UTF-8",
     {"export-dictd", "DIR/none", "DIR/out"},
     2,
     "",
     "DIR/none: не каталог данных: нет такого файла или каталога\n"},
    {"export_dictd_in_english",
     "C",
     {"export-dictd", "DIR/none", "DIR/out"},
     2,
     "",
     "DIR/none: not a data directory: No such file or directory\n"},
    {"import_in_russian",
     "ru_RU.UTF-8",
     {"import", "DIR/broken.dsl", "-o", "DIR/out"},
     2,
     "",
     "DIR/broken.dsl: строка 4: комментарий {{, который нигде не закрыт\n"
     "taliver-dat import: ничего не записано; DIR/out остался как был\n"},
    {"import_in_english",
     "C",
     {"import", "DIR/broken.dsl", "-o", "DIR/out"},
     2,
     "",
     "DIR/broken.dsl: line 4: a comment {{ that is never closed\n"
     "taliver-dat import: nothing written; DIR/out is as it was\n"},
    {"read_in_russian",
     "ru_RU.UTF-8",
     {"read", "DIR/none.dsl"},
     2,
     "",
     "DIR/none.dsl: нет такого файла или каталога\n"},
    {"read_in_english",
     "C",
     {"read", "DIR/none.dsl"},
     2,
     "",
     "DIR/none.dsl: No such file or directory\n"},

    // The reports: counts in their plural forms, the format layer's kinds translated, data as it
    // is.
    {"check_reports_in_russian",
     "ru_RU.UTF-8",
     {"check", "DIR/dat"},
     1,
     "DIR/dat/5:3: строка без \"|\": это не статья\n"
     "DIR/dat: 1 проблема; 61 файл, 1 статья, 0 словосочетаний, 0 ключей указателя\n",
     ""},
    {"check_reports_in_english",
     "C",
     {"check", "DIR/dat"},
     1,
     "DIR/dat/5:3: line without \"|\": it is no entry\n"
     "DIR/dat: 1 problem; 61 files, 1 entry, 0 phrases, 0 index keys\n",
     ""},
    {"an_import_summary_in_russian",
     "ru_RU.UTF-8",
     {"import", "DIR/words.dsl", "-o", "DIR/out"},
     0,
     "DIR/words.dsl: dsl, \"Проба\"\n"
     "  прочитано: 2 статьи\n"
     "  записано: 1 слово, 0 словосочетаний, 0 ссылок\n"
     "  пропущено: 1 заголовок\n"
     "  пропущено по причинам: латинский заголовок: 1\n",
     ""},
    {"an_export_summary_in_russian",
     "ru_RU.UTF-8",
     {"export-dictd", "DIR/dat", "DIR/out"},
     0,
     "taliver-dat export-dictd: 1 статья (1 заголовок, 0 словосочетаний) записана в "
     "DIR/out/taliver.{index,dict.dz}\n",
     ""},
    {"read_keeps_its_json_in_russian",
     "ru_RU.UTF-8",
     {"read", "DIR/words.dsl"},
     0,
     "\"skipped\":[{\"headword\":\"house\",\"reason\":\"Latin headword\"}]",
     ""},
};

// The row's name goes into the test's name, so it must be unique and made of letters, digits and
// underscores. Rows for a new message are best added in pairs, Russian and English, with the same
// arguments and status, so that a text left untranslated shows up.
INSTANTIATE_TEST_SUITE_P(DatTool, DatLanguages, testing::ValuesIn(kLanguages), RowName());

} // namespace
