// SPDX-License-Identifier: GPL-3.0-or-later
// export-stardict: the dictionary as a StarDict 2.4.2 dictionary (.ifo, .idx, .dict), so that
// other dictionary programs can read it. Each headword and each phrase is one article, in UTF-8
// plain text, holding what the window's pane shows for it.
#include "DatTool.h"

#include "DatFiles.h"
#include "StrTool/Entry.h"
#include "StrTool/FileCache.h"
#include "StrTool/FileLines.h"
#include "StrTool/Literal.h"
#include "StrTool/Query.h"
#include "StrTool/Search.h"
#include "StrTool/TaliverConfig.h"
#include "StrTool/Text.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <unordered_set>

namespace DatTool {

namespace {

namespace fs = std::filesystem;

constexpr auto kMeaningNumber = StrTool::Cp1251(u8"Значение ");
constexpr auto kMeaning = StrTool::Cp1251(u8"Значение:");
constexpr auto kByMeaning = StrTool::Cp1251(u8"По значению: ");
constexpr auto kArticle = StrTool::Cp1251(u8"Статья: ");

// StarDict keeps a word below 256 bytes; the .idx holds 32-bit offsets into the .dict.
constexpr std::size_t kMaxWordBytes = 255;
constexpr std::uint64_t kMaxDictBytes = std::numeric_limits<std::uint32_t>::max();

struct Article
{
    std::string word; // UTF-8, as it is looked up
    std::string text; // UTF-8, lines ended by "\n"
};

// The order of a StarDict index: ASCII letters compared without case, then the bytes as they
// are (both as unsigned bytes).
bool StarDictLess(const std::string& a, const std::string& b)
{
    const auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : int(c); };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int x = fold(static_cast<unsigned char>(a[i]));
        const int y = fold(static_cast<unsigned char>(b[i]));
        if (x != y) {
            return x < y;
        }
    }
    if (a.size() != b.size()) {
        return a.size() < b.size();
    }
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

// Windows-1251 text (with CR LF inside) as UTF-8 lines, each ended by "\n".
void AppendLines(std::string& out, std::string_view cp1251)
{
    std::string utf8 = StrTool::ToUtf8(cp1251);
    utf8.erase(std::remove(utf8.begin(), utf8.end(), '\r'), utf8.end());
    out += utf8;
    out += '\n';
}

// The article address the window's link opens for word, or "" when it opens none.
std::string ArticleAddress(const StrTool::HeldFile& index,
                           const std::unordered_set<std::string>& keys, std::string_view word)
{
    const std::string lower = StrTool::AnsiLowerCase(word);
    if (keys.count(lower) == 0) {
        return {};
    }
    const StrTool::ArticleLink link = StrTool::FindArticleLink(lower, index, StrTool::kSiteBaseUrl);
    if (!link.found || link.url.size() > StrTool::kMaxAddressLength) {
        return {};
    }
    return link.url;
}

void AppendAddress(std::string& text, const std::string& url)
{
    if (!url.empty()) {
        AppendLines(text, kArticle.str() + url);
    }
}

// The articles of a single-word file: the lines of one headword (as stored), in file order,
// make one article, numbered as the window numbers them.
void WordArticles(const StrTool::FileLines& lines, const StrTool::HeldFile& index,
                  const std::unordered_set<std::string>& keys, std::vector<Article>& articles,
                  std::size_t& skipped)
{
    std::map<std::string, std::vector<std::string_view>> byHead;
    std::vector<std::string> order;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::size_t bar = line.find('|');
        if (bar == std::string_view::npos || bar == 0) {
            continue;
        }
        std::string head(line.substr(0, bar));
        auto [it, added] = byHead.try_emplace(head);
        if (added) {
            order.push_back(head);
        }
        it->second.push_back(line);
    }
    for (const std::string& head : order) {
        Article article;
        article.word = StrTool::ToUtf8(head);
        if (article.word.size() > kMaxWordBytes) {
            ++skipped;
            continue;
        }
        bool withSenses = false;
        int number = 0;
        for (const std::string_view line : byHead[head]) {
            std::string heading = kMeaningNumber.str() + std::to_string(++number) + ":  " +
                                  StrTool::GrammarLabel(line);
            AppendLines(article.text, heading);
            const std::string senses = StrTool::SenseText(line);
            if (senses == " ") {
                AppendLines(article.text, kByMeaning.str() + StrTool::ReferenceTarget(line));
            } else {
                AppendLines(article.text, senses);
                withSenses = true;
            }
        }
        if (withSenses) {
            AppendAddress(article.text, ArticleAddress(index, keys, head));
        }
        articles.push_back(std::move(article));
    }
}

