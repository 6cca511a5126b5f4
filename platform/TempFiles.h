#pragma once

#include <string>

namespace kessarin {

// The process's private temporary folder: made on first use with mode 0700 under TMPDIR
// (else /tmp), so no other user can plant a file or a link in it. Throws KessarinError.
std::string PrivateTempDir();
// Overrides the parent of the private folder (tests); empty restores TMPDIR or /tmp.
void SetTempParentForTesting(const std::string& parent);

// Creates a new, empty file under a unique name in the private folder, exclusively, and
// returns its full path. Throws KessarinError.
std::string MakeTempFileName();
// Creates a new, empty file exclusively under a unique name whose extension is given
// (".JPG"), and returns its full path. Throws KessarinError.
std::string MakeTempFileNameWithExtension(const std::string& extension);

// Removes the private folder and whatever is left in it (end of the program).
void RemovePrivateTempDir();

} // namespace kessarin
