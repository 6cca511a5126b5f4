#pragma once

#include "app/RecoveryRun.h"

#include <QWidget>

#include <cstddef>

class QFrame;
class QLabel;
class QPushButton;

namespace kessarin {

class TTextPreview;

// Page 3: the salvaged text, why it is empty when it is, the hint to try again with another
// option, and the count of the pictures found.
class TPreviewPage final : public QWidget {
    Q_OBJECT

public:
    explicit TPreviewPage(QWidget* parent = nullptr);

    TTextPreview* MRich = nullptr;
    QFrame* PMax = nullptr;
    QLabel* Label12 = nullptr;
    QFrame* PImage = nullptr;
    QLabel* LImgCount = nullptr;
    QPushButton* BImage = nullptr;

    // After a run: the notice of an empty preview, the hint panel and the pictures' panel.
    void ShowRunResult(const TRecoveryResult& result, bool searchMode, std::size_t pictures);

    static QString NoTextNotice(const TRecoveryResult& result);
    static QString SearchModeHint();
    static QString NotEnglishHint();
};

} // namespace kessarin
