#pragma once

#include "platform/MemoryStream.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kessarin {

// Full paths of the carved pictures' temporary files, in the order the pictures start in the data.
// Clearing it never deletes a file.
extern std::vector<std::string> PictureList;

// One entry of the picture viewer's list.
struct TEmImage {
    std::string Name;
    std::string FileName;
    bool Listed = false;
};

// Tests a 10-byte window against the five signatures in order (JPG, BMP, GIF, PNG, WMF).
bool DetectPictureType(const std::uint8_t* Window, std::string& Type);

// A new unique temporary name ending in Extension (".JPG"), created empty and exclusively in the
// run's private temporary folder. Throws KessarinError.
void MakeTempPictureName(const std::string& Extension, std::string& Path);

// When set, a picture whose temporary file cannot be written (a full temporary folder) is
// reported here with its type (".JPG"), its offset in the data and why; its cut-off file is
// removed and the search goes on. Unset, the failure ends the search (below).
using TPictureNotKeptEvent = std::function<void(const std::string&, std::int64_t, const std::string&)>;
extern TPictureNotKeptEvent OnPictureNotKept;

// Carves the pictures out of Data (the whole file) into temporary files listed in PictureList.
// Signatures are tested at positions that are multiples of Step. A failure to write a picture
// throws KessarinError; PictureList then names the files made so far.
void CarvePictures(TMemoryStream& Data, std::int64_t Step);

// The same carve over the file at Path, read in chunks past unreadable sectors with a bounded
// memory: PictureList and the picture files end exactly as CarvePictures leaves them for the
// whole file in memory. Throws KessarinError when the file cannot be read or a picture not
// written; PictureList then names the files made so far.
void CarvePicturesFromFile(const std::string& Path, std::int64_t Step);

} // namespace kessarin
