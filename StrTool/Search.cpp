#include "Search.h"

#include "Entry.h"
#include "Literal.h"
#include "Query.h"
#include "Scan.h"
#include "Text.h"

#include <algorithm>

namespace StrTool {

namespace {

// The text before the first occurrence of c, or the whole text without one.
std::string_view Before(std::string_view text, char c)
{
    return text.substr(0, std::min(text.find(c), text.size()));
}

// True when the first prefix.size() bytes of line, lowercased, equal prefix (already
// lowercased). A line shorter than prefix never begins with it. Nothing is allocated.
bool LowerStartsWith(std::string_view line, std::string_view prefix)
{
    if (line.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (LowerChar(line[i]) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// The start of query that the suggestions begin with: its first byte for a query of 1-2 bytes,
// its first 2 for 3-5, its first 3 for a longer one.
std::string_view SuggestionPrefix(std::string_view query)
{
    const std::size_t length = query.size() <= 2 ? 1 : query.size() <= 5 ? 2 : 3;
    return query.substr(0, length);
}

constexpr auto kArticleCaption = Cp1251(u8"Статья: ");

// The link of an index line whose key equals the lowercased word.
ArticleLink LinkOf(std::string_view line, std::string_view lowerWord, std::string_view siteBaseUrl)
{
    ArticleLink link;
    const std::size_t hash = line.find('#');
    // The first line with the key decides; one without a page name gives no link.
    if (hash == std::string::npos) {
        return link;
    }
    link.found = true;
    link.caption = std::string(kArticleCaption.view()) + AnsiUpperCase(lowerWord);
    link.url = std::string(siteBaseUrl) + Trim(AnsiLowerCase(line.substr(hash + 1))) + ".html";
    return link;
}

// Whether the lowercased head of a phrase line, once normalised the way the whole line is
// (leading spaces dropped, runs of spaces made one, a trailing space dropped only at the end
// of the line, that is when no "|" follows), equals key. Nothing is allocated.
bool NormalisedHeadEquals(std::string_view head, bool barFollows, std::string_view key)
{
    std::size_t k = 0;
    bool inSpaces = true;
    bool spacePending = false;
    for (char c : head) {
        if (c == ' ') {
            spacePending = spacePending || !inSpaces;
            inSpaces = true;
            continue;
        }
        if (spacePending) {
            if (k >= key.size() || key[k] != ' ') {
                return false;
            }
            ++k;
            spacePending = false;
        }
        if (k >= key.size() || key[k] != c) {
            return false;
        }
        ++k;
        inSpaces = false;
    }
    if (spacePending && barFollows) {
        if (k >= key.size() || key[k] != ' ') {
            return false;
        }
        ++k;
    }
    return k == key.size();
}

} // namespace

void DefaultLineOrder(Lines& lines)
{
    std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
        return AnsiLowerCase(a) < AnsiLowerCase(b);
    });
}

std::vector<std::size_t> HeadwordLines(std::string_view query, const HeldFile& file)
{
    // A line carries query only when its head is query or the start of it (the rest of query
    // then lies in the codes after the head); MatchHeadword decides for those lines.
    std::vector<std::size_t> found;
    const FileLines& lines = file.Lines();
    file.Heads().ForEachHeadStarting(query, 1, [&](std::size_t line) {
        if (MatchHeadword(query, lines[line]) != 0) {
            found.push_back(line);
        }
    });
    return found;
}

PhraseSearch FindPhrase(std::string_view key, const HeldFile& file)
{
    PhraseSearch result;
    const HeadIndex& heads = file.Heads();
    for (std::size_t line = 0; line < heads.size(); ++line) {
        if (NormalisedHeadEquals(heads.Head(line), heads.HasSeparator(line), key)) {
            result.found = 1;
            result.strList.push_back(NormalizeQuery(file.Lines()[line]));
            return result;
        }
    }
    return result;
}

Lines SuggestByPrefix(std::string_view query, const HeldFile& file)
{
    const std::string_view prefix = SuggestionPrefix(query);
    if (prefix.find('|') != std::string_view::npos) {
        return Scan::SuggestByPrefix(query, file.Lines());
    }
    Lines words;
    const HeadIndex& heads = file.Heads();
    heads.ForEachStartingWith(prefix, 1,
                              [&](std::size_t line) { words.emplace_back(heads.Head(line)); });
    return words;
}

FirstWordSuggestions SuggestByFirstWord(std::string_view query, const HeldFile& file,
                                        const LineOrder& order)
{
    FirstWordSuggestions result;
    const std::string_view firstWord = Before(query, ' ');
    for (std::string_view line : file.Lines()) {
        const std::string_view lineWord = Before(line, ' ');
        if (lineWord.size() == firstWord.size() && LowerStartsWith(lineWord, firstWord)) {
            result.strList.emplace_back(line);
        }
    }
    if (result.strList.empty()) {
        return result;
    }
    result.found = 1;
    if (order) {
        order(result.strList);
    }
    for (const std::string& line : result.strList) {
        const std::size_t bar = line.find('|');
        if (bar != std::string::npos) {
            result.words.push_back(NormalizeQuery(std::string_view(line).substr(0, bar)));
        }
    }
    return result;
}

Lines ListAllPhrases(const HeldFile& file)
{
    Lines words;
    for (std::string_view line : file.Lines()) {
        std::string normalised = NormalizeQuery(line);
        const std::size_t bar = normalised.find('|');
        if (bar != std::string::npos) {
            normalised.resize(bar);
            words.push_back(std::move(normalised));
        }
    }
    return words;
}

Lines AutoSearchMatches(std::string_view searchText, const HeldFile& file, bool phrase)
{
    // A search text holding "|" reaches past a head; the plain scan answers it.
    if (searchText.find('|') != std::string_view::npos) {
        return Scan::AutoSearchMatches(searchText, file.Lines(), phrase);
    }
    Lines words;
    const HeadIndex& heads = file.Heads();
    heads.ForEachStartingWith(searchText, 1, [&](std::size_t line) {
        const std::string_view head = heads.Head(line);
        words.emplace_back(phrase ? head : Before(head, ' '));
    });
    return words;
}

Lines AllPhraseHeads(const HeldFile& file)
{
    const FileLines& lines = file.Lines();
    Lines words;
    words.reserve(lines.empty() ? 0 : lines.size() - 1);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        words.emplace_back(Before(lines[i], '|'));
    }
    return words;
}

ArticleLink FindArticleLink(std::string_view word, const HeldFile& index,
                            std::string_view siteBaseUrl)
{
    const std::string lowerWord = AnsiLowerCase(word);
    const HeadIndex& keys = index.Keys();
    const std::size_t line = keys.Find(lowerWord, 1);
    if (line == keys.size()) {
        return {};
    }
    return LinkOf(index.Lines()[line], lowerWord, siteBaseUrl);
}

// ---------------------------------------------------------------------------------------------
// The reference scans of Scan.h.

namespace Scan {

std::vector<std::size_t> HeadwordLines(std::string_view query, const FileLines& lines)
{
    std::vector<std::size_t> found;
    for (std::size_t line = 1; line < lines.size(); ++line) {
        if (MatchHeadword(query, lines[line]) != 0) {
            found.push_back(line);
        }
    }
    return found;
}

PhraseSearch FindPhrase(std::string_view key, const FileLines& lines)
{
    PhraseSearch result;
    for (std::string_view line : lines) {
        std::string normalised = NormalizeQuery(line);
        if (AnsiLowerCase(Before(normalised, '|')) == key) {
            result.found = 1;
            result.strList.push_back(std::move(normalised));
            return result;
        }
    }
    return result;
}

Lines SuggestByPrefix(std::string_view query, const FileLines& lines)
{
    const std::string_view prefix = SuggestionPrefix(query);
    Lines words;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (LowerStartsWith(line, prefix)) {
            words.push_back(AnsiLowerCase(Before(line, '|')));
        }
    }
    return words;
}

Lines AutoSearchMatches(std::string_view searchText, const FileLines& lines, bool phrase)
{
    Lines words;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (!LowerStartsWith(line, searchText)) {
            continue;
        }
        std::size_t end = line.find('|');
        if (!phrase) {
            end = std::min(end, line.find(' '));
        }
        words.push_back(AnsiLowerCase(std::string_view(line).substr(0, end)));
    }
    return words;
}

ArticleLink FindArticleLink(std::string_view word, const FileLines& indexLines,
                            std::string_view siteBaseUrl)
{
    const std::string lowerWord = AnsiLowerCase(word);
    for (std::size_t i = 1; i < indexLines.size(); ++i) {
        const std::string_view line = indexLines[i];
        const std::string_view key = Before(line, '#');
        if (key.size() == lowerWord.size() && LowerStartsWith(key, lowerWord)) {
            return LinkOf(line, lowerWord, siteBaseUrl);
        }
    }
    return {};
}

} // namespace Scan

} // namespace StrTool
