// SPDX-License-Identifier: GPL-3.0-or-later
// The CLI11 formatter and failure message of the tools, in the reader's language.
#include "CommandLine.h"

#include "Translation.h"

#include <algorithm>
#include <sstream>

namespace Texts {

namespace {

// The option of app, or of one of its subcommands, that is named name.
const CLI::Option* OptionNamed(const CLI::App& app, const std::string& name)
{
    if (const CLI::Option* option = app.get_option_no_throw(name)) {
        return option;
    }
    for (const CLI::App* sub : app.get_subcommands({})) {
        if (const CLI::Option* option = OptionNamed(*sub, name)) {
            return option;
        }
    }
    return nullptr;
}

// The option that a CLI11 message names ("--data: 1 required DIR missing", "SOURCE is
// required"), if any.
const CLI::Option* NamedOption(const CLI::App& app, const std::string& message)
{
    std::istringstream words(message);
    for (std::string word; words >> word;) {
        while (!word.empty() && (word.back() == ':' || word.back() == ',')) {
            word.pop_back();
        }
        if (!word.empty()) {
            if (const CLI::Option* option = OptionNamed(app, word)) {
                return option;
            }
        }
    }
    return nullptr;
}

// An option as the help shows it: an argument by its value's name, an option by its name.
std::string Shown(const CLI::Option& option)
{
    return option.get_positional() ? option.get_type_name() : option.get_name(false, true);
}

// A flag: it takes no value.
bool TakesNoValue(const CLI::Option& option)
{
    return option.get_items_expected_max() == 0;
}

std::string Problem(const CLI::App& app, const CLI::Error& error)
{
    // By type: CLI11 names some errors after the app rather than their kind.
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        // "The following argument was not expected: --colour": CLI11 keeps the extras nowhere
        // else once parsing has failed.
        const std::string message = error.what();
        if (const std::size_t colon = message.find(": "); colon != std::string::npos) {
            const std::string extras = message.substr(colon + 2);
            return Format(extras.starts_with('-') ? Tr("unknown option: %s")
                                                  : Tr("unexpected argument: %s"),
                          {extras});
        }
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
        // CLI11 finds what is missing before what is left over: an unknown word is the likelier
        // mistake ("taliver-dat biuld", "taliver-dat build --bogus DIR").
        if (const auto extras = app.remaining(true); !extras.empty()) {
            const std::string& extra = extras.front();
            const bool command = app.get_subcommands().empty() && !app.get_subcommands({}).empty();
            return Format(extra.starts_with('-') ? Tr("unknown option: %s")
                          : command              ? Tr("unknown command: %s")
                                                 : Tr("unexpected argument: %s"),
                          {extra});
        }
        if (const CLI::Option* option = NamedOption(app, error.what())) {
            return Format(Tr("%s is missing"), {Shown(*option)});
        }
        if (const auto commands = app.get_subcommands({});
            !commands.empty() && app.get_subcommands().empty()) {
            std::string names;
            for (const CLI::App* command : commands) {
                names += (names.empty() ? "" : ", ") + command->get_name();
            }
            return Format(Tr("a command is missing: one of %s"), {names});
        }
    }
    const bool mismatch = dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr;
    if (mismatch || dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
        if (const CLI::Option* option = NamedOption(app, error.what())) {
            const std::string name = Shown(*option);
            if (TakesNoValue(*option)) {
                return Format(Tr("%s takes no value"), {name});
            }
            return Format(
                mismatch ? Tr("%s needs a value") : Tr("%s: this value is not understood"), {name});
        }
    }
    return Format(Tr("the command line is not understood: %s"), {error.what()});
}

} // namespace

