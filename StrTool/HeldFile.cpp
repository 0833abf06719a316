// SPDX-License-Identifier: GPL-3.0-or-later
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

std::string_view Before(std::string_view text, char c)
{
    return text.substr(0, std::min(text.find(c), text.size()));
}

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
    // The second buffer is kept for the thread's next sort, so that a list of every line of a
    // file does not take fresh memory on every key press.
    thread_local std::vector<std::uint64_t> other;
    other.resize(keys.size());
    std::array<std::uint32_t, std::size_t{1} << kDigit> counts{};
    for (unsigned shift = fromBit; shift < 64; shift += kDigit) {
        const std::uint64_t digitMask = (std::uint64_t{1} << kDigit) - 1;
        if (((varying >> shift) & digitMask) == 0) {
            continue;
        }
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
    if (other.capacity() > (std::size_t{1} << 22)) {
        std::vector<std::uint64_t>().swap(other);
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
        const unsigned a = lower[static_cast<unsigned char>(head[i])];
        const auto b = static_cast<unsigned char>(text[i]);
        if (a != b) {
            return a < b ? -1 : 1;
        }
    }
    if (head.size() < text.size()) {
        return -1;
    }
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
        return AnsiLowerCase(Before(head, ' '));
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
    const char* const base = lines.Bytes().data();
    for (const std::string_view line : lines) {
        AddLine(static_cast<std::size_t>(line.data() - base), line);
    }
    SortHeads();
    memory_ = std::move(lines);
}

HeldFile::~HeldFile() = default;

void HeldFile::AddLine(std::size_t offset, std::string_view line)
{
    const void* at = std::memchr(line.data(), separator_, line.size());
    const std::size_t head =
        at != nullptr ? static_cast<std::size_t>(static_cast<const char*>(at) - line.data())
                      : line.size();
    places_.push_back(
        {static_cast<std::uint32_t>(offset),
         static_cast<std::uint32_t>(line.size()) | (at != nullptr ? kSeparatorBit : 0)});
    heads_.append(line.data(), head);
    headStarts_.push_back(static_cast<std::uint32_t>(heads_.size()));
}

void HeldFile::SortHeads()
{
    // A radix sort over the first eight lowercased bytes of the heads (with the line in the low
    // bits, so that equal keys stay in file order), then a comparison sort of the rest only
    // inside the runs of heads whose first eight bytes agree.
    std::vector<std::uint64_t> keyOf(places_.size());
    std::vector<std::uint32_t> lines;
    lines.reserve(places_.size());
    for (std::size_t line = 0; line < places_.size(); ++line) {
        if (LineLength(line) != 0) {
            lines.push_back(static_cast<std::uint32_t>(line));
            keyOf[line] = SortKey(Head(line));
        }
    }
    // Line numbers take 24 bits: two stable passes, by the key's low three bytes, then by its
    // high five.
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
    for (std::size_t first = 0; first < lines.size();) {
        const std::uint64_t key = keyOf[lines[first]];
        std::size_t last = first + 1;
        bool longer = Head(lines[first]).size() > 8;
        while (last < lines.size() && keyOf[lines[last]] == key) {
            longer = longer || Head(lines[last]).size() > 8;
            ++last;
        }
        if (longer && last - first > 1) {
            std::stable_sort(lines.begin() + static_cast<std::ptrdiff_t>(first),
                             lines.begin() + static_cast<std::ptrdiff_t>(last),
                             [this](std::uint32_t a, std::uint32_t b) {
                                 return LessLowered(Head(a), Head(b), 8);
                             });
        }
        first = last;
    }
    sorted_ = std::move(lines);
}

std::span<const std::uint32_t> HeldFile::HeadsStartingWith(std::string_view lowerPrefix) const
{
    const auto below = [&](std::uint32_t line) {
        return CompareLowered(Head(line), lowerPrefix, true) < 0;
    };
    const auto within = [&](std::uint32_t line) {
        return CompareLowered(Head(line), lowerPrefix, true) <= 0;
    };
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
    const auto first = std::partition_point(sorted_.begin(), sorted_.end(), below);
    const auto last = std::partition_point(first, sorted_.end(), within);
    return {first, last};
}

std::string HeldFile::Line(std::size_t index) const
{
    if (file_ == nullptr) {
        return std::string(memory_[index]);
    }
    return file_->ReadAt(places_[index].offset, LineLength(index));
}

