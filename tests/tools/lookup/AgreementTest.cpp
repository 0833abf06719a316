// SPDX-License-Identifier: GPL-3.0-or-later
// taliver-lookup answers as the window does: for every headword and phrase of the demo
// dictionary, the entries, labels and senses of its JSON are those of the window's pane after
// Enter, and its article address the one the window's link opens; and its word list for a text
// is the window's list once that text stands in the field. One driver process and one lookup
// process answer all the queries, each fed them one per line.
#include "RunProcess.h"

#include "StrTool/FileLines.h"
#include "StrTool/Query.h"
#include "StrTool/Text.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kDat = fs::path(TALIVER_DEMO_DATA) / "dat";

std::vector<json> JsonLines(const std::string& out)
{
    std::vector<json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(json::parse(line));
    }
    return lines;
}

// Every headword (a single-word file's line up to "|") and every phrase (normalised), in UTF-8,
// each once; and the starts of two letters of the headwords, for the word lists.
struct Demo
{
    std::vector<std::string> queries;
    std::vector<std::string> starts;
};

Demo ReadDemo()
{
    Demo demo;
    std::set<std::string> seen;
    std::set<std::string> starts;
    for (const auto& entry : fs::directory_iterator(kDat)) {
        const int number = std::stoi(entry.path().filename().string());
        if (number == 33) {
            continue;
        }
        const StrTool::Lines lines = StrTool::LoadLines(entry.path().string());
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const std::size_t bar = lines[i].find('|');
            if (bar == std::string::npos) {
                continue;
            }
            const std::string head = StrTool::NormalizeQuery(lines[i].substr(0, bar));
            if (!head.empty() && seen.insert(head).second) {
                demo.queries.push_back(StrTool::ToUtf8(head));
            }
            const std::string lower = StrTool::AnsiLowerCase(head);
            if (number < 100 && lower.size() >= 2) {
                starts.insert(StrTool::ToUtf8(lower.substr(0, 2)));
            } else if (number > 100) {
                // A phrase's first word and a space: the phrases that begin with it.
                starts.insert(StrTool::ToUtf8(lower.substr(0, lower.find(' ') + 1)));
            }
        }
    }
    demo.starts.assign(starts.begin(), starts.end());
    // Texts that begin no phrase list every phrase of their letter; one that no file serves
    // lists nothing.
    demo.starts.insert(demo.starts.end(), {"белая ночь", "я тоже", "zz"});
    return demo;
}

// The window's pane for each query, after Enter, and its article address; or its word list
// after the text is pasted into the field.
std::vector<json> Window(const std::vector<std::string>& texts, bool enter)
{
    std::string script;
    for (const std::string& text : texts) {
        script += "paste " + text + "\n" + (enter ? "enter\n" : "") + "dump\n";
    }
    ProcessOptions options;
    options.input = script;
    options.workingDir = TALIVER_DEMO_DATA;
    options.env = {{"QT_QPA_PLATFORM", "offscreen"}};
    options.timeout = std::chrono::minutes(5);
    const ProcessResult result = RunProcess({TALIVER_SCRIPT}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    return JsonLines(result.out);
}

ProcessOptions LookupOptions(const std::string& input = "")
{
    ProcessOptions options;
    options.input = input;
    options.timeout = std::chrono::minutes(5);
    return options;
}

// The pane's lines that the answer's entries make, as the window writes them.
std::vector<std::string> PaneOf(const json& answer)
{
    std::vector<std::string> pane{"Запрос: " + answer["query"].get<std::string>()};
    const json& match = answer["matches"].at(0);
    for (const json& entry : match["entries"]) {
        if (match["phrase"].get<bool>()) {
            pane.push_back("Значение: ");
        } else {
            const std::string label = entry["label"];
            // The label brings its leading space.
            pane.push_back("Значение " + std::to_string(entry["number"].get<int>()) + ":  " +
                           (label.empty() ? "" : " " + label));
        }
        if (!entry["reference"].is_null()) {
            pane.push_back("По значению: " + entry["reference"]["target"].get<std::string>());
            continue;
        }
        if (entry["senses"].empty()) {
            pane.push_back(""); // an entry without senses shows an empty line
        }
        int number = 0;
        for (const json& sense : entry["senses"]) {
            pane.push_back(std::to_string(++number) + ". " + sense.get<std::string>());
        }
    }
    return pane;
}

TEST(Agreement, EveryHeadwordAndPhraseIsAnsweredAsTheWindowAnswersIt)
{
    const Demo demo = ReadDemo();
    ASSERT_GT(demo.queries.size(), 900u);
    std::string input;
    for (const std::string& query : demo.queries) {
        input += query + "\n";
    }

    const std::vector<json> window = Window(demo.queries, true);
    const ProcessResult lookup = RunProcess(
        {TALIVER_LOOKUP, "--json", "--no-cache", "--data", kDat.string()}, LookupOptions(input));

    EXPECT_EQ(lookup.status, 0) << lookup.err;
    const std::vector<json> answers = JsonLines(lookup.out);
    ASSERT_EQ(window.size(), demo.queries.size());
    ASSERT_EQ(answers.size(), demo.queries.size());
    int differences = 0;
    for (std::size_t i = 0; i < demo.queries.size() && differences < 10; ++i) {
        SCOPED_TRACE(demo.queries[i]);
        const json& answer = answers[i];
        if (answer["found"] != "exact") {
            ADD_FAILURE() << "not found as it is: " << answer.dump();
            ++differences;
            continue;
        }
        std::vector<std::string> pane;
        for (const json& line : window[i]["out"]) {
            pane.push_back(line["text"]);
        }
        const json& article = answer["matches"][0]["article"];
        const std::string url = article.is_null() ? "" : article.get<std::string>();
        if (pane != PaneOf(answer) || window[i]["ArticleUrl"] != url) {
            ++differences;
            ADD_FAILURE() << "the window: " << window[i].dump()
                          << "\nthe lookup: " << answer.dump();
        }
    }
}

TEST(Agreement, EveryWordListIsTheWindowsList)
{
    const Demo demo = ReadDemo();
    const std::vector<json> window = Window(demo.starts, false);
    ASSERT_EQ(window.size(), demo.starts.size());
    int differences = 0;
    for (std::size_t i = 0; i < demo.starts.size() && differences < 10; ++i) {
        SCOPED_TRACE(demo.starts[i]);
        const ProcessResult list = RunProcess({TALIVER_LOOKUP, "--json", "--no-cache", "--data",
                                               kDat.string(), "--list", demo.starts[i]},
                                              LookupOptions());
        const std::vector<json> lines = JsonLines(list.out);
        ASSERT_EQ(lines.size(), 1u) << list.err;
        if (lines[0]["items"] != window[i]["words"]) {
            ++differences;
            ADD_FAILURE() << "the window: " << window[i]["words"].dump()
                          << "\nthe lookup: " << lines[0]["items"].dump();
        }
    }
}

} // namespace
