#pragma once
// The order in which a word list shows its items. The core ranks and sorts by such an order but
// does not collate itself: the collation of the user's language lives outside the core.

#include <cstdint>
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
    // next distinct ones 1, ...). An empty list gives an empty list.
    virtual std::vector<std::uint32_t> Ranks(std::span<const std::string_view> texts) const = 0;
};

} // namespace StrTool
