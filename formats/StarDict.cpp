// SPDX-License-Identifier: GPL-3.0-or-later
// The StarDict reader: the .ifo's description of the dictionary, the .idx (or .idx.gz) read as a
// stream of entries, each entry's fields read from the .dict (or dictzipped .dict.dz) at its
// offset, and the .syn's synonyms added to their entries as further headwords. The .syn is held
// whole (it is sorted by synonym, the entries by word); nothing else is.
#include "DictZip.h"
#include "Input.h"
#include "Markup.h"
#include "Reader.h"
#include "Utf8.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace Formats {

namespace {

namespace fs = std::filesystem;

// Opening a dictionary checks its description, finds the files beside it, loads the synonyms and
// leaves the index at its first entry. Next then takes one index record per call, attaches the
// synonyms for that entry's number, reads the article and splits it into fields, which become body
// lines or are tallied as dropped. The running entry number is what ties the index to the
// synonyms, so a whole record is counted even when its article can't be used. Trouble with the
// dictionary as a whole throws FormatError, while trouble confined to one article goes into its
// damage and the next call carries on.
constexpr std::string_view kMagic = "StarDict's dict ifo file";
// 1 MiB, used both as the limit on the file's size and as the limit given to the line reader.
constexpr std::size_t kMaxIfoBytes = std::size_t{1} << 20;
// A word of the .idx or the .syn longer than this without its NUL means the file is no index:
// StarDict's own words are below 256 bytes.
constexpr std::size_t kMaxWordBytes = std::size_t{64} << 10;
// The largest article read; a larger one is counted and skipped.
constexpr std::size_t kMaxArticleBytes = kMaxLineBytes;
// The largest .syn held.
constexpr std::uint64_t kMaxSynBytes = std::uint64_t{256} << 20;

// These four are the names under which losses are added up in the Tally, so every place that
// reports one kind of loss must use the same constant.
constexpr std::string_view kInvalidUtf8 = "invalid UTF-8 replaced";
constexpr std::string_view kMediaDropped = "media dropped";
constexpr std::string_view kUnreadFields = "fields of a type not read dropped";
constexpr std::string_view kLostSynonyms = "synonyms naming no entry dropped";

// What the .ifo says.
struct Ifo
{
    std::string version;
    std::string bookname;
    std::string description;
    // One type letter per field, in field order, shared by all articles; empty means that each
    // field carries its own type byte.
    std::string sameTypes;
    // Stays -1 when the .ifo gives no usable count; reading never relies on it, it is only passed
    // on as the declared count.
    std::int64_t wordCount = -1;
    // Either 32 or 64: the width of the offset in each .idx record, and so the length of the
    // record's numbers.
    int offsetBits = 32;
};

// The first byte ends up highest: 00 00 01 02 gives 1 * 256 + 2 = 258. At most 8 bytes fit the
// result.
std::uint64_t BigEndian(const unsigned char* p, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | p[i];
    return value;
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, or the loop would not end.
std::string Replace(std::string text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The first line must be the magic; after it come key=value lines in any order. Unknown keys and
// lines without "=" are passed over, and the last of a repeated key wins. The values are checked
// after the loop, when all of them are known.
Ifo ReadIfo(const fs::path& path)
{
    const std::string name = PathText(path);
    const auto source = OpenSource(path, false);
    if (source->FileSize() > kMaxIfoBytes)
        throw FormatError(
            name, "", "larger than any .ifo (" + std::to_string(kMaxIfoBytes) + " bytes at most)");
    LineReader lines(*source, kMaxIfoBytes);
    std::string_view line;
    if (!lines.Next(line))
        throw FormatError(name, "line 1", "empty, not a StarDict .ifo");
    // A UTF-8 byte order mark is taken off first, since the comparisons below need the exact line.
    if (line.substr(0, 3) == "\xEF\xBB\xBF")
        line.remove_prefix(3);
    // Tested before the general check so that this kind of dictionary gets its own message.
    if (line == "StarDict's treedict ifo file")
        throw FormatError(name, "line 1", "a StarDict tree dictionary, which is not read");
    if (line != kMagic)
        throw FormatError(name, "line 1",
                          "not a StarDict .ifo (it must begin \"" + std::string(kMagic) + "\")");
    Ifo ifo;
    bool versionSeen = false;
    // Both numbers are held as text until the loop ends, so that a bad offset width can be refused
    // with its own spelling and a bad word count ignored.
    std::string offsetBits;
    std::string wordCount;
    while (lines.Next(line)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = line.substr(eq + 1);
        std::size_t replaced = 0;
        if (key == "version") {
            ifo.version = value;
            versionSeen = true;
        } else if (key == "bookname") {
            ifo.bookname = ValidUtf8(value, replaced);
        } else if (key == "description") {
            // A value is a single line, so line breaks within a description are spelled "<br>":
            // "one<br>two" becomes two lines.
            ifo.description = Replace(ValidUtf8(value, replaced), "<br>", "\n");
        } else if (key == "sametypesequence") {
            ifo.sameTypes = value;
        } else if (key == "wordcount") {
            wordCount = value;
        } else if (key == "idxoffsetbits") {
            offsetBits = value;
        }
    }
    if (!versionSeen)
        throw FormatError(name, "", "no version line");
    if (ifo.version != "2.4.2" && ifo.version != "3.0.0")
        throw FormatError(name, "",
                          "version " + ifo.version +
                              ", not one of the StarDict versions read (2.4.2, 3.0.0)");
    if (!offsetBits.empty() && offsetBits != "32" && offsetBits != "64")
        throw FormatError(name, "", "idxoffsetbits=" + offsetBits + ", not 32 or 64");
    // A missing idxoffsetbits line means 32.
    ifo.offsetBits = offsetBits == "64" ? 64 : 32;
    // At most 12 digits and nothing else, so stoll can neither fail nor overflow. Anything other
    // than that, such as "-5" or "1,000", leaves the count at -1 and does not stop the reading.
    if (!wordCount.empty() && wordCount.size() <= 12 &&
        wordCount.find_first_not_of("0123456789") == std::string::npos)
        ifo.wordCount = std::stoll(wordCount);
    // Checked once here, so Fields can't meet a type that is not a letter while it follows the
    // sequence.
    for (const char type : ifo.sameTypes)
        if (!((type >= 'a' && type <= 'z') || (type >= 'A' && type <= 'Z')))
            throw FormatError(name, "",
                              "sametypesequence holds \"" + ifo.sameTypes +
                                  "\", not only type letters");
    return ifo;
}

// The first of the names that is a file, or "" when none is.
fs::path FirstThere(std::initializer_list<fs::path> names)
{
    // The order of the names is the order of preference. The error_code form of exists doesn't
    // throw: a name that can't be examined counts as not there.
    for (const fs::path& name : names) {
        std::error_code ec;
        if (fs::exists(name, ec))
            return name;
    }
    return {};
}

// Bytes of a stream read piece by piece: a word up to its NUL, then a number of bytes.
class Records
{
public:
    // Only a reference to the source is kept, so the source must outlive this object.
    explicit Records(ByteSource& source) : source_(source), buffer_(std::size_t{256} << 10, '\0') {}

    enum class Got { Word, End, Cut };

    // The bytes up to the next NUL (the NUL read past) as a Word, End at the stream's end, Cut
    // when it ends inside a word. Throws FormatError for a word longer than kMaxWordBytes: the
    // stream is no list of words.
    Got Word(std::string& word)
    {
        word.clear();
        if (!Available(1))
            return Got::End;
        // A word may span several fills of the buffer: each round moves what is buffered into the
        // word, up to the NUL if one is found, and only then asks for more.
        for (;;) {
            const char* from = buffer_.data() + begin_;
            const char* nul = static_cast<const char*>(std::memchr(from, 0, end_ - begin_));
            const std::size_t n = nul == nullptr ? end_ - begin_ : nul - from;
            word.append(from, n);
            begin_ += n;
            // Checked on each round, so a stream without NULs is given up after little more than a
            // buffer's worth and not gathered whole into memory.
            if (word.size() > kMaxWordBytes)
                throw Damage("a word of more than " + std::to_string(kMaxWordBytes) +
                             " bytes without its end: the file is damaged or no index");
            if (nul != nullptr) {
                // Steps over the NUL, so that the record's numbers are the next bytes.
                ++begin_;
                return Got::Word;
            }
            // At this point the buffer is used up and the word has begun, so an end here is a cut
            // and not a clean end.
            if (!Available(1))
                return Got::Cut;
        }
    }

    // count bytes into out; false when the stream ends first.
    bool Bytes(unsigned char* out, std::size_t count)
    {
        // The bytes must be contiguous for the copy, hence the wait for all of them. The count
        // must fit in the buffer; callers ask for 12 at most. On failure nothing is consumed.
        if (!Available(count))
            return false;
        std::memcpy(out, buffer_.data() + begin_, count);
        begin_ += count;
        return true;
    }

    // The stream offset of the next byte.
    std::uint64_t Offset() const { return offset_ + begin_; }

    // Gives the error for the caller to throw; its position is that of the next unread byte, not
    // the start of the record.
    FormatError Damage(const std::string& reason) const
    {
        return FormatError(source_.Name(), "byte " + std::to_string(Offset()), reason);
    }

private:
    // At least count bytes in the buffer, or the end of the stream.
    bool Available(std::size_t count)
    {
        // Loops because one Read may give fewer bytes than asked for.
        while (end_ - begin_ < count) {
            if (ended_)
                return false;
            if (begin_ > 0) {
                // The unread rest goes to the front to make room, with memmove as the two ranges
                // may overlap. Raising offset_ by the same amount as begin_ falls keeps Offset
                // unchanged: with offset_ 0, begin_ 1000 and end_ 1003, three bytes move and
                // offset_ becomes 1000.
                std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
                offset_ += begin_;
                end_ -= begin_;
                begin_ = 0;
            }
            const std::size_t n = source_.Read(buffer_.data() + end_, buffer_.size() - end_);
            // A read of nothing is the end of the stream; it is remembered so that the source is
            // not asked again.
            if (n == 0)
                ended_ = true;
            end_ += n;
        }
        return true;
    }

    ByteSource& source_;
    std::string buffer_;
    // The unread bytes are those from begin_ up to, but not including, end_.
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t offset_ = 0; // the stream offset of buffer_[0]
    bool ended_ = false;
};

// The synonyms of a .syn, by the number of the entry they name.
class Synonyms
{
public:
    // Each record is a word, its NUL and a 4-byte big-endian entry number. The words are joined in
    // one string and the entries hold positions in it, which spares an allocation for each
    // synonym. Damage here throws, so the dictionary does not open.
    void Read(const fs::path& path, Tally& dropped)
    {
        const auto source = OpenSource(path);
        if (source->FileSize() > kMaxSynBytes)
            throw FormatError(source->Name(), "",
                              "larger than " + std::to_string(kMaxSynBytes >> 20) +
                                  " MiB, more than any .syn");
        Records records(*source);
        std::string word;
        for (;;) {
            const Records::Got got = records.Word(word);
            if (got == Records::Got::End)
                break;
            unsigned char number[4];
            if (got == Records::Got::Cut || !records.Bytes(number, 4))
                throw records.Damage("the file ends inside an entry");
            // The size checked above is the file's; this one bounds the bytes that the source
            // really delivers.
            if (records.Offset() > kMaxSynBytes)
                throw records.Damage("more than " + std::to_string(kMaxSynBytes >> 20) +
                                     " MiB, more than any .syn");
            std::size_t replaced = 0;
            const std::string valid = ValidUtf8(word, replaced);
            dropped.Add(kInvalidUtf8, replaced);
            // Skipping a record shifts nothing, since each one carries the number of its entry.
            if (valid.empty())
                continue;
            // The start is taken before the word is appended below, so it is the length of all the
            // words before it.
            entries_.push_back({static_cast<std::uint32_t>(BigEndian(number, 4)),
                                static_cast<std::uint32_t>(words_.size()),
                                static_cast<std::uint32_t>(valid.size())});
            words_ += valid;
        }
        // From word order to entry order, so that Add can walk forward once. A stable sort keeps
        // the synonyms of one entry in the file's order.
        std::stable_sort(entries_.begin(), entries_.end(),
                         [](const Entry& a, const Entry& b) { return a.index < b.index; });
    }

    // Appends the synonyms of entry index to headwords; entries are asked for in order.
    void Add(std::uint64_t index, std::vector<Headword>& headwords)
    {
        // Passes over synonyms of entries already gone by. Since next_ never moves back, asking
        // for a lower index later would find nothing.
        while (next_ < entries_.size() && entries_[next_].index < index)
            ++next_;
        for (; next_ < entries_.size() && entries_[next_].index == index; ++next_) {
            std::string word = words_.substr(entries_[next_].word, entries_[next_].length);
            // A synonym equal to a headword already shown, be it the entry's own word or an
            // earlier synonym, is not added again.
            const bool known = std::any_of(headwords.begin(), headwords.end(),
                                           [&](const Headword& h) { return h.shown == word; });
            if (!known)
                headwords.push_back({word, {word}});
        }
    }

    // The synonyms that named no entry below count.
    std::uint64_t Beyond(std::uint64_t count) const
    {
        // Entry numbers start at 0: with 100 entries read, 99 is the last one valid and a synonym
        // naming 100 is counted.
        return static_cast<std::uint64_t>(std::count_if(
            entries_.begin(), entries_.end(), [&](const Entry& e) { return e.index >= count; }));
    }

private:
    struct Entry
    {
        std::uint32_t index;
        std::uint32_t word; // in words_
        std::uint32_t length;
    };
    std::vector<Entry> entries_;
    std::string words_;
    // The first synonym not yet handed out or passed over.
    std::size_t next_ = 0;
};

class StarDictReader : public Reader
{
public:
    // Whatever makes the whole dictionary unreadable is thrown from here, before any article is
    // asked for.
    explicit StarDictReader(const fs::path& ifoPath)
    {
        const Ifo ifo = ReadIfo(ifoPath);
        sameTypes_ = ifo.sameTypes;
        offsetBytes_ = ifo.offsetBits / 8;
        info_.format = "stardict";
        info_.name = ifo.bookname.empty() ? PathText(ifoPath.stem()) : ifo.bookname;
        info_.description = ifo.description;
        info_.declaredCount = ifo.wordCount;

        fs::path base = ifoPath;
        // Takes off only the last extension, so "a.b.ifo" looks for "a.b.idx" and the others
        // beside it.
        base.replace_extension();
        const std::string stem = PathText(base);
        const fs::path idx = FirstThere({stem + ".idx.gz", stem + ".idx"});
        if (idx.empty())
            throw FormatError(stem + ".idx", "",
                              "missing: a StarDict dictionary needs its .idx "
                              "(or .idx.gz) beside its .ifo");
        const fs::path dict = FirstThere({stem + ".dict.dz", stem + ".dict"});
        if (dict.empty())
            throw FormatError(stem + ".dict", "",
                              "missing: a StarDict dictionary needs its .dict "
                              "(or .dict.dz) beside its .ifo");
        idx_ = OpenSource(idx);
        // Records refers to the source that idx_ owns, so idx_ must be opened first and not be
        // replaced later.
        records_ = std::make_unique<Records>(*idx_);
        dict_ = std::make_unique<DictFile>(dict);
        const fs::path syn = FirstThere({stem + ".syn"});
        if (!syn.empty()) {
            synonyms_.Read(syn, dropped_);
            // The .syn has been read whole by now, so its size goes into both the bytes read and
            // the total.
            synTotal_ = fs::file_size(syn);
        }
    }

    // Returns true for a damaged article too, with damage saying why; false means the end, and
    // stays so on later calls.
    bool Next(Article& article) override
    {
        // Clears everything from the call before, so that no headword, body or damage of another
        // entry remains.
        article = Article{};
        if (ended_)
            return false;
        // Taken before the word is read, so that messages point to the start of the record.
        const std::uint64_t at = records_->Offset();
        const std::string place = "entry " + std::to_string(count_ + 1);
        article.place = place;
        std::string word;
        // Room for the widest record: an 8-byte offset and a 4-byte size.
        unsigned char numbers[12];
        const Records::Got got = records_->Word(word);
        if (got == Records::Got::End) {
            End();
            return false;
        }
        // An index cut short: what was read stands, and its last entry is damaged.
        const bool whole = got == Records::Got::Word && records_->Bytes(numbers, offsetBytes_ + 4);
        std::size_t replaced = 0;
        const std::string shown = ValidUtf8(word, replaced);
        dropped_.Add(kInvalidUtf8, replaced);
        if (!shown.empty())
            article.headwords.push_back({shown, {shown}});
        // After a cut there is no next record to find, so reading ends with this article. It isn't
        // counted, and synonyms naming it are tallied as lost.
        if (!whole) {
            article.damage = idx_->Name() + ": byte " + std::to_string(at) +
                             ": the file ends inside the entry of \"" + shown + "\"";
            End();
            return true;
        }
        // The synonyms count from 0, so they are asked for with count_ before it is raised. Both
        // happen before the checks below, so an entry with a bad article still keeps its synonyms
        // and its number.
        synonyms_.Add(count_, article.headwords);
        ++count_;
        const std::uint64_t offset = BigEndian(numbers, offsetBytes_);
        const std::uint64_t size = BigEndian(numbers + offsetBytes_, 4);
        if (shown.empty()) {
            article.damage =
                idx_->Name() + ": byte " + std::to_string(at) + ": an entry without a word";
            return true;
        }
        // Written as a subtraction because offset + size could wrap around. With a text of 100
        // bytes, offset 90 and size 20, 20 is more than the 10 left and the article is damaged.
        if (offset > dict_->Size() || size > dict_->Size() - offset) {
            article.damage = dict_->Name() + ": the article of \"" + shown + "\" (" +
                             std::to_string(size) + " bytes at byte " + std::to_string(offset) +
                             ") passes the end of the text (" + std::to_string(dict_->Size()) +
                             " bytes)";
            return true;
        }
        // Refused before the read, so that a wrong size in the index can't ask for a huge
        // allocation.
        if (size > kMaxArticleBytes) {
            article.damage = dict_->Name() + ": the article of \"" + shown + "\" holds " +
                             std::to_string(size) + " bytes, more than the " +
                             std::to_string(kMaxArticleBytes >> 20) + " MiB read";
            return true;
        }
        std::string data;
        try {
            data = dict_->Read(offset, static_cast<std::size_t>(size));
        } catch (const FormatError& error) {
            // A part of the text that can't be read costs only the articles in it: the index
            // already stands at the next record.
            article.damage = error.what();
            return true;
        }
        Fields(data, article,
               dict_->Name() + ": the article of \"" + shown + "\" (byte " +
                   std::to_string(offset) + ")");
        return true;
    }

    const SourceInfo& Info() const override { return info_; }
    std::uint64_t BytesRead() const override
    {
        // Held to the total, so that progress never shows more than the whole.
        return std::min(BytesTotal(), idx_->FileRead() + dict_->FileRead() + synTotal_);
    }
    std::uint64_t BytesTotal() const override
    {
        return idx_->FileSize() + dict_->FileSize() + synTotal_;
    }
    const Tally& Dropped() const override { return dropped_; }

private:
    // Runs once, when the index is used up or cut: only then is count_ final, and a synonym's
    // entry number can be judged against it.
    void End()
    {
        ended_ = true;
        dropped_.Add(kLostSynonyms, synonyms_.Beyond(count_));
    }

    // The fields of one article: with a sametypesequence their types are the sequence's and
    // the last field runs to the article's end; without one, each begins with its type.
    void Fields(std::string_view data, Article& article, const std::string& where)
    {
        std::size_t at = 0;
        // A damaged article keeps its headwords but loses its body, including the fields already
        // added.
        const auto fail = [&](const std::string& reason) {
            article.body.clear();
            article.damage = where + ": " + reason;
        };
        // Without a sequence the data decides when to stop; with one, each of its types is visited
        // even if the data runs out, and the fields left are then empty.
        for (std::size_t k = 0; sameTypes_.empty() ? at < data.size() : k < sameTypes_.size();
             ++k) {
            char type = 0;
            bool last = false;
            if (sameTypes_.empty()) {
                type = data[at++];
            } else {
                type = sameTypes_[k];
                last = k + 1 == sameTypes_.size();
            }
            // A capital letter marks a field led by its 4-byte size, a small one a field ended by
            // a NUL.
            const bool sized = type >= 'A' && type <= 'Z';
            if (!sized && !(type >= 'a' && type <= 'z')) {
                fail("a field of type byte " + std::to_string(static_cast<unsigned char>(type)) +
                     ", not a type letter");
                return;
            }
            std::string_view field;
            if (last) {
                // The last field of a sequence has neither size nor NUL of its own. For the
                // sequence "tm", the data "ab", NUL, "cd" gives "ab" to t and "cd" to m. A NUL at
                // the end of a text field is tolerated and taken off.
                field = data.substr(std::min(at, data.size()));
                if (!sized && !field.empty() && field.back() == '\0')
                    field.remove_suffix(1);
                at = data.size();
            } else if (sized) {
                // at never passes the end of the data, so the subtraction can't wrap.
                if (data.size() - at < 4) {
                    fail("a field of type " + std::string(1, type) + " without its size");
                    return;
                }
                const std::uint64_t size =
                    BigEndian(reinterpret_cast<const unsigned char*>(data.data() + at), 4);
                at += 4;
                if (size > data.size() - at) {
                    fail("a field of type " + std::string(1, type) + " of " + std::to_string(size) +
                         " bytes passes the article's end");
                    return;
                }
                field = data.substr(at, static_cast<std::size_t>(size));
                at += static_cast<std::size_t>(size);
            } else {
                const std::size_t nul = data.find('\0', at);
                // Without its NUL the field runs to the article's end, as readers take it.
                const std::size_t end = nul == std::string_view::npos ? data.size() : nul;
                field = data.substr(at, end - at);
                at = nul == std::string_view::npos ? data.size() : nul + 1;
            }
            Field(type, field, article);
        }
    }

    void Field(char type, std::string_view field, Article& article)
    {
        // The bytes of the field are already passed over by Fields, so a type dropped here does
        // not disturb those after it.
        switch (type) {
        case 'm':
        case 'l':
        case 'y':
        case 'g':
        case 'x':
        case 'h':
        case 't': {
            std::size_t replaced = 0;
            std::string text = ValidUtf8(field, replaced);
            dropped_.Add(kInvalidUtf8, replaced);
            Markup markup = Markup::Plain;
            if (type == 'g')
                markup = Markup::Pango;
            else if (type == 'x')
                markup = Markup::Xdxf;
            else if (type == 'h')
                markup = Markup::Html;
            else if (type == 't')
                text = "[" + text + "]";
            AppendMarkup(text, markup, article.body, dropped_);
            break;
        }
        case 'r': {
            // A list of resource files, one a line ("img:pic.png"): each is media.
            std::uint64_t items = 0;
            // Empty lines are not counted, and a last line without its line end is: "a", an empty
            // line and "b" give 2. When no line end is left, from passes the size and the loop
            // stops.
            for (std::size_t from = 0; from < field.size();) {
                const std::size_t end = std::min(field.find('\n', from), field.size());
                if (end > from)
                    ++items;
                from = end + 1;
            }
            dropped_.Add(kMediaDropped, items);
            break;
        }
        case 'W':
        case 'P':
            dropped_.Add(kMediaDropped);
            break;
        default:
            dropped_.Add(kUnreadFields);
            break;
        }
    }

    SourceInfo info_;
    Tally dropped_;
    std::string sameTypes_;
    int offsetBytes_ = 4;
    // Declared before records_, which refers to it, so that it is destroyed after it.
    std::unique_ptr<ByteSource> idx_;
    std::unique_ptr<Records> records_;
    std::unique_ptr<DictFile> dict_;
    Synonyms synonyms_;
    std::uint64_t synTotal_ = 0;
    // The whole index records read so far, which is also the number of the next entry, counted
    // from 0.
    std::uint64_t count_ = 0;
    bool ended_ = false;
};

} // namespace

std::unique_ptr<Reader> OpenStarDict(const std::filesystem::path& ifo)
{
    return std::make_unique<StarDictReader>(ifo);
}

} // namespace Formats
