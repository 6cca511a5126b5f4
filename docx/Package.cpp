/*
 * Writes a Package's parts as a zip archive held in memory and reads an archive back into named
 * parts, both through libzip. Zip builds the archive over a growable buffer source and adds each
 * part without copying its bytes. It then closes the archive to write it and reopens the buffer
 * source to copy the result out. Any libzip failure turns into std::runtime_error. Unzip opens the
 * given bytes read-only with consistency checks and copies each entry out in index order, stopping
 * at the first failure and leaving its message in error.
 */
#include "docx/Package.h"

#include <zip.h>

#include <memory>
#include <stdexcept>

namespace kessarin::docx {

namespace {

struct SourceFree {
    // This lets the buffer source drop its reference on every exit path, throws included.
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using SourceHandle = std::unique_ptr<zip_source_t, SourceFree>;

std::string Describe(zip_error_t& error)
{
    // The message is copied before zip_error_fini releases the error's storage.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

} // namespace

std::vector<std::uint8_t> Package::Zip() const
{
    zip_error_t error;
    zip_error_init(&error);
    // An empty buffer source the archive is written into; kept alive past zip_close to be read.
    SourceHandle buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer)
        throw std::runtime_error("the zip library cannot start an archive: " + Describe(error));
    // On failure the source is not taken, so the handle still frees it.
    zip_t* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("the zip library cannot start an archive: " + Describe(error));
    // The archive owns the source's first reference; this extra one keeps the buffer alive through
    // zip_close, and the handle drops it on return.
    zip_source_keep(buffer.get());
    for (const auto& [name, content] : m_parts) {
        // Flag 0 means libzip neither copies nor frees content, so m_parts must stay as it is
        // until zip_close has read it.
        zip_source_t* part = zip_source_buffer(archive, content.data(), content.size(), 0);
        if (!part || zip_file_add(archive, name.c_str(), part, ZIP_FL_ENC_UTF_8) < 0) {
            // A source that zip_file_add refused is still the caller's to free; after success it
            // belongs to the archive.
            if (part)
                zip_source_free(part);
            // The message is copied out before zip_discard frees the archive that holds it.
            std::string message = zip_strerror(archive);
            zip_discard(archive);
            throw std::runtime_error("the zip library cannot add " + name + ": " + message);
        }
    }
    // Parts are compressed and written into the buffer only here; when this fails the archive
    // stays open, so it is discarded.
    if (zip_close(archive) < 0) {
        std::string message = zip_strerror(archive);
        zip_discard(archive);
        throw std::runtime_error("the zip library cannot write the archive: " + message);
    }

    std::vector<std::uint8_t> bytes;
    zip_stat_t stat;
    // Stat gives the finished archive's size, and open rewinds the source so reading starts at its
    // first byte.
    if (zip_source_stat(buffer.get(), &stat) < 0 || zip_source_open(buffer.get()) < 0)
        throw std::runtime_error("the zip library cannot give back the archive");
    bytes.resize(static_cast<std::size_t>(stat.size));
    const zip_int64_t read = zip_source_read(buffer.get(), bytes.data(), bytes.size());
    zip_source_close(buffer.get());
    // A short read fails as well, so a partial archive is never returned.
    if (read < 0 || static_cast<std::size_t>(read) != bytes.size())
        throw std::runtime_error("the zip library cannot give back the archive");
    return bytes;
}

std::vector<UnzippedPart> Unzip(const std::vector<std::uint8_t>& bytes, std::string& error)
{
    std::vector<UnzippedPart> parts;
    zip_error_t zipError;
    zip_error_init(&zipError);
    // Flag 0 means the source only views bytes, which must outlive the archive; the archive is
    // closed before return.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zipError);
    if (!source) {
        error = Describe(zipError);
        return parts;
    }
    // ZIP_CHECKCONS asks libzip to check the archive's consistency when opening it.
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zipError);
    if (!archive) {
        // A failed open leaves the source with the caller; on success zip_close frees it with the
        // archive.
        zip_source_free(source);
        error = Describe(zipError);
        return parts;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_file_t* file = nullptr;
        // On any failure the loop stops and the parts read so far are returned; error is only ever
        // written, never cleared.
        if (zip_stat_index(archive, index, 0, &stat) < 0 || !(file = zip_fopen_index(archive, index, 0))) {
            error = zip_strerror(archive);
            break;
        }
        // The content is sized from the entry's uncompressed size and then filled by zip_fread.
        UnzippedPart part { stat.name, std::string(static_cast<std::size_t>(stat.size), '\0') };
        const zip_int64_t read = zip_fread(file, part.content.data(), part.content.size());
        zip_fclose(file);
        if (read < 0 || static_cast<std::size_t>(read) != part.content.size()) {
            error = "part " + part.name + " cannot be read";
            break;
        }
        parts.push_back(std::move(part));
    }
    // The archive is read-only, so closing it writes nothing and also frees the source.
    zip_close(archive);
    return parts;
}

} // namespace kessarin::docx
