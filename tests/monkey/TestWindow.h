#pragma once
// The main window of a test, started the way the program starts it: with a data set's
// directory as the working directory and the state strings empty. The working directory and
// the state strings are put back when it goes.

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

    RecordingPlatform platform;

private:
    std::filesystem::path startDir_;
    std::unique_ptr<TForm1> form_;
};

// Types text into widget, one key press and release per character, as a Russian keyboard
// layout delivers it.
void TypeText(QWidget* widget, const QString& text);
