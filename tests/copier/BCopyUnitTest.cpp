#include "copier/BCopyUnit.h"
#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/MemoryStream.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <utility>

using namespace kessarin;

namespace {

// A stretch of the source that fails reads: `failures` times, or always when negative.
struct BadBlock {
    std::uint64_t offset;
    std::uint64_t length;
    int failures;
    int failedReads = 0; // reads it made fail
};

struct FakeState {
    std::vector<std::uint8_t> data;
    std::uint64_t declaredSize = 0; // the size Size() answers; data may be shorter
    std::vector<BadBlock> bad;
    int stopAtFailedRead = 0; // raises the stop at this failed read (1-based); 0: never
    std::uint64_t position = 0;
    int failedReads = 0;
    std::uint64_t longestRead = 0;
    bool closed = false;
    std::vector<std::string> ops; // "read@pos:count=got", "read@pos:count=got failed", "seek@pos"
};

// A source over bytes in memory. Any read that reaches a failing stretch, however long the read,
// stops there with an error after the bytes in front of it, puts junk in the rest of the buffer
// and uses up one of the stretch's failures, as a drive does.
class FakeSource final : public CopySource {
public:
    explicit FakeSource(std::shared_ptr<FakeState> state)
        : m_state(std::move(state))
    {
    }
    bool Open(const std::string&) override { return true; }
    std::uint64_t Size() override { return m_state->declaredSize; }
    SourceRead Read(void* buffer, std::uint64_t count) override
    {
        FakeState& s = *m_state;
        s.longestRead = std::max(s.longestRead, count);
        std::uint64_t end = std::min<std::uint64_t>(s.position + count, s.data.size());
        BadBlock* met = nullptr;
        for (BadBlock& bad : s.bad) {
            if (bad.failures == 0 || bad.offset >= end || bad.offset + bad.length <= s.position)
                continue;
            if (!met || bad.offset < met->offset)
                met = &bad;
        }
        if (met)
            end = std::max(met->offset, s.position);
        std::uint64_t got = s.position < end ? end - s.position : 0;
        if (got > 0)
            std::memcpy(buffer, s.data.data() + s.position, got);
        std::string op
            = "read@" + std::to_string(s.position) + ":" + std::to_string(count) + "=" + std::to_string(got);
        s.position += got;
        if (!met) {
            s.ops.push_back(op);
            return { got, false };
        }
        ++met->failedReads;
        if (met->failures > 0)
            --met->failures;
        std::memset(static_cast<std::uint8_t*>(buffer) + got, 0xEE, count - got);
        s.ops.push_back(op + " failed");
        if (++s.failedReads == s.stopAtFailedRead)
            CopyStopRequested = true;
        return { got, true };
    }
    void Seek(std::uint64_t offset) override
    {
        m_state->position = offset;
        m_state->ops.push_back("seek@" + std::to_string(offset));
    }
    void Close() override { m_state->closed = true; }

private:
    std::shared_ptr<FakeState> m_state;
};

std::vector<std::uint8_t> Pattern(std::uint64_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::uint64_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i % 251 + 1); // never 0, so fills stand out
    return bytes;
}

std::vector<std::uint8_t> Contents(const TMemoryStream& stream)
{
    auto begin = reinterpret_cast<const std::uint8_t*>(stream.Data());
    return { begin, begin + stream.Size() };
}

// A target whose writes fail once `limit` bytes have been written.
class FailingStream final : public TStream {
public:
    explicit FailingStream(std::int64_t limit)
        : m_limit(limit)
    {
    }
    void WriteBuffer(const void*, std::int64_t count) override
    {
        if (m_position + count > m_limit)
            throw KessarinError("Cannot write file: disk full");
        m_position += count;
    }
    void SetPosition(std::int64_t offset) override
    {
        m_position = offset;
        ++repositioned;
    }
    std::int64_t Position() const override { return m_position; }
    int repositioned = 0;

private:
    std::int64_t m_limit;
    std::int64_t m_position = 0;
};

class CopyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CopyBlockSize = 512;
        CopyRetryCount = 2;
        CopyStopRequested = false;
        OnCopyProgress = [this](std::uint64_t done, std::uint64_t total) {
            progress.emplace_back(done, total);
            if (stopAtProgress != 0 && done == stopAtProgress)
                CopyStopRequested = true;
        };
        CopyLogSink = [this](const std::string& line) { log.push_back(line); };
    }
    void TearDown() override
    {
        SetCopySourceFactory(nullptr);
        OnCopyProgress = nullptr;
        CopyLogSink = nullptr;
        CopyStopRequested = false;
    }

    std::shared_ptr<FakeState> UseFake(std::vector<std::uint8_t> data, std::vector<BadBlock> bad)
    {
        auto state = std::make_shared<FakeState>();
        state->declaredSize = data.size();
        state->data = std::move(data);
        state->bad = std::move(bad);
        SetCopySourceFactory([state] { return std::make_unique<FakeSource>(state); });
        return state;
    }

    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    std::vector<std::string> log;
    std::uint64_t stopAtProgress = 0;
};

// Progress reports of an uninterrupted copy of size bytes in 512-byte blocks.
std::vector<std::pair<std::uint64_t, std::uint64_t>> BlockReports(std::uint64_t size)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
    for (std::uint64_t done = 512; done < size; done += 512)
        reports.emplace_back(done, size);
    reports.emplace_back(size, size);
    reports.emplace_back(size, size);
    return reports;
}

bool ContainsInOrder(const std::vector<std::string>& ops, const std::vector<std::string>& wanted)
{
    return std::search(ops.begin(), ops.end(), wanted.begin(), wanted.end()) != ops.end();
}

struct FailingReadCase {
    const char* name;
    std::uint64_t size;
    std::vector<BadBlock> bad;
    std::uint32_t retries;
    int stopAtFailedRead;
    std::vector<std::string> logLines; // before the two summary lines
    std::uint64_t filled;
    std::uint64_t copied; // bytes the target ends with
    std::vector<std::pair<std::uint64_t, std::uint64_t>> zeroRanges;
    int outcome;
    std::vector<std::uint64_t> reports; // positions reported, out of size
    std::vector<std::string> ops; // a run of source operations that must occur
    int failedReadsOfFirstBad; // reads the first failing stretch made fail
};

} // namespace

