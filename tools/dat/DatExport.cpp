// SPDX-License-Identifier: GPL-3.0-or-later
// export-stardict and export-dictd: the dictionary as a StarDict or a dictd dictionary, so that
// other dictionary programs can read it. Each headword and each phrase is one article holding
// what the window's pane shows for it, collected from the data files, put in order, and written
// by the format layer's writers, all files or none.
#include "DatTool.h"

#include "DatFiles.h"
#include "DatTexts.h"
#include "StrTool/Entry.h"
#include "StrTool/FileCache.h"
#include "StrTool/FileLines.h"
#include "StrTool/Literal.h"
#include "StrTool/Query.h"
#include "StrTool/Search.h"
#include "StrTool/TaliverConfig.h"
#include "StrTool/Text.h"
#include "formats/DictdWriter.h"
#include "formats/Output.h"
#include "formats/StarDictWriter.h"
#include "tools/i18n/Translation.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace DatTool {

namespace {

namespace fs = std::filesystem;
using Texts::Format;
using Texts::Tr;
using Texts::TrN;

constexpr auto kMeaningNumber = StrTool::Cp1251(u8"Значение ");
constexpr auto kMeaning = StrTool::Cp1251(u8"Значение:");
constexpr auto kByMeaning = StrTool::Cp1251(u8"По значению: ");
constexpr auto kArticle = StrTool::Cp1251(u8"Статья: ");
constexpr auto kBookName = StrTool::Cp1251(u8"Таливер");
constexpr auto kDescription = StrTool::Cp1251(u8"Толковый словарь русского языка");

struct Entry
{
    Formats::Article article;
    bool phrase = false;
};

// The dictionary's articles, as the pane shows them, with what was left out.
struct Collection
{
    std::vector<Entry> entries;
    std::size_t hidden = 0;     // phrases a space before "|" hides from the window
    std::size_t unresolved = 0; // references to a word no article holds
};

// What a writer wrote.
struct Written
{
    std::size_t words = 0;
    std::size_t phrases = 0;
    Formats::Tally changed;
};

// A line of text: Windows-1251 in, one text span of UTF-8 out.
Formats::Line TextLine(std::string_view cp1251)
{
    Formats::Line line;
    line.spans.push_back({Formats::SpanKind::Text, StrTool::ToUtf8(cp1251), {}});
    return line;
}

// Windows-1251 text with CR LF inside, one line each.
void AppendLines(Formats::Article& article, std::string_view cp1251)
{
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = cp1251.find('\n', from);
        std::string_view line = cp1251.substr(from, end - from);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        article.body.push_back(TextLine(line));
        if (end == std::string_view::npos)
            break;
        from = end + 1;
    }
}

// The article address the window's link opens for word, or "" when it opens none.
std::string ArticleAddress(const StrTool::HeldFile& index,
                           const std::unordered_set<std::string>& keys, std::string_view word)
{
    const std::string lower = StrTool::AnsiLowerCase(word);
    if (keys.count(lower) == 0)
        return {};
    const StrTool::ArticleLink link = StrTool::FindArticleLink(lower, index, StrTool::kSiteBaseUrl);
    if (!link.found || link.url.size() > StrTool::kMaxAddressLength)
        return {};
    return link.url;
}

// The article index and its keys, so that a link is looked for only where there is one.
struct Links
{
    explicit Links(const fs::path& dat)
        : index(StrTool::LoadFileLines(PathText(dat / IndexFile().name)))
    {
        for (std::size_t i = 0; i < index.LineCount(); ++i) {
            const std::string line = index.Line(i);
            keys.insert(
                StrTool::AnsiLowerCase(line.substr(0, std::min(line.find('#'), line.size()))));
        }
    }
    static const DataFile& IndexFile()
    {
        const auto& catalogue = CatalogueFiles();
        return *std::find_if(catalogue.begin(), catalogue.end(),
                             [](const DataFile& f) { return f.kind == FileKind::Index; });
    }
    void AppendAddress(Formats::Article& article, std::string_view word) const
    {
        const std::string url = ArticleAddress(index, keys, word);
        if (!url.empty())
            article.body.push_back(TextLine(kArticle.str() + url));
    }

    StrTool::HeldFile index;
    std::unordered_set<std::string> keys;
};

