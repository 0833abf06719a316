// SPDX-License-Identifier: GPL-3.0-or-later
// The dictd reader: the .index (key, base64 offset and length, the shown headword in a fourth
// column where dictfmt kept it) is held whole, so that keys sharing one article become its
// headwords and the articles come in the order of the .dict (the order they were written,
// homonyms in theirs); each article is read from the .dict or dictzipped .dict.dz at its
// offset. The 00-database entries give the name and the description and are no words.
#include "DictZip.h"
#include "DictdWriter.h"
#include "Input.h"
#include "Markup.h"
#include "Reader.h"
#include "StrTool/CodePage.h"
#include "Utf8.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Formats {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxArticleBytes = kMaxLineBytes;
constexpr std::string_view kInvalidUtf8 = "invalid UTF-8 replaced";
// The keys of one article looked for on its first lines: real databases give a few; the rest of
// a larger group keep the index's spelling.
constexpr std::size_t kMaxSpelt = 64;

// The value of a base64 number of the index (dictd's own: A-Z a-z 0-9 + /, the most significant
// digit first), if text is one that fits 60 bits.
std::optional<std::uint64_t> Base64(std::string_view text)
{
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= 'A' && c <= 'Z')
            digit = c - 'A';
        else if (c >= 'a' && c <= 'z')
            digit = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            digit = c - '0' + 52;
        else if (c == '+')
            digit = 62;
        else if (c == '/')
            digit = 63;
        if (digit < 0)
            return std::nullopt;
        value = value * 64 + static_cast<std::uint64_t>(digit);
    }
    return value;
}

// The name of a 00-database entry ("info", "short", "utf8"), from its key in any of the forms
// dictfmt has written ("00-database-info", "00databaseinfo"), or "" for a word.
std::string MetaName(std::string_view key)
{
    std::string flat;
    for (const char c : key)
        if (c != '-')
            flat.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    constexpr std::string_view prefix = "00database";
    if (flat.size() <= prefix.size() || flat.compare(0, prefix.size(), prefix) != 0)
        return {};
    return flat.substr(prefix.size());
}

// The code points of valid UTF-8 text, with the byte offset where each begins.
struct CodePoints
{
    explicit CodePoints(std::string_view text)
    {
        for (std::size_t i = 0; i < text.size();) {
            char32_t cp = 0;
            std::size_t length = StrTool::DecodeUtf8(text, i, cp);
            if (length == 0) {
                cp = 0xFFFD;
                length = 1;
            }
            points.push_back(cp);
            starts.push_back(i);
            i += length;
        }
        starts.push_back(text.size());
    }
    std::vector<char32_t> points;
    std::vector<std::size_t> starts; // one more than points: the text's end
};

bool IsWordChar(char32_t cp)
{
    return u_isalnum(static_cast<UChar32>(cp)) != 0;
}

bool IsBlank(char32_t cp)
{
    return u_isUWhiteSpace(static_cast<UChar32>(cp)) != 0;
}

// What may stand between headwords on an article's first line, or between a headword and the
// rest of it: white space and the separators dictionaries use.
bool IsSeparator(char32_t cp)
{
    return IsBlank(cp) || cp == ',' || cp == ';' || cp == ':' || cp == '%' || cp == '|' ||
           cp == '-' || cp == 0x2010 || cp == 0x2013 || cp == 0x2014;
}

char32_t Fold(char32_t cp)
{
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(cp), U_FOLD_CASE_DEFAULT));
}

// Where headword (a key or a shown form) ends when the line's code points from `from` spell
// it, letters compared without case and any character that is no letter, digit or space
// skipped on the line (dictfmt drops them from keys), or SIZE_MAX. A match ends before a letter
// or digit; characters after it up to a space or the line's end belong to it ("C++", "etc.").
std::size_t Spells(const CodePoints& line, std::size_t from, const CodePoints& headword)
{
    std::size_t i = from;
    std::size_t j = 0;
    const std::size_t n = line.points.size();
    while (j < headword.points.size()) {
        if (i == n)
            return SIZE_MAX;
        const char32_t a = line.points[i];
        const char32_t b = headword.points[j];
        // A character the key drops, or a second space of a run, is passed on the line.
        const bool dropped = (!IsWordChar(a) && !IsBlank(a)) ||
                             (IsBlank(a) && i > from && IsBlank(line.points[i - 1]));
        if (Fold(a) == Fold(b) || (IsBlank(a) && IsBlank(b))) {
            ++i;
            ++j;
        } else if (!IsWordChar(b) && !IsBlank(b)) {
            ++j;
        } else if (dropped) {
            ++i;
        } else {
            return SIZE_MAX;
        }
    }
    if (i < n && IsWordChar(line.points[i]))
        return SIZE_MAX;
    std::size_t end = i;
    while (end < n && !IsWordChar(line.points[end]) && !IsBlank(line.points[end]))
        ++end;
    return end == n || IsBlank(line.points[end]) ? end : i;
}

