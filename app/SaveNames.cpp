#include "app/SaveNames.h"

#include "platform/Text.h"

namespace kessarin {

std::string DefaultTargetName(const std::string& source)
{
    return FolderPart(source) + "Repaired_" + NamePart(source);
}

std::string PictureTargetName(const std::string& target, std::size_t number, const std::string& pictureFile)
{
    std::string name = NamePart(target);
    name.resize(name.size() - ExtensionPart(target).size());
    return FolderPart(target) + name + "_Image" + std::to_string(number) + ExtensionPart(pictureFile);
}

} // namespace kessarin
