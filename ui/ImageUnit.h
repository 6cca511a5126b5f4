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
class QToolButton;

namespace kessarin {

// A picture file as far as it decodes.
struct TDecodedPicture {
    QImage Image; // null when nothing decoded
    bool Complete = false; // false for a picture that decoded only in part, or not at all
    QString Format; // "PNG", "JPEG", ...
    qint64 FileSize = 0;
};

// Decodes a picture file by its extension: BMP, JPEG, ICO, PNG, GIF through Qt's readers, WMF
// through libwmf. A damaged file gives what decodes of it, the rest grey, as viewers show it.
TDecodedPicture DecodePicture(const QString& path);
// The whole picture only: a null image when the file is missing, damaged or of another kind.
QImage DecodePictureFile(const QString& path);

// The modal viewer of the carved pictures: a list on the right, the clicked picture on the left.
// Resizable; the picture's area takes what the window gains.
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
    QLabel* LInfo = nullptr; // the shown picture's format, file size and pixel size
    QToolButton* BFit = nullptr; // shows pictures larger than the area scaled to fit

    // The picture on show, at its own size; null when none.
    const QImage& ShownPicture() const { return m_shown; }

    // Fills the list from the picture files, numbered from 1 in their order.
    void SetPictures(const std::vector<std::string>& pictureFiles);
    // Loads the picture file into image; true when the picture is shown.
    bool LoadPicture(const QString& path, QLabel* image);
    const std::vector<TEmImage>& Records() const { return m_records; }

public slots:
    void Button1Click();
    void LImageClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The damaged-picture message at the panel's foot, the scrolled area above it.
    void ShowDamageNotice(bool damaged);
    void ShowPicture();

    std::vector<TEmImage> m_records;
    QImage m_shown;
};

} // namespace kessarin
