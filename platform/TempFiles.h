#pragma once

#include <string>

namespace kessarin {

// The process's private temporary folder: made on first use with mode 0700 under TMPDIR
// (else /tmp), so no other user can plant a file or a link in it. While the process lives it
// holds a lock on the folder's ".lock" file, so a later start can tell a folder whose process
// has gone. Throws KessarinError.
std::string PrivateTempDir();
// Overrides the parent of the private folder (tests); empty restores TMPDIR or /tmp.
void SetTempParentForTesting(const std::string& parent);

// Creates a new, empty file under a unique name in the private folder, exclusively, and
// returns its full path. Throws KessarinError.
std::string MakeTempFileName();
// Creates a new, empty file exclusively under a unique name whose extension is given
// (".JPG"), and returns its full path. Throws KessarinError.
std::string MakeTempFileNameWithExtension(const std::string& extension);

// Marks the private folder as kept on purpose (it holds pictures that could not be saved), or
// takes the mark away: a kept folder outlives the program and is never removed by a later start.
void KeepPrivateTempDir(bool keep);
bool PrivateTempDirKept();

// Removes the private folder and whatever is left in it (end of the program), unless it is
// kept; a kept folder only loses its lock.
void RemovePrivateTempDir();

// Removes the private folders of this user's earlier runs that ended without cleaning up
// (killed, crashed): those no process holds locked and none kept on purpose. Folders of other
// users, of live processes, and any without a lock file are left alone.
void RemoveAbandonedTempDirs();

} // namespace kessarin
