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
    QLabel* LRawOnly = nullptr; // shown while CStructure is ticked: the options it greys
    // Shown for a medium, whose documents are each read through their structure: the options,
    // which are a single document's, are greyed then.
    QLabel* LMediumNote = nullptr;

    // While a run works the options cannot change.
    void SetLocked(bool locked);
    void SetMediumSource(bool medium);

private:
    // The first and third options belong to the raw salvage: greyed while the structure is read.
    void ShowRawOnlyOptions();

    bool m_locked = false;
    bool m_medium = false;
};

} // namespace kessarin
