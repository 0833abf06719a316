// SPDX-License-Identifier: GPL-3.0-or-later
// The main window on the real display, for bench/replay-x.sh: it reports, for every key press
// that reaches it, the time from the key event's arrival to the moment the event loop has
// nothing left to do (the list filled, laid out and painted, the frame handed to the X server).
//
// Output, one line each: "ready" once the window is shown and its field has the focus, then
// "key MS ITEMS TEXT (handled in MS ms)" per key press (TEXT is the field's text in UTF-8
// afterwards), written when the next wait of the event loop ends (a key pressed within 5 ms of the
// last one's idle moment would be reported with it). It runs in the working directory that holds
// dat/, until it is ended.

#include "face/Face.h"
#include "face/Platform.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

// Notes the arrival of each key press and reports it once the event loop has gone idle: the
// moment it began to wait and then waited for at least kQuiet with nothing to do (a wait that a
// timer due at once, such as an item view's deferred layout, ends sooner does not count).
class IdleProbe : public QObject
{
public:
    explicit IdleProbe(TForm1& form) : form_(form)
    {
        auto* dispatcher = QAbstractEventDispatcher::instance();
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            waiting_ = true;
            waitStart_ = Clock::now();
        });
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, &IdleProbe::Woken);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        Woken();
        if (event->type() == QEvent::KeyPress && !pending_) {
            pending_ = true;
            arrived_ = Clock::now();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr std::chrono::milliseconds kQuiet{5};

    void Woken()
    {
        if (!waiting_) {
            return;
        }
        waiting_ = false;
        if (pending_ && Clock::now() - waitStart_ >= kQuiet) {
            pending_ = false;
            const double ms =
                std::chrono::duration<double, std::milli>(waitStart_ - arrived_).count();
            std::printf("key %.3f %d %s (handled in %.3f ms)\n", ms, form_.WordList->Count(),
                        form_.Edit1->text().toUtf8().constData(), handled_);
            std::fflush(stdout);
        }
    }

public:
    double handled_ = 0; // milliseconds the last key press took to deliver

private:
    TForm1& form_;
    bool pending_ = false;
    bool waiting_ = false;
    Clock::time_point arrived_;
    Clock::time_point waitStart_;
};

// The application, timing the delivery of each key press.
class ProbeApplication : public QApplication
{
public:
    using QApplication::QApplication;
    IdleProbe* probe = nullptr;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (probe == nullptr || event->type() != QEvent::KeyPress) {
            return QApplication::notify(receiver, event);
        }
        const auto start = Clock::now();
        const bool done = QApplication::notify(receiver, event);
        probe->handled_ = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        return done;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    ProbeApplication application(argc, argv);
    RecordingPlatform platform;
    TForm1 form(platform);
    Form1 = &form;
    IdleProbe probe(form);
    application.installEventFilter(&probe);
    application.probe = &probe;
    form.show();
    form.activateWindow();
    form.Edit1->setFocus();
    QTimer::singleShot(200, [&form] {
        form.activateWindow();
        form.Edit1->setFocus();
        std::printf("ready\n");
        std::fflush(stdout);
    });
    const int status = QApplication::exec();
    Form1 = nullptr;
    EmptyStateStrings();
    return status;
}
