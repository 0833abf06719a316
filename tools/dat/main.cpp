// SPDX-License-Identifier: GPL-3.0-or-later
#include "DatTool.h"

#include "DatFiles.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // Run reports its own failures; this catches what happens before it starts (the command
    // line copied) so that the tool never ends in an abort.
    try {
        const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
        return DatTool::Run(args, std::cout, std::cerr);
    } catch (const std::exception& failure) {
        std::cerr << "taliver-dat: " << DatTool::FailureReason(failure) << "\n";
    } catch (...) {
        std::cerr << "taliver-dat: an unknown failure\n";
    }
    return DatTool::kCannotRead;
}
