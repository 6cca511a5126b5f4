#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <thread>

namespace kessarin {

// A worker thread that is created suspended, started once, and waited for when it is freed.
// Execute runs on the worker; an exception that leaves it is kept (FatalException) and the
// thread still ends, so Finished() becomes true on every way out.
// Derived classes call WaitFor() in their destructor: the thread must not outlive the object.
class TThread {
public:
    TThread() = default;
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts Execute on a new thread. Calling it twice does nothing the second time.
    void Start();
    // Blocks until the thread has ended; returns at once when it never started.
    void WaitFor();
    bool Started() const { return m_started; }
    // True once Execute has returned or thrown.
    bool Finished() const { return m_finished.load(std::memory_order_acquire); }
    std::exception_ptr FatalException() const { return m_fatal; }
    // The text of the kept exception, or empty.
    std::string FatalMessage() const;

protected:
    virtual void Execute() = 0;

private:
    std::thread m_thread;
    bool m_started = false;
    std::atomic<bool> m_finished { false };
    std::exception_ptr m_fatal;
};

// Hands a call to the main thread and waits until it has run there. The windows install a
// handler that queues the call to their event loop; without one, the call runs on the caller.
using SynchronizeHandler = std::function<void(const std::function<void()>&)>;
void SetSynchronizeHandler(SynchronizeHandler handler);
void Synchronize(const std::function<void()>& call);

} // namespace kessarin
