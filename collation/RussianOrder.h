// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The word list's order: Russian collation that ignores letter case, as a sorted list box of a
// Russian desktop sorts. Texts are Windows-1251.

#include "StrTool/TextOrder.h"

#include <memory>
#include <string>
#include <string_view>

struct UCollator;

class RussianOrder final : public StrTool::TextOrder
{
public:
    // Opens the collator. An object is used by one thread at a time; a worker makes its own.
    RussianOrder();
    ~RussianOrder() override;
    RussianOrder(const RussianOrder&) = delete;
    RussianOrder& operator=(const RussianOrder&) = delete;

    // The collation library's version and these settings.
    std::string Fingerprint() const override;
    std::vector<std::uint32_t> Ranks(std::span<const std::string_view> texts) const override;

    // Below 0 when a sorts before b, 0 when the order holds them equal, above 0 otherwise.
    int Compare(std::string_view a, std::string_view b) const;
    // The bytes whose plain comparison (memcmp, shorter first on a tie) is Compare's order.
    std::string SortKey(std::string_view text) const;

private:
    struct Closer
    {
        void operator()(UCollator* collator) const;
    };
    std::unique_ptr<UCollator, Closer> collator_;
};
