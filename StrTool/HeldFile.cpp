// SPDX-License-Identifier: GPL-3.0-or-later
// The held file: a data file indexed by the places, heads and order of its lines.
#include "HeldFile.h"

#include "FileCache.h"
#include "Query.h"
#include "Text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <deque>

namespace StrTool {

namespace {

// A stable sort of keys by their bits from fromBit on, 11 bits at a time from the lowest, each
// pass skipped where every key has the same digit.
void RadixSort(std::vector<std::uint64_t>& keys, unsigned fromBit = 0)
{
    if (keys.size() < 2) {
        return;
    }
    const std::uint64_t mask = fromBit >= 64 ? 0 : ~std::uint64_t{0} << fromBit;
    const auto less = [mask](std::uint64_t a, std::uint64_t b) { return (a & mask) < (b & mask); };
    if (keys.size() < 64) {
        std::stable_sort(keys.begin(), keys.end(), less);
        return;
    }
    // Keys in order already, as the lines of one headword come in a list of its start, need no
    // pass (nor the second buffer's memory).
    if (std::is_sorted(keys.begin(), keys.end(), less)) {
        return;
    }
    std::uint64_t all = ~std::uint64_t{0};
    std::uint64_t any = 0;
    for (const std::uint64_t key : keys) {
        all &= key;
        any |= key;
    }
    const std::uint64_t varying = all ^ any;
    constexpr unsigned kDigit = 11;
    const std::uint64_t digitMask = (std::uint64_t{1} << kDigit) - 1;
    // The second buffer is kept for the thread's next sort, so that a list of every line of a
    // file does not take fresh memory on every key press; one of more than a million keys is
    // given back. It is taken only when some pass is needed.
    thread_local std::vector<std::uint64_t> other;
    std::array<std::uint32_t, std::size_t{1} << kDigit> counts{};
    for (unsigned shift = fromBit; shift < 64; shift += kDigit) {
        if (((varying >> shift) & digitMask) == 0) {
            continue;
        }
        other.resize(keys.size());
        counts.fill(0);
        for (const std::uint64_t key : keys) {
            ++counts[(key >> shift) & digitMask];
        }
        std::uint32_t sum = 0;
        for (std::uint32_t& count : counts) {
            const std::uint32_t n = count;
            count = sum;
            sum += n;
        }
        for (const std::uint64_t key : keys) {
            other[counts[(key >> shift) & digitMask]++] = key;
        }
        keys.swap(other);
    }
    if (other.capacity() > (std::size_t{1} << 20)) {
        std::vector<std::uint64_t>().swap(other);
    }
}

// Puts a run of lines whose heads agree in their first eight bytes in order by the rest, where
// some head is longer (longer): a run of equal heads (many lines of one headword) is in order as
// it stands, which one pass tells, rather than a sort that compares each long head many times.
template <typename Iterator, typename Less>
void SortRest(Iterator begin, Iterator end, bool longer, const Less& less)
{
    if (longer && end - begin > 1 && !std::is_sorted(begin, end, less)) {
        std::stable_sort(begin, end, less);
    }
}

// Sorts keys that are all different in place, by their bits from shift + 8 down, eight at a
// time: each byte's keys are moved into their buckets by swaps, and each bucket of more than one
// key is sorted by the bytes below. A byte that every key of a bucket shares costs one count.
void SortDistinct(std::uint64_t* first, std::uint64_t* last, int shift = 56)
{
    for (;;) {
        const auto n = static_cast<std::size_t>(last - first);
        if (n < 64) {
            std::sort(first, last);
            return;
        }
        std::array<std::size_t, 256> counts{};
        for (const std::uint64_t* key = first; key != last; ++key) {
            ++counts[(*key >> shift) & 0xFF];
        }
        if (std::find(counts.begin(), counts.end(), n) != counts.end()) {
            if (shift == 0) {
                return;
            }
            shift -= 8;
            continue;
        }
        std::array<std::size_t, 256> next{};
        std::array<std::size_t, 256> end{};
        std::size_t sum = 0;
        for (std::size_t digit = 0; digit < 256; ++digit) {
            next[digit] = sum;
            sum += counts[digit];
            end[digit] = sum;
        }
        for (std::size_t digit = 0; digit < 256; ++digit) {
            while (next[digit] < end[digit]) {
                std::uint64_t key = first[next[digit]];
                std::size_t home = (key >> shift) & 0xFF;
                while (home != digit) {
                    std::swap(key, first[next[home]++]);
                    home = (key >> shift) & 0xFF;
                }
                first[next[digit]++] = key;
            }
        }
        if (shift == 0) {
            return;
        }
        std::size_t start = 0;
        for (std::size_t digit = 0; digit < 256; ++digit) {
            if (counts[digit] > 1) {
                SortDistinct(first + start, first + start + counts[digit], shift - 8);
            }
            start += counts[digit];
        }
        return;
    }
}

// The first eight bytes of a head, lowercased, the first byte highest: numbers that sort as the
// heads do, as far as their first eight bytes tell.
std::uint64_t SortKey(std::string_view head)
{
    const std::array<unsigned char, 256>& lower = LowerTable();
    std::uint64_t key = 0;
    const std::size_t n = std::min<std::size_t>(head.size(), 8);
    for (std::size_t i = 0; i < n; ++i) {
        // The first byte goes to bits 56 to 63, the next below it, and missing bytes stay zero:
        // "ab" gives 0x6162000000000000, which is below the key of "abc".
        key |= std::uint64_t{lower[static_cast<unsigned char>(head[i])]} << (56 - 8 * i);
    }
    return key;
}

// Compares head, lowercased, with text (compared as it is), byte for byte from from on: below 0,
// 0 or above 0. When prefix is true only the first text.size() bytes of head count, so that 0
// means that head begins with text.
int CompareLowered(std::string_view head, std::string_view text, bool prefix, std::size_t from = 0)
{
    const std::array<unsigned char, 256>& lower = LowerTable();
    const std::size_t n = std::min(head.size(), text.size());
    for (std::size_t i = from; i < n; ++i) {
        // Bytes are compared as unsigned numbers, the order in which SortKey packs them. The
        // binary searches over sorted_ need both to agree, also for bytes from 0x80 up.
        const unsigned a = lower[static_cast<unsigned char>(head[i])];
        const auto b = static_cast<unsigned char>(text[i]);
        if (a != b) {
            return a < b ? -1 : 1;
        }
    }
    // All shared bytes agree here. A head that ends first is lower even when only a prefix is
    // wanted: "ca" against "cat" gives -1.
    if (head.size() < text.size()) {
        return -1;
    }
    // "cats" against "cat" gives 0 when prefix is true and 1 when it is false.
    return prefix || head.size() == text.size() ? 0 : 1;
}

// Whether a, lowercased, sorts before b, lowercased, comparing from byte from on.
bool LessLowered(std::string_view a, std::string_view b, std::size_t from)
{
    const std::array<unsigned char, 256>& lower = LowerTable();
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = from; i < n; ++i) {
        const unsigned x = lower[static_cast<unsigned char>(a[i])];
        const unsigned y = lower[static_cast<unsigned char>(b[i])];
        if (x != y) {
            return x < y;
        }
    }
    // The shorter text is less when it is the start of the other. Equal texts are less in neither
    // direction, so a stable sort leaves them in file order.
    return a.size() < b.size();
}

} // namespace

