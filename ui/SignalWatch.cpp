/*
 * Uses a self-pipe. The handler only writes a byte to a nonblocking pipe, and a socket notifier on
 * the read end wakes the main thread, which drains the pipe and emits Signalled.
 */
#include "ui/SignalWatch.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kessarin {

namespace {

int g_pipe[2] = { -1, -1 };
constexpr int kSignals[] = { SIGINT, SIGTERM, SIGHUP, SIGPIPE };

extern "C" void OnSignal(int)
{
    char byte = 1;
    // Only async-signal-safe calls here; a full pipe already holds a wake-up.
    [[maybe_unused]] ssize_t put = ::write(g_pipe[1], &byte, 1);
}

} // namespace

TSignalWatch::TSignalWatch(QObject* parent)
    : QObject(parent)
{
    // If the pipe cannot be made, no handler is installed and the signals keep their default
    // actions.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (::read(g_pipe[0], bytes, sizeof bytes) > 0)
            ++m_count;
        emit Signalled(m_count);
    });
    struct sigaction action { };
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls that the signal interrupts, instead of failing them with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

TSignalWatch::~TSignalWatch()
{
    struct sigaction action { };
    // The default actions come back before the pipe closes, so a late signal never writes to a
    // closed descriptor.
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    for (int& fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

} // namespace kessarin
