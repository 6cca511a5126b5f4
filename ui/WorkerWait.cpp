#include "ui/WorkerWait.h"

#include "platform/Thread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace kessarin {

namespace {

constexpr int kPollMilliseconds = 10;

} // namespace

void InstallSynchronizeHandler()
{
    SetSynchronizeHandler([](const std::function<void()>& call) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread()) {
            call();
            return;
        }
        QMetaObject::invokeMethod(
            app, [&call] { call(); }, Qt::BlockingQueuedConnection);
    });
}

void RemoveSynchronizeHandler()
{
    SetSynchronizeHandler({});
}

void WaitUntil(const std::function<bool()>& finished, const std::function<void()>& eachPass)
{
    if (eachPass)
        eachPass();
    if (finished())
        return;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kPollMilliseconds);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (eachPass)
            eachPass();
        if (finished())
            loop.quit();
    });
    poll.start();
    loop.exec();
}

void PauseWithEvents(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace kessarin
