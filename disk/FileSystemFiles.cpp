/*
 * Lists, through The Sleuth Kit, the regular files of a medium's file systems that begin with the
 * compound file signature, with the block runs their bytes lie in, and reads such a file back
 * along those runs. ListFileSystemFiles opens the path as a raw image, tries a file system on the
 * whole medium, else each allocated partition of a detected volume system; ListOne walks each tree
 * with OnFile, which appends to one shared vector, and then closes that file system. RunsSource
 * maps a file offset onto its runs and reads them from the Medium.
 */
#include "disk/FileSystemFiles.h"

#include <tsk/libtsk.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace kessarin::disk {

namespace {

// Files listed at the most, so a damaged file system cannot take all memory.
constexpr std::size_t kMostFiles = 1'000'000;
constexpr char kCompoundSignature[8] = { '\xD0', '\xCF', '\x11', '\xE0', '\xA1', '\xB1', '\x1A', '\xE1' };

// The state OnFile receives through the walk's void pointer.
struct Walk {
    TSK_FS_INFO* fs = nullptr;
    std::uint64_t minimumSize = 0;
    std::vector<FileOnDisk>* files = nullptr;
};

TSK_WALK_RET_ENUM OnFile(TSK_FS_FILE* file, const char* folder, void* context)
{
    Walk& walk = *static_cast<Walk*>(context);
    // The cap is tested before each file against the shared vector, so it bounds the total over
    // all file systems of the medium.
    if (walk.files->size() >= kMostFiles)
        return TSK_WALK_STOP;
    if (!file || !file->name || !file->meta || file->meta->type != TSK_FS_META_TYPE_REG
        || file->meta->size < 0 || static_cast<std::uint64_t>(file->meta->size) < walk.minimumSize)
        return TSK_WALK_CONT;
    // Only compound files are kept: a listing of every file of a large disk would not fit.
    char start[8] {};
    // A short read or a wrong signature skips the file; resetting the error state keeps a failed
    // read from carrying into later calls.
    if (tsk_fs_file_read(file, 0, start, sizeof start, TSK_FS_FILE_READ_FLAG_NONE) != sizeof start
        || std::memcmp(start, kCompoundSignature, sizeof start) != 0) {
        tsk_error_reset();
        return TSK_WALK_CONT;
    }
    const TSK_FS_ATTR* attribute = tsk_fs_file_attr_get(file);
    if (!attribute || !(attribute->flags & TSK_FS_ATTR_NONRES))
        return TSK_WALK_CONT; // a resident file lives in the file system's own records
    FileOnDisk found;
    found.path = std::string(folder ? folder : "") + (file->name->name ? file->name->name : "");
    found.size = static_cast<std::uint64_t>(file->meta->size);
    found.deleted = (file->name->flags & TSK_FS_NAME_FLAG_UNALLOC) != 0;
    found.modified = file->meta->mtime;
    found.created = file->meta->crtime;
    const std::uint64_t block = walk.fs->block_size;
    std::uint64_t covered = 0;
    // Runs are taken only until they cover the file's size: with 4096-byte blocks, a 5000-byte
    // file whose runs are one block then three stops after the second with 16384 bytes covered.
    for (const TSK_FS_ATTR_RUN* run = attribute->nrd.run; run && covered < found.size; run = run->next) {
        if (run->flags & TSK_FS_ATTR_RUN_FLAG_ENCRYPTED)
            return TSK_WALK_CONT; // bytes that cannot be read as they are
        ByteRun bytes;
        // A hole, or a stretch no extent places (TSK's filler), holds zeros.
        bytes.zeros = (run->flags & (TSK_FS_ATTR_RUN_FLAG_FILLER | TSK_FS_ATTR_RUN_FLAG_SPARSE)) != 0;
        // A run's address counts blocks inside the file system, so the file system's byte offset
        // on the image is added.
        bytes.offset = bytes.zeros ? 0 : static_cast<std::uint64_t>(walk.fs->offset) + run->addr * block;
        bytes.length = run->len * block;
        found.runs.push_back(bytes);
        covered += bytes.length;
    }
    // Dropped when the runs do not cover the whole size, when there are none, or when the file
    // would start with zeros.
    if (covered < found.size || found.runs.empty() || found.runs.front().zeros)
        return TSK_WALK_CONT;
    walk.files->push_back(std::move(found));
    return TSK_WALK_CONT;
}

void ListOne(TSK_FS_INFO* fs, std::uint64_t minimumSize, std::vector<FileOnDisk>& files)
{
    Walk walk { fs, minimumSize, &files };
    // Both allocated and unallocated names are walked, recursively, without the orphan files.
    const auto flags = static_cast<TSK_FS_DIR_WALK_FLAG_ENUM>(TSK_FS_DIR_WALK_FLAG_RECURSE
        | TSK_FS_DIR_WALK_FLAG_ALLOC | TSK_FS_DIR_WALK_FLAG_UNALLOC | TSK_FS_DIR_WALK_FLAG_NOORPHAN);
    tsk_fs_dir_walk(fs, fs->root_inum, flags, OnFile, &walk);
    // ListOne closes the file system it is given, so each opened one is closed exactly here.
    tsk_fs_close(fs);
}

} // namespace

