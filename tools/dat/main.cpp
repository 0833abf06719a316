// SPDX-License-Identifier: GPL-3.0-or-later
// taliver-dat's entry: the command line run, then its output checked all the way to the file.
#include "DatTool.h"

#include "DatFiles.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

namespace {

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
        std::cerr << "taliver-dat: standard output: cannot write"
                  << (reason != 0 ? ": " + std::generic_category().message(reason) : std::string())
                  << "\n";
        return DatTool::kCannotRead;
    }
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    // Run reports its own failures; this catches what happens before it starts (the command
    // line copied) so that the tool never ends in an abort.
    int code = DatTool::kCannotRead;
    try {
        const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
        code = DatTool::Run(args, std::cout, std::cerr);
    } catch (const std::exception& failure) {
        std::cerr << "taliver-dat: " << DatTool::FailureReason(failure) << "\n";
    } catch (...) {
        std::cerr << "taliver-dat: an unknown failure\n";
    }
    return FinishOutput(code);
}
