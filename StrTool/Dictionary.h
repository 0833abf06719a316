#pragma once
// The dictionary of one data directory as the terminal program reads it: which file serves a
// query, the tables of the single-word files (kept in a cache directory between runs), the
// phrase files and the article index held between queries, and whole files for the full-text
// search. Every read of a data file happens here, and each gives exactly what the window's
// searches give for the same file: the word files through their tables, the others through the
// searches of Search.h. A file that cannot be read throws FileError with its path.

#include "FileCache.h"
#include "FileLines.h"
#include "Search.h"
#include "WordTable.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace StrTool {

class TextOrder;

class Dictionary
{
public:
    // datDir is the data directory itself (the window's "dat"), a native path. cacheDir is where
    // the tables of the word files are kept ("" keeps them in memory only); it is made when
    // missing. order sorts the word lists as the window's list sorts them; without one they are
    // sorted by their lowercased bytes.
    Dictionary(std::string datDir, std::string cacheDir, const TextOrder* order);
    ~Dictionary();
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    // Whether datDir is a data directory: a directory holding every data file. The first file
    // missing (or the directory itself), with the reason, when it is not.
    static std::optional<FileError> Check(const std::string& datDir);
    // The numbers of every data file: the word files, the phrase files, the article index.
    static const std::vector<int>& FileNumbers();
    // The number of the article index.
    static int IndexNumber();
    // The path of data file number.
    std::string FilePath(int number) const;

    // The lines of the word file of the query's first letter that carry query (lowercased;
    // MatchHeadword), in file order; nothing when no file serves its first letter.
    std::vector<std::string> WordLines(std::string_view query);
    // What the window lists after a failed lookup of query (lowercased, two bytes at least): the
    // headwords that begin like it, in the word list's order.
    Lines SuggestByPrefix(std::string_view query);
    // What the auto-search lists for a one-word searchText (lowercased), in the word list's
    // order; nothing when no file serves its first letter.
    Lines ListWords(std::string_view searchText);
    // Calls visit(head) once for each distinct lowercased headword (of a line holding "|") of
    // word file number, in the order of the table.
    void ForEachHeadword(int number, const std::function<void(std::string_view)>& visit);

    // The phrase of key (the lowercased normalised query) as FindPhrase finds it in the phrase
    // file of its first letter; not found when no file serves that letter.
    PhraseSearch FindPhrase(std::string_view key);
    // What the window lists after a failed phrase lookup of key, in the list's order: the
    // phrases with the key's first word, or every phrase of the file when none has it.
    Lines SuggestPhrases(std::string_view key);
    // What the auto-search lists for a text of several words (lowercased), in the list's order:
    // the phrases that begin with it, or every phrase of the file when none does.
    Lines ListPhrases(std::string_view searchText);

    // The link the window shows for word, from the article index.
    ArticleLink FindArticleLink(std::string_view word);

    // Every line of data file number, read once now.
    FileLines ReadWhole(int number) const;

private:
    struct OpenData;
    struct TableUse;
    // Data file number, open: the one opened before while it is unchanged.
    const OpenData& Opened(int number);
    TableUse UseTable(int number, bool ranked);
    std::string ReadLine(const OpenData& data, const WordTable::Row& row) const;
    // Whether line is the one row places: its head is the row's.
    static bool Placed(const WordTable& table, const WordTable::Row& row, std::string_view line,
                       char separator);
    // Drops the table of file number, and its cache file.
    void Forget(int number);
    // The heads of rows (up to their first space when upToSpace) in the word list's order.
    Lines Listed(const TableUse& use, const std::vector<const WordTable::Row*>& rows,
                 bool upToSpace) const;
    std::string CachePath(int number) const;
    // Sorts items stably as the window's list does.
    void SortAsList(Lines& items) const;
    // items in the order of ranks (stable for equal ones).
    static Lines ByRank(std::vector<std::pair<std::uint64_t, std::string>> ranked);

    std::string datDir_;
    std::string cacheDir_;
    const TextOrder* order_;
    bool cacheReady_ = false;
    std::string cacheKey_; // tells the tables of this directory from those of another
    std::map<int, WordTable> tables_;
    std::map<int, std::unique_ptr<OpenData>> open_;
    FileCache held_{64}; // the phrase files and the index, all of them
};

} // namespace StrTool
