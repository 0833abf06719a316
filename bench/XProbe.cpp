// The main window on the real display, for bench/replay-x.sh: it reports, for every key press
// that reaches it, the time from the key event's arrival to the moment the event loop has
// nothing left to do (the list filled and painted, the frame handed to the X server).
//
// Output, one line each: "ready" once the window is shown and its field has the focus, then
// "key MS ITEMS TEXT" per key press (TEXT is the field's text in UTF-8 afterwards). It runs in
// the working directory that holds dat/, until it is ended.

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

// Notes the arrival of each key press and reports it once the event loop is about to wait.
class IdleProbe : public QObject
{
public:
    explicit IdleProbe(TForm1& form) : form_(form)
    {
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
                &IdleProbe::Idle);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && !pending_) {
            pending_ = true;
            arrived_ = Clock::now();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void Idle()
    {
        if (!pending_) {
            return;
        }
        pending_ = false;
        const double ms =
            std::chrono::duration<double, std::milli>(Clock::now() - arrived_).count();
        std::printf("key %.3f %d %s\n", ms, form_.WordList->Count(),
                    form_.Edit1->text().toUtf8().constData());
        std::fflush(stdout);
    }

    TForm1& form_;
    bool pending_ = false;
    Clock::time_point arrived_;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    RecordingPlatform platform;
    TForm1 form(platform);
    Form1 = &form;
    IdleProbe probe(form);
    application.installEventFilter(&probe);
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
