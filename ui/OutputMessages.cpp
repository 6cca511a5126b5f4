/*
 * Turns output checks and errno values into translated user messages, all under the
 * "OutputMessages" translation context. RefusalText explains a refused output name, and
 * WriteFailureText gives a short reason for an errno. SaveFailedText puts that reason into its
 * sentence and adds where the pictures were kept. The other functions combine counts, file names
 * and folders, converted with ToQPath, into the messages shown after saving, opening or keeping
 * pictures.
 */
#include "ui/OutputMessages.h"

#include "platform/Text.h"
#include "ui/LocalPaths.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>

namespace kessarin {

QString RefusalText(const OutputCheck& check)
{
    // Only the file name is shown for most problems; NoSuchFolder shows the folder part of the
    // path instead.
    const QString name = ToQPath(NamePart(check.Path));
    switch (check.Problem) {
    case OutputProblem::IsAnInput:
        return QCoreApplication::translate(
            "OutputMessages", "“%1”就是要修复的受损文件，不能覆盖。请另选文件名。")
            .arg(name);
    case OutputProblem::NotARegularFile:
        return QCoreApplication::translate(
            "OutputMessages", "“%1”不是普通文件（文件夹、管道或设备），不能覆盖。请另选文件名。")
            .arg(name);
    case OutputProblem::NameTooLong:
        return QCoreApplication::translate("OutputMessages", "文件名“%1”太长。请另选较短的文件名。")
            .arg(name);
    case OutputProblem::NoSuchFolder:
        return QCoreApplication::translate("OutputMessages", "文件夹不存在：%1")
            .arg(ToQPath(FolderPart(check.Path)));
    case OutputProblem::NoName:
        return QCoreApplication::translate("OutputMessages", "请指定目标文件名。");
    // Exists and None have no refusal text of their own; they, and any value the switch does not
    // name, end in the general "cannot save as" message below.
    case OutputProblem::Exists:
    case OutputProblem::None:
        break;
    }
    return QCoreApplication::translate("OutputMessages", "无法保存为“%1”。").arg(name);
}

QString WriteFailureText(int error)
{
    // Related errnos share one reason: ENOSPC and EDQUOT both mean no space, EACCES and EPERM both
    // mean no permission, and ENOENT and ENOTDIR both mean a missing folder.
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QCoreApplication::translate("OutputMessages", "磁盘空间不足");
    case EACCES:
    case EPERM:
        return QCoreApplication::translate("OutputMessages", "没有写入该文件夹的权限");
    case EROFS:
        return QCoreApplication::translate("OutputMessages", "磁盘是只读的");
    case EEXIST:
        return QCoreApplication::translate("OutputMessages", "目标文件已存在");
    case ENAMETOOLONG:
        return QCoreApplication::translate("OutputMessages", "文件名太长");
    case ENOENT:
    case ENOTDIR:
        return QCoreApplication::translate("OutputMessages", "文件夹不存在");
    case EIO:
        return QCoreApplication::translate("OutputMessages", "磁盘读写错误");
    // Any other errno is shown with the system's strerror text, decoded from the local 8-bit
    // encoding.
    default:
        return QCoreApplication::translate("OutputMessages", "写入失败（%1）")
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

QString SaveFailedText(const std::string& target, int error, std::size_t pictures, const std::string& keptIn)
{
    QString text
        = QCoreApplication::translate("OutputMessages", "无法保存文件“%1”：%2。没有留下不完整的文件。")
              .arg(ToQPath(NamePart(target)), WriteFailureText(error));
    // The pictures sentence is added only when some were found. With 0 pictures the message ends
    // after the failure and the note that no partial file was left.
    if (pictures > 0)
        text += QCoreApplication::translate("OutputMessages", "\n找到的 %1 张图片以原定的文件名保存在文件夹 %2 中。")
                    .arg(pictures)
                    .arg(ToQPath(keptIn));
    return text;
}

QString PicturesNotSavedText(std::size_t count, const std::string& keptIn)
{
    return QCoreApplication::translate("OutputMessages", "有 %1 张图片未能保存，以原定的文件名保存在文件夹 %2 中。")
        .arg(count)
        .arg(ToQPath(keptIn));
}

QString CannotOpenText(const std::string& path, const std::string& folder)
{
    // A path equal to the folder means the folder itself failed to open, so no file name is shown.
    // The comparison is an exact string match.
    const bool isFolder = path == folder;
    const QString what = isFolder ? QCoreApplication::translate("OutputMessages", "无法打开文件夹")
                                  : QCoreApplication::translate("OutputMessages", "无法打开“%1”")
                                        .arg(ToQPath(NamePart(path)));
    return QCoreApplication::translate("OutputMessages", "%1：没有找到可以打开它的程序。文件保存在文件夹 %2 中。")
        .arg(what, ToQPath(folder));
}

QString PicturesNotKeptText(const std::vector<TPictureNotKept>& pictures)
{
    QString text
        = QCoreApplication::translate("OutputMessages", "临时文件夹空间不足，以下 %1 张图片未能保留：")
              .arg(pictures.size());
    // One line per picture, giving its type and byte offset; the count in the heading is the
    // vector's size.
    for (const TPictureNotKept& picture : pictures)
        text += QCoreApplication::translate("OutputMessages", "\n%1 图片，位于字节 %2")
                    .arg(QString::fromStdString(picture.Type))
                    .arg(picture.Offset);
    return text;
}

} // namespace kessarin
