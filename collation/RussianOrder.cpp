// SPDX-License-Identifier: GPL-3.0-or-later
// The word list's Russian order: ICU's collation, set up as the window has always sorted.
#include "RussianOrder.h"

#include "StrTool/Text.h"

#include <unicode/ucol.h>
#include <unicode/uversion.h>

#include <stdexcept>

namespace {

// A Windows-1251 text as UTF-16, into out (reused).
void ToUtf16(std::string_view text, std::u16string& out)
{
    // Each byte becomes exactly one UTF-16 unit, so the sizes match. The cast to unsigned char
    // keeps bytes from 128 up from turning negative where char is signed.
    out.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        out[i] =
            static_cast<char16_t>(StrTool::Cp1251ToCodePoint(static_cast<unsigned char>(text[i])));
    }
}

} // namespace

void RussianOrder::Closer::operator()(UCollator* collator) const
{
    ucol_close(collator);
}

RussianOrder::RussianOrder()
{
    // The settings the window's list has always sorted with: the Russian tailoring, canonical
    // equivalents equal (normalisation on), case ignored (secondary strength: а and ё differ,
    // А and а do not), digits one by one, spaces and punctuation counted as characters.
    UErrorCode status = U_ZERO_ERROR;
    collator_.reset(ucol_open("ru_RU", &status));
    if (U_FAILURE(status) || !collator_) {
        throw std::runtime_error(std::string("cannot open the Russian collation: ") +
                                 u_errorName(status));
    }
    // An ICU call given a failed status returns without doing anything, so the one check after
    // these four calls catches a failure in whichever came first.
    ucol_setAttribute(collator_.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setAttribute(collator_.get(), UCOL_STRENGTH, UCOL_SECONDARY, &status);
    ucol_setAttribute(collator_.get(), UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
    ucol_setAttribute(collator_.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("cannot set up the Russian collation: ") +
                                 u_errorName(status));
    }
}

RussianOrder::~RussianOrder() = default;

std::string RussianOrder::Fingerprint() const
{
    UVersionInfo version;
    ucol_getVersion(collator_.get(), version);
    char text[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(version, text);
    // The settings are written out by hand, so a changed attribute in the constructor shows here
    // only if this text is changed too.
    return std::string("icu-collation ") + text + " ru_RU secondary normalized non-ignorable";
}

int RussianOrder::Compare(std::string_view a, std::string_view b) const
{
    std::u16string ua;
    std::u16string ub;
    ToUtf16(a, ua);
    ToUtf16(b, ub);
    const UCollationResult result = ucol_strcoll(
        collator_.get(), reinterpret_cast<const UChar*>(ua.data()), static_cast<int32_t>(ua.size()),
        reinterpret_cast<const UChar*>(ub.data()), static_cast<int32_t>(ub.size()));
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

std::string RussianOrder::SortKey(std::string_view text) const
{
    std::u16string utf16;
    ToUtf16(text, utf16);
    // A first guess at the room needed: 10 characters get 56 bytes.
    std::string key(utf16.size() * 4 + 16, '\0');
    for (;;) {
        const int32_t length = ucol_getSortKey(
            collator_.get(), reinterpret_cast<const UChar*>(utf16.data()),
            static_cast<int32_t>(utf16.size()), reinterpret_cast<uint8_t*>(key.data()),
            static_cast<int32_t>(key.size()));
        // ICU returns the full length needed, final zero included, even when the buffer is too
        // small, so the next pass has room.
        if (length <= static_cast<int32_t>(key.size())) {
            // The key ends with a zero byte, which is no part of the order.
            key.resize(length > 0 ? static_cast<std::size_t>(length - 1) : 0);
            return key;
        }
        key.resize(static_cast<std::size_t>(length));
    }
}

std::vector<std::uint32_t> RussianOrder::Ranks(std::span<const std::string_view> texts) const
{
    return StrTool::RanksByKey(texts, [this](std::string_view text) { return SortKey(text); });
}
