// SPDX-License-Identifier: GPL-3.0-or-later
#include "DatTool.h"

#include "DatFiles.h"
#include "StrTool/Catalogue.h"
#include "StrTool/FileLines.h"
#include "StrTool/Text.h"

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
           "database in OUT\n";
}

} // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    // Build and Check report a failure on one file with that file's name and go on; what
    // reaches here happened outside any one file.
    try {
        if (args.size() == 3 && args[0] == "build") {
            return Build(StrTool::NativePath(args[1]), StrTool::NativePath(args[2]), out, err);
        }
        if (args.size() == 2 && args[0] == "check") {
            return Check(StrTool::NativePath(args[1]), out, err);
        }
        if (args.size() == 3 && args[0] == "export-stardict") {
            return ExportStarDict(StrTool::NativePath(args[1]), StrTool::NativePath(args[2]), out,
                                  err);
        }
        if (args.size() == 3 && args[0] == "export-dictd") {
            return ExportDictd(StrTool::NativePath(args[1]), StrTool::NativePath(args[2]), out,
                               err);
        }
    } catch (const std::exception& failure) {
        err << "taliver-dat";
        for (const std::string& arg : args) {
            err << " " << arg;
        }
        err << ": " << FailureReason(failure) << "\n";
        return kCannotRead;
    }
    PrintUsage(err);
    return kCannotRead;
}

} // namespace DatTool
