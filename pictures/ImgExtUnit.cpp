#include "pictures/ImgExtUnit.h"

namespace kessarin {

std::vector<std::string> PictureList;

bool DetectPictureType(const std::uint8_t*, std::string& Type)
{
    Type.clear();
    return false;
}

void MakeTempPictureName(const std::string&, std::string& Path)
{
    Path.clear();
}

void CarvePictures(TMemoryStream&, std::int64_t)
{
    PictureList.clear();
}

} // namespace kessarin
