// SPDX-License-Identifier: GPL-3.0-or-later
// The choice of the language of the tools' texts and its catalogues.
#include "Translation.h"

#include "StrTool/FileLines.h"

#include <langinfo.h>
#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#ifndef TALIVER_TEXT_DOMAIN
#define TALIVER_TEXT_DOMAIN "taliver"
#endif
#ifndef TALIVER_LOCALE_DIR
#define TALIVER_LOCALE_DIR "../share/locale"
#endif

namespace Texts {

namespace {

namespace fs = std::filesystem;

std::string Environment(const char* name)
{
    const char* value = std::getenv(name); // NOLINT(concurrency-mt-unsafe): before any thread
    return value != nullptr ? value : "";
}

// The locale the environment names for the program's messages, as setlocale reads it.
std::string WantedMessages()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (std::string value = Environment(name); !value.empty()) {
            return value;
        }
    }
    return {};
}

// UTF-8 characters: the reader's LC_CTYPE when it is UTF-8, else C.UTF-8.
void SetUpCharacters()
{
    // NOLINTBEGIN(concurrency-mt-unsafe): before any thread
    const char* ctype = std::setlocale(LC_CTYPE, "");
    if (ctype == nullptr || std::strcmp(::nl_langinfo(CODESET), "UTF-8") != 0) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
    // NOLINTEND(concurrency-mt-unsafe)
}

// The messages' locale. Where the one named cannot be set because the system has not generated
// it, the reader has still named a language: the C.UTF-8 locale is set, in which gettext takes
// the language from LANGUAGE, and LANGUAGE is set to the locale's language when it is unset.
void SetUpMessages()
{
    // NOLINTBEGIN(concurrency-mt-unsafe): before any thread
    if (std::setlocale(LC_MESSAGES, "") != nullptr) {
        return;
    }
    const std::string wanted = WantedMessages();
    const std::string language = wanted.substr(0, wanted.find_first_of(".@"));
    if (language.empty() || language == "C" || language == "POSIX" ||
        std::setlocale(LC_MESSAGES, "C.UTF-8") == nullptr) {
        return;
    }
    if (Environment("LANGUAGE").empty()) {
        ::setenv("LANGUAGE", language.c_str(), 1);
    }
    // NOLINTEND(concurrency-mt-unsafe)
}

std::string CatalogueDir(const std::string& programDir)
{
    std::error_code ec;
    const fs::path beside = fs::path(programDir) / "locale";
    if (fs::is_directory(beside, ec)) {
        return beside.string();
    }
    return (fs::path(programDir) / TALIVER_LOCALE_DIR).lexically_normal().string();
}

} // namespace

void SetUpLanguage(const std::string& programDir)
{
    SetUpCharacters();
    SetUpMessages();
    ::bindtextdomain(TALIVER_TEXT_DOMAIN, CatalogueDir(programDir).c_str());
    ::bind_textdomain_codeset(TALIVER_TEXT_DOMAIN, "UTF-8");
    ::textdomain(TALIVER_TEXT_DOMAIN);
}

const char* Tr(const char* msgid)
{
    return ::dgettext(TALIVER_TEXT_DOMAIN, msgid);
}

const char* TrN(const char* singular, const char* plural, unsigned long n)
{
    return ::dngettext(TALIVER_TEXT_DOMAIN, singular, plural, n);
}

std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args)
{
    std::string out;
    out.reserve(pattern.size());
    std::size_t next = 0;
    const auto argument = [&args](std::size_t index) {
        return index < args.size() ? *(args.begin() + index) : std::string_view{};
    };
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            out += pattern[i];
            continue;
        }
        if (pattern[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        if (pattern[i + 1] == 's') {
            out += argument(next++);
            ++i;
            continue;
        }
        std::size_t digits = i + 1;
        std::size_t number = 0;
        while (digits < pattern.size() && pattern[digits] >= '0' && pattern[digits] <= '9' &&
               number < 100) {
            number = number * 10 + static_cast<std::size_t>(pattern[digits] - '0');
            ++digits;
        }
        if (number > 0 && pattern.substr(digits, 2) == "$s") {
            out += argument(number - 1);
            i = digits + 1;
            continue;
        }
        out += '%';
    }
    return out;
}

std::string Reason(const std::error_code& code)
{
    if (code.category() == StrTool::FileProblemCategory()) {
        switch (static_cast<StrTool::FileProblem>(code.value())) {
        case StrTool::FileProblem::NotRegular:
            return Tr("Not a regular file");
        case StrTool::FileProblem::TooLarge:
            return Tr("File too large");
        }
    }
    // The reasons a reader meets, in the catalogue under the C library's English, so that they
    // are translated where the C library's own translations are not installed.
    struct Known
    {
        std::errc errc;
        const char* text;
    };
    static const Known known[] = {
        {std::errc::no_such_file_or_directory, TrNoop("No such file or directory")},
        {std::errc::permission_denied, TrNoop("Permission denied")},
        {std::errc::operation_not_permitted, TrNoop("Operation not permitted")},
        {std::errc::is_a_directory, TrNoop("Is a directory")},
        {std::errc::not_a_directory, TrNoop("Not a directory")},
        {std::errc::too_many_symbolic_link_levels, TrNoop("Too many levels of symbolic links")},
        {std::errc::filename_too_long, TrNoop("File name too long")},
        {std::errc::io_error, TrNoop("Input/output error")},
        {std::errc::no_such_device, TrNoop("No such device")},
        {std::errc::no_such_device_or_address, TrNoop("No such device or address")},
        {std::errc::file_too_large, TrNoop("File too large")},
        {std::errc::value_too_large, TrNoop("Value too large for defined data type")},
        {std::errc::not_enough_memory, TrNoop("Cannot allocate memory")},
        {std::errc::no_space_on_device, TrNoop("No space left on device")},
        {std::errc::read_only_file_system, TrNoop("Read-only file system")},
        {std::errc::broken_pipe, TrNoop("Broken pipe")},
        {std::errc::bad_file_descriptor, TrNoop("Bad file descriptor")},
    };
    for (const Known& reason : known) {
        if (code == reason.errc) {
            // Untranslated, the system's own text stands, whatever its words.
            const char* text = Tr(reason.text);
            return text != reason.text ? std::string(text) : code.message();
        }
    }
    return code.message();
}

std::string Reason(int error)
{
    return Reason(std::error_code(error, std::generic_category()));
}

} // namespace Texts
