// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The About window: the dictionary's title, the product name, the update button and the list
// of sources the dictionary was compiled from.

#include "StrTool/TaliverConfig.h"

#include <QDialog>

#include <functional>
#include <string>
#include <string_view>

class QLabel;
class QListWidget;
class QToolButton;

class TAbout : public QDialog
{
    Q_OBJECT
public:
    // Runs a handler body so that no failure escapes it: the main window's Guard.
    using Guard = std::function<void(const std::function<void()>& body)>;
    // Hands a Windows-1251 address to the desktop: the main window's OpenAddress.
    using OpenAddress = std::function<void(std::string_view cp1251Address)>;

    // The window runs its one handler through guard and opens the update page through
    // openAddress; both must be given.
    TAbout(Guard guard, OpenAddress openAddress, QWidget* parent = nullptr);

    // Controls, in declared order.
    QLabel* Label1 = nullptr;            // the dictionary's title
    QLabel* Label2 = nullptr;            // the product name
    QToolButton* SpeedButton1 = nullptr; // the update button: opens the update page
    QLabel* Label4 = nullptr;            // the notice along the bottom edge
    QListWidget* ListBox1 = nullptr;     // the printed sources of the dictionary
    QLabel* Label5 = nullptr;            // the heading of the sources

    // Opens the update page (UpdatePageAddress); the window stays open.
    void SpeedButton1Click();

private:
    Guard guard_;
    OpenAddress openAddress_;
};

// The About window of the running program.
extern TAbout* About;

// The Windows-1251 address of the update page: siteBaseUrl, given in UTF-8 as the build gives
// it, followed by "down/1.html". A character of siteBaseUrl that Windows-1251 has no byte for
// becomes "?" (the build accepts none).
std::string UpdatePageAddress(std::string_view siteBaseUrl = StrTool::kSiteBaseUrl);
