#pragma once

#include "pictures/ChunkedCarver.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kessarin::cli {

struct SavedPicture {
    std::string name;
    std::string type;
    std::int64_t offset = 0;
    std::uint64_t size = 0;
};

// The pictures command's output folder. Each picture is saved as Image1.JPG, Image2.PNG, ...
// whole or not at all, beside whatever the folder already holds, which is never replaced or
// deleted: the numbers go on after the highest ImageN the folder holds, and a name that
// anything takes (a file, a folder, a link, the source itself), also one that appears during
// the run, is passed over for the next free number. A picture is written under a temporary name
// of the platform's kind (see CreateLockedTemporary), made exclusively and locked until it has
// its name, so a killed run's leftovers are found as stale and removed by the next run that
// writes to the folder, and a running writer's never are. Finished pictures get their names in
// batches once the file system holds their bytes (one sync for a batch, not one per picture).
class PictureFolder final : public PictureSink {
public:
    // Opens the folder and makes sure that a file can be made in it.
    // Throws CommandError(ExitBadOutput) when it cannot.
    explicit PictureFolder(const std::string& folder);
    // Removes the temporary files of the pictures not yet named: they are not known to be whole.
    ~PictureFolder() override;
    PictureFolder(const PictureFolder&) = delete;
    PictureFolder& operator=(const PictureFolder&) = delete;

    void Begin(std::int64_t offset, std::string_view type) override;
    void Write(const std::uint8_t* bytes, std::size_t count) override;
    void End() override;
    void Abandon() override;

    // Gives the finished pictures their names, once their bytes are on the disk.
    void Commit();

    const std::vector<SavedPicture>& Saved() const { return m_saved; }

private:
    struct Pending {
        SavedPicture picture;
        std::string temporary; // its temporary name in the folder
        int fd = -1; // open, so locked, until the picture is named or removed
        dev_t device = 0;
        ino_t inode = 0;
    };

    std::string Path(const std::string& name) const { return m_folder + "/" + name; }
    std::string NameFor(std::uint64_t number, const std::string& type) const;
    // Something has the name in the folder; throws when the folder cannot tell.
    bool Taken(const std::string& name) const;
    bool StillOurs(const Pending& pending) const;
    // Removes the temporary file when it is still ours, and closes it.
    void Discard(Pending& pending) const;
    // Renames the picture's temporary file to its name, or to the next free one.
    void Name(Pending& pending);

    std::string m_folder;
    int m_folderFd = -1;
    std::uint64_t m_next = 1; // the next number to try
    Pending m_current; // the picture being written, when its fd is open
    std::vector<Pending> m_pending;
    std::vector<SavedPicture> m_saved;
    std::chrono::steady_clock::time_point m_lastCommit;
};

} // namespace kessarin::cli
