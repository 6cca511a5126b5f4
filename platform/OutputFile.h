#pragma once

#include "platform/Stream.h"

#include <cstdint>
#include <string>

namespace kessarin {

// Whether a new file may take the place of one already at its name.
enum class Replace { Never, Allowed };

// When the folder that gets a new name is flushed to the disk. A file is whole or absent after a
// crash either way, since its data is flushed before it is renamed: the folder's flush only
// makes the name itself last. A run that writes many files into one folder leaves it for Later
// and calls FlushFolder once, at the end or after a batch.
enum class FolderFlush { Now, Later };

// A file written under a short temporary name in its final folder (".kessarin-" and six
// letters) and renamed into place only once it is complete and flushed: it appears whole or not
// at all, and a file it replaces survives every failure before that. Nothing is ever opened at
// the final name, so a link there is never written through (it is replaced itself, with
// consent). A file that another run holds a write lock on (a rescue's image) is never
// replaced: that fails with KessarinError naming the process. The temporary file is locked while it lives,
// and the stale ones that killed runs left in the folder are removed first (see RemoveStaleTemporaries).
class TOutputFile final : public TStream {
public:
    explicit TOutputFile(const std::string& path); // throws SystemError, or KessarinError (see above)
    ~TOutputFile() override; // removes the temporary file unless committed
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    void WriteBuffer(const void* data, std::int64_t count) override;
    void SetPosition(std::int64_t offset) override;
    std::int64_t Position() const override { return m_position; }
    int Handle() const override { return m_fd; }

    // Flushes, closes and renames into place. With Replace::Never an existing name (even one
    // that appeared during the writing) fails with EEXIST and leaves it untouched.
    // Throws SystemError; the temporary file is then removed.
    void Commit(Replace replace, FolderFlush flush = FolderFlush::Now);
    const std::string& Path() const { return m_path; }
    const std::string& TemporaryPath() const { return m_temporary; }

private:
    void Discard();
    void CloseFolder();

    std::string m_path;
    std::string m_temporary;
    int m_fd = -1;
    int m_folderFd = -1; // the final folder, whose lock orders this writer against clean-ups
    std::int64_t m_position = 0;
    bool m_committed = false;
};

// Removes from folder the temporary files of TOutputFile that no run writes any more (their
// writer was killed or crashed): regular files of this user under a temporary name that no
// process holds locked. One whose writer still runs, another user's, a link or a folder stays.
// Does nothing while another run is making or naming a file there, nor where the file system
// has no locks.
void RemoveStaleTemporaries(const std::string& folder);

// Makes a new, empty file in the folder open as folderFd under a temporary name of the kind
// TOutputFile uses, exclusively (nothing at that name is ever opened), with the permissions a
// new file gets, and locks it: RemoveStaleTemporaries leaves it alone for as long as the
// returned descriptor stays open. Sets name to its name in the folder. Answers -1 with errno
// set when no file can be made.
int CreateLockedTemporary(int folderFd, std::string& name);

// Writes the bytes to path whole or not at all (see TOutputFile). Throws SystemError.
void WriteWholeFile(const std::string& path, const void* data, std::int64_t size, Replace replace,
    FolderFlush flush = FolderFlush::Now);

// Flushes the names a folder holds to the disk (see FolderFlush); a failure loses nothing.
void FlushFolder(const std::string& folder);

// Moves a file of our own temporary folder to target: a rename when both are on one file
// system, else a copy written as a TOutputFile; the source goes away only once target is in
// place. The moved file gets the permissions a new file would get. Throws SystemError; the
// source then stays where it was and target is as it was.
void MoveFileInto(const std::string& source, const std::string& target, Replace replace,
    FolderFlush flush = FolderFlush::Now);

// Renames from to to (same folder or file system); with Replace::Never it fails with EEXIST
// when to exists, atomically, so of two writers of one name exactly one wins. Sets errno and
// answers false on failure.
bool RenameInto(const std::string& from, const std::string& to, Replace replace);

} // namespace kessarin
