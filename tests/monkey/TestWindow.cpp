/*
 * Enters the data directory and clears the shared state strings before the form is built, and
 * destroys the form before undoing either, so the form lives entirely within that setting.
 */
#include "TestWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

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
    // Cleared first so the global never points at a destroyed form.
    Form1 = nullptr;
    form_.reset();
    EmptyStateStrings();
    // With an error_code, a failed return cannot throw out of the destructor.
    std::error_code ignored;
    std::filesystem::current_path(startDir_, ignored);
}

void TypeText(QWidget* widget, const QString& text)
{
    for (const QChar ch : text) {
        // The key code comes from the upper-case letter while the text keeps its case: "к" goes
        // out as key U+041A.
        const int key = ch.toUpper().unicode();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}
