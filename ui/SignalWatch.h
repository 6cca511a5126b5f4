#pragma once

#include <QObject>

class QSocketNotifier;

namespace kessarin {

// Turns SIGINT, SIGTERM, SIGHUP and SIGPIPE into a Qt signal on the main thread (through a
// pipe the handler writes a byte into), so the program can end the way it always does: the
// run stopped where it can be, the private folder cleaned up. One instance per process.
class TSignalWatch final : public QObject {
    Q_OBJECT

public:
    explicit TSignalWatch(QObject* parent = nullptr);
    ~TSignalWatch() override;
    TSignalWatch(const TSignalWatch&) = delete;
    TSignalWatch& operator=(const TSignalWatch&) = delete;

signals:
    // count: how many signals have arrived so far, this one included.
    void Signalled(int count);

private:
    QSocketNotifier* m_notifier = nullptr;
    int m_count = 0;
};

} // namespace kessarin
