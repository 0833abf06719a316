// SPDX-License-Identifier: GPL-3.0-or-later
#include "DatTool.h"

#include "DatFiles.h"
#include "StrTool/Catalogue.h"
#include "StrTool/FileLines.h"
#include "StrTool/Text.h"
#include "formats/Formats.h"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <new>

namespace DatTool {

std::string CatalogueFileName(std::string_view catalogueAnswer)
{
    if (catalogueAnswer == StrTool::kNoFile) {
        return {};
    }
    const auto slash = catalogueAnswer.find_last_of(StrTool::kPathSeparator);
    return std::string(slash == std::string_view::npos ? catalogueAnswer
                                                       : catalogueAnswer.substr(slash + 1));
}

std::string PathText(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string FailureReason(const std::exception& failure)
{
    if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) {
        return "out of memory";
    }
    return failure.what();
}

const std::vector<DataFile>& CatalogueFiles()
{
    static const std::vector<DataFile> files = [] {
        // Asking the catalogue about every byte keeps this list the program's own.
        std::map<int, DataFile> byNumber;
        for (int byte = 0; byte < 256; ++byte) {
            const char letter = static_cast<char>(byte);
            const std::string letterText = StrTool::ToUtf8(std::string(1, letter));
            for (const auto& [answer, kind] :
                 {std::pair{StrTool::WordFileName(letter, ""), FileKind::Words},
                  std::pair{StrTool::PhraseFileName(letter, ""), FileKind::Phrases}}) {
                const std::string name = CatalogueFileName(answer);
                if (name.empty()) {
                    continue;
                }
                DataFile& file = byNumber[std::stoi(name)];
                file.name = name;
                file.number = std::stoi(name);
                file.kind = kind;
                file.letters += (file.letters.empty() ? "" : ", ") + letterText;
            }
        }
        std::vector<DataFile> list;
        list.reserve(byNumber.size() + 1);
        for (auto& [number, file] : byNumber) {
            list.push_back(std::move(file));
        }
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

void PrintUsage(std::ostream& err)
{
    err << "usage: taliver-dat build SRC DST   convert SRC/<N>.txt (UTF-8) into DST/<N> "
           "(Windows-1251)\n"
           "       taliver-dat check DIR       check the data directory DIR (a dat/ "
           "directory)\n"
           "       taliver-dat export-stardict DAT OUT\n"
           "                                   write the dictionary in DAT as a StarDict "
           "dictionary in OUT\n"
           "       taliver-dat export-dictd DAT OUT\n"
           "                                   write the dictionary in DAT as a dictd "
           "database in OUT\n"
           "       taliver-dat import [--format F] [--name NAME] [--quiet] SOURCE... [-o DIR]\n"
           "                                   write the dictionaries SOURCE... as the data "
           "directory DIR\n"
           "       taliver-dat read [--format F] SOURCE\n"
           "                                   show each article of SOURCE as import would "
           "write it\n"
           "       taliver-dat --help, taliver-dat COMMAND --help\n";
}

std::string FormatList()
{
    std::string names;
    for (const std::string_view name : Formats::FormatNames()) {
        names += (names.empty() ? "" : ", ") + std::string(name);
    }
    return names;
}

} // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    const std::string version = std::string("taliver-dat ") + TALIVER_VERSION;
    CLI::App app{"The dictionary author's tool: builds and checks Taliver's data files, and "
                 "converts dictionaries of other formats to and from them.",
                 "taliver-dat"};
    app.set_version_flag("--version", version);
    app.require_subcommand(1);
    app.footer("Exit status: 0 when all is well (or there are only warnings), 1 when the data "
               "has problems, 2 when a file or directory could not be read or written.");

    std::string src;
    std::string dst;
    CLI::App* build =
        app.add_subcommand("build", "convert SRC/<N>.txt (UTF-8) into DST/<N> (Windows-1251)");
    build->add_option("SRC", src, "the directory of the UTF-8 sources")->required();
    build->add_option("DST", dst, "the data directory to write (the dat directory)")->required();
    build->footer("Example:\n  taliver-dat build data/src /tmp/dat");

    std::string dir;
    CLI::App* check = app.add_subcommand(
        "check", "check the data directory DIR as the program reads it, as file:line: reports");
    check->add_option("DIR", dir, "the data directory (the dat directory itself)")->required();
    check->footer("Example:\n  taliver-dat check /tmp/dat");

    std::string dat;
    std::string outDir;
    CLI::App* exportStarDict = app.add_subcommand(
        "export-stardict", "write the dictionary in DAT as a StarDict dictionary in OUT");
    exportStarDict->add_option("DAT", dat, "the data directory to export")->required();
    exportStarDict->add_option("OUT", outDir, "the directory to write taliver.{ifo,idx,dict} in")
        ->required();
    exportStarDict->footer("Example:\n  taliver-dat export-stardict /tmp/dat /tmp/stardict\n"
                           "  sdcv --data-dir /tmp/stardict -n --utf8-output дом");

    std::string dictdDat;
    std::string dictdOut;
    CLI::App* exportDictd = app.add_subcommand(
        "export-dictd", "write the dictionary in DAT as a dictd database in OUT");
    exportDictd->add_option("DAT", dictdDat, "the data directory to export")->required();
    exportDictd->add_option("OUT", dictdOut, "the directory to write taliver.{index,dict.dz} in")
        ->required();
    exportDictd->footer("Example:\n  taliver-dat export-dictd /tmp/dat /tmp/dictd\n"
                        "  dictd --config /tmp/dictd.conf; dict -h localhost дом");

    std::vector<std::string> sources;
    std::string importFormat;
    std::vector<std::string> names;
    bool quiet = false;
    std::string target;
    CLI::App* import = app.add_subcommand(
        "import", "write the dictionaries SOURCE... (DSL, StarDict, XDXF, dictd, MyThes or a "
                  "Taliver data directory) as one data directory");
    import
        ->add_option("SOURCE", sources,
                     "a dictionary: a .dsl or .dsl.dz, a .ifo, a .xdxf or "
                     ".xdxf.dz, a .index, a MyThes .dat, a dat directory")
        ->required();
    import->add_option("--format", importFormat, "read every SOURCE as F: " + FormatList())
        ->type_name("F");
    import
        ->add_option("--name", names,
                     "the name of a source, shown in its summary and, with several sources, "
                     "at the head of its entries; given again for the next source")
        ->type_name("NAME");
    import->add_flag("--quiet", quiet, "no progress line");
    import
        ->add_option("-o", target,
                     "the data directory to write (the dat directory itself); by default the "
                     "reader's own, ${XDG_DATA_HOME:-~/.local/share}/taliver/dat")
        ->type_name("DIR");
    import->footer(
        "Examples:\n"
        "  taliver-dat import ~/Dictionaries/big.dsl.dz      the reader's own dictionary\n"
        "  taliver-dat import a.ifo b.xdxf --name A --name B -o /tmp/dat\n"
        "  taliver-dat import ~/.local/share/taliver/dat more.dsl -o /tmp/dat   merge\n"
        "\n"
        "The directory is written beside the old one and put in its place whole: a source "
        "that cannot be read, a full disk or an interrupt leaves the old one as it was.");

    std::string source;
    std::string readFormat;
    CLI::App* read = app.add_subcommand(
        "read", "write each article of SOURCE as import would write it, as JSON Lines");
    read->add_option("SOURCE", source, "a dictionary, as import takes it")->required();
    read->add_option("--format", readFormat, "read SOURCE as F: " + FormatList())->type_name("F");
    read->footer("Example:\n  taliver-dat read big.dsl | grep '\"skipped\"'");

    for (CLI::App* command : {build, check, exportStarDict, exportDictd, import, read}) {
        command->set_version_flag("--version", version);
    }
    const std::vector<std::string> formats(Formats::FormatNames().begin(),
                                           Formats::FormatNames().end());
    import->get_option("--format")->check(CLI::IsMember(formats));
    read->get_option("--format")->check(CLI::IsMember(formats));

    try {
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
        if (names.size() > sources.size()) {
            throw CLI::ValidationError("--name", "more names than sources");
        }
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e, out, err);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e, out, err);
    } catch (const CLI::ParseError& e) {
        err << "taliver-dat: " << e.what() << "\n";
        PrintUsage(err);
        return kCannotRead;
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
            return ExportDictd(StrTool::NativePath(dictdDat), StrTool::NativePath(dictdOut), out,
                               err);
        }
        if (import->parsed()) {
            ImportRequest request;
            for (const std::string& s : sources) {
                request.sources.push_back(StrTool::NativePath(s));
            }
            request.format = importFormat;
            request.names = names;
            request.target = target.empty() ? std::filesystem::path() : StrTool::NativePath(target);
            request.progress = !quiet && &err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
            return Import(request, out, err);
        }
        return Read(StrTool::NativePath(source), readFormat, out, err);
    } catch (const std::exception& failure) {
        err << "taliver-dat";
        for (const std::string& arg : args) {
            err << " " << arg;
        }
        err << ": " << FailureReason(failure) << "\n";
        return kCannotRead;
    }
}

} // namespace DatTool