std::size_t Characters(std::string_view utf8)
{
    std::size_t count = 0;
    for (const char c : utf8) {
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

std::string Wrap(std::string_view text, std::size_t indent, std::size_t width, bool first)
{
    const std::string margin(indent, ' ');
    std::string out;
    bool firstLine = true;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view paragraph = text.substr(start, end - start);
        std::string line;
        const auto flush = [&] {
            if (!firstLine || first) {
                out += margin;
            }
            out += line;
            out += '\n';
            firstLine = false;
            line.clear();
        };
        std::istringstream words{std::string(paragraph)};
        // Leading blanks of a paragraph are kept: an example's command stays indented.
        const std::size_t lead = paragraph.find_first_not_of(' ');
        line.assign(lead == std::string_view::npos ? 0 : lead, ' ');
        bool any = false;
        for (std::string word; words >> word;) {
            const std::size_t room = width > indent ? width - indent : 1;
            if (any && Characters(line) + 1 + Characters(word) > room) {
                flush();
                any = false;
            }
            line += (any ? " " : "") + word;
            any = true;
        }
        flush();
        start = end + 1;
        if (end == text.size()) {
            break;
        }
    }
    return out;
}

std::string Described(const char* description, const std::string& example)
{
    return std::string(description) + "\n" + Format(Tr("Example: %s"), {example});
}

HelpFormatter::HelpFormatter()
{
    label("Usage", Tr("Usage"));
    label("OPTIONS", Tr("OPTIONS"));
    label("Positionals", Tr("Arguments"));
    label("SUBCOMMAND", Tr("COMMAND"));
    column_width(26);
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string name,
                                     CLI::AppFormatMode /*mode*/) const
{
    std::string out = make_usage(app, std::move(name));
    out += "\n";
    out += make_description(app);
    out += make_positionals(app);
    out += make_groups(app, CLI::AppFormatMode::Normal);
    out += make_subcommands(app, CLI::AppFormatMode::Normal);
    out += "\n";
    out += make_footer(app);
    return out;
}

std::string HelpFormatter::make_usage(const CLI::App* app, std::string name) const
{
    std::string out = get_label("Usage") + ": " + name + " [" + get_label("OPTIONS") + "]";
    for (const CLI::Option* positional :
         app->get_options([](const CLI::Option* opt) { return opt->get_positional(); })) {
        out += " " + make_option_usage(positional);
    }
    if (!app->get_subcommands({}).empty()) {
        out += " " + get_label("SUBCOMMAND");
    }
    return out + "\n";
}

std::string HelpFormatter::make_description(const CLI::App* app) const
{
    const std::string description = app->get_description();
    return description.empty() ? std::string() : Wrap(description, 0, kHelpWidth);
}

std::string HelpFormatter::make_footer(const CLI::App* app) const
{
    const std::string footer = app->get_footer();
    return footer.empty() ? std::string() : Wrap(footer, 0, kHelpWidth);
}

std::string HelpFormatter::make_option(const CLI::Option* opt, bool positional) const
{
    const std::string name = "  " + make_option_name(opt, positional) + make_option_opts(opt);
    const std::string description = make_option_desc(opt);
    // The first line is the description, wrapped; the lines after it (the example) are commands
    // to copy and are kept whole.
    const std::size_t end = std::min(description.find('\n'), description.size());
    const bool own = Characters(name) + 1 >= column_width_;
    std::string out = name;
    out += own ? "\n" : std::string(column_width_ - Characters(name), ' ');
    out += Wrap(std::string_view(description).substr(0, end), column_width_, kHelpWidth, own);
    for (std::size_t at = end; at < description.size();) {
        const std::size_t next = std::min(description.find('\n', at + 1), description.size());
        out += std::string(column_width_, ' ') + description.substr(at + 1, next - at - 1) + "\n";
        at = next;
    }
    return out;
}

std::string HelpFormatter::make_option_name(const CLI::Option* opt, bool positional) const
{
    // A positional is shown by its value's name, which may be translated; its own name is the
    // one CLI11 matches and stays ASCII.
    return positional ? opt->get_type_name() : opt->get_name(false, true);
}

std::string HelpFormatter::make_option_opts(const CLI::Option* opt) const
{
    if (opt->get_positional()) {
        return opt->get_expected_max() > 1 ? " ..." : "";
    }
    return TakesNoValue(*opt) ? std::string() : " " + opt->get_type_name();
}

std::string HelpFormatter::make_option_usage(const CLI::Option* opt) const
{
    const std::string name = make_option_name(opt, true);
    const std::string many = opt->get_expected_max() > 1 ? "..." : "";
    return opt->get_required() ? name + many : "[" + name + many + "]";
}

std::string HelpFormatter::make_subcommand(const CLI::App* sub) const
{
    const std::string name = "  " + sub->get_display_name(true);
    const bool own = Characters(name) + 1 >= column_width_;
    std::string out = name;
    out += own ? "\n" : std::string(column_width_ - Characters(name), ' ');
    return out + Wrap(sub->get_description(), column_width_, kHelpWidth, own);
}

void TranslateCommandLine(CLI::App& app)
{
    app.formatter(std::make_shared<HelpFormatter>());
    app.failure_message(FailureMessage);
    app.set_help_flag();
    app.option_defaults()->group(Tr("Options"));
    app.set_help_flag("-h,--help",
                      Described(Tr("print this help and exit"), app.get_name() + " --help"));
}

std::string FailureMessage(const CLI::App* app, const CLI::Error& error)
{
    const std::string name = app->get_name();
    // The help of the command that was given describes its options.
    std::string command = name;
    for (const CLI::App* given = app; !given->get_subcommands().empty();) {
        given = given->get_subcommands().front();
        command += " " + given->get_name();
    }
    return name + ": " + Problem(*app, error) + "\n" +
           Format(Tr("Try '%s --help' for the options."), {command}) + "\n";
}

} // namespace Texts
