#pragma once

#include <QFile>
#include <QString>

#include <string>

namespace kessarin {

// The core keeps file names as the file system's bytes; the windows show them as text.
inline QString ToQPath(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

inline std::string FromQPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace kessarin
