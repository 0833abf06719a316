// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A tool's command line in the reader's language: CLI11's help laid out by a formatter of the
// project's own (no library notation, an example under each option, lines wrapped by characters
// rather than bytes) and CLI11's parse errors told in one translated line.

#include <CLI/CLI.hpp>

#include <string>

namespace Texts {

// The help of an app: its usage line (with COMMAND for an app of subcommands), its description, its
// arguments and options with their descriptions, its commands, and its footer, wrapped to
// kHelpWidth columns. The first line of an option's description is wrapped; the lines after it
// ("Example: ...") are kept whole, indented under it.
class HelpFormatter final : public CLI::Formatter
{
public:
    static constexpr std::size_t kHelpWidth = 80;

    HelpFormatter();
    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override;
    std::string make_usage(const CLI::App* app, std::string name) const override;
    std::string make_description(const CLI::App* app) const override;
    std::string make_footer(const CLI::App* app) const override;
    std::string make_option(const CLI::Option* opt, bool positional) const override;
    std::string make_option_name(const CLI::Option* opt, bool positional) const override;
    std::string make_option_opts(const CLI::Option* opt) const override;
    std::string make_option_usage(const CLI::Option* opt) const override;
    std::string make_subcommand(const CLI::App* sub) const override;
};

// Sets app up to speak the reader's language: the formatter above, the help flag -h, --help in
// the group of the other options (call it before adding them), and FailureMessage below.
void TranslateCommandLine(CLI::App& app);

// What app.exit writes for a parse error: "NAME: the problem" and a line naming --help (of the
// command given, for an app of subcommands), each in the reader's language. The problem names the
// argument: an unknown option, an option without its value, a flag given one, a missing command.
std::string FailureMessage(const CLI::App* app, const CLI::Error& error);

// An option's description with its example under it.
std::string Described(const char* description, const std::string& example);

// The number of characters of a UTF-8 text (a malformed byte counts as one).
std::size_t Characters(std::string_view utf8);

// text wrapped at spaces to lines of at most width characters (a longer word stands alone),
// each after indent spaces, the first too unless first is false. Line ends in text are kept.
std::string Wrap(std::string_view text, std::size_t indent, std::size_t width, bool first = true);

} // namespace Texts
