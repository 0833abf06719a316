// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The collation and the word forms of taliver-lookup, each loaded from its plugin at the first
// question asked of it.

#include "StrTool/TextOrder.h"
#include "StrTool/WordForms.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Lookup {

// The files of the Hunspell dictionary of Russian in dir: ru_RU.aff and ru_RU.dic.
std::string HunspellAffixFile(const std::string& dir);
std::string HunspellWordFile(const std::string& dir);
// Whether both are there.
bool HunspellPresent(const std::string& dir);
// The largest file of a Hunspell dictionary that is read: far above any real one (the largest
// are some MiB), so that a file of gigabytes is refused rather than read into memory.
inline constexpr std::uintmax_t kLargestHunspellFile = std::uintmax_t{64} << 20;
// Why a dictionary is refused, in the reader's language, naming the file larger than
// kLargestHunspellFile; nullopt when both files fit.
std::optional<std::string> HunspellSizeProblem(const std::string& affixFile,
                                               const std::string& wordFile);

// Where the plugins are: beside the program (in the build tree), or in the library directory
// of its installation.
std::string PluginPath(const std::string& programDir, const char* name);

// The word list's order. A plugin that cannot be loaded throws std::runtime_error naming it.
class LazyOrder final : public StrTool::TextOrder
{
public:
    explicit LazyOrder(std::string programDir);
    ~LazyOrder() override;
    std::string Fingerprint() const override;
    std::vector<std::uint32_t> Ranks(std::span<const std::string_view> texts) const override;

private:
    const StrTool::TextOrder& Order() const;
    std::string programDir_;
    mutable std::unique_ptr<StrTool::TextOrder> order_;
};

// The word forms of a Hunspell dictionary. When the plugin or the dictionary cannot be loaded,
// or the dictionary is too large (HunspellSizeProblem), warn is called once with the reason and
// the forms are none.
class LazyForms final : public StrTool::WordForms
{
public:
    LazyForms(std::string programDir, std::string affixFile, std::string wordFile,
              void (*warn)(const std::string&));
    ~LazyForms() override;
    std::vector<std::string> Stems(std::string_view word) override;
    std::vector<std::string> Forms(std::string_view lemma) override;
    std::vector<std::string>
    FormsAmong(std::string_view lemma,
               const std::function<bool(std::string_view form)>& present) override;

private:
    StrTool::WordForms* Loaded();
    std::string programDir_;
    std::string affixFile_;
    std::string wordFile_;
    void (*warn_)(const std::string&);
    bool tried_ = false;
    std::unique_ptr<StrTool::WordForms> forms_;
};

} // namespace Lookup
