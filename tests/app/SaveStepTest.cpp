// The save step's promises, below both fronts: outputs appear whole or not at all, nothing is
// replaced without consent, no link is written through, and no input is ever an output.
#include "app/OutputChecks.h"
#include "app/RecoveryRun.h"
#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/OutputFile.h"
#include "platform/TempFiles.h"
#include "tests/support/CfbWriter.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kessarin;
using namespace kessarin::fixtures;

namespace {

// Reads the whole file into a string to compare with the expected text.
std::string Text(const std::string& path)
{
    Bytes bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// lstat looks at the name itself, not at what it points to, so a link is reported even when its
// target is missing.
bool IsLink(const std::string& path)
{
    struct stat info { };
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

TMemoryStream Stream(const std::string& text)
{
    TMemoryStream stream;
    stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
    return stream;
}

// Returns the code of a SystemError thrown by action, or 0 when action returns normally; any other
// exception passes through.
int ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const SystemError& error) {
        return error.Code();
    }
    return 0;
}

// Works on a copy of the plan so one plan can be saved again under a different answer.
// Replace::Allowed calls ReplaceAll on that copy only, and inputs are the names SaveRecovery must
// refuse to write.
std::vector<TMovedPicture> Save(const TMemoryStream& text, const TSavePlan& planned, Replace replace,
    const std::vector<std::string>& inputs)
{
    TSavePlan plan = planned;
    if (replace == Replace::Allowed)
        plan.ReplaceAll();
    return SaveRecovery(text, plan, inputs);
}

} // namespace

TEST(OutputFile, AppearsWholeOrNotAtAllAndNeverReplacesWithoutConsent)
{
    TempDir dir;
    const std::string target = dir.file("out.txt");
    WriteFile(target, ToBytes("old"));
    const std::string big(20000, 'x');

    {
        // A process file size limit of 10000 bytes makes the 20000-byte write fail with EFBIG; the
        // limit is held only inside this block.
        FileSizeLimit limit(10000);
        EXPECT_EQ(ErrorOf([&] { WriteWholeFile(target, big.data(), 20000, Replace::Allowed); }), EFBIG);
    }
    EXPECT_EQ(Text(target), "old") << "a failed write leaves the old file as it was";

    EXPECT_EQ(ErrorOf([&] { WriteWholeFile(target, "new", 3, Replace::Never); }), EEXIST);
    EXPECT_EQ(Text(target), "old");

    // Two writers of one new name: the first to finish wins, the second is refused.
    const std::string fresh = dir.file("fresh.txt");
    // Both writers are open before either commits, so neither sees the other's file at the name.
    TOutputFile first(fresh);
    TOutputFile second(fresh);
    first.WriteBuffer("first", 5);
    second.WriteBuffer("second", 6);
    // With Replace::Never the first commit takes the free name, and the second then finds it
    // taken.
    first.Commit(Replace::Never);
    EXPECT_EQ(ErrorOf([&] { second.Commit(Replace::Never); }), EEXIST);
    EXPECT_EQ(Text(fresh), "first");

    // A link at the name is replaced itself, never written through.
    WriteFile(dir.file("victim"), ToBytes("precious"));
    ASSERT_EQ(::symlink(dir.file("victim").c_str(), dir.file("link.txt").c_str()), 0);
    // Replace::Allowed lets the link's name be taken over, while the file the link pointed to must
    // keep its bytes.
    WriteWholeFile(dir.file("link.txt"), "new", 3, Replace::Allowed);
    EXPECT_FALSE(IsLink(dir.file("link.txt")));
    EXPECT_EQ(Text(dir.file("link.txt")), "new");
    EXPECT_EQ(Text(dir.file("victim")), "precious");

    // The temporary name never lengthens the final one: the longest name the folder takes works.
    const std::string longest = dir.file(std::string(255, 'n'));
    // A 255-byte name is also what CheckOutputName accepts below, while 256 bytes gives
    // NameTooLong.
    WriteWholeFile(longest, "ok", 2, Replace::Never);
    EXPECT_EQ(Text(longest), "ok");

    // After successful, refused and failed writes alike, no file with the temporary marker may
    // remain in the folder.
    for (const std::string& name : ListFolder(dir.path()))
        EXPECT_EQ(name.find(".kessarin-"), std::string::npos) << "a temporary file was left: " << name;
}

