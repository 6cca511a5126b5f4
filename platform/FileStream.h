#pragma once

#include "platform/Stream.h"

#include <cstdint>
#include <string>

namespace kessarin {

// A file opened by handle for writing: the working file, the saved text, copied pictures.
class TFileStream final : public TStream {
public:
    enum class Mode {
        CreateOrTruncate, // created, or emptied when it exists
        CreateNew, // must not exist yet; never follows a link planted at the name
        // An existing file we made empty ourselves (a temporary name): not truncated again, which
        // spares ext4 the flush it forces on closing a truncated file; never follows a link.
        WriteExisting,
    };
    TFileStream(const std::string& path, Mode mode); // throws KessarinError
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    void WriteBuffer(const void* data, std::int64_t count) override;
    void SetPosition(std::int64_t offset) override;
    std::int64_t Position() const override { return m_position; }
    // Flushes to the file system and closes; throws when the close reports a late write error.
    void Close();
    const std::string& Path() const { return m_path; }
    int Handle() const override { return m_fd; }

private:
    std::string m_path;
    int m_fd = -1;
    std::int64_t m_position = 0;
};

// Writes all count bytes at offset of the open file fd, past short writes and interruptions.
// Throws SystemError naming path (ENOSPC when the file system takes no more).
void WriteAllAt(int fd, const void* data, std::int64_t count, std::int64_t offset, const std::string& path);

// Opens path read-only with the extra flags, without moving its access time where the kernel
// allows it (O_NOATIME: the file's owner, or root); for anyone else it is a plain read-only
// open. A regular file is held with a shared lock while the handle is open, so that no clean-up
// of stale temporary files removes it. Answers the handle, or -1 with errno set.
int OpenForReading(const std::string& path, int flags);

// True when a file (not a directory) exists at path.
bool FileExists(const std::string& path);
// Removes a file; answers false (and leaves errno) when it could not.
bool DeleteFileIfExists(const std::string& path);
} // namespace kessarin
