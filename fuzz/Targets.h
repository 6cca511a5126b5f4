#pragma once

// The bodies of the fuzz targets, shared with the test that replays fuzz/regressions.
// Each takes any bytes; a crash, a hang, a leak or a sanitizer report is the finding. The
// string they return is empty, or names a broken invariant of the result.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kessarin::hardening {

// A private folder on a memory file system (else under TMPDIR or /tmp) for the inputs written
// to disk and the run's temporary files; removed at exit.
const std::string& ScratchFolder();

// ReadCompoundStream and ProbeWordVersion on the bytes as a file.
std::string FuzzCompoundFile(const std::uint8_t* data, std::size_t size);

// TKessarin::Run on the bytes after the first, which picks the options: bit 0 EnglishText,
// bit 1 SearchMode, bit 2 Structure.
std::string FuzzEngine(const std::uint8_t* data, std::size_t size);

// ReadWordStructure on the bytes in memory, and its text written as UTF-8.
std::string FuzzWordStructure(const std::uint8_t* data, std::size_t size);

// CarvePictures on the bytes; the pictures are checked against the data and removed.
std::string FuzzCarver(const std::uint8_t* data, std::size_t size);

// The bytes as a rescue map: read, written and read again, then a rescue resumed from it over a
// disk that fails in one of three ways with bad areas drawn from the bytes. It must end with
// every sector read or bad, no readable sector bad that the map did not call bad, and zeros
// counted as rescued only where the map already called them so.
std::string FuzzRescueMap(const std::uint8_t* data, std::size_t size);

// The chunked carving pass on the bytes, pictures ended by their own formats, in small chunks
// and in one: the same pictures, each a slice of the data no longer than the carver's capture.
std::string FuzzPictureEnds(const std::uint8_t* data, std::size_t size);

// The search of a medium for documents on the bytes after the first (whose value places a bad
// sector, or none): compound files by their headers, their facts, the reassembly of those not
// in one run, and the Word streams whose container is lost. Every extent lies within the
// medium, fragments follow each other, a document in one run reads as one.
std::string FuzzDiskSearch(const std::uint8_t* data, std::size_t size);

// RecoverDocx on the bytes as a file: the .docx read back (every part unzipped), each XML part
// well-formed to expat, a media part for each picture, and no package where no structure was read.
std::string FuzzDocx(const std::uint8_t* data, std::size_t size);

} // namespace kessarin::hardening
