// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The entry points of the two plugins of taliver-lookup: the Russian collation (ICU) and the word
// forms (Hunspell). The program loads each only when a step needs it, so that a plain lookup
// starts without either library. Each entry point makes its object with new, or gives nullptr
// and a message in error (at most size bytes, its NUL included).

#include "StrTool/TextOrder.h"
#include "StrTool/WordForms.h"

#include <cstddef>

extern "C" {
using TaliverMakeOrder = StrTool::TextOrder* (*)(char* error, std::size_t size);
using TaliverMakeForms = StrTool::WordForms* (*)(const char* affixFile, const char* wordFile,
                                                 char* error, std::size_t size);
}

inline constexpr const char* kOrderPlugin = "taliver-lookup-order.so";
inline constexpr const char* kOrderEntry = "TaliverLookupMakeOrder";
inline constexpr const char* kFormsPlugin = "taliver-lookup-forms.so";
inline constexpr const char* kFormsEntry = "TaliverLookupMakeForms";
