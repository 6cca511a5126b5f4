#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

namespace kessarin {

// The small modeless window a recovery run shows while it works: four stage lines with tick
// boxes, three progress bars, and one button that reads "Stop" while the run works, "OK" after.
class TStatusForm final : public QDialog {
    Q_OBJECT

public:
    explicit TStatusForm(QWidget* owner);

    QFrame* PLog = nullptr;
    QLabel* Panel1 = nullptr;
    QLabel* L1 = nullptr;
    QLabel* L2 = nullptr;
    QLabel* L3 = nullptr;
    QPushButton* BOK = nullptr;
    QLabel* L4 = nullptr;
    QProgressBar* PBar1 = nullptr;
    QLabel* I1 = nullptr;
    QLabel* I2 = nullptr;
    QLabel* I3 = nullptr;
    QLabel* I4 = nullptr;
    QLabel* S1 = nullptr; // the empty box
    QLabel* S2 = nullptr; // the box with a red check mark
    QProgressBar* PBar2 = nullptr;
    QProgressBar* PBar3 = nullptr;
    QLabel* LSearch = nullptr; // a medium's search: bytes searched, documents found, time left

    // 1 reading, 2 analysis, 3 recovery, 4 done; written by the run, read by BOKClick.
    std::uint8_t Stage = 1;
    // What a click during stage 1 does: raise the main window's stop request.
    std::function<void()> StopRequested;

    // The lines of a medium's search for every document it holds, in place of one document's.
    void ShowMediumSearch();
    // The search's progress under the first line; secondsLeft below 0 while it is not known.
    void ShowSearchProgress(std::uint64_t searched, std::uint64_t total, std::size_t found, std::int64_t secondsLeft);

    // Shows the line as begun (the text colour) or not begun (grey).
    void SetLineBegun(QLabel* line, bool begun);
    void ShowCentredOverOwner();

public slots:
    void BOKClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
};

} // namespace kessarin
