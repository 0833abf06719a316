#include "Dictionary.h"

#include "Catalogue.h"
#include "Entry.h"
#include "StrTool/TaliverConfig.h"
#include "Text.h"
#include "TextOrder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <set>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace StrTool {

namespace {

constexpr int kPhraseOffset = 100;

std::string_view Before(std::string_view text, char c)
{
    return text.substr(0, std::min(text.find(c), text.size()));
}

// The number after the last separator of a catalogue name ("dat/33" gives 33).
int NumberOf(const std::string& name)
{
    return std::stoi(name.substr(name.find_last_of(kPathSeparator) + 1));
}

// The start of query that the suggestions after a failed lookup begin with, as the window
// takes it: its first byte for a query of 1-2 bytes, its first 2 for 3-5, its first 3 beyond.
std::string_view SuggestionPrefix(std::string_view query)
{
    const std::size_t length = query.size() <= 2 ? 1 : query.size() <= 5 ? 2 : 3;
    return query.substr(0, length);
}

std::int64_t NowNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A short name for a path, for the names of cache files (FNV-1a).
std::string HashText(std::string_view text)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = kDigits[hash & 0xF];
        hash >>= 4;
    }
    return out;
}

} // namespace

// A data file opened for reading lines at their places, with its stamp as it was opened.
struct Dictionary::OpenData
{
    explicit OpenData(const std::string& filePath) : path(filePath)
    {
#ifdef _WIN32
        std::error_code ec;
        stamp.size = std::filesystem::file_size(NativePath(path), ec);
        if (ec) {
            throw FileError(path, ec);
        }
        stream.open(NativePath(path), std::ios::binary);
        if (!stream) {
            throw FileError(path, std::make_error_code(std::errc::permission_denied));
        }
#else
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            throw FileError(path, std::error_code(errno, std::generic_category()));
        }
        struct stat st
        {
        };
        if (::fstat(fd, &st) != 0) {
            const int error = errno;
            ::close(fd);
            throw FileError(path, std::error_code(error, std::generic_category()));
        }
        if (S_ISDIR(st.st_mode)) {
            ::close(fd);
            throw FileError(path, std::make_error_code(std::errc::is_a_directory));
        }
        stamp.device = static_cast<std::uint64_t>(st.st_dev);
        stamp.inode = static_cast<std::uint64_t>(st.st_ino);
        stamp.size = static_cast<std::uint64_t>(st.st_size);
        stamp.modified = Nanoseconds(st.st_mtim);
        changed = Nanoseconds(st.st_ctim);
#endif
    }
#ifndef _WIN32
    static std::int64_t Nanoseconds(const struct timespec& time)
    {
        return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    }
    // Whether the file at the path is still the one open here, as it was: a file replaced,
    // written, or given other permissions (which changes its status time) is opened again.
    bool Same(const struct stat& st) const
    {
        return stamp.device == static_cast<std::uint64_t>(st.st_dev) &&
               stamp.inode == static_cast<std::uint64_t>(st.st_ino) &&
               stamp.size == static_cast<std::uint64_t>(st.st_size) &&
               stamp.modified == Nanoseconds(st.st_mtim) && changed == Nanoseconds(st.st_ctim);
    }
    std::int64_t changed = 0; // the status time
#endif
    ~OpenData()
    {
#ifndef _WIN32
        if (fd >= 0) {
            ::close(fd);
        }
#endif
    }
    OpenData(const OpenData&) = delete;
    OpenData& operator=(const OpenData&) = delete;

    std::string path;
    TableStamp stamp;
#ifdef _WIN32
    mutable std::ifstream stream;
#else
    int fd = -1;
#endif
};

// A word file's table, with the file open for reading the lines its rows place.
struct Dictionary::TableUse
{
    const OpenData* data = nullptr;
    const WordTable* table = nullptr;
};

Dictionary::~Dictionary() = default;