TEST_F(CopyTest, FailingReadsAreReadAgainThenFilledWithZeros)
{
    // Runs are longer than these sources, so each copy starts with one read of the whole source.
    const std::vector<FailingReadCase> cases = {
        { "fails once, then reads", 2048, { { 1024, 512, 1 } }, 2, 0,
            { "Read Fail [1] at :1024  Try again... ", "Successfully rescue data at:1024" }, 0, 2048, {},
            CopyAllRead, { 512, 1024, 1536, 2048, 2048 },
            { "read@0:2048=1024 failed", "seek@1024", "read@1024:512=512", "read@1536:512=512" }, 1 },
        { "never reads, two re-reads", 2048, { { 1024, 512, -1 } }, 2, 0,
            { "Read Fail [1] at :1024  Try again... ", "Read Fail [2] at :1024  Try again... ",
                "Read Fail at:1024 Auto Fill 512 Bytes." },
            512, 2048, { { 1024, 512 } }, CopySomeFilled, { 512, 1024, 1536, 2048, 2048 },
            { "read@0:2048=1024 failed", "seek@1024", "read@1024:512=0 failed", "seek@1024",
                "read@1024:512=0 failed", "seek@1536", "read@1536:512=512" },
            3 },
        { "last partial block of 276 unreadable", 1300, { { 1024, 276, -1 } }, 2, 0,
            { "Read Fail [1] at :1024  Try again... ", "Read Fail [2] at :1024  Try again... ",
                "Read Fail at:1024 Auto Fill 276 Bytes." },
            276, 1300, { { 1024, 276 } }, CopySomeFilled, { 512, 1024, 1300, 1300 }, { "seek@1300" }, 3 },
        { "first block unreadable", 1024, { { 0, 512, -1 } }, 2, 0,
            { "Read Fail [1] at :0  Try again... ", "Read Fail [2] at :0  Try again... ",
                "Read Fail at:0 Auto Fill 512 Bytes." },
            512, 1024, { { 0, 512 } }, CopySomeFilled, { 512, 1024, 1024 },
            { "read@0:1024=0 failed", "seek@0", "read@0:512=0 failed", "seek@0", "read@0:512=0 failed",
                "seek@512", "read@512:512=512" },
            3 },
        { "no re-reads", 1536, { { 512, 512, -1 } }, 0, 0, { "Read Fail at:512 Auto Fill 512 Bytes." }, 512,
            1536, { { 512, 512 } }, CopySomeFilled, { 512, 1024, 1536, 1536 },
            { "read@0:1536=512 failed", "seek@1024", "read@1024:512=512" }, 1 },
        { "stop during the re-reads", 2048, { { 512, 512, -1 } }, 2, 2,
            { "Read Fail [1] at :512  Try again... ", "Read Fail at:512 Auto Fill 512 Bytes.",
                "Stopped By User." },
            512, 1024, { { 512, 512 } }, CopySomeFilled, { 512, 1024 }, {}, 2 },
        { "everything unreadable", 1024, { { 0, 1024, -1 } }, 1, 0,
            { "Read Fail [1] at :0  Try again... ", "Read Fail at:0 Auto Fill 512 Bytes.",
                "Read Fail [1] at :512  Try again... ", "Read Fail at:512 Auto Fill 512 Bytes." },
            1024, 1024, { { 0, 1024 } }, CopyOther, { 512, 1024, 1024 }, {}, 4 },
    };
    for (const FailingReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        progress.clear();
        log.clear();
        CopyRetryCount = c.retries;
        std::vector<std::uint8_t> expected = Pattern(c.size);
        auto state = UseFake(expected, c.bad);
        state->stopAtFailedRead = c.stopAtFailedRead;

        TMemoryStream target;
        EXPECT_EQ(CopyDamagedFile("damaged.doc", target), c.outcome);

        expected.resize(c.copied);
        for (auto [offset, length] : c.zeroRanges)
            std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(offset), length, 0);
        EXPECT_EQ(Contents(target), expected);
        EXPECT_EQ(target.Position(), 0);

        std::vector<std::string> lines = c.logLines;
        lines.push_back("Recover Data Successfully :" + std::to_string(c.size - c.filled) + " Bytes");
        lines.push_back("Automatically Data Fill :" + std::to_string(c.filled) + " Bytes");
        EXPECT_EQ(log, lines);

        std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
        for (std::uint64_t done : c.reports)
            reports.emplace_back(done, c.size);
        EXPECT_EQ(progress, reports);
        if (!c.ops.empty()) {
            EXPECT_TRUE(ContainsInOrder(state->ops, c.ops)) << testing::PrintToString(state->ops);
        }
        EXPECT_EQ(state->bad[0].failedReads, c.failedReadsOfFirstBad)
            << "the run read counts as a block's first";
        EXPECT_TRUE(state->closed);
        CopyTotals totals = LastCopyTotals();
        EXPECT_EQ(totals.size, c.size);
        EXPECT_EQ(totals.position, c.copied);
        EXPECT_EQ(totals.filled, c.filled);
        EXPECT_EQ(totals.missing, c.size - c.copied);
    }
}

