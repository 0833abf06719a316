// SPDX-License-Identifier: GPL-3.0-or-later
// The plugin of the word list's order: the collation module, with ICU behind it.
#include "Plugin.h"

#include "collation/RussianOrder.h"

#include <cstdio>
#include <exception>

extern "C" __attribute__((visibility("default"))) StrTool::TextOrder*
TaliverLookupMakeOrder(char* error, std::size_t size)
{
    try {
        return new RussianOrder();
    } catch (const std::exception& failure) {
        std::snprintf(error, size, "%s", failure.what());
    }
    return nullptr;
}