TEST(OutputChecks, EveryNameThatMustNotBeWrittenIsFound)
{
    TempDir dir;
    const std::string input = dir.file("damaged.doc");
    WriteFile(input, ToBytes("the only copy"));
    WriteFile(dir.file("other.txt"), ToBytes("x"));
    // A hard link shares the input's file under another name, so only a check of file identity can
    // find it; comparing path strings cannot.
    ASSERT_EQ(::link(input.c_str(), dir.file("hard.doc").c_str()), 0);
    ASSERT_EQ(::symlink(input.c_str(), dir.file("soft.doc").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(dir.file("fifo").c_str(), dir.file("to-fifo").c_str()), 0);
    // Links into /dev, and a link to a FIFO, show that the check follows a link to what it names.
    ASSERT_EQ(::symlink("/dev/null", dir.file("to-null").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/stdout", dir.file("to-stdout").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), dir.file("dangling").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);

    struct Case {
        std::string output;
        OutputProblem expected;
    } cases[] = {
        { dir.file("new.txt"), OutputProblem::None },
        { dir.file("other.txt"), OutputProblem::Exists },
        { dir.file("dangling"), OutputProblem::Exists },
        { input, OutputProblem::IsAnInput },
        { dir.path() + "/./damaged.doc", OutputProblem::IsAnInput },
        { dir.file("hard.doc"), OutputProblem::IsAnInput },
        { dir.file("soft.doc"), OutputProblem::IsAnInput },
        { dir.file("fifo"), OutputProblem::NotARegularFile },
        { dir.file("to-fifo"), OutputProblem::NotARegularFile },
        { dir.file("to-null"), OutputProblem::NotARegularFile },
        { "/dev/stdout", OutputProblem::NotARegularFile },
        { "/proc/self/fd/1", OutputProblem::NotARegularFile },
        { "/dev/kessarin-test-new-name", OutputProblem::NotARegularFile },
        { dir.file("to-stdout"), OutputProblem::NotARegularFile },
        { dir.file("folder"), OutputProblem::NotARegularFile },
        { dir.file(std::string(255, 'a')), OutputProblem::None },
        { dir.file(std::string(256, 'a')), OutputProblem::NameTooLong },
        { dir.file("missing/out.txt"), OutputProblem::NoSuchFolder },
        { dir.path() + "/", OutputProblem::NoName },
    };
    // Each name is checked against the single input. A dangling link counts as Exists because its
    // name is taken, and a new name under /dev is NotARegularFile although nothing is there yet.
    for (const Case& c : cases)
        EXPECT_EQ(CheckOutputName(c.output, { input }).Problem, c.expected) << c.output;

    // A picture name is the text's name without its extension, then _Image, then a number, then a
    // picture extension. A path written with ./ still matches.
    EXPECT_TRUE(IsPictureNameOf(dir.file("r.doc"), dir.file("r_Image12.PNG")));
    EXPECT_TRUE(IsPictureNameOf(dir.file("r.doc"), dir.path() + "/./r_Image1.JPG"));
    // These are rejected: a number of zero or with a leading zero, a non-picture extension, a
    // missing number, and a prefix that differs from the text's name.
    for (const char* name :
        { "r_Image0.PNG", "r_Image01.PNG", "r_Image1.TXT", "r_Image.PNG", "rr_Image1.PNG" })
        EXPECT_FALSE(IsPictureNameOf(dir.file("r.doc"), dir.file(name))) << name;
    WriteFile(dir.file("r_Image2.GIF"), ToBytes("x"));
    WriteFile(dir.file("r_Image2.txt"), ToBytes("x"));
    // Only the existing file that fits the picture pattern is listed; r_Image2.txt has an
    // extension that is not accepted.
    EXPECT_EQ(ExistingPictureNames(dir.file("r.doc")), std::vector<std::string> { dir.file("r_Image2.GIF") });
}

TEST(SaveStep, PicturesMoveBesideTheTextOnlyWhereTheyMay)
{
    TempDir temp;
    TempDir out;
    const std::string input = out.file("damaged.doc");
    WriteFile(input, ToBytes("the only copy"));
    // Makes the two pictures afresh in the temporary folder on each call, because a save moves
    // them out.
    auto pictures = [&] {
        WriteFile(temp.file("A.JPG"), ToBytes("jpeg bytes"));
        WriteFile(temp.file("B.PNG"), ToBytes("png bytes"));
        return std::vector<std::string> { temp.file("A.JPG"), temp.file("B.PNG") };
    };
    const std::string target = out.file("r.doc");

    // The second picture's name is taken: without consent it stays where it was.
    WriteFile(out.file("r_Image2.PNG"), ToBytes("an older picture"));
    // Saved without consent: the first picture's name is free and it moves, while the second's
    // name is taken.
    auto moved = Save(Stream("text"), PlanSave(target, pictures()), Replace::Never, { input });
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_TRUE(moved[0].Moved);
    EXPECT_FALSE(moved[1].Moved);
    EXPECT_EQ(moved[1].Error, EEXIST);
    EXPECT_EQ(Text(out.file("r_Image1.JPG")), "jpeg bytes");
    EXPECT_EQ(Text(out.file("r_Image2.PNG")), "an older picture");
    // The picture that was not moved stays in the temporary folder; the one that moved is no
    // longer there.
    EXPECT_EQ(ListFolder(temp.path()), std::vector<std::string> { "B.PNG" });

    // With consent it is replaced; a link at a picture's name is replaced, not written through.
    ::unlink(out.file("r_Image1.JPG").c_str());
    // A link at the first picture's name that leads to the input makes that name the input itself.
    ASSERT_EQ(::symlink(input.c_str(), out.file("r_Image1.JPG").c_str()), 0);
    EXPECT_THROW(
        Save(Stream("text"), PlanSave(target, pictures()), Replace::Allowed, { input }), OutputRefused)
        << "a picture name that is the damaged file is refused whatever the answer";
    EXPECT_EQ(Text(target), "text") << "the refusal came before anything was written";
    ::unlink(out.file("r_Image1.JPG").c_str());
    WriteFile(out.file("victim"), ToBytes("precious"));
    ASSERT_EQ(::symlink(out.file("victim").c_str(), out.file("r_Image1.JPG").c_str()), 0);
    // With consent and a link to an unrelated file, both pictures move and the link is replaced by
    // a regular file. Neither the link's target nor the input changes.
    moved = Save(Stream("text 2"), PlanSave(target, pictures()), Replace::Allowed, { input });
    EXPECT_TRUE(moved[0].Moved && moved[1].Moved);
    EXPECT_FALSE(IsLink(out.file("r_Image1.JPG")));
    EXPECT_EQ(Text(out.file("victim")), "precious");
    EXPECT_EQ(Text(out.file("r_Image2.PNG")), "png bytes");
    EXPECT_EQ(Text(input), "the only copy");

    // The text is refused when it is the input, by any of its names.
    ASSERT_EQ(::symlink(input.c_str(), out.file("alias.doc").c_str()), 0);
    // The input must be refused by its own path, by a path containing ./, and by a link to it.
    for (const std::string& name : { input, out.path() + "/./damaged.doc", out.file("alias.doc") })
        EXPECT_THROW(Save(Stream(""), PlanSave(name, {}), Replace::Allowed, { input }), OutputRefused)
            << name;
    EXPECT_EQ(Text(input), "the only copy");
}

// The repaired .docx beside the text: named after the text, checked and asked about with it,
// and the pair written together or not at all.
TEST(SaveStep, TheDocxGoesBesideTheTextAndTheTwoAppearTogether)
{
    // The same document is saved in every case, and its bytes tell a new .docx apart from an older
    // file.
    auto document = std::make_shared<TRepairedDocument>();
    document->Bytes = { 'P', 'K', 3, 4 };
    const std::string text(100, 't');
    // What a name holds after the save: the new file, the older one, or nothing.
    enum class Holds { New, Older, Nothing };
    struct Case {
        const char* name;
        std::string target; // in the output folder
        std::vector<std::string> before; // files there before, holding "older"
        Replace replace;
        bool textFails; // a file size limit that the .docx passes and the text does not
        int error; // of the save, 0 when it succeeds
        std::string docxName;
        Holds textAfter;
        Holds docxAfter;
    };
    // For the .docx name, the text's last extension becomes .docx. A text already ending in .DOCX,
    // or one with no extension, gets .docx added, so r.DOCX gives r.DOCX.docx.
    const std::vector<Case> cases = {
        { "both new", "r.doc", {}, Replace::Never, false, 0, "r.docx", Holds::New, Holds::New },
        { "the name's extension is replaced", "Repaired_a.b.doc", {}, Replace::Never, false, 0,
            "Repaired_a.b.docx", Holds::New, Holds::New },
        { "a text named .docx keeps its name", "r.DOCX", {}, Replace::Never, false, 0, "r.DOCX.docx", Holds::New,
            Holds::New },
        { "a text without an extension", "r", {}, Replace::Never, false, 0, "r.docx", Holds::New, Holds::New },
        { "the .docx exists, no consent: nothing written", "r.doc", { "r.docx" }, Replace::Never, false, EEXIST,
            "r.docx", Holds::Nothing, Holds::Older },
        { "the .docx exists, consent", "r.doc", { "r.docx" }, Replace::Allowed, false, 0, "r.docx", Holds::New,
            Holds::New },
        { "the text fails: the .docx goes too", "r.doc", {}, Replace::Never, true, EFBIG, "r.docx",
            Holds::Nothing, Holds::Nothing },
        // The older .docx, replaced with consent, cannot come back: the new one goes with the text.
        { "the text fails over older files", "r.doc", { "r.doc", "r.docx" }, Replace::Allowed, true, EFBIG,
            "r.docx", Holds::Older, Holds::Nothing },
    };
    // A name holds Nothing when absent, New when it has exactly the bytes just made, and Older
    // otherwise.
    auto holds = [&](const std::string& path, const Bytes& made) {
        if (!FileExists(path))
            return Holds::Nothing;
        return ReadFile(path) == made ? Holds::New : Holds::Older;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir out;
        for (const std::string& name : c.before)
            WriteFile(out.file(name), ToBytes("older"));
        TSavePlan plan = PlanSave(out.file(c.target), {}, document);
        EXPECT_EQ(plan.Docx, out.file(c.docxName));
        // The checks cover the text first and then the .docx, with no inputs to refuse.
        const std::vector<OutputCheck> checks = CheckSavePlan(plan, {});
        ASSERT_EQ(checks.size(), 2u);
        EXPECT_EQ(checks[1].Path, plan.Docx);
        const bool docxExisted = std::find(c.before.begin(), c.before.end(), c.docxName) != c.before.end();
        // The .docx is reported as existing only when the case put a file at its name before the
        // save.
        EXPECT_EQ(checks[1].Problem, docxExisted ? OutputProblem::Exists : OutputProblem::None);

        int error = 0;
        std::string failedPath;
        {
            // The limit sits in an optional so that only failing cases set it. It is lifted at the
            // block's end, before the files are read back.
            std::optional<FileSizeLimit> limit;
            if (c.textFails)
                limit.emplace(text.size() - 1);
            try {
                Save(Stream(text), plan, c.replace, {});
            } catch (const SystemError& failed) {
                error = failed.Code();
                failedPath = failed.Path();
            }
        }
        EXPECT_EQ(error, c.error);
        if (error != 0) {
            // A refusal because the .docx exists names the .docx; a failed write names the text.
            EXPECT_EQ(failedPath, error == EEXIST ? plan.Docx : plan.Text) << "the file that failed is named";
        }
        EXPECT_EQ(holds(plan.Text, ToBytes(text)), c.textAfter);
        EXPECT_EQ(holds(plan.Docx, document->Bytes), c.docxAfter);
        for (const std::string& name : ListFolder(out.path()))
            EXPECT_EQ(name.find(".kessarin-"), std::string::npos) << name;
    }

    // No document: no .docx in the plan, whatever is at its name.
    TempDir out;
    WriteFile(out.file("r.docx"), ToBytes("older"));
    const TSavePlan plan = PlanSave(out.file("r.doc"), {});
    // Without a repaired document the plan has no .docx name, so only the text is checked and the
    // older r.docx is left alone.
    EXPECT_TRUE(plan.Docx.empty());
    EXPECT_EQ(CheckSavePlan(plan, {}).size(), 1u);
    Save(Stream("text"), plan, Replace::Never, {});
    EXPECT_EQ(Text(out.file("r.docx")), "older");
}

TEST(SaveStep, APictureFromAnotherFileSystemNeverGoesThroughALink)
{
    TempDir out;
    struct stat shm { };
    struct stat here { };
    // The test needs /dev/shm on a different device from the output folder, because rename cannot
    // move a file across file systems and that is the case covered here.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(out.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    // New temporary files are made under /dev/shm until the parent is set back to empty at the
    // end.
    SetTempParentForTesting("/dev/shm");
    const std::string picture = MakeTempFileNameWithExtension(".JPG");
    WriteFile(picture, ToBytes("jpeg bytes"));
    WriteFile(out.file("victim.doc"), ToBytes("the only copy"));
    ASSERT_EQ(::symlink(out.file("victim.doc").c_str(), out.file("r_Image1.JPG").c_str()), 0);

    auto moved = Save(Stream("text"), PlanSave(out.file("r.doc"), { picture }), Replace::Never, {});
    EXPECT_FALSE(moved[0].Moved) << "a link is a file there: not replaced without consent";
    // The same picture is still in the temporary folder after the refusal, so it moves to a free
    // name beside r2.doc.
    moved = Save(Stream("text"), PlanSave(out.file("r2.doc"), { picture }), Replace::Never, {});
    EXPECT_TRUE(moved[0].Moved);
    ::unlink(out.file("r2.doc").c_str());
    const std::string again = MakeTempFileNameWithExtension(".JPG");
    WriteFile(again, ToBytes("new jpeg"));
    // With consent, the link at r_Image1.JPG is replaced by a regular file holding the new
    // picture, and the link's target keeps its bytes.
    moved = Save(Stream("text"), PlanSave(out.file("r.doc"), { again }), Replace::Allowed, {});
    EXPECT_TRUE(moved[0].Moved);
    EXPECT_FALSE(IsLink(out.file("r_Image1.JPG")));
    EXPECT_EQ(Text(out.file("r_Image1.JPG")), "new jpeg");
    EXPECT_EQ(Text(out.file("victim.doc")), "the only copy");
    EXPECT_EQ(Text(out.file("r2_Image1.JPG")), "jpeg bytes");
    // Removes the private temporary folder made under /dev/shm before the parent is reset.
    RemovePrivateTempDir();
    SetTempParentForTesting("");
}

TEST(TempFiles, ALaterStartRemovesOnlyFoldersLeftByRunsThatAreGone)
{
    TempDir parent;
    // chmod after mkdir sets the exact mode, since the process umask narrows the mode given to
    // mkdir.
    auto folder = [&](const std::string& name, bool lockFile, bool kept, mode_t mode = 0700) {
        std::string path = parent.file(name);
        ::mkdir(path.c_str(), mode);
        ::chmod(path.c_str(), mode);
        WriteFile(path + "/work.tmp", ToBytes("a working copy"));
        if (lockFile)
            WriteFile(path + "/.lock", {});
        if (kept)
            WriteFile(path + "/.kept", {});
        return path;
    };
    // Each later folder differs from the first in one way: a .kept marker, a held lock, no lock
    // file, mode 0755, or a name without the prefix. Only the first is expected to go.
    const std::string killed = folder("kessarin-KILLED", true, false);
    const std::string kept = folder("kessarin-KEPT01", true, true);
    const std::string alive = folder("kessarin-ALIVE1", true, false);
    const std::string unlocked = folder("kessarin-NOLOCK", false, false);
    const std::string open = folder("kessarin-OPEN01", true, false, 0755);
    const std::string other = folder("unrelated-folder", true, false);
    // An exclusive flock held on alive's lock file through the clean-up marks that folder's run as
    // still going.
    int held = ::open((alive + "/.lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    SetTempParentForTesting(parent.path());
    // The current run's own folder is made before the clean-up and must survive it.
    const std::string own = PrivateTempDir();
    RemoveAbandonedTempDirs();
    ::close(held);

    auto exists = [](const std::string& path) { return ::access(path.c_str(), F_OK) == 0; };
    EXPECT_FALSE(exists(killed));
    for (const std::string& path : { kept, alive, unlocked, open, other, own })
        EXPECT_TRUE(exists(path)) << path;

    // A folder kept on purpose outlives the program's own clean-up too.
    KeepPrivateTempDir(true);
    EXPECT_TRUE(PrivateTempDirKept());
    RemovePrivateTempDir();
    EXPECT_TRUE(exists(own + "/.kept"));
    SetTempParentForTesting("");
}