TEST_F(CopyTest, ARunReadThatFailsGivesTheBlockByBlockResult)
{
    // Three runs and a bit; bad blocks inside the second and third runs, and at the very end.
    const std::uint64_t size = 3 * (1 << 20) + 300;
    const std::uint64_t always = (1 << 20) + 4096;
    const std::uint64_t once = 2 * (1 << 20) + 7 * 512;
    const std::uint64_t twice = 2 * (1 << 20) + 9 * 512;
    const std::uint64_t tail = size - 300;
    std::vector<std::uint8_t> source = Pattern(size);
    auto state
        = UseFake(source, { { always, 512, -1 }, { once, 512, 1 }, { twice, 512, 2 }, { tail, 300, -1 } });

    TMemoryStream target;
    EXPECT_EQ(CopyDamagedFile("damaged.doc", target), CopySomeFilled);

    std::vector<std::uint8_t> expected = source;
    std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(always), 512, 0);
    std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(tail), 300, 0);
    EXPECT_TRUE(Contents(target) == expected);

    auto retry = [](int attempt, std::uint64_t at) {
        return "Read Fail [" + std::to_string(attempt) + "] at :" + std::to_string(at) + "  Try again... ";
    };
    const std::vector<std::string> lines = {
        retry(1, always),
        retry(2, always),
        "Read Fail at:" + std::to_string(always) + " Auto Fill 512 Bytes.",
        retry(1, once),
        "Successfully rescue data at:" + std::to_string(once),
        retry(1, twice),
        retry(2, twice),
        "Successfully rescue data at:" + std::to_string(twice),
        retry(1, tail),
        retry(2, tail),
        "Read Fail at:" + std::to_string(tail) + " Auto Fill 300 Bytes.",
        "Recover Data Successfully :" + std::to_string(size - 812) + " Bytes",
        "Automatically Data Fill :812 Bytes",
    };
    EXPECT_EQ(log, lines);
    EXPECT_TRUE(progress == BlockReports(size));
    EXPECT_GT(state->longestRead, 512u) << "the copy should read whole runs where it can";
    EXPECT_EQ(LastCopyTotals().filled, 812u);
    // Three failed reads of a block that stays unreadable, the run read that met it included; a
    // flaky block fails only as often as it must.
    const int failedReads[] = { 3, 1, 2, 3 };
    for (std::size_t index = 0; index < 4; ++index)
        EXPECT_EQ(state->bad[index].failedReads, failedReads[index]) << index;
}

TEST_F(CopyTest, AStopInsideARunEndsTheCopyBeforeTheNextBlock)
{
    const std::uint64_t size = 2 * (1 << 20);
    std::vector<std::uint8_t> source = Pattern(size);
    UseFake(source, {});
    stopAtProgress = 700 * 512;

    TMemoryStream target;
    EXPECT_EQ(CopyDamagedFile("damaged.doc", target), CopyOther);

    source.resize(stopAtProgress);
    EXPECT_TRUE(Contents(target) == source);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.size(), 700u);
    EXPECT_EQ(progress.back().first, stopAtProgress);
    const std::vector<std::string> lines = { "Stopped By User.",
        "Recover Data Successfully :" + std::to_string(size) + " Bytes", "Automatically Data Fill :0 Bytes" };
    EXPECT_EQ(log, lines);
    EXPECT_TRUE(CopyStopRequested) << "a stop stays raised after the copy";
}

TEST_F(CopyTest, AFileCopiedInTheKernelStopsAfterTheSameBlock)
{
    // File to file, runs are copied by the kernel straight into the target; a stop must still
    // leave exactly the blocks reported.
    fixtures::TempDir dir;
    const std::uint64_t size = 2 * (1 << 20);
    fixtures::WriteFile(dir.file("source"), Pattern(size));
    stopAtProgress = 700 * 512;
    {
        TFileStream target(dir.file("copy"), TFileStream::Mode::CreateNew);
        EXPECT_EQ(CopyDamagedFile(dir.file("source"), target), CopyOther);
        target.Close();
    }
    std::vector<std::uint8_t> expected = Pattern(size);
    expected.resize(stopAtProgress);
    EXPECT_TRUE(fixtures::ReadFile(dir.file("copy")) == expected);
    EXPECT_EQ(progress.back().first, stopAtProgress);
    EXPECT_EQ(LastCopyTotals().missing, size - stopAtProgress);
}

TEST_F(CopyTest, ASourceThatEndsEarlyGivesAShortCopy)
{
    auto state = UseFake(Pattern(1000), {});
    state->declaredSize = 2048;

    TMemoryStream target;
    EXPECT_EQ(CopyDamagedFile("damaged.doc", target), CopyOther);
    EXPECT_EQ(Contents(target), Pattern(1000));
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> reports
        = { { 512, 2048 }, { 1000, 2048 }, { 1000, 2048 } };
    EXPECT_EQ(progress, reports);
    EXPECT_EQ(log.front(), "Recover Data Successfully :2048 Bytes");
    EXPECT_EQ(LastCopyTotals().missing, 1048u) << "the bytes the shrunken source no longer had";
}