std::string ItemTextOf(std::string_view head, bool hasSeparator, ItemText kind)
{
    switch (kind) {
    case ItemText::LowerHead:
        return AnsiLowerCase(head);
    case ItemText::StoredHead:
        return std::string(head);
    case ItemText::LowerWord:
        return AnsiLowerCase(TextBefore(head, ' '));
    case ItemText::ListedPhrase: {
        // The line normalised and cut before its separator: the separator after the head
        // keeps one space of a run that ends the head.
        if (!hasSeparator) {
            return NormalizeQuery(head);
        }
        std::string normal = NormalizeQuery(std::string(head) + '|');
        normal.pop_back();
        return normal;
    }
    case ItemText::PhraseWord:
        return NormalizeQuery(head);
    }
    return std::string(head);
}

HeldFile::HeldFile() : order_(LowercaseOrder()) {}

HeldFile::HeldFile(FileLines lines, char separator, std::shared_ptr<const TextOrder> order)
    : separator_(separator), order_(std::move(order))
{
    if (!order_) {
        order_ = LowercaseOrder();
    }
    places_.reserve(lines.size());
    headStarts_.reserve(lines.size() + 1);
    filled_.reserve(lines.size() / 64 + 1);
    const char* const base = lines.Bytes().data();
    for (const std::string_view line : lines) {
        AddLine(static_cast<std::size_t>(line.data() - base), line, lines.Bytes().size());
    }
    FinishLines(lines.Bytes().size());
    memory_ = std::move(lines);
}

HeldFile::~HeldFile() = default;

namespace {

// Makes room in items for more, when it is full: as much as the part of the file still to come
// will need at the rate of the part read (and a little more), at least a quarter more. A file
// read so needs about the room its lines take, where doubling would at times take three
// times as much while the items are moved, and leave up to twice as much behind.
template <typename Items> void Foresee(Items& items, std::size_t bytesRead, std::size_t fileBytes)
{
    if (items.size() < items.capacity()) {
        return;
    }
    const std::size_t size = items.size();
    std::size_t room = size + size / 4 + 64;
    if (fileBytes > bytesRead && bytesRead > 0) {
        const double rate = static_cast<double>(size) / static_cast<double>(bytesRead);
        const auto foreseen =
            static_cast<std::size_t>(rate * static_cast<double>(fileBytes) * 1.03);
        room = std::max(room, foreseen + 64);
    }
    items.reserve(room);
}

// Gives back the room of items beyond what they hold, when that is more than an eighth.
template <typename Items> void Fit(Items& items)
{
    if (items.capacity() - items.size() > items.size() / 8) {
        items.shrink_to_fit();
    }
}

} // namespace

