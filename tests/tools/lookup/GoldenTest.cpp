// SPDX-License-Identifier: GPL-3.0-or-later
// The golden answers: taliver-lookup's text and JSON over the small dictionary of golden/, for
// the queries and list texts there that touch every rule, compared with the answers checked in
// beside them, so that a change of behaviour shows as a diff of answers. Run the test with
// TALIVER_UPDATE_GOLDEN=1 to write the answers anew, and read the diff before committing it.
#include "DatFixture.h"
#include "RunProcess.h"
#include "TempDirTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kGolden = TALIVER_GOLDEN_DIR;

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A line of queries.txt or list-texts.txt with its escapes read: "\t", "\s", "\xNN", "\\".
std::string Unescaped(const std::string& line)
{
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\' || i + 1 == line.size()) {
            out += line[i];
            continue;
        }
        const char next = line[++i];
        if (next == 't') {
            out += '\t';
        } else if (next == 's') {
            out += ' ';
        } else if (next == 'x' && i + 2 < line.size()) {
            out += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += next;
        }
    }
    return out;
}

// The texts of a file of golden/, comments left out.
std::vector<std::string> Texts(const std::string& name)
{
    std::vector<std::string> texts;
    for (const std::string& line : SplitLines(ReadText(kGolden / name))) {
        if (line.empty() || line[0] != '#') {
            texts.push_back(Unescaped(line));
        }
    }
    return texts;
}

// The site's address, a setting of the build, as one mark in the answers.
std::string WithSiteMarked(std::string text)
{
    const std::string site = TALIVER_SITE;
    for (std::size_t at = text.find(site); at != std::string::npos; at = text.find(site, at + 1)) {
        text.replace(at, site.size(), "${SITE}");
    }
    return text;
}

class Golden : public TempDirTest
{
protected:
    Golden() : TempDirTest("taliver-golden") {}

    void SetUp() override
    {
        TempDirTest::SetUp();
        DatFiles files;
        for (const auto& entry : fs::directory_iterator(kGolden / "dictionary")) {
            files[entry.path().stem().string()] = SplitLines(ReadText(entry.path()));
        }
        WriteDat(dir_ / "dat", files);
    }

    ProcessResult Lookup(std::vector<std::string> args, const std::string& input = "") const
    {
        args.insert(args.begin(), {TALIVER_LOOKUP, "--data", (dir_ / "dat").string(),
                                   "--hunspell-dir", (kGolden / "hunspell").string()});
        ProcessOptions options;
        options.input = input;
        options.env = {{"XDG_CACHE_HOME", (dir_ / "cache").string()},
                       {"HOME", dir_.string()},
                       {"NO_COLOR", ""}};
        return RunProcess(args, options);
    }

    // Compares what the program wrote with the golden file name, or writes the file when
    // TALIVER_UPDATE_GOLDEN is set. A difference is shown as the first lines that differ.
    static void Compare(const std::string& name, const std::string& written)
    {
        const fs::path path = kGolden / name;
        const char* update = std::getenv("TALIVER_UPDATE_GOLDEN");
        if (update != nullptr && *update != '\0') {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << written;
            return;
        }
        const std::string golden = ReadText(path);
        if (golden == written) {
            return;
        }
        const std::vector<std::string> want = SplitLines(golden);
        const std::vector<std::string> got = SplitLines(written);
        std::size_t line = 0;
        while (line < want.size() && line < got.size() && want[line] == got[line]) {
            ++line;
        }
        ADD_FAILURE() << name << " differs from line " << line + 1
                      << ":\n  golden:  " << (line < want.size() ? want[line] : "(the end)")
                      << "\n  written: " << (line < got.size() ? got[line] : "(the end)")
                      << "\nRun with TALIVER_UPDATE_GOLDEN=1 and read git diff " << path.string();
    }
};

TEST_F(Golden, AnswersAreTheGoldenOnes)
{
    std::string input;
    for (const std::string& query : Texts("queries.txt")) {
        input += query + "\n";
    }
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        std::vector<std::string> args;
        if (json) {
            args.emplace_back("--json");
        }
        const ProcessResult result = Lookup(args, input);
        EXPECT_EQ(result.status, 1) << "some queries are not found";
        EXPECT_EQ(result.err, "");
        Compare(json ? "answers.jsonl" : "answers.txt", WithSiteMarked(result.out));
    }
}

TEST_F(Golden, WordListsAreTheGoldenOnes)
{
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        std::string written;
        for (const std::string& text : Texts("list-texts.txt")) {
            std::vector<std::string> args{"--list", text};
            if (json) {
                args.emplace_back("--json");
            }
            const ProcessResult result = Lookup(args);
            written += "--list «" + text + "»: status " + std::to_string(result.status) + "\n";
            for (const std::string& line : SplitLines(result.err)) {
                written += "stderr: " + line + "\n";
            }
            written += result.out;
        }
        Compare(json ? "lists.jsonl" : "lists.txt", written);
    }
}

} // namespace