TEST_F(CopyTest, AFailedWriteLeavesTheCopyAtOnce)
{
    UseFake(Pattern(3 * (1 << 20)), {});
    FailingStream target(1 << 20);
    EXPECT_THROW(CopyDamagedFile("damaged.doc", target), KessarinError);
    EXPECT_EQ(target.repositioned, 0);
    EXPECT_EQ(target.Position(), 1 << 20);
    EXPECT_TRUE(log.empty()) << "no summary after a failed write";
}

TEST_F(CopyTest, CopiesRealFilesByteForByteWithReportsPerBlock)
{
    fixtures::TempDir dir;
    for (std::uint64_t size : { std::uint64_t { 1300 }, std::uint64_t { 1024 }, std::uint64_t { 2500000 } }) {
        SCOPED_TRACE(size);
        progress.clear();
        log.clear();
        std::string path = dir.file("source" + std::to_string(size));
        fixtures::WriteFile(path, Pattern(size));
        TFileStream target(dir.file("copy"), TFileStream::Mode::CreateOrTruncate);
        EXPECT_EQ(CopyDamagedFile(path, target), CopyAllRead);
        target.Close();
        EXPECT_TRUE(fixtures::ReadFile(dir.file("copy")) == Pattern(size));
        EXPECT_TRUE(progress == BlockReports(size));
        const std::vector<std::string> lines
            = { "Recover Data Successfully :" + std::to_string(size) + " Bytes",
                  "Automatically Data Fill :0 Bytes" };
        EXPECT_EQ(log, lines);
    }
}

TEST_F(CopyTest, CopiesTheRealCorpusUnchanged)
{
    std::vector<std::string> files = fixtures::RealCorpusFiles();
    if (files.empty())
        GTEST_SKIP() << "no real documents beside the project";
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        TMemoryStream target;
        EXPECT_EQ(CopyDamagedFile(path, target), CopyAllRead);
        EXPECT_TRUE(Contents(target) == fixtures::ReadFile(path));
    }
}

TEST_F(CopyTest, AnEmptySourceReportsNothingAndSucceeds)
{
    fixtures::TempDir dir;
    fixtures::WriteFile(dir.file("empty.doc"), {});
    TMemoryStream target;
    target.SetPosition(5);
    EXPECT_EQ(CopyDamagedFile(dir.file("empty.doc"), target), CopyAllRead);
    EXPECT_EQ(target.Size(), 0);
    EXPECT_EQ(target.Position(), 0);
    EXPECT_TRUE(progress.empty());
    const std::vector<std::string> lines
        = { "Recover Data Successfully :0 Bytes", "Automatically Data Fill :0 Bytes" };
    EXPECT_EQ(log, lines);
}

TEST_F(CopyTest, ASourceThatCannotBeOpenedLeavesTheTargetAlone)
{
    fixtures::TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    // A FIFO without a writer must be refused, not waited on.
    for (const std::string& path : { dir.file("missing.doc"), dir.path(), dir.file("pipe") }) {
        SCOPED_TRACE(path);
        log.clear();
        TMemoryStream target;
        target.SetPosition(5);
        EXPECT_EQ(CopyDamagedFile(path, target), CopyOpenFailed);
        EXPECT_EQ(target.Size(), 0);
        EXPECT_EQ(target.Position(), 5);
        EXPECT_TRUE(progress.empty());
        EXPECT_EQ(log, std::vector<std::string> { "Open File Fail:" + path });
    }
}

TEST_F(CopyTest, AStopRequestedBeforeTheCopyIsForgotten)
{
    fixtures::TempDir dir;
    fixtures::WriteFile(dir.file("a.doc"), Pattern(5000));
    CopyStopRequested = true;
    TMemoryStream target;
    EXPECT_EQ(CopyDamagedFile(dir.file("a.doc"), target), CopyAllRead);
    EXPECT_EQ(Contents(target), Pattern(5000));
}