// The articles of a single-word file: the lines of one headword (as stored), in file order,
// make one article, numbered as the window numbers them. A reference's target is kept in
// Windows-1251 in its span until the targets are resolved.
void WordArticles(const StrTool::FileLines& lines, const Links& links, std::vector<Entry>& entries)
{
    std::map<std::string, std::vector<std::string_view>> byHead;
    std::vector<std::string> order;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::size_t bar = line.find('|');
        if (bar == std::string_view::npos || bar == 0)
            continue;
        std::string head(line.substr(0, bar));
        auto [it, added] = byHead.try_emplace(head);
        if (added)
            order.push_back(head);
        it->second.push_back(line);
    }
    for (const std::string& head : order) {
        Formats::Article article;
        article.headwords.push_back({head, {head}});
        bool withSenses = false;
        int number = 0;
        for (const std::string_view line : byHead[head]) {
            article.body.push_back(TextLine(kMeaningNumber.str() + std::to_string(++number) +
                                            ":  " + StrTool::GrammarLabel(line)));
            const std::string senses = StrTool::SenseText(line);
            if (senses == " ") {
                Formats::Line reference = TextLine(kByMeaning.view());
                reference.spans.push_back(
                    {Formats::SpanKind::Reference, StrTool::ReferenceTarget(line), {}});
                article.body.push_back(std::move(reference));
            } else {
                AppendLines(article, senses);
                withSenses = true;
            }
        }
        if (withSenses)
            links.AppendAddress(article, head);
        entries.push_back({std::move(article), false});
    }
}

// The articles of a phrase file: each phrase as the window finds it (normalised; the first line
// of a phrase wins), with its numbered senses.
void PhraseArticles(const StrTool::FileLines& lines, const Links& links,
                    std::vector<Entry>& entries, std::size_t& hidden)
{
    std::unordered_set<std::string> seen;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string entry = StrTool::NormalizeQuery(lines[i]);
        const std::size_t bar = entry.find('|');
        // The first line is a header; the window would find a phrase there too, but a header
        // holds no "|".
        if (bar == std::string::npos || bar == 0)
            continue;
        const std::string phrase = entry.substr(0, bar);
        // A space before "|" stays after normalising, and a query never ends with one.
        if (phrase.back() == ' ') {
            ++hidden;
            continue;
        }
        if (!seen.insert(StrTool::AnsiLowerCase(phrase)).second)
            continue;
        Formats::Article article;
        article.headwords.push_back({phrase, {phrase}});
        article.body.push_back(TextLine(kMeaning.view()));
        AppendLines(article, StrTool::PhraseSenseText(entry));
        links.AppendAddress(article, phrase);
        entries.push_back({std::move(article), true});
    }
}

// Step 1: every article of the data directory dat, headwords still in Windows-1251. Throws
// StrTool::FileError.
Collection Collect(const fs::path& dat)
{
    Collection collection;
    const Links links(dat);
    for (const DataFile& file : CatalogueFiles()) {
        if (file.kind == FileKind::Index)
            continue;
        const StrTool::FileLines lines = StrTool::LoadFileLines(PathText(dat / file.name));
        if (file.kind == FileKind::Words)
            WordArticles(lines, links, collection.entries);
        else
            PhraseArticles(lines, links, collection.entries, collection.hidden);
    }
    return collection;
}

// Step 2: the headwords and references in UTF-8, each reference to the headword the window's
// lookup of its target finds (its case as stored), and the articles in StarDict's order, which
// lays the .dict out in the order of its index.
void Order(Collection& collection)
{
    std::unordered_map<std::string, std::string> byLower;
    std::unordered_set<std::string> heads;
    for (const Entry& entry : collection.entries) {
        const std::string& head = entry.article.headwords.front().shown;
        heads.insert(head);
        byLower.try_emplace(StrTool::AnsiLowerCase(head), head);
    }
    for (Entry& entry : collection.entries) {
        Formats::Article& article = entry.article;
        for (Formats::Line& line : article.body) {
            for (Formats::Span& span : line.spans) {
                if (span.kind != Formats::SpanKind::Reference)
                    continue;
                const std::string target = StrTool::NormalizeQuery(span.text);
                if (heads.count(target) != 0) {
                    span.text = target;
                } else if (const auto found = byLower.find(StrTool::AnsiLowerCase(target));
                           found != byLower.end()) {
                    span.text = found->second;
                } else {
                    span.text = target;
                    ++collection.unresolved;
                }
                span.text = StrTool::ToUtf8(span.text);
            }
        }
        for (Formats::Headword& headword : article.headwords) {
            headword.shown = StrTool::ToUtf8(headword.shown);
            headword.keys = {headword.shown};
        }
    }
    std::stable_sort(collection.entries.begin(), collection.entries.end(),
                     [](const Entry& a, const Entry& b) {
                         return Formats::StarDictLess(a.article.headwords.front().shown,
                                                      b.article.headwords.front().shown);
                     });
}