const Dictionary::OpenData& Dictionary::Opened(int number)
{
    const std::string path = FilePath(number);
    std::unique_ptr<OpenData>& slot = open_[number];
#ifndef _WIN32
    // A look at the path tells whether the file open here is still the one there; only a file
    // that changed is opened again.
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        slot.reset();
        throw FileError(path, std::error_code(error, std::generic_category()));
    }
    if (slot && slot->Same(st)) {
        return *slot;
    }
#endif
    slot.reset();
    slot = std::make_unique<OpenData>(path);
    return *slot;
}

Dictionary::Dictionary(std::string datDir, std::string cacheDir, const TextOrder* order)
    : datDir_(std::move(datDir)), cacheDir_(std::move(cacheDir)), order_(order)
{
    if (!datDir_.empty() && datDir_.back() == kPathSeparator) {
        datDir_.pop_back();
    }
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(NativePath(datDir_), ec);
    const std::u8string text = (ec ? NativePath(datDir_) : absolute).u8string();
    cacheKey_ = HashText(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

const std::vector<int>& Dictionary::FileNumbers()
{
    static const std::vector<int> numbers = [] {
        std::set<int> words;
        for (int byte = 0; byte < 256; ++byte) {
            if (const int n = FileNumber(static_cast<char>(byte)); n != 0) {
                words.insert(n);
            }
        }
        std::vector<int> all(words.begin(), words.end());
        for (const int n : words) {
            all.push_back(n + kPhraseOffset);
        }
        all.push_back(IndexNumber());
        return all;
    }();
    return numbers;
}

int Dictionary::IndexNumber()
{
    static const int number = NumberOf(ArticleIndexFileName(""));
    return number;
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
    for (const int number : FileNumbers()) {
        const std::filesystem::path file = dir / std::to_string(number);
        const auto fileStatus = std::filesystem::status(file, ec);
        std::string path = datDir;
        if (path.empty() || path.back() != kPathSeparator) {
            path += kPathSeparator;
        }
        path += std::to_string(number);
        if (ec) {
            return FileError(path, ec);
        }
        if (std::filesystem::is_directory(fileStatus)) {
            return FileError(path, std::make_error_code(std::errc::is_a_directory));
        }
    }
    return std::nullopt;
}

std::string Dictionary::FilePath(int number) const
{
    return datDir_ + kPathSeparator + std::to_string(number);
}

std::string Dictionary::CachePath(int number) const
{
    return cacheDir_ + kPathSeparator + std::to_string(number) + "-" + cacheKey_ + ".table";
}

Dictionary::TableUse Dictionary::UseTable(int number, bool ranked)
{
    const std::string path = FilePath(number);
    TableUse use;
    use.data = &Opened(number);
    const TableStamp& stamp = use.data->stamp;
    const auto fits = [&](const WordTable& table) {
        return table.Stamp() == stamp && table.Settled() &&
               (!ranked || order_ == nullptr || table.Fingerprint() == order_->Fingerprint());
    };
    const auto held = tables_.find(number);
    if (held != tables_.end() && fits(held->second)) {
        use.table = &held->second;
        return use;
    }
    if (!cacheDir_.empty() && !cacheReady_) {
        std::error_code ec;
        std::filesystem::create_directories(NativePath(cacheDir_), ec);
        cacheReady_ = true;
    }
    std::optional<WordTable> table;
    if (!cacheDir_.empty()) {
        table = WordTable::Open(CachePath(number), stamp);
        if (table && !fits(*table)) {
            table.reset();
        }
    }
    if (!table) {
        // Ranks cost the collation of every head, so a table is ranked only once a list needs
        // it; a kept table that is not is made again then.
        const char separator = number == IndexNumber() ? '#' : '|';
        table =
            WordTable::Make(path, separator, stamp, NowNanoseconds(), ranked ? order_ : nullptr);
        if (!cacheDir_.empty() && table->Settled()) {
            table->Save(CachePath(number));
        }
    }
    use.table = &(tables_.insert_or_assign(number, std::move(*table)).first->second);
    return use;
}

std::string Dictionary::ReadLine(const OpenData& data, const WordTable::Row& row) const
{
    std::string line(row.size, '\0');
#ifdef _WIN32
    data.stream.clear();
    data.stream.seekg(static_cast<std::streamoff>(row.offset));
    data.stream.read(line.data(), static_cast<std::streamsize>(line.size()));
    line.resize(static_cast<std::size_t>(std::max<std::streamsize>(data.stream.gcount(), 0)));
#else
    std::size_t got = 0;
    while (got < line.size()) {
        const ssize_t n = ::pread(data.fd, line.data() + got, line.size() - got,
                                  static_cast<off_t>(row.offset + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw FileError(data.path, std::error_code(errno, std::generic_category()));
        }
        if (n == 0) {
            break; // the file is shorter than its table says: it changed while it was open
        }
        got += static_cast<std::size_t>(n);
    }
    line.resize(got);
#endif
    return line;
}

bool Dictionary::Placed(const WordTable& table, const WordTable::Row& row, std::string_view line,
                        char separator)
{
    const std::string_view head = Before(line, separator);
    return (head.size() < line.size()) == WordTable::HasSeparator(row) &&
           AnsiLowerCase(head) == table.Head(row);
}

void Dictionary::Forget(int number)
{
    tables_.erase(number);
    open_.erase(number);
    if (!cacheDir_.empty()) {
        std::error_code ec;
        std::filesystem::remove(NativePath(CachePath(number)), ec);
    }
}

std::vector<std::string> Dictionary::WordLines(std::string_view query)
{
    std::vector<std::string> lines;
    const int number = query.empty() ? 0 : FileNumber(query[0]);
    if (number == 0) {
        return lines;
    }
    // A line that is not where its table says (the file changed while its stamp stayed) makes
    // the table again, from the file as it is now.
    for (int attempt = 0; attempt < 2; ++attempt) {
        lines.clear();
        const TableUse use = UseTable(number, false);
        bool placed = true;
        for (const WordTable::Row* row : use.table->MayCarry(query)) {
            std::string line = ReadLine(*use.data, *row);
            if (!Placed(*use.table, *row, line, '|')) {
                placed = false;
                continue;
            }
            if (MatchHeadword(query, line) != 0) {
                lines.push_back(std::move(line));
            }
        }
        if (placed) {
            break;
        }
        Forget(number);
    }
    return lines;
}

Lines Dictionary::ByRank(std::vector<std::pair<std::uint64_t, std::string>> ranked)
{
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Lines items;
    items.reserve(ranked.size());
    for (auto& item : ranked) {
        items.push_back(std::move(item.second));
    }
    return items;
}

Lines Dictionary::Listed(const TableUse& use, const std::vector<const WordTable::Row*>& rows,
                         bool upToSpace) const
{
    const WordTable& table = *use.table;
    std::vector<std::pair<std::uint64_t, std::string>> ranked;
    ranked.reserve(rows.size());
    for (const WordTable::Row* row : rows) {
        const std::string_view head = table.Head(*row);
        ranked.emplace_back(upToSpace ? row->itemRank : row->headRank,
                            std::string(upToSpace ? Before(head, ' ') : head));
    }
    if (order_ != nullptr) {
        return ByRank(std::move(ranked));
    }
    Lines items;
    items.reserve(ranked.size());
    for (auto& item : ranked) {
        items.push_back(std::move(item.second));
    }
    SortAsList(items);
    return items;
}

Lines Dictionary::SuggestByPrefix(std::string_view query)
{
    const int number = query.empty() ? 0 : FileNumber(query[0]);
    if (number == 0) {
        return {};
    }
    const std::string_view prefix = SuggestionPrefix(query);
    if (prefix.find('|') != std::string_view::npos) {
        // A prefix with "|" reaches past a head, which a table does not keep.
        Lines items = StrTool::SuggestByPrefix(query, *held_.Load(FilePath(number)));
        SortAsList(items);
        return items;
    }
    const TableUse use = UseTable(number, true);
    return Listed(use, use.table->StartingWith(prefix), false);
}

Lines Dictionary::ListWords(std::string_view searchText)
{
    const int number = searchText.empty() ? 0 : FileNumber(searchText[0]);
    if (number == 0) {
        return {};
    }
    if (searchText.find('|') != std::string_view::npos) {
        Lines items = AutoSearchMatches(searchText, *held_.Load(FilePath(number)), false);
        SortAsList(items);
        return items;
    }
    const TableUse use = UseTable(number, true);
    return Listed(use, use.table->StartingWith(searchText), true);
}

void Dictionary::ForEachHeadword(int number, const std::function<void(std::string_view)>& visit)
{
    const TableUse use = UseTable(number, false);
    const WordTable& table = *use.table;
    std::string_view last;
    bool first = true;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (!WordTable::HasSeparator(table[i])) {
            continue;
        }
        const std::string_view head = table.Head(table[i]);
        if (first || head != last) {
            visit(head);
        }
        last = head;
        first = false;
    }
}

PhraseSearch Dictionary::FindPhrase(std::string_view key)
{
    const int number = key.empty() ? 0 : FileNumber(key[0]);
    if (number == 0) {
        return {};
    }
    return StrTool::FindPhrase(key, *held_.Load(FilePath(number + kPhraseOffset)));
}

Lines Dictionary::SuggestPhrases(std::string_view key)
{
    const int number = key.empty() ? 0 : FileNumber(key[0]);
    if (number == 0) {
        return {};
    }
    const auto file = held_.Load(FilePath(number + kPhraseOffset));
    // The window sorts the matching lines, takes their phrases in that order, and its list sorts
    // those again: equal phrases stay in the order of their lines.
    FirstWordSuggestions byFirstWord =
        SuggestByFirstWord(key, *file, [this](Lines& lines) { SortAsList(lines); });
    Lines items = byFirstWord.found == 1 ? std::move(byFirstWord.words) : ListAllPhrases(*file);
    SortAsList(items);
    return items;
}

Lines Dictionary::ListPhrases(std::string_view searchText)
{
    const int number = searchText.empty() ? 0 : FileNumber(searchText[0]);
    if (number == 0) {
        return {};
    }
    const auto file = held_.Load(FilePath(number + kPhraseOffset));
    Lines items = AutoSearchMatches(searchText, *file, true);
    if (items.empty()) {
        items = AllPhraseHeads(*file);
    }
    SortAsList(items);
    return items;
}

ArticleLink Dictionary::FindArticleLink(std::string_view word)
{
    // The first line of the index with the word's key decides: the window's search is given
    // that line alone, after a header, so that it makes the link from it as it always does.
    const std::string key = AnsiLowerCase(word);
    if (key.find('#') != std::string::npos) {
        return StrTool::FindArticleLink(word, *held_.Load(FilePath(IndexNumber())), kSiteBaseUrl);
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        const TableUse use = UseTable(IndexNumber(), false);
        const WordTable::Row* row = use.table->First(key);
        if (row == nullptr) {
            return {};
        }
        std::string line = ReadLine(*use.data, *row);
        if (Placed(*use.table, *row, line, '#') || attempt == 1) {
            const HeldFile held(FileLines(Lines{std::string(), std::move(line)}));
            return StrTool::FindArticleLink(word, held, kSiteBaseUrl);
        }
        Forget(IndexNumber());
    }
    return {};
}

FileLines Dictionary::ReadWhole(int number) const
{
    return LoadFileLines(FilePath(number));
}

void Dictionary::SortAsList(Lines& items) const
{
    if (order_ == nullptr) {
        DefaultLineOrder(items);
        return;
    }
    const std::vector<std::string_view> texts(items.begin(), items.end());
    const std::vector<std::uint32_t> ranks = order_->Ranks(texts);
    std::vector<std::pair<std::uint64_t, std::string>> ranked;
    ranked.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        ranked.emplace_back(ranks[i], std::move(items[i]));
    }
    items = ByRank(std::move(ranked));
}

} // namespace StrTool
