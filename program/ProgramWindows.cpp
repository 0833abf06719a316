// SPDX-License-Identifier: GPL-3.0-or-later
// The windows of one run: created in the order of start-up, destroyed in the order of the end.
#include "ProgramWindows.h"

#include <functional>
#include <string_view>

std::unique_ptr<TAbout> NewAboutWindow(TForm1& form)
{
    return std::make_unique<TAbout>(
        [&form](const std::function<void()>& body) { form.Guard(body); },
        [&form](std::string_view cp1251Address) { form.OpenAddress(cp1251Address); });
}

ProgramWindows::ProgramWindows(Platform& platform)
{
    form_ = std::make_unique<TForm1>(platform);
    Form1 = form_.get();
    about_ = NewAboutWindow(*form_);
    About = about_.get();
}

ProgramWindows::~ProgramWindows()
{
    EmptyStateStrings();
    about_.reset();
    About = nullptr;
    form_.reset();
    Form1 = nullptr;
}