void HeldFile::AddLine(std::size_t offset, std::string_view line, std::size_t fileBytes)
{
    const std::size_t index = lineCount_++;
    if (index % 64 == 0) {
        Foresee(filled_, offset, fileBytes);
        filled_.push_back(0);
    }
    if (line.empty()) {
        return;
    }
    filled_.back() |= std::uint64_t{1} << (index % 64);
    const void* at = std::memchr(line.data(), separator_, line.size());
    const std::size_t head =
        at != nullptr ? static_cast<std::size_t>(static_cast<const char*>(at) - line.data())
                      : line.size();
    Foresee(places_, offset, fileBytes);
    Foresee(headStarts_, offset, fileBytes);
    if (heads_.size() + head > heads_.capacity()) {
        const double rate =
            offset > 0 ? static_cast<double>(heads_.size() + head) / static_cast<double>(offset)
                       : 0.0;
        const auto foreseen =
            static_cast<std::size_t>(rate * static_cast<double>(fileBytes) * 1.03);
        heads_.reserve(std::max({heads_.size() + head + (heads_.size() + head) / 4 + 64,
                                 std::min<std::size_t>(foreseen, fileBytes)}));
    }
    places_.push_back(
        {static_cast<std::uint32_t>(offset),
         static_cast<std::uint32_t>(line.size()) | (at != nullptr ? kSeparatorBit : 0)});
    heads_.append(line.data(), head);
    headStarts_.push_back(static_cast<std::uint32_t>(heads_.size()));
}

void HeldFile::FinishLines(std::size_t fileBytes)
{
    if (places_.size() == lineCount_) {
        std::vector<std::uint64_t>().swap(filled_); // every line has bytes
    } else {
        Fit(filled_);
        CountFilled();
    }
    Fit(places_);
    Fit(headStarts_);
    Fit(heads_);
    SortHeads(fileBytes);
}

void HeldFile::CountFilled()
{
    filledBefore_.assign(filled_.size(), 0);
    std::uint32_t before = 0;
    for (std::size_t i = 0; i < filled_.size(); ++i) {
        filledBefore_[i] = before;
        before += static_cast<std::uint32_t>(std::popcount(filled_[i]));
    }
}

std::size_t HeldFile::NextEmpty(std::size_t line) const
{
    if (filled_.empty()) {
        return lineCount_;
    }
    while (line < lineCount_) {
        const std::uint64_t empties = ~filled_[line >> 6] >> (line & 63);
        if (empties != 0) {
            return std::min(lineCount_, line + static_cast<std::size_t>(std::countr_zero(empties)));
        }
        line = (line | 63) + 1;
    }
    return lineCount_;
}

void HeldFile::SortHeads(std::size_t fileBytes)
{
    // The lines by the first eight lowercased bytes of their heads and then by line (a radix
    // sort of 64-bit keys, the line in their low 24 bits), then by the rest of the heads only
    // inside the runs whose first eight bytes agree. Where the lines are long enough that 28
    // bytes a line is less than the file, the keys are sorted with a second buffer, fast;
    // otherwise (many short lines) in place, in 8 bytes a line, somewhat slower.
    constexpr std::size_t kFastBytesPerLine = 28;
    constexpr std::size_t kFastAlways = std::size_t{1} << 16;
    if (lineCount_ <= kFastAlways || kFastBytesPerLine * lineCount_ <= fileBytes) {
        SortHeadsFast();
    } else {
        SortHeadsInPlace();
    }
}

void HeldFile::SortHeadsFast()
{
    // Two stable passes, by the keys' low three bytes, then by their high five.
    std::vector<std::uint64_t> keyOf(lineCount_);
    std::vector<std::uint32_t> lines;
    lines.reserve(FilledCount());
    for (std::size_t line = 0; line < lineCount_; ++line) {
        if (Filled(line) != kNoBytes) {
            lines.push_back(static_cast<std::uint32_t>(line));
            keyOf[line] = SortKey(Head(line));
        }
    }
    std::vector<std::uint64_t> keys(lines.size());
    for (const unsigned part : {0u, 1u}) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::uint64_t key = keyOf[lines[i]];
            const std::uint64_t digits = part == 0 ? (key & 0xFF'FFFFu) : (key >> 24);
            keys[i] = (digits << 24) | lines[i];
        }
        RadixSort(keys, 24);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            lines[i] = static_cast<std::uint32_t>(keys[i] & 0xFF'FFFFu);
        }
    }
    std::vector<std::uint64_t>().swap(keys);
    const auto less = [this](std::uint32_t a, std::uint32_t b) {
        return LessLowered(Head(a), Head(b), 8);
    };
    for (std::size_t first = 0; first < lines.size();) {
        const std::uint64_t key = keyOf[lines[first]];
        std::size_t last = first + 1;
        bool longer = Head(lines[first]).size() > 8;
        while (last < lines.size() && keyOf[lines[last]] == key) {
            longer = longer || Head(lines[last]).size() > 8;
            ++last;
        }
        SortRest(lines.begin() + static_cast<std::ptrdiff_t>(first),
                 lines.begin() + static_cast<std::ptrdiff_t>(last), longer, less);
        first = last;
    }
    sorted_ = std::move(lines);
}

