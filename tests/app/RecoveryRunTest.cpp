// The recovery run both fronts share: its stages, the engine's progress, and a stop during the
// analysis.
#include "app/RecoveryRun.h"
#include "platform/TempFiles.h"
#include "tests/support/CfbWriter.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kessarin;
using kessarin::fixtures::TempDir;

namespace {

// Records what the run tells it; asks for a stop once the given stage has begun.
class RecordingFront final : public TRecoveryFront {
public:
    // Built with its defaults, the front never asks for a stop, because m_stops is false.
    explicit RecordingFront(TRecoveryStage stopAt = TRecoveryStage::Done, bool stops = false)
        : m_stopAt(stopAt)
        , m_stops(stops)
    {
    }
    void StageBegins(TRecoveryStage stage) override
    {
        stages.push_back(stage);
        // The stop is asked from the moment the chosen stage begins, so the run sees it during
        // that stage's waits and StopRequested calls.
        if (m_stops && stage == m_stopAt)
            m_stopNow = true;
    }
    void Wait(const std::function<bool()>& finished, const std::function<void()>& eachPass) override
    {
        // The do-while gives eachPass at least one call even when the work has already finished.
        // The loop runs on the calling thread until finished returns true.
        do {
            if (eachPass)
                eachPass();
        } while (!finished());
    }
    void StageProgress(TRecoveryStage stage, int percent) override { progress.push_back({ stage, percent }); }
    bool StopRequested() override { return m_stopNow; }

    std::vector<TRecoveryStage> stages;
    std::vector<std::pair<TRecoveryStage, int>> progress;

private:
    TRecoveryStage m_stopAt;
    bool m_stops;
    bool m_stopNow = false;
};

} // namespace

TEST(RecoveryRun, BarsFollowTheEngineAndAStopDuringTheAnalysisEndsTheRun)
{
    TempDir dir;
    const std::string source = dir.file("plain.doc");
    fixtures::WriteFile(source, fixtures::ToBytes("plain text of a damaged document\r"));
    TRecoveryOptions options;
    TMemoryStream output;

    RecordingFront whole;
    TRecoveryResult done = RecoverDocument(source, options, output, whole);
    EXPECT_FALSE(done.Stopped);
    EXPECT_EQ(done.WhyNoText(), TNoText::None);
    EXPECT_EQ(whole.stages,
        (std::vector<TRecoveryStage> { TRecoveryStage::Reading, TRecoveryStage::Analysis,
            TRecoveryStage::Recovery, TRecoveryStage::Done }));
    // Each bar only moves forward and ends full; the recovery's last step is the front's own.
    for (TRecoveryStage stage : { TRecoveryStage::Analysis, TRecoveryStage::Recovery }) {
        // Starting at -1 lets any first percent pass, including 0.
        int last = -1;
        for (const auto& [barStage, percent] : whole.progress) {
            if (barStage != stage)
                continue;
            EXPECT_GE(percent, last);
            last = percent;
        }
        // A stage that never reported progress leaves last at -1 and fails here.
        EXPECT_EQ(last, 100);
    }

    RecordingFront stopping(TRecoveryStage::Analysis, true);
    // Bytes already in the output show that a stopped run empties it rather than leaving earlier
    // text in place.
    output.WriteBuffer("earlier", 7);
    TRecoveryResult stopped = RecoverDocument(source, options, output, stopping);
    EXPECT_TRUE(stopped.Stopped);
    EXPECT_EQ(stopped.WhyNoText(), TNoText::Stopped);
    EXPECT_EQ(output.Size(), 0);
    // A stop during the analysis means neither the Recovery stage nor the Done stage begins.
    EXPECT_EQ(
        stopping.stages, (std::vector<TRecoveryStage> { TRecoveryStage::Reading, TRecoveryStage::Analysis }));
    // Removes the program's private temporary folder so that it does not outlive the test.
    RemovePrivateTempDir();
}

TEST(RecoveryRun, SaysWhyThereIsNoText)
{
    TempDir dir;
    const std::string empty = dir.file("empty.doc");
    fixtures::WriteFile(empty, {});
    TMemoryStream output;
    RecordingFront front;
    TRecoveryResult result = RecoverDocument(empty, TRecoveryOptions(), output, front);
    // An empty file can be read but yields nothing, which the run reports differently from a file
    // it cannot read at all.
    EXPECT_EQ(result.WhyNoText(), TNoText::NothingFound);

    result = RecoverDocument(dir.file("missing.doc"), TRecoveryOptions(), output, front);
    EXPECT_EQ(result.WhyNoText(), TNoText::SourceUnreadable);
    RemovePrivateTempDir();
}