std::string Trimmed(std::string_view text)
{
    const std::size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos)
        return {};
    const std::size_t end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(begin, end - begin + 1));
}

// One line of the index, its texts in the reader's store of them: some 40 bytes a line.
struct IndexEntry
{
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint32_t line = 0;
    std::uint32_t key = 0; // in the store
    std::uint32_t keyLength = 0;
    std::uint32_t shown = 0; // the fourth column, empty without one
    std::uint32_t shownLength = 0;
};

// What is yielded: the keys of one article (a run of the entries by place), or a damaged line
// of the index.
struct Item
{
    std::uint32_t first = 0; // into the entries by place
    std::uint32_t count = 0; // 0 for a damaged line
    std::uint32_t line = 0;
    std::string damage;
};

// The most lines an index is read to (the largest real ones have some millions), so that the
// index held stays within some hundreds of megabytes.
constexpr std::uint32_t kMaxIndexLines = std::uint32_t{1} << 23;
constexpr std::size_t kMaxIndexText = std::size_t{512} << 20;

class DictdReader : public Reader
{
public:
    explicit DictdReader(const fs::path& indexPath)
    {
        info_.format = "dictd";
        fs::path base = indexPath;
        base.replace_extension();
        const std::string stem = PathText(base);
        info_.name = PathText(base.filename());
        std::error_code ec;
        fs::path dictPath = stem + ".dict.dz";
        if (!fs::exists(dictPath, ec))
            dictPath = stem + ".dict";
        if (!fs::exists(dictPath, ec))
            throw FormatError(stem + ".dict", "",
                              "missing: a dictd database needs its .dict (or .dict.dz) beside "
                              "its .index");
        ReadIndex(indexPath);
        dict_ = std::make_unique<DictFile>(dictPath);
        ReadMeta();
    }

    bool Next(Article& article) override
    {
        article = Article{};
        if (next_ == items_.size())
            return false;
        const Item& item = items_[next_++];
        article.place = indexName_ + ": line " + std::to_string(item.line);
        if (item.count == 0) {
            article.damage = article.place + ": " + item.damage;
            return true;
        }
        const IndexEntry& first = Entry(item, 0);
        std::string text;
        if (const std::string failure = Fetch(first.offset, first.length, text); !failure.empty()) {
            for (std::uint32_t k = 0; k < item.count; ++k)
                article.headwords.push_back({Shown(Entry(item, k)), {Shown(Entry(item, k))}});
            article.damage = article.place + ": the article of \"" + Key(first) + "\" (" +
                             std::to_string(first.length) + " bytes at byte " +
                             std::to_string(first.offset) + " of " + dict_->Name() + ") " + failure;
            return true;
        }
        Build(item, text, article);
        return true;
    }

