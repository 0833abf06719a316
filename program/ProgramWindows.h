// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two windows of a run of the program, from start-up to the end, for the program and for
// the scripted driver alike.

#include "aboutform/About.h"
#include "face/Face.h"

#include <memory>

class Platform;

// Creates the main window (its FormCreate runs inside), then the About window, wired to it;
// Form1 and About point at them while this lives. At the end it empties the five state strings
// in their order, then destroys the About window and the main window.
class ProgramWindows
{
public:
    explicit ProgramWindows(Platform& platform);
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

    TForm1& form() const { return *form_; }
    TAbout& about() const { return *about_; }

private:
    std::unique_ptr<TForm1> form_;
    std::unique_ptr<TAbout> about_;
};

// An About window that runs its handler through form's Guard, so that a failure ends the click
// with one error box, and opens addresses through form's OpenAddress. It is hidden until shown.
std::unique_ptr<TAbout> NewAboutWindow(TForm1& form);
