#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace kessarin {

// The Help menu's about box: the program's icon and name, a description and the version.
class TAboutBox final : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* owner = nullptr);

    QFrame* Panel1 = nullptr;
    QPushButton* BClose = nullptr;
    QLabel* img_Text = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* LVersion = nullptr;
    QLabel* Image2 = nullptr;

public slots:
    void BCloseClick();
};

} // namespace kessarin
