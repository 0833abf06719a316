// SPDX-License-Identifier: GPL-3.0-or-later
// The plugin of word forms: the Hunspell dictionary, read when the plugin is asked for it.
#include "Plugin.h"

#include "wordforms/HunspellForms.h"

#include <cstdio>
#include <exception>
#include <memory>

extern "C" __attribute__((visibility("default"))) StrTool::WordForms*
TaliverLookupMakeForms(const char* affixFile, const char* wordFile, char* error, std::size_t size)
{
    try {
        auto forms = std::make_unique<HunspellForms>(affixFile, wordFile);
        forms->Load();
        return forms.release();
    } catch (const std::exception& failure) {
        std::snprintf(error, size, "%s", failure.what());
    }
    return nullptr;
}
