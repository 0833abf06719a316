// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The language of the tools' own texts: the gettext catalogue that the reader's locale chooses,
// and the helpers a tool writes its texts with. Answers and data stay as they are; only what a
// tool says of itself (help, usage and data errors, prompts) is translated.

#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>

namespace Texts {

// Sets the language from the environment, as gettext does (LANGUAGE, then LC_ALL, LC_MESSAGES,
// LANG), and finds the catalogues: "locale" beside the program (the build tree), else the locale
// directory of its installation, found from programDir. A locale the system has not generated
// (LANG=ru_RU.UTF-8 on a fresh system) still chooses its language. Characters are UTF-8 whatever
// the locale says (C.UTF-8 when the reader's is not UTF-8), as the tools read and write UTF-8.
// Call it first in main, before any thread starts: it may set LANGUAGE.
void SetUpLanguage(const std::string& programDir);

// msgid in the reader's language, or msgid itself when the catalogue has no translation. Give
// it a literal, so that xgettext finds it, or a text marked with TrNoop.
const char* Tr(const char* msgid);
// The form of singular or plural that n takes in the reader's language (Russian has three);
// singular for 1 and plural otherwise where the catalogue has no translation. Give it literals.
const char* TrN(const char* singular, const char* plural, unsigned long n);
// Marks msgid for the catalogue where it is translated later.
constexpr const char* TrNoop(const char* msgid)
{
    return msgid;
}

// pattern with each "%s" replaced by the next of args, "%N$s" by the Nth (so that a translation
// may reorder them) and "%%" by "%". A missing argument is left empty; anything else after "%"
// is kept as it is.
std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args);

// The reason of a failure in the reader's language: the system's own text (translated by the C
// library where its translations are installed), or the core's FileProblem texts.
std::string Reason(const std::error_code& code);
std::string Reason(int error);

} // namespace Texts
