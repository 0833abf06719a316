// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The order in which a word list shows its items. The core ranks and sorts by such an order but
// does not collate itself: the collation of the user's language lives outside the core.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace StrTool {

class TextOrder
{
public:
    virtual ~TextOrder() = default;

    // A text that changes whenever the order of some texts could change (another collation
    // library, other settings), so that ranks kept from an earlier run are never used with
    // another order.
    virtual std::string Fingerprint() const = 0;

    // The rank of each Windows-1251 text: a lower rank sorts first, texts that the order holds
    // equal have equal ranks, and the ranks are dense from 0 (the first texts have rank 0, the
    // next distinct ones 1, ...). An empty list gives an empty list. A word list shows heads
    // lowercased or as stored and ranks them as stored: texts that differ only in case (by
    // LowerChar) must rank alike.
    virtual std::vector<std::uint32_t> Ranks(std::span<const std::string_view> texts) const = 0;
};

// Texts by their lowercased bytes: the order of lists made without a collation (tests, tools).
// It keeps no state, so one object serves every thread.
const std::shared_ptr<const TextOrder>& LowercaseOrder();

// The ranks of texts by the key keyOf makes of each, keys compared as bytes: what an order that
// sorts by keys gives as its Ranks. Equal texts side by side share one key (a range of sorted
// heads gives the lines of one headword together), so that a list of millions of lines of one
// start costs a key for each distinct text.
std::vector<std::uint32_t> RanksByKey(std::span<const std::string_view> texts,
                                      const std::function<std::string(std::string_view)>& keyOf);

// The places of texts (indexes into them) in the order a list ordered by order shows them: by
// rank, equal ones in the order they came.
std::vector<std::uint32_t> ListPlaces(std::span<const std::string_view> texts,
                                      const TextOrder& order);

// Sorts texts as a list ordered by order shows them.
void SortTexts(std::vector<std::string>& texts, const TextOrder& order);

} // namespace StrTool
