#pragma once

#include "platform/Errors.h"

#include <string>
#include <sys/types.h>

namespace kessarin {

// An output that another running process holds locked: a second rescue into the same image
// or map would leave a map that claims blocks its image does not hold.
class OutputBusy : public KessarinError {
public:
    OutputBusy(const std::string& path, pid_t holder);
    pid_t Holder; // 0 when it could not be learnt
};

// Locks the whole open file for writing (a record lock, so that another process can learn who
// holds it) for as long as this process keeps it open. Throws OutputBusy, or KessarinError.
void LockForWriting(int fd, const std::string& path);

// The process that holds a write lock on the file at path, or 0 when none does (or when there
// is no regular file there). Opens it for reading only, never through a link.
pid_t WriteLockHolder(const std::string& path);

// The lock of a map's name, held from before the map is looked at until the rescue ends: a
// file beside the map, named after it with ".lock", that holds its writer's process id. It goes
// again when the lock is let go; one left by a killed run is taken over by the next.
class MapLock {
public:
    // Throws OutputBusy while another process holds it, KessarinError when it cannot be made or
    // when a file of another kind has its name.
    explicit MapLock(const std::string& mapPath);
    ~MapLock();
    MapLock(const MapLock&) = delete;
    MapLock& operator=(const MapLock&) = delete;

    // The lock file's name for a map (shortened to fit its folder when the map's name is long).
    static std::string PathFor(const std::string& mapPath);
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    int m_fd = -1;
};

} // namespace kessarin
