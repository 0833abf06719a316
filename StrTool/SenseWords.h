// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The words of the full-text index as numbers, shared by its making and its use: a word's key
// and hash, the part of the words its hash puts it in, the checksums and the numbers of 7 bits
// a byte that the index is written with, and the folding of the words of a text in place.

#include "KeptFile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace StrTool::SenseWords {

// The words are shared out by the top bits of their hash: 64 parts, each made on its own. A
// word's number is its part's number, shifted by kWordBits, and its place in the part.
inline constexpr unsigned kPartBits = 6;
inline constexpr std::size_t kParts = std::size_t{1} << kPartBits;
inline constexpr unsigned kWordBits = 26;

inline std::uint64_t Mix(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xFF51'AFD7'ED55'8CCDu;
    h ^= h >> 33;
    h *= 0xC4CE'B9FE'1A85'EC53u;
    return h ^ (h >> 33);
}

// Sixteen bytes a word may have past its end, so that its first sixteen are read in two loads.
inline constexpr std::size_t kHashSlack = 16;

// The first sixteen bytes of a word of size bytes at bytes, those past its end left out: the
// bytes up to sixteen past its start must be there to be read.
struct WordKey
{
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    bool operator==(const WordKey&) const = default;
};

inline WordKey KeyOf(const unsigned char* bytes, std::size_t size)
{
    static constexpr auto kMasks = [] {
        std::array<WordKey, 17> masks{};
        for (std::size_t n = 0; n <= 16; ++n) {
            for (std::size_t i = 0; i < n; ++i) {
                (i < 8 ? masks[n].a : masks[n].b) |= std::uint64_t{0xFF} << (8 * (i % 8));
            }
        }
        return masks;
    }();
    WordKey key;
    std::memcpy(&key.a, bytes, 8);
    std::memcpy(&key.b, bytes + 8, 8);
    const WordKey& mask = kMasks[std::min<std::size_t>(size, 16)];
    key.a &= mask.a;
    key.b &= mask.b;
    return key;
}

inline std::uint64_t HashStep(std::uint64_t h, std::uint64_t chunk)
{
    return std::rotl((h ^ chunk) * 0x87C3'7B91'1142'53D5u, 31) * 0x4CF5'AD43'2745'937Fu;
}

// The hash of a word whose KeyOf is key: its bytes past the first sixteen are read eight at a
// time, so the bytes up to the next multiple of eight after its end must be there to be read.
inline std::uint64_t WordHash(const WordKey& key, const unsigned char* bytes, std::size_t size)
{
    std::uint64_t h = HashStep(HashStep(0x9E37'79B9'7F4A'7C15u ^ size, key.a), key.b);
    for (std::size_t i = 16; i < size; i += 8) {
        std::uint64_t chunk = 0;
        std::memcpy(&chunk, bytes + i, 8);
        if (size - i < 8) {
            chunk &= (std::uint64_t{1} << (8 * (size - i))) - 1;
        }
        h = HashStep(h, chunk);
    }
    return Mix(h);
}

inline std::size_t PartOf(std::uint64_t hash)
{
    return static_cast<std::size_t>(hash >> (64 - kPartBits));
}

inline std::uint32_t PostingCheck(std::span<const char> bytes)
{
    const std::array<std::span<const char>, 1> pieces{bytes};
    return static_cast<std::uint32_t>(PiecesChecksum(pieces));
}

// Writes value at out as a number of 7 bits a byte, the last byte under 0x80 (at most five
// bytes); how many bytes it took.
inline std::size_t PutNumber(unsigned char* out, std::uint32_t value)
{
    std::size_t n = 0;
    while (value >= 0x80) {
        out[n++] = static_cast<unsigned char>(0x80 | (value & 0x7F));
        value >>= 7;
    }
    out[n++] = static_cast<unsigned char>(value);
    return n;
}

// Folds blocks blocks of 64 bytes at text in place, each byte of a word as kWordFold gives it
// and every other byte as it was, and sets bit j of bits[b] when byte 64 * b + j is of a word.
void FoldWords(unsigned char* text, std::size_t blocks, std::uint64_t* bits);

// The bytes of an array, to write or to checksum; the room of one, to read into.
template <class Items> std::span<const char> BytesOf(const Items& items)
{
    return {reinterpret_cast<const char*>(items.data()), items.size() * sizeof(items[0])};
}
template <class Items> std::span<char> RoomOf(Items& items)
{
    return {reinterpret_cast<char*>(items.data()), items.size() * sizeof(items[0])};
}

// Arrays placed one after another from a base, each at a multiple of eight bytes from it; with
// no base, only their size is counted.
class Carver
{
public:
    explicit Carver(unsigned char* base) : base_(base) {}
    template <class T> std::span<T> Take(std::uint64_t count)
    {
        const std::uint64_t at = used_;
        used_ += (count * sizeof(T) + 7) / 8 * 8;
        if (base_ == nullptr || count == 0) {
            return {};
        }
        return {reinterpret_cast<T*>(base_ + at), static_cast<std::size_t>(count)};
    }
    std::uint64_t Used() const { return used_; }

private:
    unsigned char* base_;
    std::uint64_t used_ = 0;
};

} // namespace StrTool::SenseWords
