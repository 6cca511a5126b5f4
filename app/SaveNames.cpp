#include "app/SaveNames.h"

#include "platform/Errors.h"
#include "platform/FileStream.h"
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

std::vector<SavedPicture> CopyPicturesOut(const std::string& target, const std::vector<std::string>& pictures)
{
    std::vector<SavedPicture> saved;
    for (std::size_t index = 0; index < pictures.size(); ++index) {
        SavedPicture picture;
        picture.path = PictureTargetName(target, index + 1, pictures[index]);
        try {
            MoveFileReplacing(pictures[index], picture.path);
            picture.copied = true;
        } catch (const KessarinError& error) {
            picture.error = error.what();
        }
        saved.push_back(std::move(picture));
    }
    return saved;
}

} // namespace kessarin