// Step 3, with write: collects and orders the articles of dat, writes them into outDir, all
// files or none, and reports what it wrote (files, the names after "taliver.") on out or why it
// could not on err.
int Export(const fs::path& dat, const fs::path& outDir, std::ostream& out, std::ostream& err,
           std::string_view command, std::string_view files,
           const std::function<Written(Formats::OutputSet&, const Collection&)>& write)
{
    std::error_code ec;
    if (!fs::is_directory(dat, ec)) {
        err << PathText(dat) << ": "
            << Format(Tr("not a data directory: %s"),
                      {ec ? Texts::Reason(ec) : std::string(Tr("not a directory"))})
            << "\n";
        return kCannotRead;
    }
    Collection collection;
    try {
        collection = Collect(dat);
    } catch (const StrTool::FileError& failure) {
        err << FailureReason(failure) << "\n";
        return kCannotRead;
    }
    Order(collection);
    Written written;
    try {
        Formats::OutputSet set(outDir);
        written = write(set, collection);
        set.Commit();
    } catch (const Formats::OutputError& failure) {
        err << FailureReason(failure) << "\n";
        return kCannotRead;
    }
    const std::size_t articles = written.words + written.phrases;
    out << "taliver-dat " << command << ": "
        << Format(TrN("%1$s article (%2$s, %3$s) written to %4$s",
                      "%1$s articles (%2$s, %3$s) written to %4$s", articles),
                  {std::to_string(articles),
                   Counted(TrN("%s headword", "%s headwords", written.words), written.words),
                   Counted(TrN("%s phrase", "%s phrases", written.phrases), written.phrases),
                   PathText(outDir / "taliver") + "." + std::string(files)});
    if (const auto tooLong = written.changed.Count(Formats::StarDictWriter::kTooLong); tooLong > 0)
        out << "; "
            << Format(TrN("%1$s left out, longer than %2$s bytes",
                          "%1$s left out, longer than %2$s bytes", tooLong),
                      {std::to_string(tooLong),
                       std::to_string(Formats::StarDictWriter::kMaxWordBytes)});
    if (collection.hidden > 0)
        out << "; "
            << Counted(TrN("%s phrase left out, hidden by a space before \"|\"",
                           "%s phrases left out, hidden by a space before \"|\"",
                           collection.hidden),
                       collection.hidden);
    if (const auto controls = written.changed.Count("control characters dropped"); controls > 0)
        out << "; "
            << Counted(
                   TrN("%s control character left out", "%s control characters left out", controls),
                   controls);
    if (collection.unresolved > 0)
        out << "; "
            << Counted(TrN("%s reference names a word the dictionary does not hold",
                           "%s references name a word the dictionary does not hold",
                           collection.unresolved),
                       collection.unresolved);
    out << "\n";
    return kClean;
}

// Adds every entry to writer, counting what it took.
template <typename Writer> Written AddAll(Writer& writer, const Collection& collection)
{
    Written written;
    for (const Entry& entry : collection.entries)
        if (writer.Add(entry.article))
            ++(entry.phrase ? written.phrases : written.words);
    writer.Finish();
    written.changed = writer.Changed();
    return written;
}

} // namespace

int ExportStarDict(const fs::path& dat, const fs::path& outDir, std::ostream& out,
                   std::ostream& err)
{
    return Export(dat, outDir, out, err, "export-stardict", "{ifo,idx,dict}",
                  [](Formats::OutputSet& files, const Collection& collection) {
                      Formats::StarDictWriter writer(files, "taliver",
                                                     {StrTool::ToUtf8(kBookName.view()),
                                                      StrTool::ToUtf8(kDescription.view()),
                                                      {}});
                      return AddAll(writer, collection);
                  });
}

int ExportDictd(const fs::path& dat, const fs::path& outDir, std::ostream& out, std::ostream& err)
{
    return Export(dat, outDir, out, err, "export-dictd", "{index,dict.dz}",
                  [](Formats::OutputSet& files, const Collection& collection) {
                      Formats::DictdWriter writer(files, "taliver",
                                                  {StrTool::ToUtf8(kBookName.view()),
                                                   StrTool::ToUtf8(kDescription.view()),
                                                   std::string(StrTool::kSiteBaseUrl)});
                      return AddAll(writer, collection);
                  });
}

} // namespace DatTool