bool RunsSource::ReadAt(std::uint64_t offset, void* destination, std::size_t count)
{
    // Any range reaching past the file's size fails; testing count against size minus offset
    // cannot overflow.
    if (offset > m_file.size || count > m_file.size - offset)
        return false;
    auto* out = static_cast<std::uint8_t*>(destination);
    std::uint64_t start = 0;
    for (const ByteRun& run : m_file.runs) {
        if (count == 0)
            break;
        // Runs before offset are passed over; once a piece is taken, offset equals the next run's
        // start, so each later run is read from its beginning.
        if (offset < start + run.length) {
            const std::uint64_t within = offset - start;
            const std::uint64_t take = std::min<std::uint64_t>(count, run.length - within);
            if (run.zeros)
                std::memset(out, 0, static_cast<std::size_t>(take));
            else if (m_medium.Read(run.offset + within, out, take) != take)
                return false;
            out += take;
            offset += take;
            count -= static_cast<std::size_t>(take);
        }
        start += run.length;
    }
    // False when the runs end before all count bytes were filled.
    return count == 0;
}

bool RunsSource::HasUnknown() const
{
    // Only the file's first size bytes are checked: slack of the last run beyond the file's end is
    // ignored, and any run after that checks zero bytes.
    std::uint64_t left = m_file.size;
    for (const ByteRun& run : m_file.runs) {
        const std::uint64_t length = std::min(left, run.length);
        if (!run.zeros && m_medium.HasUnknown(run.offset, length))
            return true;
        left -= length;
    }
    return false;
}

std::vector<FileOnDisk> ListFileSystemFiles(const std::string& path, std::uint64_t minimumSize)
{
    std::vector<FileOnDisk> files;
    TSK_IMG_INFO* image = tsk_img_open_utf8_sing(path.c_str(), TSK_IMG_TYPE_RAW, 0);
    if (!image) {
        tsk_error_reset();
        return files;
    }
    // A file system on the medium as a whole is tried first; a partition table only when none is
    // found.
    if (TSK_FS_INFO* fs = tsk_fs_open_img(image, 0, TSK_FS_TYPE_DETECT)) {
        ListOne(fs, minimumSize, files);
    } else if (TSK_VS_INFO* volumes = tsk_vs_open(image, 0, TSK_VS_TYPE_DETECT)) {
        for (TSK_PNUM_T index = 0; index < volumes->part_count; ++index) {
            const TSK_VS_PART_INFO* part = tsk_vs_part_get(volumes, index);
            if (!part || !(part->flags & TSK_VS_PART_FLAG_ALLOC))
                continue;
            if (TSK_FS_INFO* partFs = tsk_fs_open_vol(part, TSK_FS_TYPE_DETECT))
                ListOne(partFs, minimumSize, files);
        }
        tsk_vs_close(volumes);
    }
    // Clears errors left by failed detection, whichever path was taken.
    tsk_error_reset();
    tsk_img_close(image);
    return files;
}

} // namespace kessarin::disk
