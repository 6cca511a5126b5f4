#pragma once

#include <QWidget>

class QCheckBox;
class QFrame;
class QLabel;

namespace kessarin {

// Page 2: the recovery options, read when a run starts and locked while it works.
class TOptionsPage final : public QWidget {
    Q_OBJECT

public:
    explicit TOptionsPage(QWidget* parent = nullptr);

    QFrame* OptionsPanel = nullptr;
    QCheckBox* CEnglish = nullptr;
    QCheckBox* LImage = nullptr;
    QCheckBox* CMax = nullptr;
    QLabel* Label10 = nullptr; // CMax's explanation
    QCheckBox* CStructure = nullptr; // read the text through the document's own structure

    // While a run works the options cannot change.
    void SetLocked(bool locked);
};

} // namespace kessarin
