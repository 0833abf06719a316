// SPDX-License-Identifier: GPL-3.0-or-later
// The order of a word list: ranks from an order's keys, and the order of the bytes.
#include "TextOrder.h"

#include "Text.h"

#include <algorithm>
#include <numeric>

namespace StrTool {

namespace {

class LowercaseBytes final : public TextOrder
{
public:
    // Constant, because neither the lowercasing nor the byte comparison depends on a setting. Any
    // change to either needs a new string here, or ranks kept from an earlier run would pass as
    // current.
    std::string Fingerprint() const override { return "lowercased bytes 1"; }

    std::vector<std::uint32_t> Ranks(std::span<const std::string_view> texts) const override
    {
        // Texts that differ only in case get the same key and so the same rank, as Ranks must
        // give.
        return RanksByKey(texts, [](std::string_view text) { return AnsiLowerCase(text); });
    }
};

} // namespace

const std::shared_ptr<const TextOrder>& LowercaseOrder()
{
    // Built at the first call, which the language makes safe for concurrent first callers.
    static const std::shared_ptr<const TextOrder> order = std::make_shared<LowercaseBytes>();
    return order;
}

std::vector<std::uint32_t> RanksByKey(std::span<const std::string_view> texts,
                                      const std::function<std::string(std::string_view)>& keyOf)
{
    std::vector<std::string> keys;
    std::vector<std::uint32_t> keyOfText(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Only neighbours are compared, so equal texts that lie apart get a key each and meet
        // again below through equal keys. With lowercase keys, "Дом", "Дом", "акт", "дом" make the
        // keys "дом", "акт", "дом" and keyOfText 0, 0, 1, 2; the ranks come out as 1, 1, 0, 1.
        if (i == 0 || texts[i] != texts[i - 1]) {
            keys.push_back(keyOf(texts[i]));
        }
        keyOfText[i] = static_cast<std::uint32_t>(keys.size() - 1);
    }
    std::vector<std::uint32_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0u);
    // std::string compares its bytes as unsigned, so Cyrillic sorts after ASCII. The sort need not
    // be stable: equal keys get one rank whichever comes first.
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    std::vector<std::uint32_t> keyRank(keys.size());
    std::uint32_t rank = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // The rank rises only where the key changes, which keeps the ranks dense from 0.
        if (i > 0 && keys[order[i]] != keys[order[i - 1]]) {
            ++rank;
        }
        keyRank[order[i]] = rank;
    }
    std::vector<std::uint32_t> ranks(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ranks[i] = keyRank[keyOfText[i]];
    }
    return ranks;
}

std::vector<std::uint32_t> ListPlaces(std::span<const std::string_view> texts,
                                      const TextOrder& order)
{
    const std::vector<std::uint32_t> ranks = order.Ranks(texts);
    std::vector<std::uint32_t> places(texts.size());
    std::iota(places.begin(), places.end(), 0u);
    // Stability is what keeps texts of equal rank in the order they came.
    std::stable_sort(places.begin(), places.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return ranks[a] < ranks[b]; });
    return places;
}

void SortTexts(std::vector<std::string>& texts, const TextOrder& order)
{
    // The views point into the strings of texts, so nothing may be moved out before ListPlaces has
    // returned.
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    const std::vector<std::uint32_t> places = ListPlaces(views, order);
    std::vector<std::string> sorted;
    sorted.reserve(texts.size());
    for (const std::uint32_t place : places) {
        // Each index occurs once in places, so no string is moved from twice.
        sorted.push_back(std::move(texts[place]));
    }
    texts = std::move(sorted);
}

} // namespace StrTool
