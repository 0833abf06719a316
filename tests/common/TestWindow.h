// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window of a test, started the way the program starts it: with a data folder's
// parent as the working directory and the state strings empty, and shown, with everything that
// leaves it recorded. The working directory and the state strings are put back when it goes.

#include "face/Face.h"

#include <QString>

#include <filesystem>
#include <memory>

class QWidget;

class TestWindow
{
public:
    explicit TestWindow(const std::filesystem::path& dir);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    TForm1& form() const { return *form_; }

    // Makes the window the active one and waits until it is; false when it did not become so.
    bool Activate();

    // Types text into the query field, one key at a time, and presses Enter there.
    void TypeAndEnter(const QString& text);

    RecordingPlatform platform;

private:
    std::filesystem::path startDir_;
    std::unique_ptr<TForm1> form_;
};

// Types text into widget, one key press and release per character carrying the character as its
// text, as a Russian keyboard layout delivers it (QTest::keyClicks types Latin-1 only).
void TypeText(QWidget* widget, const QString& text);
