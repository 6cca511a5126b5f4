#pragma once

#include "copier/Rescue.h"

#include <string>

namespace kessarin {

// A rescue's image on disk: a regular file written in place at the offsets of the rescued
// bytes. It is never truncated, only lengthened, and never opened through a link.
class ImageFile final : public RescueImage {
public:
    enum class Mode {
        CreateNew, // must not exist yet
        Existing, // an image to go on with (or a temporary file made empty for it)
    };
    ImageFile(const std::string& path, Mode mode); // throws KessarinError
    ~ImageFile() override;
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    void WriteAt(std::uint64_t offset, const void* bytes, std::uint64_t count) override;
    void Sync() override;
    void GrowTo(std::uint64_t size) override;
    // Holds the image locked for writing until it is closed, so that no second run writes it
    // (copier/RescueLock.h). Throws OutputBusy while another process holds it, KessarinError
    // when the name no longer leads to the file opened.
    void Lock();
    std::uint64_t Size() const; // throws KessarinError
    // Flushes and closes; throws when the close reports a late write error.
    void Close();

private:
    std::string m_path;
    int m_fd = -1;
};

} // namespace kessarin
