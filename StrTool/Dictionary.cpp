// SPDX-License-Identifier: GPL-3.0-or-later
// The dictionary of one data directory for the terminal program: its files held, searched and read.
#include "Dictionary.h"

#include "Catalogue.h"
#include "Engine.h"
#include "StrTool/TaliverConfig.h"
#include "Text.h"

#include <system_error>

namespace StrTool {

namespace {

// Every file of a data directory is held at once: 61 of them.
constexpr std::size_t kHeldFiles = 64;

} // namespace

// The members are initialised in the order the header declares them, so indexFolder_ copies the
// folder before held_ takes it by move. If held_ were declared ahead of indexFolder_, the copy
// would be made from a moved-from value.
Dictionary::Dictionary(std::string datDir, FileCache::OrderMaker makeOrder,
                       std::optional<std::filesystem::path> indexFolder)
    : datDir_(std::move(datDir)), indexFolder_(indexFolder),
      held_(kHeldFiles, std::move(makeOrder), std::move(indexFolder))
{
    // FilePath puts in its own separator, so one at the end is dropped here: on Linux "/data/dat/"
    // and "/data/dat" both lead to "/data/dat/5".
    if (!datDir_.empty() && datDir_.back() == kPathSeparator) {
        datDir_.pop_back();
    }
    held_.RankEveryFile(true);
}

Dictionary::~Dictionary()
{
    // The body of a destructor runs before the members are destroyed, so held_ is still whole
    // during the wait.
    held_.WaitForRanks();
}

const std::vector<int>& Dictionary::FileNumbers()
{
    // Built on the first call and shared by every Dictionary. The order is 1-6, 8-31, then
    // 101-106, 108-131, then 33, so the list as a whole is not ascending.
    static const std::vector<int> numbers = [] {
        std::vector<int> all = WordFileNumbers();
        // Walks WordFileNumbers again and not all, because push_back may move the elements of all
        // and invalidate a loop over it.
        for (const int n : WordFileNumbers()) {
            all.push_back(n + kPhraseFileOffset);
        }
        all.push_back(IndexNumber());
        return all;
    }();
    return numbers;
}

int Dictionary::IndexNumber()
{
    return kArticleIndexNumber;
}

std::optional<FileError> Dictionary::Check(const std::string& datDir)
{
    std::error_code ec;
    const std::filesystem::path dir = NativePath(datDir);
    const auto status = std::filesystem::status(dir, ec);
    if (ec) {
        return FileError(datDir, ec);
    }
    if (!std::filesystem::is_directory(status)) {
        return FileError(datDir, std::make_error_code(std::errc::not_a_directory));
    }
    // A file that is there but cannot be read (a directory among them) fails only the queries
    // that need it, when they are answered.
    for (const int number : FileNumbers()) {
        const auto fileStatus = std::filesystem::status(dir / std::to_string(number), ec);
        // A missing file can show up as an error in ec or only as a status that does not exist.
        // The second case carries no reason, so one is supplied for the FileError.
        if (ec || !std::filesystem::exists(fileStatus)) {
            if (!ec) {
                ec = std::make_error_code(std::errc::no_such_file_or_directory);
            }
            // Being static, Check sees datDir as the caller wrote it, with or without its last
            // separator, so the separator is added only where it is lacking.
            std::string path = datDir;
            if (path.empty() || path.back() != kPathSeparator) {
                path += kPathSeparator;
            }
            path += std::to_string(number);
            return FileError(path, ec);
        }
    }
    return std::nullopt;
}

std::string Dictionary::FilePath(int number) const
{
    return datDir_ + kPathSeparator + std::to_string(number);
}

std::shared_ptr<const HeldFile> Dictionary::File(int number)
{
    // The number alone decides the mark a file is loaded with: "#" for the article index, "|" for
    // word and phrase files.
    return held_.Load(FilePath(number), number == IndexNumber() ? '#' : '|');
}

std::shared_ptr<const HeldFile> Dictionary::WordFile(char first)
{
    const int number = FileNumber(first);
    return number == 0 ? nullptr : File(number);
}

std::shared_ptr<const HeldFile> Dictionary::PhraseFile(char first)
{
    const int number = FileNumber(first);
    // The test for 0 has to come before the offset is added, or a letter without files would ask
    // for file 100, which is not among FileNumbers. For ж the number is 8 and the file 108.
    return number == 0 ? nullptr : File(number + kPhraseFileOffset);
}

Lines Dictionary::WordLines(std::string_view query)
{
    // The empty test guards query[0]; an empty query and a letter without a file then end alike,
    // in an empty result.
    const auto file = query.empty() ? nullptr : WordFile(query[0]);
    if (!file) {
        return {};
    }
    return HeadwordEntries(query, *file);
}

Lines Dictionary::SuggestByPrefix(std::string_view query)
{
    const auto file = query.empty() ? nullptr : WordFile(query[0]);
    // The StrTool:: is needed: inside the class the member of the same name hides the function
    // that takes a held file.
    return file ? Texts(*file, StrTool::SuggestByPrefix(query, *file)) : Lines{};
}

Lines Dictionary::ListWords(std::string_view searchText)
{
    const auto file = searchText.empty() ? nullptr : WordFile(searchText[0]);
    return file ? Texts(*file, AutoSearchMatches(searchText, *file, false)) : Lines{};
}

void Dictionary::ForEachHeadword(int number, const std::function<void(std::string_view)>& visit)
{
    const auto file = File(number);
    // The sorted heads: equal lowercased heads stand together.
    std::string head;
    // The head visited last. As equal heads are neighbours, comparing with this one is enough to
    // drop repeats: "Дом", "дом", "дома" give "дом" and "дома".
    std::string last;
    // Needed for an empty head in first place, which would otherwise equal the still empty last
    // and be skipped.
    bool first = true;
    for (const std::uint32_t line : file->HeadsStartingWith({})) {
        if (line == 0 || !file->HasSeparator(line)) {
            continue;
        }
        const std::string_view stored = file->Head(line);
        head.resize(stored.size());
        LowerInto(stored, head.data());
        if (first || head != last) {
            // The view points into head, which is swapped and overwritten afterwards, so visit
            // must copy what it wants to keep.
            visit(head);
            last.swap(head);
        }
        first = false;
    }
}

PhraseSearch Dictionary::FindPhrase(std::string_view key)
{
    const auto file = key.empty() ? nullptr : PhraseFile(key[0]);
    return file ? StrTool::FindPhrase(key, *file) : PhraseSearch{};
}

Lines Dictionary::SuggestPhrases(std::string_view key)
{
    const auto file = key.empty() ? nullptr : PhraseFile(key[0]);
    return file ? Texts(*file, StrTool::SuggestPhrases(key, *file).rows) : Lines{};
}

Lines Dictionary::ListPhrases(std::string_view searchText)
{
    const auto file = searchText.empty() ? nullptr : PhraseFile(searchText[0]);
    if (!file) {
        return {};
    }
    AutoSearch search;
    search.kind = AutoSearch::Kind::Phrases;
    search.text = searchText;
    // AutoSearchList returns nullopt for Kind::Words only, so the result for Phrases is
    // dereferenced without a test. search.file stays 0 because PhraseFile has already chosen the
    // file.
    return Texts(*file, *AutoSearchList(search, *file));
}

ArticleLink Dictionary::FindArticleLink(std::string_view word)
{
    return StrTool::FindArticleLink(word, *File(IndexNumber()), FromUtf8(kSiteBaseUrl));
}

std::vector<SenseSource> Dictionary::SenseFiles() const
{
    std::vector<SenseSource> files;
    for (const int number : FileNumbers()) {
        if (number != IndexNumber()) {
            // Word files end at 31 and phrase files start at 101, so comparing with the offset of
            // 100 tells the two apart.
            files.push_back({number, FilePath(number), number > kPhraseFileOffset});
        }
    }
    return files;
}

SenseIndexKeeper& Dictionary::SenseIndexes()
{
    // Made on the first request, so a run that never asks for senses creates no keeper; later
    // calls return the same one.
    if (!senses_) {
        senses_ = std::make_unique<SenseIndexKeeper>(SenseFiles(), indexFolder_);
    }
    return *senses_;
}

} // namespace StrTool
