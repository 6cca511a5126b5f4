/*
 * Lets worker threads run code on the GUI thread and lets the GUI thread wait for them without
 * freezing. The synchronize handler is counted, so it is set at the first install and cleared at
 * the last remove.
 */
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

namespace {

// Windows that install the handler; the last one to go removes it.
int g_handlerUsers = 0;

} // namespace

void InstallSynchronizeHandler()
{
    // Only the first user sets the handler; later installs only count.
    if (g_handlerUsers++ > 0)
        return;
    SetSynchronizeHandler([](const std::function<void()>& call) {
        QCoreApplication* app = QCoreApplication::instance();
        // With no application, or on the GUI thread itself, the call runs directly, since a
        // blocking queued call to one's own thread would never return.
        if (!app || QThread::currentThread() == app->thread()) {
            call();
            return;
        }
        // The worker blocks until the call has run, so capturing call by reference stays valid.
        QMetaObject::invokeMethod(
            app, [&call] { call(); }, Qt::BlockingQueuedConnection);
    });
}

void RemoveSynchronizeHandler()
{
    // Surplus removes do nothing, so the count never goes below zero.
    if (g_handlerUsers > 0 && --g_handlerUsers == 0)
        SetSynchronizeHandler({});
}

void WaitUntil(const std::function<bool()>& finished, const std::function<void()>& eachPass)
{
    if (eachPass)
        eachPass();
    // A condition already true returns without entering an event loop.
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

} // namespace kessarin