void HeldFile::SortHeadsInPlace()
{
    // First by the keys' high five bytes, then each run that agrees in them by its low three,
    // each key made again from its head for that pass.
    std::vector<std::uint64_t> keys;
    keys.reserve(FilledCount());
    for (std::size_t line = 0; line < lineCount_; ++line) {
        if (Filled(line) != kNoBytes) {
            keys.push_back(((SortKey(Head(line)) >> 24) << 24) | line);
        }
    }
    SortDistinct(keys.data(), keys.data() + keys.size());
    const auto less = [this](std::uint64_t a, std::uint64_t b) {
        return LessLowered(Head(a & 0xFF'FFFFu), Head(b & 0xFF'FFFFu), 8);
    };
    for (std::size_t first = 0; first < keys.size();) {
        const std::uint64_t high = keys[first] >> 24;
        std::size_t last = first + 1;
        while (last < keys.size() && keys[last] >> 24 == high) {
            ++last;
        }
        if (last - first > 1) {
            for (std::size_t i = first; i < last; ++i) {
                const std::uint64_t line = keys[i] & 0xFF'FFFFu;
                keys[i] = ((SortKey(Head(line)) & 0xFF'FFFFu) << 24) | line;
            }
            SortDistinct(keys.data() + first, keys.data() + last, 40);
            for (std::size_t from = first; from < last;) {
                std::size_t to = from + 1;
                bool longer = Head(keys[from] & 0xFF'FFFFu).size() > 8;
                while (to < last && keys[to] >> 24 == keys[from] >> 24) {
                    longer = longer || Head(keys[to] & 0xFF'FFFFu).size() > 8;
                    ++to;
                }
                SortRest(keys.begin() + static_cast<std::ptrdiff_t>(from),
                         keys.begin() + static_cast<std::ptrdiff_t>(to), longer, less);
                from = to;
            }
        }
        first = last;
    }
    sorted_.clear();
    sorted_.reserve(keys.size());
    for (const std::uint64_t key : keys) {
        sorted_.push_back(static_cast<std::uint32_t>(key & 0xFF'FFFFu));
    }
}

std::span<const std::uint32_t> HeldFile::HeadsStartingWith(std::string_view lowerPrefix) const
{
    const auto below = [&](std::uint32_t line) {
        return CompareLowered(Head(line), lowerPrefix, true) < 0;
    };
    const auto within = [&](std::uint32_t line) {
        return CompareLowered(Head(line), lowerPrefix, true) <= 0;
    };
    // Along sorted_ the comparison goes from -1 over 0 to 1 and never back, which both searches
    // need. For heads "car", "cat", "cats", "cow" and prefix "cat" it gives -1, 0, 0, 1, so the
    // range is the middle two. The span points into sorted_ and owns nothing.
    const auto first = std::partition_point(sorted_.begin(), sorted_.end(), below);
    const auto last = std::partition_point(first, sorted_.end(), within);
    return {first, last};
}

std::span<const std::uint32_t> HeldFile::HeadsEqualTo(std::string_view lowerText) const
{
    const auto below = [&](std::uint32_t line) {
        return CompareLowered(Head(line), lowerText, false) < 0;
    };
    const auto within = [&](std::uint32_t line) {
        return CompareLowered(Head(line), lowerText, false) <= 0;
    };
    // Here the whole length counts, so "cats" lies after the range for "cat". An empty lowerText
    // finds the lines that begin with the separator.
    const auto first = std::partition_point(sorted_.begin(), sorted_.end(), below);
    const auto last = std::partition_point(first, sorted_.end(), within);
    return {first, last};
}

std::string HeldFile::Line(std::size_t index) const
{
    if (file_ == nullptr) {
        return std::string(memory_[index]);
    }
    const std::size_t k = Filled(index);
    if (k == kNoBytes) {
        return {};
    }
    return file_->ReadAt(places_[k].offset, places_[k].length & kLengthMask);
}

Lines HeldFile::ReadLines(std::span<const std::uint32_t> lines) const
{
    Lines read;
    read.reserve(lines.size());
    // For a file on disk each line is a read of its own, unlike in AllLines, which reads all of
    // them at once.
    for (const std::uint32_t line : lines) {
        read.push_back(Line(line));
    }
    return read;
}

FileLines HeldFile::AllLines() const
{
    if (file_ == nullptr) {
        return FileLines(memory_.ToLines());
    }
    Lines lines;
    lines.reserve(LineCount());
    const std::size_t end =
        places_.empty() ? 0 : places_.back().offset + (places_.back().length & kLengthMask);
    const std::string bytes = file_->ReadAt(0, end);
    for (std::size_t i = 0; i < lineCount_; ++i) {
        const std::size_t k = Filled(i);
        if (k == kNoBytes) {
            lines.emplace_back();
            continue;
        }
        const std::size_t offset = places_[k].offset;
        lines.push_back(
            offset < bytes.size() ? bytes.substr(offset, places_[k].length & kLengthMask) : "");
    }
    return FileLines(lines);
}

// ---------------------------------------------------------------------------------------------
// Ranks

std::size_t HeldFile::Ranks::MemoryBytes() const
{
    return (positions.capacity() + headOrder_.capacity() + tied.capacity()) *
               sizeof(std::uint32_t) +
           (words.capacity() + listed.capacity()) * sizeof(words[0]) + fingerprint.capacity();
}

std::uint32_t HeldFile::Ranks::EmptySlot(std::uint32_t line) const
{
    return emptyAt + static_cast<std::uint32_t>(std::lower_bound(tied.begin(), tied.end(), line) -
                                                tied.begin());
}

std::shared_ptr<const HeldFile::Ranks> HeldFile::MakeRanks(const TextOrder& order) const
{
    // Each distinct text is ranked once: heads equal but for case stand together in the sorted
    // lines, and the other texts are compared with the one before them. Every text of a line is
    // then counted into its place: the positions are the places of the texts ordered by rank,
    // equal ones by line and kind, so that many lines of one headword cost a count each.
    auto made = std::make_shared<Ranks>();
    made->fingerprint = order.Fingerprint();
    std::vector<std::string_view> texts;
    // Whether text, lowercased, is last; if not, it becomes last.
    const auto same = [](std::string& last, std::string_view text) {
        if (text.size() == last.size() && CompareLowered(text, last, false) == 0) {
            return true;
        }
        last = AnsiLowerCase(text);
        return false;
    };
    // Each line's head's text, as an index in texts until the ranks are there.
    made->positions.resize(FilledCount());
    std::string lastHead;
    for (const std::uint32_t line : sorted_) {
        const std::string_view head = Head(line);
        if (!same(lastHead, head) || texts.empty()) {
            texts.push_back(head);
        }
        made->positions[Filled(line)] = static_cast<std::uint32_t>(texts.size() - 1);
    }
    const bool empties = FilledCount() < lineCount_;
    const auto emptyText = static_cast<std::uint32_t>(texts.size());
    if (empties) {
        texts.emplace_back();
    }
    std::string lastWord;
    std::uint32_t wordText = 0;
    std::deque<std::string> listedTexts;
    std::uint32_t listedText = 0;
    for (std::size_t line = 0; line < lineCount_; ++line) {
        const std::string_view head = Head(line);
        if (head.find(' ') != std::string_view::npos) {
            const std::string_view word = TextBefore(head, ' ');
            if (!same(lastWord, word) || made->words.empty()) {
                wordText = static_cast<std::uint32_t>(texts.size());
                texts.push_back(word);
            }
            made->words.push_back({static_cast<std::uint32_t>(line), wordText});
        }
        if (HasSeparator(line)) {
            std::string listed = ItemTextOf(head, true, ItemText::ListedPhrase);
            if (listed != head) {
                if (listedTexts.empty() || listed != listedTexts.back()) {
                    listedText = static_cast<std::uint32_t>(texts.size());
                    listedTexts.push_back(std::move(listed));
                    texts.push_back(listedTexts.back());
                }
                made->listed.push_back({static_cast<std::uint32_t>(line), listedText});
            }
        }
    }
    const std::vector<std::uint32_t> ranks = order.Ranks(texts);
    listedTexts.clear();
    std::vector<std::string_view>().swap(texts);

    // How many texts each rank has, and from that where its first one goes.
    std::uint32_t rankCount = 0;
    for (const std::uint32_t rank : ranks) {
        rankCount = std::max(rankCount, rank + 1);
    }
    std::vector<std::uint32_t> next(std::size_t{rankCount} + 1, 0);
    for (std::uint32_t& text : made->positions) {
        text = ranks[text];
        ++next[text + 1];
    }
    for (auto* extras : {&made->words, &made->listed}) {
        for (Ranks::Other& other : *extras) {
            other.position = ranks[other.position];
            ++next[other.position + 1];
        }
    }
    for (std::size_t rank = 1; rank < next.size(); ++rank) {
        next[rank] += next[rank - 1];
    }
    const std::uint32_t emptyRank = empties ? ranks[emptyText] : rankCount;
    made->emptyAt = empties ? next[emptyRank] : 0;
    const auto place = [&](std::uint32_t line, std::uint32_t& position) {
        if (position == emptyRank) {
            made->tied.push_back(line);
        }
        position = next[position]++;
    };
    std::size_t word = 0;
    std::size_t listed = 0;
    for (std::size_t line = 0; line < lineCount_; ++line) {
        const std::size_t k = Filled(line);
        if (k == kNoBytes) {
            continue;
        }
        const auto at = static_cast<std::uint32_t>(line);
        place(at, made->positions[k]);
        if (word < made->words.size() && made->words[word].line == at) {
            place(at, made->words[word++].position);
        }
        if (listed < made->listed.size() && made->listed[listed].line == at) {
            place(at, made->listed[listed++].position);
        }
    }
    if (HeadOrderEarly()) {
        HeadOrderOf(*made);
    }
    return made;
}

namespace {

// Holds a flag set from its making to its end, trying again while another holds it: never for
// longer than a look through a few kept lists or the move of a pointer.
class Holding
{
public:
    explicit Holding(std::atomic_flag& flag) : flag_(flag)
    {
        // The thread that finds the flag clear goes on, and acquire lets it see what the last
        // holder wrote. A thread that takes the same flag twice would wait for itself forever.
        while (flag_.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~Holding() { flag_.clear(std::memory_order_release); }
    Holding(const Holding&) = delete;
    Holding& operator=(const Holding&) = delete;

private:
    std::atomic_flag& flag_;
};

} // namespace

const std::vector<std::uint32_t>& HeldFile::HeadOrderOf(const Ranks& ranks) const
{
    if (ranks.headOrderMade_.load(std::memory_order_acquire)) {
        return ranks.headOrder_;
    }
    // Each head's position is a place in the order of every text ranked; the heads' places,
    // in order, are the order of the lines. The order is made without the lock, which is held
    // only to put it in place.
    const std::size_t texts = ranks.positions.size() + ranks.words.size() + ranks.listed.size();
    std::vector<std::uint32_t> order;
    const bool distinct = ranks.positions.size() == FilledCount() &&
                          (HeadOrderEarly() ? HeadOrderByPlaces(ranks, texts, order)
                                            : HeadOrderByBits(ranks, texts, order));
    if (!distinct) {
        order.clear();
    }
    const Holding holding(ranks.headOrderLock_);
    if (!ranks.headOrderMade_.load(std::memory_order_relaxed)) {
        ranks.headOrder_ = std::move(order);
        ranks.headOrderMade_.store(true, std::memory_order_release);
    }
    return ranks.headOrder_;
}

bool HeldFile::HeadOrderByPlaces(const Ranks& ranks, std::size_t texts,
                                 std::vector<std::uint32_t>& order) const
{
    // The line at each place, in one pass, then the places that hold one.
    constexpr std::uint32_t kNone = 0xFFFF'FFFFu;
    std::vector<std::uint32_t> lineAt(texts, kNone);
    for (std::size_t line = 0; line < lineCount_; ++line) {
        const std::size_t k = Filled(line);
        if (k == kNoBytes) {
            continue;
        }
        const std::uint32_t position = ranks.positions[k];
        if (position >= texts || lineAt[position] != kNone) {
            return false;
        }
        lineAt[position] = static_cast<std::uint32_t>(line);
    }
    if (texts == ranks.positions.size()) {
        order = std::move(lineAt);
        return true;
    }
    order.reserve(ranks.positions.size());
    for (const std::uint32_t line : lineAt) {
        if (line != kNone) {
            order.push_back(line);
        }
    }
    return true;
}

bool HeldFile::HeadOrderByBits(const Ranks& ranks, std::size_t texts,
                               std::vector<std::uint32_t>& order) const
{
    // A bit for each place tells which are heads', so that a head's place among them is a
    // count of bits: no more memory than the order itself and a bit a text.
    std::vector<std::uint64_t> heads((texts + 63) / 64);
    for (const std::uint32_t position : ranks.positions) {
        const std::uint64_t bit = std::uint64_t{1} << (position & 63);
        if (position >= texts || (heads[position >> 6] & bit) != 0) {
            return false;
        }
        heads[position >> 6] |= bit;
    }
    std::vector<std::uint32_t> before(heads.size());
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < heads.size(); ++i) {
        before[i] = count;
        count += static_cast<std::uint32_t>(std::popcount(heads[i]));
    }
    order.resize(ranks.positions.size());
    for (std::size_t line = 0; line < lineCount_; ++line) {
        const std::size_t k = Filled(line);
        if (k == kNoBytes) {
            continue;
        }
        const std::uint32_t position = ranks.positions[k];
        const std::uint64_t below = (std::uint64_t{1} << (position & 63)) - 1;
        order[before[position >> 6] +
              static_cast<std::size_t>(std::popcount(heads[position >> 6] & below))] =
            static_cast<std::uint32_t>(line);
    }
    return true;
}

std::span<const std::uint32_t> HeldFile::HeadOrder() const
{
    const std::shared_ptr<const Ranks> ranks = CurrentRanks();
    return ranks ? std::span<const std::uint32_t>(HeadOrderOf(*ranks))
                 : std::span<const std::uint32_t>();
}

std::shared_ptr<const HeldFile::Ranks> HeldFile::HeldRanks() const
{
    const Holding holding(ranksLock_);
    // The copy shares ownership, so the caller's ranks stay alive even if ranks_ is replaced or
    // dropped later.
    return ranks_;
}

std::shared_ptr<const HeldFile::Ranks> HeldFile::CurrentRanks() const
{
    std::shared_ptr<const Ranks> ranks = HeldRanks();
    if (ranks && ranksUnchecked_.load(std::memory_order_acquire)) {
        ranksUnchecked_.store(false, std::memory_order_release);
        if (ranks->fingerprint != order_->Fingerprint()) {
            {
                const Holding holding(ranksLock_);
                if (ranks_ == ranks) {
                    ranks_.reset();
                }
            }
            ranks.reset();
            ranksAsked_ = false;
        } else if (HeadOrderEarly()) {
            HeadOrderOf(*ranks);
        }
    }
    return ranks;
}

void HeldFile::SetRanks(std::shared_ptr<const Ranks> ranks) const
{
    if (!ranks || ranks->positions.size() != FilledCount() ||
        ranks->fingerprint != order_->Fingerprint()) {
        return;
    }
    std::shared_ptr<const Ranks> before;
    const Holding holding(ranksLock_);
    before = std::exchange(ranks_, std::move(ranks));
}

std::uint32_t HeldFile::Position(const Ranks& ranks, std::uint32_t line, ItemText kind) const
{
    const auto* extras = kind == ItemText::LowerWord      ? &ranks.words
                         : kind == ItemText::ListedPhrase ? &ranks.listed
                                                          : nullptr;
    if (extras != nullptr && !extras->empty()) {
        const auto it = std::lower_bound(
            extras->begin(), extras->end(), line,
            [](const Ranks::Other& other, std::uint32_t wanted) { return other.line < wanted; });
        if (it != extras->end() && it->line == line) {
            return it->position;
        }
    }
    return ranks.positions[Filled(line)];
}

void HeldFile::ToListOrder(std::vector<std::uint32_t>& lines, ItemText kind) const
{
    if (lines.size() < 2) {
        return;
    }
    std::vector<std::uint64_t> keys;
    const std::shared_ptr<const Ranks> ranks =
        kind == ItemText::PhraseWord ? nullptr : CurrentRanks();
    if (ranks && filled_.empty()) {
        // Every position is another: the positions alone order the lines.
        keys.resize(lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            keys[i] = (std::uint64_t{Position(*ranks, lines[i], kind)} << 32) | lines[i];
        }
        RadixSort(keys, 32);
    } else if (ranks) {
        // An empty line stands just before the text at its slot.
        keys.resize(lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::uint32_t line = lines[i];
            const std::uint64_t place =
                Filled(line) == kNoBytes ? std::uint64_t{ranks->EmptySlot(line)} << 1
                                         : (std::uint64_t{Position(*ranks, line, kind)} << 1) | 1;
            keys[i] = (place << 32) | line;
        }
        RadixSort(keys, 32);
    } else {
        // The texts the ranks would be made of, ranked now.
        if (kind != ItemText::PhraseWord && lines.size() > kRankNowAtMost) {
            AskForRanks();
        }
        std::deque<std::string> made;
        std::vector<std::string_view> texts;
        texts.reserve(lines.size());
        for (const std::uint32_t line : lines) {
            const std::string_view head = Head(line);
            if (kind == ItemText::LowerWord) {
                texts.push_back(TextBefore(head, ' '));
            } else if (kind == ItemText::ListedPhrase || kind == ItemText::PhraseWord) {
                made.push_back(ItemTextOf(head, HasSeparator(line), kind));
                texts.push_back(made.back() == head ? head : std::string_view(made.back()));
            } else {
                texts.push_back(head);
            }
        }
        const std::vector<std::uint32_t> rank = order_->Ranks(texts);
        keys.resize(lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            keys[i] = (std::uint64_t{rank[i]} << 32) | lines[i];
        }
        RadixSort(keys);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        lines[i] = static_cast<std::uint32_t>(keys[i]);
    }
}

bool HeldFile::TakeFromHeadOrder(const Ranks& ranks, std::span<const std::uint32_t> range,
                                 bool everyLine, std::size_t first, ItemText kind,
                                 std::vector<std::uint32_t>& lines) const
{
    // Below this many lines, or an eighth of the file, sorting the lines costs no more.
    constexpr std::size_t kBroadAtLeast = 4096;
    const bool likeHeads = kind == ItemText::LowerHead || kind == ItemText::StoredHead ||
                           (kind == ItemText::LowerWord && ranks.words.empty()) ||
                           (kind == ItemText::ListedPhrase && ranks.listed.empty());
    const std::size_t count = LineCount();
    if (!likeHeads || first >= count) {
        return false;
    }
    const std::size_t listed = everyLine ? count - first : range.size();
    if (listed < kBroadAtLeast || listed < count / 8) {
        return false;
    }
    const std::vector<std::uint32_t>& order = HeadOrderOf(ranks);
    if (order.size() != FilledCount()) {
        return false;
    }
    if (everyLine && !filled_.empty()) {
        TakeEveryLine(ranks, order, first, lines);
        return true;
    }
    // The lines are written at their places, a count of them kept: a loop of plain stores.
    lines.resize(listed);
    std::size_t taken = 0;
    if (everyLine) {
        for (const std::uint32_t line : order) {
            lines[taken] = line;
            taken += line >= first ? 1 : 0;
        }
    } else {
        std::vector<bool> in(count, false);
        for (const std::uint32_t line : range) {
            in[line] = true;
        }
        for (const std::uint32_t line : order) {
            if (line >= first && in[line]) {
                lines[taken++] = line;
            }
        }
    }
    lines.resize(taken);
    return true;
}

void HeldFile::TakeEveryLine(const Ranks& ranks, const std::vector<std::uint32_t>& order,
                             std::size_t first, std::vector<std::uint32_t>& lines) const
{
    // The empty lines from first on each go before the first head whose place is at or after
    // their slot.
    const std::size_t count = LineCount();
    lines.reserve(count - first);
    std::size_t empty = NextEmpty(first);
    for (const std::uint32_t line : order) {
        if (empty < count) {
            const std::uint32_t at = ranks.positions[Filled(line)];
            while (empty < count && ranks.EmptySlot(static_cast<std::uint32_t>(empty)) <= at) {
                lines.push_back(static_cast<std::uint32_t>(empty));
                empty = NextEmpty(empty + 1);
            }
        }
        if (line >= first) {
            lines.push_back(line);
        }
    }
    for (; empty < count; empty = NextEmpty(empty + 1)) {
        lines.push_back(static_cast<std::uint32_t>(empty));
    }
}

std::vector<std::uint32_t> HeldFile::ListStartingWith(std::string_view lowerPrefix,
                                                      std::size_t first, ItemText kind) const
{
    const std::shared_ptr<const Ranks> ranks =
        kind == ItemText::PhraseWord ? nullptr : CurrentRanks();
    const bool ranked = ranks != nullptr;
    std::shared_ptr<const std::vector<std::uint32_t>> kept;
    {
        const Holding holding(keptLock_);
        for (auto it = kept_.begin(); it != kept_.end(); ++it) {
            // A list ordered before the ranks came is the same, but is made again with them
            // once, so that it stays cheap to check that it is.
            if (it->prefix == lowerPrefix && it->first == first && it->kind == kind &&
                it->ranked == ranked) {
                std::rotate(kept_.begin(), it, it + 1);
                kept = kept_.front().lines;
                break;
            }
        }
    }
    if (kept) {
        return *kept;
    }
    std::vector<std::uint32_t> lines;
    const bool everyLine = lowerPrefix.empty();
    const std::span<const std::uint32_t> range =
        everyLine ? std::span<const std::uint32_t>() : HeadsStartingWith(lowerPrefix);
    if (!ranks || !TakeFromHeadOrder(*ranks, range, everyLine, first, kind, lines)) {
        if (everyLine) {
            for (std::size_t line = first; line < LineCount(); ++line) {
                lines.push_back(static_cast<std::uint32_t>(line));
            }
        } else {
            for (const std::uint32_t line : range) {
                if (line >= first) {
                    lines.push_back(line);
                }
            }
        }
        ToListOrder(lines, kind);
    }
    Kept keep{std::string(lowerPrefix), first, kind, ranked,
              std::make_shared<const std::vector<std::uint32_t>>(lines)};
    Kept dropped{}; // freed once the lock is given back
    {
        const Holding holding(keptLock_);
        if (kept_.size() >= kKeptLists) {
            dropped = std::move(kept_.back());
            kept_.pop_back();
        }
        kept_.insert(kept_.begin(), std::move(keep));
    }
    return lines;
}

std::size_t HeldFile::MemoryBytes() const
{
    const std::shared_ptr<const Ranks> ranks = HeldRanks();
    return places_.capacity() * sizeof(Place) + headStarts_.capacity() * sizeof(std::uint32_t) +
           heads_.capacity() + sorted_.capacity() * sizeof(std::uint32_t) +
           filled_.capacity() * sizeof(std::uint64_t) +
           filledBefore_.capacity() * sizeof(std::uint32_t) + memory_.MemoryBytes() +
           (ranks ? ranks->MemoryBytes() : 0);
}

} // namespace StrTool
