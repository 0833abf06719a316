// SPDX-License-Identifier: GPL-3.0-or-later
// taliver-dat's entry: the command line run, then its output checked all the way to the file.
#include "DatTool.h"

#include "DatTexts.h"
#include "tools/i18n/Translation.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

namespace {

using Texts::Tr;

// Flushes and closes standard output: a write that failed on the way, or fails now (a full
// disk, /dev/full), is reported and gives kCannotRead.
int FinishOutput(int code)
{
    errno = 0;
    std::cout.flush();
    const bool failed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    const int error = errno;
    if (std::fclose(stdout) != 0 || failed) {
        const int reason = failed ? error : errno;
        std::cerr << "taliver-dat: "
                  << (reason != 0 ? Texts::Format(Tr("standard output: cannot write: %s"),
                                                  {Texts::Reason(reason)})
                                  : std::string(Tr("standard output: cannot write")))
                  << "\n";
        return DatTool::kCannotRead;
    }
    return code;
}

std::string ProgramDir()
{
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

} // namespace

int main(int argc, char** argv)
{
    Texts::SetUpLanguage(ProgramDir());
    // Run reports its own failures; this catches what happens before it starts (the command
    // line copied) so that the tool never ends in an abort.
    int code = DatTool::kCannotRead;
    try {
        const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
        code = DatTool::Run(args, std::cout, std::cerr);
    } catch (const std::exception& failure) {
        std::cerr << "taliver-dat: " << DatTool::FailureReason(failure) << "\n";
    } catch (...) {
        std::cerr << "taliver-dat: " << Tr("an unknown failure") << "\n";
    }
    return FinishOutput(code);
}
