#pragma once
// The About window: the dictionary's title, the product name, the update button and the list
// of sources the dictionary was compiled from.

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QListWidget;
class QToolButton;

class TAbout : public QDialog
{
    Q_OBJECT
public:
    // openAddress receives the Windows-1251 address of the update page.
    explicit TAbout(std::function<void(const std::string&)> openAddress, QWidget* parent = nullptr);

    // Controls, in declared order.
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QLabel* Label4 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QLabel* Label5 = nullptr;

    // Opens SiteBaseUrl + "down/1.html"; the window stays open.
    void SpeedButton1Click();

private:
    std::function<void(const std::string&)> openAddress_;
};

extern TAbout* About;