    const SourceInfo& Info() const override { return info_; }
    std::uint64_t BytesRead() const override
    {
        return std::min(BytesTotal(), indexSize_ + dict_->FileRead());
    }
    std::uint64_t BytesTotal() const override { return indexSize_ + dict_->FileSize(); }
    const Tally& Dropped() const override { return dropped_; }

private:
    void ReadIndex(const fs::path& path)
    {
        const auto source = OpenSource(path);
        indexName_ = source->Name();
        indexSize_ = source->FileSize();
        LineReader lines(*source);
        std::string_view line;
        std::vector<Item> damaged;
        const auto damage = [&](std::uint64_t number, std::string reason) {
            damaged.push_back({0, 0, static_cast<std::uint32_t>(number), std::move(reason)});
        };
        const auto store = [&](std::string_view text, std::uint32_t& at, std::uint32_t& length) {
            std::size_t replaced = 0;
            const std::string valid = ValidUtf8(text, replaced);
            dropped_.Add(kInvalidUtf8, replaced);
            if (store_.size() + valid.size() > kMaxIndexText)
                throw FormatError(indexName_, "line " + std::to_string(lines.Number()),
                                  "more than " + std::to_string(kMaxIndexText >> 20) +
                                      " MiB of keys, more than any dictd index");
            at = static_cast<std::uint32_t>(store_.size());
            length = static_cast<std::uint32_t>(valid.size());
            store_ += valid;
        };
        while (lines.Next(line)) {
            const std::uint64_t number = lines.Number();
            if (number > kMaxIndexLines)
                throw FormatError(indexName_, "line " + std::to_string(number),
                                  "more than " + std::to_string(kMaxIndexLines) +
                                      " lines, more than any dictd index");
            if (lines.TooLong()) {
                damage(number, "a line longer than any index line");
                continue;
            }
            if (line.empty())
                continue;
            std::vector<std::string_view> columns;
            for (std::size_t from = 0;;) {
                const std::size_t tab = line.find('\t', from);
                columns.push_back(line.substr(from, tab - from));
                if (tab == std::string_view::npos || columns.size() > 4)
                    break;
                from = tab + 1;
            }
            if (columns.size() < 3 || columns.size() > 4) {
                damage(number, std::to_string(columns.size()) +
                                   (columns.size() > 4 ? " or more" : "") +
                                   " columns, where an index line has 3 or 4");
                continue;
            }
            const auto offset = Base64(columns[1]);
            const auto length = Base64(columns[2]);
            if (!offset || !length) {
                damage(number, "the offset or length \"" +
                                   std::string(offset ? columns[2] : columns[1]) +
                                   "\" is no base64 number");
                continue;
            }
            if (columns[0].empty()) {
                damage(number, "an entry without a key");
                continue;
            }
            IndexEntry entry;
            entry.offset = *offset;
            entry.length = *length;
            entry.line = static_cast<std::uint32_t>(number);
            store(columns[0], entry.key, entry.keyLength);
            if (columns.size() == 4)
                store(columns[3], entry.shown, entry.shownLength);
            if (const std::string meta = MetaName(Key(entry)); !meta.empty())
                meta_.emplace(meta, entry);
            else
                entries_.push_back(entry);
        }
        // Keys of one article (dictfmt's --headword-separator) are one article, in the order
        // of the .dict, their keys in the index's; the damaged lines come at the end.
        std::stable_sort(
            entries_.begin(), entries_.end(), [](const IndexEntry& a, const IndexEntry& b) {
                return a.offset != b.offset ? a.offset < b.offset : a.length < b.length;
            });
        for (std::size_t i = 0; i < entries_.size();) {
            std::size_t end = i + 1;
            while (end < entries_.size() && entries_[end].offset == entries_[i].offset &&
                   entries_[end].length == entries_[i].length)
                ++end;
            items_.push_back({static_cast<std::uint32_t>(i),
                              static_cast<std::uint32_t>(end - i),
                              entries_[i].line,
                              {}});
            i = end;
        }
        items_.insert(items_.end(), damaged.begin(), damaged.end());
    }

    std::string Key(const IndexEntry& entry) const
    {
        return store_.substr(entry.key, entry.keyLength);
    }
    std::string Shown(const IndexEntry& entry) const
    {
        return entry.shownLength == 0 ? Key(entry) : store_.substr(entry.shown, entry.shownLength);
    }
    const IndexEntry& Entry(const Item& item, std::uint32_t k) const
    {
        return entries_[item.first + k];
    }

    // Reads the article of length bytes at offset into text, UTF-8 mended; "" or why not.
    std::string Fetch(std::uint64_t offset, std::uint64_t length, std::string& text)
    {
        if (offset > dict_->Size() || length > dict_->Size() - offset)
            return "passes the end of the text (" + std::to_string(dict_->Size()) + " bytes)";
        if (length > kMaxArticleBytes)
            return "is longer than the " + std::to_string(kMaxArticleBytes >> 20) +
                   " MiB an article is read to";
        std::string bytes;
        try {
            bytes = dict_->Read(offset, static_cast<std::size_t>(length));
        } catch (const FormatError& error) {
            return "cannot be read: " + error.reason();
        }
        std::size_t replaced = 0;
        text = ValidUtf8(bytes, replaced);
        dropped_.Add(kInvalidUtf8, replaced);
        return {};
    }

