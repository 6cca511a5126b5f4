// How long the wizard takes to go when its window is closed during the analysis of a large
// document, against the analysis left to run. Usage: bench_close DOCUMENT [DELAY_MS...]
// (each delay: how far into the analysis the close comes; none: one full run for reference).
#include "platform/TempFiles.h"
#include "ui/Dialogs.h"
#include "ui/MainUnit.h"
#include "ui/RepairStatusUnit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

using namespace kessarin;

namespace {

// Answers every question No, so nothing waits for a person.
class NoDialogs final : public TDialogs {
public:
    bool AskYesNo(QWidget*, const QString&, Icon) override { return false; }
    bool AskBeforeReplacing(QWidget*, const QString&) override { return false; }
    void ShowMessage(QWidget*, const QString&) override { }
    void ShowError(QWidget*, const QString& text) override
    {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
    }
};

struct Timing {
    qint64 analysisBegan = -1; // ms from Next
    qint64 closeAsked = -1;
    qint64 analysisEnded = -1;
    qint64 gone = -1;
    int closedInStage = 0;
};

// One run from page 2; closes the window delay ms into the analysis when delay >= 0.
Timing RunOnce(const QString& document, int delay)
{
    Timing timing;
    TMainForm form;
    form.show();
    form.EFilename->setText(document);
    form.BNext->click();
    QElapsedTimer clock;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        TStatusForm* status = form.StatusForm();
        if (!status)
            return;
        if (status->Stage == 2 && timing.analysisBegan < 0)
            timing.analysisBegan = clock.elapsed();
        if (status->Stage >= 3 && timing.analysisEnded < 0)
            timing.analysisEnded = clock.elapsed();
        if (delay >= 0 && timing.analysisBegan >= 0 && timing.closeAsked < 0
            && clock.elapsed() - timing.analysisBegan >= delay) {
            timing.closeAsked = clock.elapsed();
            timing.closedInStage = status->Stage;
            form.close();
        }
        if (delay < 0 && status->Stage == 4 && status->isVisible())
            status->BOK->click();
    });
    poll.start();
    clock.start();
    form.BNext->click(); // returns when the run has ended, and the window closed when asked
    timing.gone = form.isVisible() ? -1 : clock.elapsed();
    if (delay < 0)
        timing.gone = clock.elapsed();
    return timing;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_close DOCUMENT [DELAY_MS...]\n");
        return 2;
    }
    NoDialogs dialogs;
    SetDialogs(&dialogs);
    const QString document = QString::fromLocal8Bit(argv[1]);
    if (argc == 2) {
        const Timing full = RunOnce(document, -1);
        std::printf(
            "full run: analysis %lld ms (from %lld to %lld ms after Next), run ended %lld ms after Next\n",
            full.analysisEnded - full.analysisBegan, full.analysisBegan, full.analysisEnded, full.gone);
    }
    for (int index = 2; index < argc; ++index) {
        const int delay = std::atoi(argv[index]);
        const Timing closed = RunOnce(document, delay);
        if (closed.closeAsked < 0 || closed.gone < 0) {
            std::printf("close %d ms into the analysis: the analysis ended first\n", delay);
            continue;
        }
        const char* stages[] = { "", "copy", "analysis", "recovery", "done" };
        std::printf(
            "close %d ms after the analysis began (during the %s): window gone %lld ms after the close\n",
            delay, stages[closed.closedInStage], closed.gone - closed.closeAsked);
    }
    SetDialogs(nullptr);
    RemovePrivateTempDir();
    return 0;
}
