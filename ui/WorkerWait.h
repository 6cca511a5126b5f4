#pragma once

#include <functional>

namespace kessarin {

// Routes the workers' Synchronize calls to the GUI thread: the call is queued to the event loop
// and the worker waits until it has run. On the GUI thread itself the call runs at once.
// Installs and removes pair up: the handler stays until its last user removes it. GUI thread only.
void InstallSynchronizeHandler();
void RemoveSynchronizeHandler();

// Runs a nested event loop until finished() answers true, testing it (after eachPass) about
// every 10 ms. Windows stay live and queued worker calls run, but the thread sleeps in between.
void WaitUntil(const std::function<bool()>& finished, const std::function<void()>& eachPass = {});

} // namespace kessarin