Lines HeldFile::ReadLines(std::span<const std::uint32_t> lines) const
{
    Lines read;
    read.reserve(lines.size());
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
        places_.empty() ? 0 : places_.back().offset + LineLength(places_.size() - 1);
    const std::string bytes = file_->ReadAt(0, end);
    for (std::size_t i = 0; i < places_.size(); ++i) {
        const std::size_t offset = places_[i].offset;
        lines.push_back(offset < bytes.size() ? bytes.substr(offset, LineLength(i)) : "");
    }
    return FileLines(lines);
}

// ---------------------------------------------------------------------------------------------
// Ranks

std::size_t HeldFile::Ranks::MemoryBytes() const
{
    return (positions.capacity() + headOrder_.capacity()) * sizeof(std::uint32_t) +
           (words.capacity() + listed.capacity()) * sizeof(words[0]) + fingerprint.capacity();
}

std::shared_ptr<const HeldFile::Ranks> HeldFile::MakeRanks(const TextOrder& order) const
{
    // Every line's head, and the other texts of the few lines where they differ from it, ranked
    // together; then every (rank, line, kind) in order, whose places are the positions.
    const std::size_t count = LineCount();
    std::vector<std::string_view> texts;
    texts.reserve(count + count / 16);
    for (std::size_t line = 0; line < count; ++line) {
        texts.push_back(Head(line));
    }
    std::vector<std::uint32_t> wordLines;
    for (std::size_t line = 0; line < count; ++line) {
        const std::string_view head = Head(line);
        if (head.find(' ') != std::string_view::npos) {
            wordLines.push_back(static_cast<std::uint32_t>(line));
            texts.push_back(Before(head, ' '));
        }
    }
    std::deque<std::string> listedTexts;
    std::vector<std::uint32_t> listedLines;
    for (std::size_t line = 0; line < count; ++line) {
        if (!HasSeparator(line)) {
            continue;
        }
        std::string listed = ItemTextOf(Head(line), true, ItemText::ListedPhrase);
        if (listed != Head(line)) {
            listedLines.push_back(static_cast<std::uint32_t>(line));
            listedTexts.push_back(std::move(listed));
            texts.push_back(listedTexts.back());
        }
    }
    const std::vector<std::uint32_t> ranks = order.Ranks(texts);

    // kind: 0 the head, 1 a word, 2 a listed phrase; the text of entry i is texts[i].
    std::vector<std::uint64_t> entries;
    entries.reserve(texts.size());
    const auto add = [&](std::size_t text, std::uint32_t line, std::uint64_t kind) {
        entries.push_back((std::uint64_t{ranks[text]} << 26) | (std::uint64_t{line} << 2) | kind);
    };
    for (std::size_t line = 0; line < count; ++line) {
        add(line, static_cast<std::uint32_t>(line), 0);
    }
    for (std::size_t i = 0; i < wordLines.size(); ++i) {
        add(count + i, wordLines[i], 1);
    }
    for (std::size_t i = 0; i < listedLines.size(); ++i) {
        add(count + wordLines.size() + i, listedLines[i], 2);
    }
    RadixSort(entries);

    auto made = std::make_shared<Ranks>();
    made->fingerprint = order.Fingerprint();
    made->positions.resize(count);
    made->headOrder_.reserve(count);
    made->words.reserve(wordLines.size());
    made->listed.reserve(listedLines.size());
    for (std::size_t position = 0; position < entries.size(); ++position) {
        const auto line = static_cast<std::uint32_t>((entries[position] >> 2) & 0xFF'FFFFu);
        const auto place = static_cast<std::uint32_t>(position);
        switch (entries[position] & 3) {
        case 0:
            made->positions[line] = place;
            made->headOrder_.push_back(line);
            break;
        case 1:
            made->words.push_back({line, place});
            break;
        default:
            made->listed.push_back({line, place});
            break;
        }
    }
    const auto byLine = [](const Ranks::Other& a, const Ranks::Other& b) {
        return a.line < b.line;
    };
    std::sort(made->words.begin(), made->words.end(), byLine);
    std::sort(made->listed.begin(), made->listed.end(), byLine);
    made->headOrderMade_.store(true, std::memory_order_release);
    return made;
}

namespace {

// Holds a flag set from its making to its end, trying again while another holds it (never for
// longer than the copy of a pointer).
class Holding
{
public:
    explicit Holding(std::atomic_flag& flag) : flag_(flag)
    {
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

const std::vector<std::uint32_t>& HeldFile::Ranks::HeadOrder() const
{
    if (headOrderMade_.load(std::memory_order_acquire)) {
        return headOrder_;
    }
    const Holding holding(headOrderLock_);
    if (!headOrderMade_.load(std::memory_order_relaxed)) {
        // Each head's position is a place in the order of every text ranked; the heads' places,
        // in order, are the order of the lines.
        const std::size_t texts = positions.size() + words.size() + listed.size();
        constexpr std::uint32_t kNone = 0xFFFF'FFFFu;
        std::vector<std::uint32_t> lineAt(texts, kNone);
        bool distinct = true;
        for (std::size_t line = 0; line < positions.size(); ++line) {
            const std::uint32_t position = positions[line];
            distinct = distinct && position < texts && lineAt[position] == kNone;
            if (distinct) {
                lineAt[position] = static_cast<std::uint32_t>(line);
            }
        }
        if (distinct) {
            headOrder_.reserve(positions.size());
            for (const std::uint32_t line : lineAt) {
                if (line != kNone) {
                    headOrder_.push_back(line);
                }
            }
        }
        headOrderMade_.store(true, std::memory_order_release);
    }
    return headOrder_;
}

std::shared_ptr<const HeldFile::Ranks> HeldFile::HeldRanks() const
{
    const Holding holding(ranksLock_);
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
        } else {
            ranks->HeadOrder();
        }
    }
    return ranks;
}

void HeldFile::SetRanks(std::shared_ptr<const Ranks> ranks) const
{
    if (!ranks || ranks->positions.size() != LineCount() ||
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
    return ranks.positions[line];
}

void HeldFile::ToListOrder(std::vector<std::uint32_t>& lines, ItemText kind) const
{
    if (lines.size() < 2) {
        return;
    }
    std::vector<std::uint64_t> keys;
    keys.reserve(lines.size());
    const std::shared_ptr<const Ranks> ranks =
        kind == ItemText::PhraseWord ? nullptr : CurrentRanks();
    if (ranks) {
        // Every position is another: the positions alone order the lines.
        for (const std::uint32_t line : lines) {
            keys.push_back((std::uint64_t{Position(*ranks, line, kind)} << 32) | line);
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
                texts.push_back(Before(head, ' '));
            } else if (kind == ItemText::ListedPhrase || kind == ItemText::PhraseWord) {
                made.push_back(ItemTextOf(head, HasSeparator(line), kind));
                texts.push_back(made.back() == head ? head : std::string_view(made.back()));
            } else {
                texts.push_back(head);
            }
        }
        const std::vector<std::uint32_t> rank = order_->Ranks(texts);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            keys.push_back((std::uint64_t{rank[i]} << 32) | lines[i]);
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
    const std::vector<std::uint32_t>& order = ranks.HeadOrder();
    if (order.size() != count) {
        return false;
    }
    std::vector<bool> in(count, everyLine);
    for (const std::uint32_t line : range) {
        in[line] = true;
    }
    lines.reserve(listed);
    for (const std::uint32_t line : order) {
        if (line >= first && in[line]) {
            lines.push_back(line);
        }
    }
    return true;
}

std::vector<std::uint32_t> HeldFile::ListStartingWith(std::string_view lowerPrefix,
                                                      std::size_t first, ItemText kind) const
{
    const std::shared_ptr<const Ranks> ranks =
        kind == ItemText::PhraseWord ? nullptr : CurrentRanks();
    const bool ranked = ranks != nullptr;
    {
        const Holding holding(keptLock_);
        for (auto it = kept_.begin(); it != kept_.end(); ++it) {
            // A list ordered before the ranks came is the same, but is made again with them
            // once, so that it stays cheap to check that it is.
            if (it->prefix == lowerPrefix && it->first == first && it->kind == kind &&
                it->ranked == ranked) {
                std::rotate(kept_.begin(), it, it + 1);
                return kept_.front().lines;
            }
        }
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
    const Holding holding(keptLock_);
    if (kept_.size() >= kKeptLists) {
        kept_.pop_back();
    }
    kept_.insert(kept_.begin(), Kept{std::string(lowerPrefix), first, kind, ranked, lines});
    return lines;
}

std::size_t HeldFile::MemoryBytes() const
{
    const std::shared_ptr<const Ranks> ranks = HeldRanks();
    return places_.capacity() * sizeof(Place) + headStarts_.capacity() * sizeof(std::uint32_t) +
           heads_.capacity() + sorted_.capacity() * sizeof(std::uint32_t) + memory_.MemoryBytes() +
           (ranks ? ranks->MemoryBytes() : 0);
}

} // namespace StrTool
