#include "pictures/ImgExtUnit.h"

#include "copier/BlockSource.h"
#include "copier/TolerantReader.h"
#include "pictures/ChunkedCarver.h"
#include "pictures/PictureSignatures.h"
#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/TempFiles.h"

#include <algorithm>

namespace kessarin {

std::vector<std::string> PictureList;
TPictureNotKeptEvent OnPictureNotKept;

namespace {

// Writes the bytes into the file just made for them. The name was created exclusively in our
// private folder, so it is opened without creating and never through a link.
void WritePicture(const std::string& path, const std::uint8_t* bytes, std::int64_t count)
{
    TFileStream file(path, TFileStream::Mode::WriteExisting);
    file.WriteBuffer(bytes, count);
    file.Close();
}

// A capture is a slice of the data; only one that is kept gets a name, so a dropped
// fragment leaves no empty file behind.
void FinishCapture(const std::uint8_t* data, const PictureStart& start, std::int64_t end)
{
    std::int64_t length = end - start.Offset;
    if (length <= static_cast<std::int64_t>(kLargestFragment))
        return;
    std::string extension = "." + std::string(kPictureSignatures[static_cast<std::size_t>(start.Row)].Type);
    std::string path;
    try {
        MakeTempPictureName(extension, path);
        PictureList.push_back(path);
        WritePicture(path, data + start.Offset, length);
    } catch (const KessarinError& error) {
        if (!OnPictureNotKept)
            throw;
        if (!PictureList.empty() && PictureList.back() == path) {
            DeleteFileIfExists(path);
            PictureList.pop_back();
        }
        OnPictureNotKept(extension, start.Offset, error.what());
    }
}

// Each picture goes to a temporary file of its own, named when the capture is known to be kept.
// A picture that cannot be written is dropped and reported, as FinishCapture does, when
// OnPictureNotKept is set: its bytes still to come are passed over.
class TempPictureSink final : public PictureSink {
public:
    void Begin(std::int64_t offset, std::string_view type) override
    {
        m_extension = "." + std::string(type);
        m_offset = offset;
        m_path.clear();
        Guarded([this] {
            MakeTempPictureName(m_extension, m_path);
            PictureList.push_back(m_path);
            m_file = std::make_unique<TFileStream>(m_path, TFileStream::Mode::WriteExisting);
        });
    }
    void Write(const std::uint8_t* bytes, std::size_t count) override
    {
        if (m_file)
            Guarded([&] { m_file->WriteBuffer(bytes, static_cast<std::int64_t>(count)); });
    }
    void End() override
    {
        if (m_file)
            Guarded([this] { m_file->Close(); });
        m_file.reset();
    }
    void Abandon() override { m_file.reset(); }

private:
    template<typename Work> void Guarded(const Work& work)
    {
        try {
            work();
        } catch (const KessarinError& error) {
            m_file.reset();
            if (!OnPictureNotKept)
                throw;
            if (!m_path.empty() && !PictureList.empty() && PictureList.back() == m_path) {
                DeleteFileIfExists(m_path);
                PictureList.pop_back();
            }
            OnPictureNotKept(m_extension, m_offset, error.what());
        }
    }

    std::string m_extension;
    std::int64_t m_offset = 0;
    std::string m_path;
    std::unique_ptr<TFileStream> m_file;
};

} // namespace

bool DetectPictureType(const std::uint8_t* Window, std::string& Type)
{
    Type.clear();
    int row = MatchPictureSignature(Window);
    if (row == kNoSignature)
        return false;
    Type = kPictureSignatures[static_cast<std::size_t>(row)].Type;
    return true;
}

void MakeTempPictureName(const std::string& Extension, std::string& Path)
{
    Path = MakeTempFileNameWithExtension(Extension);
}

void CarvePictures(TMemoryStream& Data, std::int64_t Step)
{
    if (Step < 1)
        throw KessarinError("The picture search step must be positive");
    PictureList.clear();
    Data.SetPosition(0);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(Data.Data());
    std::int64_t size = Data.Size();

    TPictureScanner scanner(bytes, size, Step);
    PictureStart open;
    bool captureOpen = false;
    PictureStart next;
    while (scanner.Next(next)) {
        if (captureOpen)
            FinishCapture(bytes, open, next.Offset);
        open = next;
        captureOpen = true;
    }
    if (captureOpen)
        FinishCapture(bytes, open, size);
}

void CarvePicturesFromFile(const std::string& Path, std::int64_t Step)
{
    if (Step < 1)
        throw KessarinError("The picture search step must be positive");
    PictureList.clear();
    std::unique_ptr<BlockSource> source = OpenBlockSource(Path);
    TolerantReader reader(*source);
    std::uint64_t offset = 0;
    ChunkReader read = [&](std::uint8_t* buffer, std::uint64_t count) {
        std::uint64_t got = reader.Read(offset, reinterpret_cast<std::byte*>(buffer), count);
        offset += got;
        return got;
    };
    TempPictureSink sink;
    CarveOptions options;
    options.step = Step;
    // A document needs no more than its own size in memory.
    options.chunkSize
        = static_cast<std::size_t>(std::min<std::uint64_t>(options.chunkSize, reader.Size() + 1));
    CarveChunks(read, sink, options);
}

} // namespace kessarin
