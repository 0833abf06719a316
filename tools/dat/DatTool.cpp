// SPDX-License-Identifier: GPL-3.0-or-later
// taliver-dat's command line: its commands and options, parsed by CLI11, and what they run.
#include "DatTool.h"

#include "DatFiles.h"
#include "DatTexts.h"
#include "StrTool/Catalogue.h"
#include "StrTool/FileLines.h"
#include "StrTool/Text.h"
#include "formats/Formats.h"
#include "tools/i18n/CommandLine.h"
#include "tools/i18n/Translation.h"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <algorithm>
#include <map>

namespace DatTool {

using Texts::Described;
using Texts::Format;
using Texts::Tr;

// Turns the command line into one call of a command and its result into an exit status, and lists
// the data files that the core's catalogue names. Run declares the commands with CLI11, which
// parses the arguments into Run's local variables; then it checks the formats and names that CLI11
// lets through, and calls the function of the one command given. Failures that escape a command
// are reported here with the whole command line. CatalogueFiles is separate from that path: it
// questions the catalogue once and keeps the answer for later callers.
std::string CatalogueFileName(std::string_view catalogueAnswer)
{
    if (catalogueAnswer == StrTool::kNoFile) {
        return {};
    }
    // An answer without a separator is already a bare name and is returned whole.
    const auto slash = catalogueAnswer.find_last_of(StrTool::kPathSeparator);
    return std::string(slash == std::string_view::npos ? catalogueAnswer
                                                       : catalogueAnswer.substr(slash + 1));
}

std::string PathText(const std::filesystem::path& path)
{
    // u8string gives UTF-8 in a character type of its own, so the bytes are copied one by one into
    // an ordinary string.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

const std::vector<DataFile>& CatalogueFiles()
{
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid and later calls cost nothing.
    static const std::vector<DataFile> files = [] {
        // Asking the catalogue about every byte keeps this list the program's own.
        std::map<int, DataFile> byNumber;
        // The counter is an int because an unsigned char could never reach 256 and the loop would
        // not end.
        for (int byte = 0; byte < 256; ++byte) {
            const char letter = static_cast<char>(byte);
            const std::string letterText = StrTool::ToUtf8(std::string(1, letter));
            // Each byte is asked about twice, as the first letter of a word and as that of a
            // phrase, since the two kinds have files of their own.
            for (const auto& [answer, kind] :
                 {std::pair{StrTool::WordFileName(letter, ""), FileKind::Words},
                  std::pair{StrTool::PhraseFileName(letter, ""), FileKind::Phrases}}) {
                const std::string name = CatalogueFileName(answer);
                // The catalogue has no file of this kind for the byte.
                if (name.empty()) {
                    continue;
                }
                // Letters that share a file meet in one entry, made at the first of them. The key
                // is a number, not text, so that file 2 comes before file 10. A name that does not
                // begin with a number would make stoi throw.
                DataFile& file = byNumber[std::stoi(name)];
                file.name = name;
                file.number = std::stoi(name);
                file.kind = kind;
                // Letters are added in byte order with ", " between them, so a file serving two
                // letters lists them as "а, б".
                file.letters += (file.letters.empty() ? "" : ", ") + letterText;
            }
        }
        std::vector<DataFile> list;
        list.reserve(byNumber.size() + 1);
        for (auto& [number, file] : byNumber) {
            list.push_back(std::move(file));
        }
        // The index belongs to no letter, so the loop cannot find it. It is added after the sorted
        // files, whatever its number, and its letters stay empty.
        DataFile index;
        index.name = CatalogueFileName(StrTool::ArticleIndexFileName(""));
        index.number = std::stoi(index.name);
        index.kind = FileKind::Index;
        list.push_back(std::move(index));
        return list;
    }();
    return files;
}

namespace {

// Used both in the help of --format and in the refusal of an unknown format, so the two lists
// cannot differ.
std::string FormatList()
{
    std::string names;
    for (const std::string_view name : Formats::FormatNames()) {
        names += (names.empty() ? "" : ", ") + std::string(name);
    }
    return names;
}

// A command line CLI11 takes but the tool refuses: the problem and where the options are told.
int UsageError(const std::string& problem, const std::string& command, std::ostream& err)
{
    // The command is given in full, such as "taliver-dat import", so that the hint can be typed as
    // it stands.
    err << "taliver-dat: " << problem << "\n"
        << Format(Tr("Try '%s --help' for the options."), {command}) << "\n";
    // A wrong command line shares its status with a file that cannot be read, as the help text
    // says.
    return kCannotRead;
}

// The help flag and the version flag of a command, each with its example.
void DescribeFlags(CLI::App& command, const std::string& version)
{
    // The program itself has no parent, while a command has one only once it is added.
    // DescribeFlags must therefore run after add_subcommand, or the example would lack
    // "taliver-dat ".
    const std::string name =
        command.get_parent() == nullptr ? "taliver-dat" : "taliver-dat " + command.get_name();
    command.set_help_flag("-h,--help", Described(Tr("print this help and exit"), name + " --help"));
    command.set_version_flag("--version", version,
                             Described(Tr("print the version and exit"), name + " --version"));
}

} // namespace

// The arguments come without the program's name, and the result is the exit status. Both streams
// are the caller's, so the commands write where they are told.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    const std::string version = std::string("taliver-dat ") + TALIVER_VERSION;
    CLI::App app{Tr("The dictionary author's tool: builds and checks Taliver's data files, and "
                    "converts dictionaries of other formats to and from them."),
                 "taliver-dat"};
    Texts::TranslateCommandLine(app);
    DescribeFlags(app, version);
    // Exactly one command must be given. The dispatch at the end relies on this when it takes read
    // as the only one left.
    app.require_subcommand(1);
    app.footer(std::string(Tr("'taliver-dat COMMAND --help' describes a command and its "
                              "options.")) +
               "\n\n" +
               Tr("Exit status: 0 when all is well (or there are only warnings), 1 when the data "
                  "has problems, 2 when a file or directory could not be read or written, or "
                  "the command line is wrong."));
    // A command in the group of commands, its help and version flags first among its options.
    const auto command = [&app, &version](const char* name, const std::string& description) {
        CLI::App* added = app.add_subcommand(name, description);
        added->group(Tr("Commands"));
        DescribeFlags(*added, version);
        return added;
    };

    // CLI11 keeps references to these variables and fills them while parsing, so they must live in
    // Run itself and not in a smaller block around each command.
    std::string src;
    std::string dst;
    CLI::App* build = command(
        "build", Tr("convert SRC/<N>.txt (UTF-8) into the data file DST/<N> (Windows-1251)"));
    build->add_option("SRC", src, Tr("the directory of the UTF-8 sources"))
        ->type_name(Tr("SRC"))
        ->required();
    build->add_option("DST", dst, Tr("the data directory to write (the dat directory)"))
        ->type_name(Tr("DST"))
        ->required();
    build->footer(Format(Tr("Example: %s"), {"taliver-dat build data/src /tmp/dat"}));

    std::string dir;
    CLI::App* check = command(
        "check", Tr("check the data directory DIR as the program reads it, as file:line: reports"));
    check->add_option("DIR", dir, Tr("the data directory (the dat directory itself)"))
        ->type_name(Tr("DIR"))
        ->required();
    check->footer(Format(Tr("Example: %s"), {"taliver-dat check /tmp/dat"}));

    // The exports take the same two directories; one command is run, so they share them.
    std::string dat;
    std::string outDir;
    const auto exportCommand = [&](const char* name, const char* description, const char* files,
                                   const char* example) {
        CLI::App* added = command(name, description);
        added->add_option("DAT", dat, Tr("the data directory to export"))
            ->type_name(Tr("DAT"))
            ->required();
        added->add_option("OUT", outDir, files)->type_name(Tr("OUT"))->required();
        // Only the word "Example:" is translated; the commands after it are the same in every
        // language and bring their own line breaks.
        added->footer(std::string(Tr("Example:")) + example);
        return added;
    };
    CLI::App* exportStarDict = exportCommand(
        "export-stardict", Tr("write the dictionary in DAT as a StarDict dictionary in OUT"),
        Tr("the directory to write taliver.{ifo,idx,dict} in"),
        "\n  taliver-dat export-stardict /tmp/dat /tmp/stardict\n"
        "  sdcv --data-dir /tmp/stardict -n --utf8-output дом");
    CLI::App* exportDictd =
        exportCommand("export-dictd", Tr("write the dictionary in DAT as a dictd database in OUT"),
                      Tr("the directory to write taliver.{index,dict.dz} in"),
                      "\n  taliver-dat export-dictd /tmp/dat /tmp/dictd\n"
                      "  dictd --config /tmp/dictd.conf; dict -h localhost дом");

    std::vector<std::string> sources;
    std::string importFormat;
    // Matched to the sources by position, the first name going to the first source.
    std::vector<std::string> names;
    bool quiet = false;
    // Stays empty without -o, which later means the reader's own dictionary.
    std::string target;
    CLI::App* import = command(
        "import", Tr("write the dictionaries SOURCE... (DSL, StarDict, XDXF, dictd, MyThes or a "
                     "Taliver data directory) as one data directory"));
    import
        ->add_option("SOURCE", sources,
                     Tr("a dictionary: a .dsl or .dsl.dz, a .ifo, a .xdxf or .xdxf.dz, a "
                        ".index, a MyThes .dat, a dat directory"))
        ->type_name(Tr("SOURCE"))
        ->required();
    import
        ->add_option("--format", importFormat,
                     Described(Format(Tr("read every SOURCE as F: %s"), {FormatList()}).c_str(),
                               "taliver-dat import --format dsl words.txt"))
        ->type_name("F");
    import
        ->add_option("--name", names,
                     Described(Tr("the name of a source, shown in its summary and, with several "
                                  "sources, at the head of its entries; given again for the "
                                  "next source"),
                               "taliver-dat import a.dsl b.ifo --name Большой --name Малый"))
        ->type_name(Tr("NAME"));
    import->add_flag("--quiet", quiet,
                     Described(Tr("no progress line"), "taliver-dat import --quiet big.dsl.dz"));
    import
        ->add_option("-o", target,
                     Described(Tr("the data directory to write (the dat directory itself); by "
                                  "default the reader's own, "
                                  "${XDG_DATA_HOME:-~/.local/share}/taliver/dat"),
                               "taliver-dat import big.dsl.dz -o /tmp/dat"))
        ->type_name(Tr("DIR"));
    import->footer(std::string(Tr("Examples:")) + "\n" +
                   "  taliver-dat import ~/Dictionaries/big.dsl.dz\n" +
                   "  taliver-dat import a.ifo b.xdxf --name A --name B -o /tmp/dat\n" +
                   "  taliver-dat import ~/.local/share/taliver/dat more.dsl -o /tmp/dat\n\n" +
                   Tr("Without -o the dictionaries become the reader's own, which the window's "
                      "menu entry and taliver-lookup open; a data directory among the sources "
                      "is merged with the others. The directory is written beside the old one "
                      "and put in its place whole: a source that cannot be read, a full disk or "
                      "an interrupt leaves the old one as it was."));

    // Kept apart from import's variables, because read takes a single source and its format is
    // checked under its own command's name.
    std::string source;
    std::string readFormat;
    CLI::App* read =
        command("read", Tr("write each article of SOURCE as import would write it, as JSON Lines"));
    read->add_option("SOURCE", source, Tr("a dictionary, as import takes it"))
        ->type_name(Tr("SOURCE"))
        ->required();
    // The string that Format returns lives until the end of this whole statement, so the c_str()
    // taken from it is still valid while Described reads it.
    read->add_option("--format", readFormat,
                     Described(Format(Tr("read SOURCE as F: %s"), {FormatList()}).c_str(),
                               "taliver-dat read --format xdxf words.xml"))
        ->type_name("F");
    read->footer(Format(Tr("Example: %s"), {"taliver-dat read big.dsl | grep '\"skipped\"'"}));

    try {
        // The parser takes the first element as the program's name and skips it, so one is put in
        // front. The other pointers lead into args, which outlives the parsing.
        std::vector<const char*> argv{"taliver-dat"};
        for (const std::string& arg : args) {
            argv.push_back(arg.c_str());
        }
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& e) {
        // Help and version on out, a wrong command line on err.
        return app.exit(e, out, err) == 0 ? kClean : kCannotRead;
    }
    // Checked here, before any file is opened, so that a mistyped format is reported as a usage
    // error with the list of valid ones.
    const std::vector<std::string_view>& known = Formats::FormatNames();
    for (const auto& [given, format] :
         {std::pair{import, &importFormat}, std::pair{read, &readFormat}}) {
        // An empty format means that none was given. The variable of the command that was not used
        // is empty too, so both can be checked without asking which one ran.
        if (!format->empty() && std::find(known.begin(), known.end(), *format) == known.end()) {
            return UsageError(Format(Tr("--format: \"%s\" is none of %s"), {*format, FormatList()}),
                              "taliver-dat " + given->get_name(), err);
        }
    }
    // Fewer names than sources are accepted, and the sources left over go unnamed. For the other
    // commands both lists are empty and the test passes.
    if (names.size() > sources.size()) {
        return UsageError(Tr("--name: more names than sources"), "taliver-dat import", err);
    }

    // Build and Check report a failure on one file with that file's name and go on; what
    // reaches here happened outside any one file.
    try {
        if (build->parsed()) {
            return Build(StrTool::NativePath(src), StrTool::NativePath(dst), out, err);
        }
        if (check->parsed()) {
            return Check(StrTool::NativePath(dir), out, err);
        }
        if (exportStarDict->parsed()) {
            return ExportStarDict(StrTool::NativePath(dat), StrTool::NativePath(outDir), out, err);
        }
        if (exportDictd->parsed()) {
            return ExportDictd(StrTool::NativePath(dat), StrTool::NativePath(outDir), out, err);
        }
        if (import->parsed()) {
            ImportRequest request;
            for (const std::string& s : sources) {
                request.sources.push_back(StrTool::NativePath(s));
            }
            request.format = importFormat;
            request.names = names;
            // An empty target is passed on as an empty path, the sign by which Import falls back
            // to OwnDictionary.
            request.target = target.empty() ? std::filesystem::path() : StrTool::NativePath(target);
            // isatty looks at the process's standard error, which says nothing about another
            // stream passed as err. The address is compared first, so a caller that collects the
            // output in a string gets no progress line.
            request.progress = !quiet && &err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
            return Import(request, out, err);
        }
        // No test is needed: one command is required and the other five have been ruled out.
        return Read(StrTool::NativePath(source), readFormat, out, err);
    } catch (const std::exception& failure) {
        // Repeats the command as it was given, so a failure without a file's name can still be
        // traced: "taliver-dat check /tmp/dat: out of memory".
        err << "taliver-dat";
        for (const std::string& arg : args) {
            err << " " << arg;
        }
        err << ": " << FailureReason(failure) << "\n";
        return kCannotRead;
    }
}

} // namespace DatTool
