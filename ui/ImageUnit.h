#pragma once

#include "pictures/ImgExtUnit.h"

#include <QDialog>
#include <QImage>
#include <QString>

#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;

namespace kessarin {

// Decodes a picture file by its extension: BMP, JPEG, ICO, PNG, GIF through Qt's readers, WMF
// through libwmf. A null image when the file is missing, undecodable or of another kind.
QImage DecodePictureFile(const QString& path);

// The modal viewer of the carved pictures: a list on the right, the clicked picture on the left.
class TImageForm final : public QDialog {
    Q_OBJECT

public:
    explicit TImageForm(QWidget* owner = nullptr);

    QLabel* Panel1 = nullptr;
    QScrollArea* ScrollBox1 = nullptr;
    QLabel* MainIMG = nullptr;
    QLabel* LError = nullptr;
    QListWidget* LImage = nullptr;
    QLabel* Panel4 = nullptr;
    QPushButton* Button1 = nullptr;

    // Fills the list from the picture files, numbered from 1 in their order.
    void SetPictures(const std::vector<std::string>& pictureFiles);
    // Loads the picture file into image; true when the picture is shown.
    bool LoadPicture(const QString& path, QLabel* image);
    const std::vector<TEmImage>& Records() const { return m_records; }

public slots:
    void Button1Click();
    void LImageClick();

private:
    std::vector<TEmImage> m_records;
};

} // namespace kessarin
