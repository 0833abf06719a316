// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The dictionary of one data directory as the terminal program reads it: which file serves a
// query, and each of its files held as the window holds them, through the core's FileCache (the
// index of the file, read once per version of it and kept in the index folder between runs; the
// lines shown read from the file at their places). Every search is the window's own over the
// held file, and every list comes in the window's order. Whole files are read only for the
// full-text search. A file that cannot be read throws FileError with its path.

#include "FileCache.h"
#include "FileLines.h"
#include "HeldFile.h"
#include "Search.h"
#include "SenseIndex.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace StrTool {

class Dictionary
{
public:
    // datDir is the data directory itself (the window's "dat"), a native path. Word lists are
    // ordered by what makeOrder makes (by lowercased bytes when it is empty). The indexes of the
    // files read are kept in indexFolder with their ranks, every one of them, so that a later run
    // reads none of those files whole; without a folder they are held in memory only.
    explicit Dictionary(std::string datDir, FileCache::OrderMaker makeOrder = {},
                        std::optional<std::filesystem::path> indexFolder = std::nullopt);
    // Waits until the indexes of the files read are kept (the ranks of a file take some tens of
    // milliseconds, on another thread).
    ~Dictionary();
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    // Whether datDir is a data directory: a directory holding every data file. The first file
    // missing (or the directory itself), with the reason, when it is not. What a file is, is not
    // looked at here: one that cannot be read, a directory in its place among them, fails the
    // lookups that need it.
    static std::optional<FileError> Check(const std::string& datDir);
    // The numbers of every data file: the word files, the phrase files, the article index.
    static const std::vector<int>& FileNumbers();
    // The number of the article index.
    static int IndexNumber();
    // The path of data file number.
    std::string FilePath(int number) const;

    // Data file number as it is held: the copy held before while the file is unchanged.
    std::shared_ptr<const HeldFile> File(int number);

    // The lines of the word file of the query's first letter that carry query (lowercased;
    // HeadwordLines), in file order; nothing when no file serves its first letter.
    Lines WordLines(std::string_view query);
    // What the window lists after a failed lookup of query (lowercased, two bytes at least): the
    // headwords that begin like it, in the word list's order.
    Lines SuggestByPrefix(std::string_view query);
    // What the auto-search lists for a one-word searchText (lowercased), in the word list's
    // order; nothing when no file serves its first letter.
    Lines ListWords(std::string_view searchText);
    // Calls visit(head) once for each distinct lowercased head of the lines from the second on
    // that hold "|" in word file number, in the order of their lowercased bytes.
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

    // The files whose lines hold senses: every word file and phrase file, in the order of
    // FileNumbers.
    std::vector<SenseSource> SenseFiles() const;
    // The index of the words of their senses, kept in the index folder beside the files'
    // indexes (held in memory only without one).
    SenseIndexKeeper& SenseIndexes();

private:
    // The held word file and phrase file of a first letter; nullptr when no file serves it.
    std::shared_ptr<const HeldFile> WordFile(char first);
    std::shared_ptr<const HeldFile> PhraseFile(char first);

    std::string datDir_;
    std::optional<std::filesystem::path> indexFolder_;
    FileCache held_;
    std::unique_ptr<SenseIndexKeeper> senses_;
};

} // namespace StrTool
