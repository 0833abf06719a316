// SPDX-License-Identifier: GPL-3.0-or-later
// The main window of a test, started in a data folder with everything that leaves it recorded.
#include "TestWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

// Builds the form inside the data folder and points the global Form1 at it until the destructor
// runs; a second window alive at the same time would take over both Form1 and the process's
// working directory.
TestWindow::TestWindow(const std::filesystem::path& dir)
    : startDir_(std::filesystem::current_path())
{
    std::filesystem::current_path(dir);
    EmptyStateStrings();
    form_ = std::make_unique<TForm1>(platform);
    Form1 = form_.get();
    form_->show();
}

TestWindow::~TestWindow()
{
    // Cleared first, so that Form1 does not point at a form already destroyed.
    Form1 = nullptr;
    form_.reset();
    EmptyStateStrings();
    std::error_code ignored;
    // The overload with an error code does not throw, as an exception leaving a destructor would
    // end the program.
    std::filesystem::current_path(startDir_, ignored);
}

bool TestWindow::Activate()
{
    form_->activateWindow();
    return QTest::qWaitForWindowActive(form_.get());
}

void TestWindow::TypeAndEnter(const QString& text)
{
    TypeText(form_->Edit1, text);
    QTest::keyClick(form_->Edit1, Qt::Key_Return);
}

void TypeText(QWidget* widget, const QString& text)
{
    for (const QChar ch : text) {
        // Qt numbers letter keys by their capitals: "a" gives 0x41, Qt::Key_A, and "д" (U+0434)
        // gives 0x414.
        const int key = ch.toUpper().unicode();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}
