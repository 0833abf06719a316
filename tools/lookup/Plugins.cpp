// SPDX-License-Identifier: GPL-3.0-or-later
// The plugins of taliver-lookup, loaded on first use, and the Hunspell files they are given.
#include "Plugins.h"

#include "Plugin.h"

#include "tools/i18n/Translation.h"

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>

#ifndef TALIVER_PLUGIN_DIR
// Finds the plugin files, loads them with dlopen and puts each behind an object that forwards its
// calls. Nothing is loaded when LazyOrder or LazyForms is constructed; the first call that needs
// the plugin does it and keeps the object made. The two differ on failure: the order throws to its
// caller, while the forms warn and then answer with empty lists. The directory defined here is
// taken relative to the program's own.
#define TALIVER_PLUGIN_DIR "../lib/taliver"
#endif

namespace Lookup {

namespace {

// The entry point name of the plugin file path; std::runtime_error when it cannot be loaded.
// A loaded plugin stays for the life of the process: the objects it made use its code.
void* EntryPoint(const std::string& path, const char* entry)
{
    // RTLD_NOW resolves the plugin's undefined symbols at once, so a missing library function
    // fails here with a message and not in the middle of a later call. RTLD_LOCAL keeps its
    // symbols from serving libraries loaded afterwards.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        throw std::runtime_error(
            why != nullptr ? why : Texts::Format(Texts::Tr("%s: cannot be loaded"), {path}));
    }
    void* function = ::dlsym(handle, entry);
    if (function == nullptr) {
        throw std::runtime_error(Texts::Format(Texts::Tr("%s: no %s in it"), {path, entry}));
    }
    return function;
}

} // namespace

std::string HunspellAffixFile(const std::string& dir)
{
    return (std::filesystem::path(dir) / "ru_RU.aff").string();
}

std::string HunspellWordFile(const std::string& dir)
{
    return (std::filesystem::path(dir) / "ru_RU.dic").string();
}

bool HunspellPresent(const std::string& dir)
{
    // The error code keeps these checks from throwing: a directory that cannot be examined counts
    // as one without the dictionary.
    std::error_code ec;
    return std::filesystem::is_regular_file(HunspellAffixFile(dir), ec) &&
           std::filesystem::is_regular_file(HunspellWordFile(dir), ec);
}

std::optional<std::string> HunspellSizeProblem(const std::string& affixFile,
                                               const std::string& wordFile)
{
    for (const std::string& file : {affixFile, wordFile}) {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(file, ec);
        // A file whose size cannot be read is passed over, leaving its failure to the loading.
        // Exactly 64 MiB is still accepted.
        if (!ec && size > kLargestHunspellFile) {
            // The shift drops the fraction of a MiB: 100000000 bytes are reported as 95.
            return Texts::Format(
                Texts::Tr("%s: %s MiB, larger than any Hunspell dictionary (at most %s MiB is "
                          "read)"),
                {file, std::to_string(size >> 20), std::to_string(kLargestHunspellFile >> 20)});
        }
    }
    return std::nullopt;
}

// The path in the library directory is returned without a check that it exists, so a missing
// plugin is reported by dlopen. With the default directory, a program in /opt/x/bin gets
// /opt/x/lib/taliver/ and the name.
std::string PluginPath(const std::string& programDir, const char* name)
{
    namespace fs = std::filesystem;
    const fs::path beside = fs::path(programDir) / name;
    std::error_code ec;
    if (fs::exists(beside, ec)) {
        return beside.string();
    }
    return (fs::path(programDir) / TALIVER_PLUGIN_DIR / name).lexically_normal().string();
}

LazyOrder::LazyOrder(std::string programDir) : programDir_(std::move(programDir)) {}

LazyOrder::~LazyOrder() = default;

const StrTool::TextOrder& LazyOrder::Order() const
{
    // order_ stays null after a failure, so the next call tries again and throws again. It is
    // mutable because the const queries trigger the loading.
    if (!order_) {
        const std::string path = PluginPath(programDir_, kOrderPlugin);
        // Nothing checks the cast: the type in Plugin.h must match the plugin's function exactly.
        const auto make = reinterpret_cast<TaliverMakeOrder>(EntryPoint(path, kOrderEntry));
        char error[512] = "";
        order_.reset(make(error, sizeof error));
        if (!order_) {
            throw std::runtime_error(error);
        }
    }
    return *order_;
}

// Asking for the fingerprint loads the plugin too, and so can throw.
std::string LazyOrder::Fingerprint() const
{
    return Order().Fingerprint();
}

std::vector<std::uint32_t> LazyOrder::Ranks(std::span<const std::string_view> texts) const
{
    return Order().Ranks(texts);
}

LazyForms::LazyForms(std::string programDir, std::string affixFile, std::string wordFile,
                     void (*warn)(const std::string&))
    : programDir_(std::move(programDir)), affixFile_(std::move(affixFile)),
      wordFile_(std::move(wordFile)), warn_(warn)
{
}

LazyForms::~LazyForms() = default;

StrTool::WordForms* LazyForms::Loaded()
{
    if (!tried_) {
        // Set before the attempt, so that a failure is warned of once and not repeated for every
        // word.
        tried_ = true;
        try {
            // Checked before the plugin is loaded, so an oversized dictionary costs neither the
            // library nor the memory. The throw leads to the same warning as the other failures.
            if (const auto problem = HunspellSizeProblem(affixFile_, wordFile_)) {
                throw std::runtime_error(*problem);
            }
            const std::string path = PluginPath(programDir_, kFormsPlugin);
            const auto make = reinterpret_cast<TaliverMakeForms>(EntryPoint(path, kFormsEntry));
            char error[512] = "";
            forms_.reset(make(affixFile_.c_str(), wordFile_.c_str(), error, sizeof error));
            if (!forms_) {
                throw std::runtime_error(error);
            }
        } catch (const std::exception& failure) {
            warn_(Texts::Format(Texts::Tr("word forms are left out: %s"), {failure.what()}));
        }
    }
    // Null after a failed load; the callers turn that into an empty list.
    return forms_.get();
}

std::vector<std::string> LazyForms::Stems(std::string_view word)
{
    StrTool::WordForms* forms = Loaded();
    return forms != nullptr ? forms->Stems(word) : std::vector<std::string>{};
}

std::vector<std::string> LazyForms::Forms(std::string_view lemma)
{
    StrTool::WordForms* forms = Loaded();
    return forms != nullptr ? forms->Forms(lemma) : std::vector<std::string>{};
}

std::vector<std::string> LazyForms::FormsAmong(std::string_view lemma,
                                               const std::function<bool(std::string_view)>& present)
{
    StrTool::WordForms* forms = Loaded();
    return forms != nullptr ? forms->FormsAmong(lemma, present) : std::vector<std::string>{};
}

} // namespace Lookup
