/*
 * Runs Execute once on a std::thread, keeps any exception that escapes it, and only then sets
 * m_finished with release ordering. Synchronize copies the installed handler under a mutex and
 * calls it outside the lock, so a handler may be replaced while a call runs.
 */
#include "platform/Thread.h"

#include <mutex>

namespace kessarin {

TThread::~TThread()
{
    WaitFor();
}

void TThread::Start()
{
    if (m_started)
        return;
    m_started = true;
    m_thread = std::thread([this] {
        try {
            Execute();
        } catch (...) {
            // Stored before m_finished is set, so a reader who sees Finished() true also sees it.
            m_fatal = std::current_exception();
        }
        m_finished.store(true, std::memory_order_release);
    });
}

void TThread::WaitFor()
{
    if (m_thread.joinable())
        m_thread.join();
}

std::string TThread::FatalMessage() const
{
    // Reads m_fatal only after Finished(), whose acquire load pairs with the worker's release
    // store.
    if (!m_fatal || !Finished())
        return {};
    try {
        std::rethrow_exception(m_fatal);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

namespace {

std::mutex g_handlerMutex;
SynchronizeHandler g_handler;

} // namespace

void SetSynchronizeHandler(SynchronizeHandler handler)
{
    std::lock_guard lock(g_handlerMutex);
    g_handler = std::move(handler);
}

void Synchronize(const std::function<void()>& call)
{
    SynchronizeHandler handler;
    {
        std::lock_guard lock(g_handlerMutex);
        handler = g_handler;
    }
    if (handler)
        handler(call);
    else
        call();
}

} // namespace kessarin