// The articles of a phrase file: each phrase as the window finds it (normalised; the first line
// of a phrase wins), with its numbered senses.
void PhraseArticles(const StrTool::FileLines& lines, const StrTool::HeldFile& index,
                    const std::unordered_set<std::string>& keys, std::vector<Article>& articles,
                    std::size_t& skipped, std::size_t& hidden)
{
    std::unordered_set<std::string> seen;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string entry = StrTool::NormalizeQuery(lines[i]);
        const std::size_t bar = entry.find('|');
        // The first line is a header; the window would find a phrase there too, but a header
        // holds no "|".
        if (bar == std::string::npos || bar == 0) {
            continue;
        }
        const std::string phrase = entry.substr(0, bar);
        // A space before "|" stays after normalising, and a query never ends with one.
        if (phrase.back() == ' ') {
            ++hidden;
            continue;
        }
        if (!seen.insert(StrTool::AnsiLowerCase(phrase)).second) {
            continue;
        }
        Article article;
        article.word = StrTool::ToUtf8(phrase);
        if (article.word.size() > kMaxWordBytes) {
            ++skipped;
            continue;
        }
        AppendLines(article.text, kMeaning.view());
        AppendLines(article.text, StrTool::PhraseSenseText(entry));
        AppendAddress(article.text, ArticleAddress(index, keys, phrase));
        articles.push_back(std::move(article));
    }
}

void PutBigEndian(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

} // namespace

int ExportStarDict(const fs::path& dat, const fs::path& outDir, std::ostream& out,
                   std::ostream& err)
{
    std::error_code ec;
    if (!fs::is_directory(dat, ec)) {
        err << PathText(dat)
            << ": not a data directory: " << (ec ? ec.message() : std::string("not a directory"))
            << "\n";
        return kCannotRead;
    }
    std::vector<Article> articles;
    std::size_t words = 0;
    std::size_t phrases = 0;
    std::size_t skipped = 0;
    std::size_t hidden = 0;
    try {
        const auto& catalogue = CatalogueFiles();
        const auto indexFile = std::find_if(catalogue.begin(), catalogue.end(), [](const auto& f) {
            return f.kind == FileKind::Index;
        });
        const StrTool::HeldFile index(StrTool::LoadFileLines(PathText(dat / indexFile->name)));
        // The keys the index holds, so that the link is looked for only where there is one.
        std::unordered_set<std::string> keys;
        for (std::size_t i = 0; i < index.LineCount(); ++i) {
            const std::string line = index.Line(i);
            keys.insert(
                StrTool::AnsiLowerCase(line.substr(0, std::min(line.find('#'), line.size()))));
        }
        for (const DataFile& file : catalogue) {
            if (file.kind == FileKind::Index) {
                continue;
            }
            const StrTool::FileLines lines = StrTool::LoadFileLines(PathText(dat / file.name));
            const std::size_t before = articles.size();
            if (file.kind == FileKind::Words) {
                WordArticles(lines, index, keys, articles, skipped);
                words += articles.size() - before;
            } else {
                PhraseArticles(lines, index, keys, articles, skipped, hidden);
                phrases += articles.size() - before;
            }
        }
    } catch (const StrTool::FileError& failure) {
        err << failure.what() << "\n";
        return kCannotRead;
    }

    std::stable_sort(articles.begin(), articles.end(), [](const Article& a, const Article& b) {
        return StarDictLess(a.word, b.word);
    });
    std::string dict;
    std::string idx;
    for (const Article& article : articles) {
        if (dict.size() + article.text.size() > kMaxDictBytes) {
            err << PathText(outDir) << ": the dictionary is too large for a StarDict .dict "
                << "(4 GiB at most)\n";
            return kCannotRead;
        }
        idx += article.word;
        idx.push_back('\0');
        PutBigEndian(idx, static_cast<std::uint32_t>(dict.size()));
        PutBigEndian(idx, static_cast<std::uint32_t>(article.text.size()));
        dict += article.text;
    }
    const std::string ifo =
        "StarDict's dict ifo file\n"
        "version=2.4.2\n"
        "wordcount=" +
        std::to_string(articles.size()) +
        "\n"
        "idxfilesize=" +
        std::to_string(idx.size()) +
        "\n"
        "bookname=" +
        StrTool::ToUtf8(StrTool::Cp1251(u8"Таливер").view()) +
        "\n"
        "description=" +
        StrTool::ToUtf8(StrTool::Cp1251(u8"Толковый словарь русского языка").view()) +
        "\n"
        "sametypesequence=m\n";

    fs::create_directories(outDir, ec);
    if (ec) {
        err << PathText(outDir) << ": cannot create the directory: " << ec.message() << "\n";
        return kCannotRead;
    }
    // The .ifo goes last: a reader finds the dictionary only once its index and text are whole.
    for (const auto& [name, bytes] :
         {std::pair<const char*, const std::string&>{"taliver.dict", dict},
          {"taliver.idx", idx},
          {"taliver.ifo", ifo}}) {
        const fs::path target = outDir / name;
        if (const auto failure = ReplaceFile(target, bytes)) {
            err << PathText(target) << ": " << failure->what << ": "
                << std::generic_category().message(failure->error) << "\n";
            return kCannotRead;
        }
    }
    out << "taliver-dat export-stardict: " << articles.size() << " articles (" << words
        << " headwords, " << phrases << " phrases) written to " << PathText(outDir / "taliver")
        << ".{ifo,idx,dict}";
    if (skipped > 0) {
        out << "; " << skipped << " left out, longer than " << kMaxWordBytes << " bytes";
    }
    if (hidden > 0) {
        out << "; " << hidden << (hidden == 1 ? " phrase" : " phrases")
            << " left out, hidden by a space before \"|\"";
    }
    out << "\n";
    return kClean;
}

} // namespace DatTool
