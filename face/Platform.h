#pragma once
// Everything that leaves the main window goes through Platform: the program uses
// DesktopPlatform, tests and the scripted driver use RecordingPlatform.

#include <QPointer>
#include <QString>

#include <vector>

class QDialog;

class Platform
{
public:
    virtual ~Platform() = default;

    // A modal message box with one OK button; returns when the user has closed it.
    // Lines of text are separated by "\r".
    virtual void ShowMessage(const QString& text) = 0;
    // The error box of a handler that failed; returns when the user has closed it.
    virtual void ShowError(const QString& text) = 0;
    // Hands a web address to the desktop (never to a shell). The caller has already refused
    // addresses longer than 255 characters.
    virtual void OpenAddress(const QString& address) = 0;
    // Shows the About window modally; returns when it has been closed.
    virtual void ShowAbout() = 0;
    // Makes Russian the active input layout where that is possible without changing the
    // user's configuration; silent on failure.
    virtual void ActivateRussianLayout() = 0;
};

// The real desktop: QMessageBox, QDesktopServices, the About window, and the keyboard layout
// (Windows: the Russian layout; X11: a Russian group of the user's own layout, if there is one).
class DesktopPlatform : public Platform
{
public:
    // The window that ShowAbout shows. The About window is created after the main window,
    // which needs its platform from the start, so it is handed over once it exists; until then,
    // and once it has been destroyed, ShowAbout shows nothing.
    void SetAboutWindow(QDialog* about);

    void ShowMessage(const QString& text) override;
    void ShowError(const QString& text) override;
    void OpenAddress(const QString& address) override;
    void ShowAbout() override;
    void ActivateRussianLayout() override;

private:
    QPointer<QDialog> about_;
};

// Records what the window asked for, in order, and shows nothing that would block.
class RecordingPlatform : public Platform
{
public:
    enum class Kind { Message, Error, Open, About, Layout };
    struct Event
    {
        Kind kind;
        QString text; // the message, the error text or the address; empty for About and Layout
    };

    void ShowMessage(const QString& text) override;
    void ShowError(const QString& text) override;
    void OpenAddress(const QString& address) override;
    void ShowAbout() override;
    void ActivateRussianLayout() override;

    // The events recorded since the last call, oldest first; the record starts afresh.
    std::vector<Event> TakeEvents();
    const std::vector<Event>& Events() const { return events_; }
    int Count(Kind kind) const;

private:
    std::vector<Event> events_;
};