    // The name and description from 00-database-short and -info: the text without a first
    // line that names the entry itself, each line trimmed.
    void ReadMeta()
    {
        const auto value = [&](const std::string& name) {
            const auto found = meta_.find(name);
            std::string text;
            if (found == meta_.end() ||
                !Fetch(found->second.offset, found->second.length, text).empty())
                return std::string();
            std::vector<std::string> lines;
            for (std::size_t from = 0; from <= text.size();) {
                const std::size_t end = std::min(text.find('\n', from), text.size());
                lines.push_back(Trimmed(text.substr(from, end - from)));
                from = end + 1;
            }
            if (!lines.empty() && MetaName(lines.front()) == name)
                lines.erase(lines.begin());
            while (!lines.empty() && lines.front().empty())
                lines.erase(lines.begin());
            while (!lines.empty() && lines.back().empty())
                lines.pop_back();
            std::string joined;
            for (const std::string& line : lines)
                joined += (joined.empty() ? "" : "\n") + line;
            return joined;
        };
        if (std::string name = value("short"); !name.empty())
            info_.name = std::move(name);
        info_.description = value("info");
    }

    // The article of item's keys from its text: the headwords its first line (or lines) spell,
    // as the text writes them, and the rest as its body.
    void Build(const Item& item, const std::string& text, Article& article)
    {
        std::vector<std::string_view> lines;
        for (std::size_t from = 0; from < text.size();) {
            const std::size_t end = std::min(text.find('\n', from), text.size());
            lines.push_back(std::string_view(text).substr(from, end - from));
            from = end + 1;
        }
        std::size_t first = 0;
        while (first < lines.size() && Trimmed(lines[first]).empty())
            ++first;
        // Each key is spelt by its fourth column where dictfmt kept the original, by the
        // key itself otherwise; the first lines of the text say how it is written.
        std::vector<std::string> shown;
        std::vector<bool> spelt(item.count, false);
        for (std::uint32_t k = 0; k < item.count; ++k)
            shown.push_back(Shown(Entry(item, k)));
        std::string rest;
        while (first < lines.size()) {
            const std::string line = Trimmed(lines[first]);
            const CodePoints points(line);
            std::size_t at = 0;
            bool any = false;
            for (;;) {
                std::size_t start = at;
                while (start < points.points.size() && IsSeparator(points.points[start]))
                    ++start;
                std::size_t matched = SIZE_MAX;
                std::size_t which = 0;
                for (std::size_t k = 0;
                     k < std::min(shown.size(), kMaxSpelt) && matched == SIZE_MAX; ++k) {
                    if (spelt[k])
                        continue;
                    // A match of nothing (a key of no letter at the line's end) is none.
                    const std::size_t end = Spells(points, start, CodePoints(shown[k]));
                    if (end != SIZE_MAX && end > start) {
                        matched = end;
                        which = k;
                    }
                }
                if (matched == SIZE_MAX)
                    break;
                shown[which] = line.substr(points.starts[start],
                                           points.starts[matched] - points.starts[start]);
                spelt[which] = true;
                any = true;
                at = matched;
            }
            if (!any)
                break;
            while (at < points.points.size() && IsSeparator(points.points[at]))
                ++at;
            ++first;
            if (at < points.points.size()) {
                rest = line.substr(points.starts[at]);
                break;
            }
            if (std::all_of(spelt.begin(), spelt.begin() + std::min(spelt.size(), kMaxSpelt),
                            [](bool s) { return s; }))
                break;
        }
        for (std::size_t k = 0; k < shown.size(); ++k) {
            const std::string key = Key(Entry(item, static_cast<std::uint32_t>(k)));
            // Keys shown alike are one headword; a key that is not the server's own form of the
            // shown headword finds it too.
            auto headword = std::find_if(article.headwords.begin(), article.headwords.end(),
                                         [&](const Headword& h) { return h.shown == shown[k]; });
            if (headword == article.headwords.end()) {
                article.headwords.push_back({shown[k], {shown[k]}});
                headword = article.headwords.end() - 1;
            }
            if (DictdKey(shown[k]) != key && shown[k] != key &&
                std::find(headword->keys.begin(), headword->keys.end(), key) ==
                    headword->keys.end())
                headword->keys.push_back(key);
        }
        std::string body = rest;
        for (std::size_t i = first; i < lines.size(); ++i) {
            body += '\n';
            body += lines[i];
        }
        AppendMarkup(body, Markup::Plain, article.body, dropped_);
    }

    SourceInfo info_;
    Tally dropped_;
    std::string indexName_;
    std::uint64_t indexSize_ = 0;
    std::string store_;               // the keys and shown forms of the index
    std::vector<IndexEntry> entries_; // by place in the .dict
    std::vector<Item> items_;
    std::map<std::string, IndexEntry> meta_;
    std::unique_ptr<DictFile> dict_;
    std::size_t next_ = 0;
};

} // namespace

std::unique_ptr<Reader> OpenDictd(const std::filesystem::path& index)
{
    return std::make_unique<DictdReader>(index);
}

} // namespace Formats
