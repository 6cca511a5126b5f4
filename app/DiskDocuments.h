#pragma once

#include "app/OutputChecks.h"
#include "app/RepairedDocument.h"
#include "app/DocumentIndex.h"
#include "copier/BlockSource.h"
#include "disk/DocumentFacts.h"
#include "disk/Reassembly.h"
#include "platform/OutputFile.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kessarin::disk {
class StemBook;
}

namespace kessarin {

struct TDiskFind;

// The wizard's disk source, without any window: every Word document a medium holds, searched on
// a worker and held in the private folder until the user saves the ones chosen into a folder.

// A document found on the medium.
struct TFoundDocument {
    std::string Stem; // its name without extension, unique within the search (UTF-8)
    std::string FirstWords; // the start of its text, one line (UTF-8)
    std::string Text; // the salvaged text, as saved (the code page of the run)
    // The bytes found, in the private folder (its pictures are carved from them): the rebuilt
    // .doc when every sector was found.
    std::string WorkFile;
    // The repaired .docx where its structure was read, else null.
    std::shared_ptr<const TRepairedDocument> Document;
    bool Whole = false;
    // A Word stream found by its header alone, its compound file lost: text only, never a .doc.
    bool ContainerLost = false;
    std::size_t Pieces = 1;
    std::uint64_t Offset = 0;
    std::uint64_t Size = 0;
    std::uint64_t Words = 0;
    std::string Note; // why it is not whole
    disk::DocumentFacts Facts;
    std::string FileSystemPath; // where a file system still names it
    bool Deleted = false; // ... as a deleted file
    std::string FileSystemModified; // its time of change there, as the index gives it
    std::vector<std::uint64_t> AlsoAt; // other places the same document lies
    std::uint64_t Digest = 0;
    std::uint64_t TextDigest = 0;
};

// The search of one medium on a worker: progress and Stop are read and raised from the window's
// thread while it runs, the documents once it has ended. A stopped search keeps what it found.
class TDiskSearchRun final : public TThread {
public:
    explicit TDiskSearchRun(std::string source);
    ~TDiskSearchRun() override;

    void RequestStop() { m_stop.store(true); }
    bool StopRequested() const { return m_stop.load(); }
    std::uint64_t Searched() const { return m_searched.load(); }
    std::uint64_t Total() const { return m_total.load(); }
    std::size_t Found() const { return m_found.load(); }

    // After the thread has ended: what it found, in the medium's order, and why it failed.
    std::vector<TFoundDocument>& Documents() { return m_documents; }
    const std::string& Failure() const { return m_failure; }
    std::uint64_t UnreadableBytes() const { return m_unreadable; }

    // How the medium is opened (tests put a slower or failing one in its place); empty restores
    // OpenBlockSource.
    using SourceOpener = std::function<std::unique_ptr<BlockSource>(const std::string&)>;
    static void SetSourceOpenerForTesting(SourceOpener opener);

protected:
    void Execute() override;

private:
    void Keep(const TDiskFind& find, bool containerLost);
    void KeepLoneWordStreams(disk::Medium& medium, const std::vector<std::uint64_t>& candidates);

    std::string m_source;
    std::atomic<bool> m_stop { false };
    std::atomic<std::uint64_t> m_searched { 0 };
    std::atomic<std::uint64_t> m_total { 0 };
    std::atomic<std::size_t> m_found { 0 };
    std::vector<TFoundDocument> m_documents;
    std::string m_failure;
    std::uint64_t m_unreadable = 0;
    disk::StemBook* m_names = nullptr; // while the search runs
    disk::ClaimedRuns m_held; // the places of the documents kept
};

// Removes the working files the documents hold in the private folder.
void DiscardFoundDocuments(std::vector<TFoundDocument>& documents);

// The folder the wizard proposes for a medium's documents: "Recovered_" and the source's name
// without extension, beside the source where that folder can be written (never under /dev), else
// in the first of fallbackFolders that can.
std::string DefaultDocumentsFolder(const std::string& source, const std::vector<std::string>& fallbackFolders);

// The files a save of chosen documents writes into a folder: for each, its text, its rebuilt .doc
// when it is whole, its .docx when asked and its structure was read, its pictures when asked
// (carved from its bytes, named as `documents --pictures` names them); last the index of them
// all, as `documents` writes it; and for each file whether it may take the place of one there
// (only with the user's consent).
enum class TSavedKind { Text, Doc, Docx, Picture, Index };
struct TFolderSavePlan {
    struct File {
        std::string Path;
        const TFoundDocument* Document = nullptr;
        TSavedKind Kind = TSavedKind::Text;
        Replace Replacing = Replace::Never;
        std::string Carved; // a picture's temporary file
    };
    std::string Folder;
    std::vector<File> Files;
    std::string IndexText;
    // The pictures' temporary files, removed when the last copy of the plan goes.
    std::shared_ptr<const std::vector<std::string>> CarvedPictures;

    // Consent to replace what is at this name now, when it is one of the plan's.
    void Replaces(const std::string& path);
};
TFolderSavePlan PlanFolderSave(const std::string& folder, const std::vector<const TFoundDocument*>& documents,
    bool withDocx, bool withPictures = false);

// The folder, then every file of the plan, checked against the inputs before anything is written.
std::vector<OutputCheck> CheckFolderSavePlan(const TFolderSavePlan& plan, const std::vector<std::string>& inputs);

// Makes the folder when it is missing, removes the temporary files of a killed save there, and
// writes each file of the plan whole (a name without consent that exists by then is not
// replaced). A refused name throws OutputRefused before anything is written; a file that cannot
// be written throws SystemError naming it, the files written before it staying in place, listed
// in written.
void SaveFoundDocuments(
    const TFolderSavePlan& plan, const std::vector<std::string>& inputs, std::vector<std::string>& written);

} // namespace kessarin
