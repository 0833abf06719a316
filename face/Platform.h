// SPDX-License-Identifier: GPL-3.0-or-later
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
    // Lends the window the Russian input layout: makes it the active one where that is
    // possible without changing the user's configuration, remembering the layout in force
    // before; silent on failure.
    virtual void TakeRussianLayout() = 0;
    // Gives back the layout that was in force when the Russian one was taken; nothing when
    // none is held.
    virtual void GiveBackLayout() = 0;
};

// The real desktop: QMessageBox, QDesktopServices, the About window, and the keyboard layout
// (Windows: the Russian layout of the program's thread; X11: a Russian group of the user's own
// layout, if there is one, locked while it is lent and the group before locked again after).
class DesktopPlatform : public Platform
{
public:
    DesktopPlatform() = default;
    // Gives back a layout still held, so that the session keeps the user's group.
    ~DesktopPlatform() override;
    DesktopPlatform(const DesktopPlatform&) = delete;
    DesktopPlatform& operator=(const DesktopPlatform&) = delete;

    // The window that ShowAbout shows. The About window is created after the main window,
    // which needs its platform from the start, so it is handed over once it exists; until then,
    // and once it has been destroyed, ShowAbout shows nothing.
    void SetAboutWindow(QDialog* about);

    void ShowMessage(const QString& text) override;
    void ShowError(const QString& text) override;
    void OpenAddress(const QString& address) override;
    void ShowAbout() override;
    void TakeRussianLayout() override;
    void GiveBackLayout() override;

private:
    QPointer<QDialog> about_;
    bool layoutHeld_ = false;
    [[maybe_unused]] int groupBefore_ = 0; // X11: the group locked when the Russian one was taken
};

// Records what the window asked for, in order, and shows nothing that would block.
class RecordingPlatform : public Platform
{
public:
    // Layout: the Russian layout taken; LayoutBack: the layout given back.
    enum class Kind { Message, Error, Open, About, Layout, LayoutBack };
    struct Event
    {
        Kind kind;
        QString text; // the message, the error text or the address; empty for the others
    };

    void ShowMessage(const QString& text) override;
    void ShowError(const QString& text) override;
    void OpenAddress(const QString& address) override;
    void ShowAbout() override;
    void TakeRussianLayout() override;
    void GiveBackLayout() override;

    // The events recorded since the last call, oldest first; the record starts afresh.
    std::vector<Event> TakeEvents();
    const std::vector<Event>& Events() const { return events_; }
    int Count(Kind kind) const;

private:
    std::vector<Event> events_;
};
