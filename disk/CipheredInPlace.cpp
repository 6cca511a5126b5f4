#include "disk/CipheredInPlace.h"

#include "engine/word/EmbeddedDocument.h"
#include "engine/word/Fib.h"
#include "platform/MemoryStream.h"

#include <algorithm>
#include <optional>
#include <limits>
#include <set>
#include <vector>

namespace kessarin::disk {

namespace {

constexpr std::uint64_t kBlock = 512;
constexpr std::uint64_t kMiniSector = 64;
constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kMaxRegSect = 0xFFFFFFFA;
constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
constexpr std::uint32_t kDifSect = 0xFFFFFFFC;
constexpr std::uint64_t kMaxStreamRead = 64 << 20;
// The Word header's plain part: its base, then the count of bytes of the Word stream that mean
// something (cbMac), which Word leaves unciphered with the base.
constexpr std::size_t kFibFlags = 0x0A;
constexpr std::uint16_t kEncrypted = 0x0100;
constexpr std::uint16_t kTable1 = 0x0200;
constexpr std::uint16_t kObfuscated = 0x8000;
constexpr std::size_t kFibKeySize = 0x0E;
constexpr std::size_t kFibCbMac = 0x40;
constexpr std::size_t kPlainFib = 0x44;
// The encryption headers a table stream starts with: RC4 (version 1.1, 52 bytes in all) and
// the CryptoAPI's RC4 (version 2, 3 or 4 .2: its header's size, then a verifier of 60 bytes).
constexpr std::uint32_t kRc4KeySize = 52;
constexpr std::uint32_t kCryptoApiVerifier = 60;

std::uint16_t Get16(const std::uint8_t* at)
{
    return word::Read16({ at, 2 }, 0);
}

std::uint32_t Get32(const std::uint8_t* at)
{
    return word::Read32({ at, 4 }, 0);
}

bool AllZero(const std::uint8_t* bytes, std::size_t size)
{
    return std::all_of(bytes, bytes + size, [](std::uint8_t byte) { return byte == 0; });
}

// The start of a property set stream (summary information): its byte order mark, its version,
// one or two sections and the first one's offset inside it.
bool LooksLikePropertySet(const std::uint8_t* bytes, std::size_t size, std::uint64_t streamSize)
{
    if (size < 48 || Get16(bytes) != 0xFFFE || Get16(bytes + 2) > 1)
        return false;
    const std::uint32_t sections = Get32(bytes + 24);
    const std::uint32_t first = Get32(bytes + 44);
    return (sections == 1 || sections == 2) && first >= 48 && first < streamSize;
}

// The start of an OLE names stream (CompObj): its mark and version, a class and the first of
// its length-prefixed names, ending in a zero within the stream.
bool LooksLikeCompObj(const std::uint8_t* bytes, std::size_t size, std::uint64_t streamSize)
{
    if (size < 32 || Get32(bytes) != 0xFFFE0001)
        return false;
    const std::uint64_t length = Get32(bytes + 28);
    if (length == 0 || 32 + length > streamSize)
        return false;
    return 32 + length > size || bytes[32 + length - 1] == 0;
}

bool LooksLikePlainStream(
    const std::u16string& name, const std::uint8_t* bytes, std::size_t size, std::uint64_t streamSize)
{
    if (!name.empty() && name[0] == u'\005')
        return LooksLikePropertySet(bytes, size, streamSize);
    if (name == u"\001CompObj")
        return LooksLikeCompObj(bytes, size, streamSize);
    return false;
}

// The encryption header at the start of the table stream agrees with the key's size the Word
// header gives.
bool EncryptionHeaderAgrees(const std::uint8_t* bytes, std::size_t size, std::uint32_t keySize)
{
    if (size < 12 || keySize > size)
        return false;
    const std::uint16_t major = Get16(bytes);
    const std::uint16_t minor = Get16(bytes + 2);
    if (major == 1 && minor == 1)
        return keySize == kRc4KeySize;
    if (major >= 2 && major <= 4 && minor == 2)
        return std::uint64_t { keySize } == 12 + std::uint64_t { Get32(bytes + 8) } + kCryptoApiVerifier;
    return false;
}

// The stream's blocks of 512 bytes are zeros only at its end.
bool ZerosOnlyAtTheEnd(const TMemoryStream& stream)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.Data());
    const auto size = static_cast<std::uint64_t>(stream.Size());
    bool zeros = false;
    for (std::uint64_t at = 0; at + kBlock <= size; at += kBlock) {
        const bool zero = AllZero(bytes + at, kBlock);
        if (zeros && !zero)
            return false;
        zeros = zero;
    }
    return !zeros || size % kBlock == 0 || AllZero(bytes + size / kBlock * kBlock, size % kBlock);
}

class Checker {
public:
    Checker(cfb::CompoundFile& file, cfb::ByteSource& window, const std::uint8_t* header)
        : m_file(file)
        , m_window(window)
        , m_header(header)
        , m_sectorSize(file.SectorSize())
    {
    }

    std::string Check(std::span<const std::uint8_t> wordStart)
    {
        const std::uint16_t flags = Get16(wordStart.data() + kFibFlags);
        const std::uint32_t keySize = Get32(wordStart.data() + kFibKeySize);
        const std::uint32_t cbMac = Get32(wordStart.data() + kFibCbMac);
        std::optional<std::uint32_t> wordEntry = m_file.FindTopLevelStream("WordDocument");
        std::optional<std::uint32_t> tableEntry = m_file.FindTopLevelStream((flags & kTable1) ? "1Table" : "0Table");
        if (!wordEntry || !tableEntry)
            return "the table stream is missing";
        const auto& entries = m_file.Directory();
        if (cbMac < kPlainFib || cbMac > entries[*wordEntry].size)
            return "its Word header's plain part does not fit its stream";
        // The container's own tables, checked in place before.
        const std::vector<std::uint32_t>& fat = m_file.Fat();
        for (std::uint32_t sector = 0; sector < fat.size(); ++sector)
            if (fat[sector] == kFatSect || fat[sector] == kDifSect)
                m_verified.insert(sector);
        for (std::uint32_t sector : Chain(Get32(m_header + 48)))
            m_verified.insert(sector);
        if (!MiniFatChecks())
            return "its mini FAT is not where the FAT says";
        const std::uint64_t cutoff = Get32(m_header + 56);
        for (std::uint32_t index = 0; index < entries.size(); ++index) {
            const cfb::DirectoryEntry& entry = entries[index];
            if (entry.type != 2 || entry.size == 0)
                continue;
            if (entry.size < cutoff) {
                CheckMiniStream(entry);
                continue;
            }
            auto plan = m_file.PlanStream(index);
            if (!plan || plan->size > kMaxStreamRead)
                return "a stream's chain is broken";
            TMemoryStream stream;
            if (!m_file.ReadStream(index, stream))
                return "a stream cannot be read";
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.Data());
            const auto size = static_cast<std::size_t>(stream.Size());
            if (!ZerosOnlyAtTheEnd(stream))
                return "a sector of zeros lies inside its ciphered streams";
            bool plain = LooksLikePlainStream(entry.name, bytes, size, entry.size);
            if (index == *wordEntry)
                plain = true; // its header's plain part, read in place already
            if (index == *tableEntry && !(flags & kObfuscated)) {
                if (!EncryptionHeaderAgrees(bytes, size, keySize))
                    return "no encryption header where its Word header says";
                plain = true;
            }
            if (plain)
                m_verified.insert(entry.startSector);
        }
        const std::uint64_t last = word::LastSectorInUse(m_file, m_header);
        if (last > std::numeric_limits<std::uint32_t>::max() || m_verified.count(static_cast<std::uint32_t>(last)) == 0)
            return "its last sector is ciphered and cannot be checked in place";
        return {};
    }

private:
    std::vector<std::uint32_t> Chain(std::uint32_t sector) const
    {
        const std::vector<std::uint32_t>& fat = m_file.Fat();
        std::vector<std::uint32_t> chain;
        while (sector < kMaxRegSect && sector < fat.size() && chain.size() <= fat.size()) {
            chain.push_back(sector);
            sector = fat[sector];
        }
        return chain;
    }

    bool ReadSector(std::uint32_t sector, std::vector<std::uint8_t>& bytes) const
    {
        bytes.resize(m_sectorSize);
        return m_window.ReadAt((std::uint64_t { sector } + 1) * m_sectorSize, bytes.data(), m_sectorSize);
    }

    // Every entry of the mini FAT a mark or a mini sector the mini stream holds.
    bool MiniFatChecks()
    {
        const auto& entries = m_file.Directory();
        const std::uint64_t miniSectors = entries.empty() ? 0 : (entries[0].size + kMiniSector - 1) / kMiniSector;
        std::vector<std::uint8_t> bytes;
        for (std::uint32_t sector : Chain(Get32(m_header + 60))) {
            if (!ReadSector(sector, bytes))
                return false;
            for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
                const std::uint32_t next = Get32(bytes.data() + at);
                if (next != kFreeSect && next != kEndOfChain && next >= miniSectors)
                    return false;
            }
            m_verified.insert(sector);
        }
        return true;
    }

    // The sector of the mini stream where a small plain stream starts is checked by its start.
    void CheckMiniStream(const cfb::DirectoryEntry& entry)
    {
        const auto& entries = m_file.Directory();
        if (entries.empty() || entries[0].type != 5)
            return;
        if (m_miniStream.empty())
            m_miniStream = Chain(entries[0].startSector);
        const std::uint64_t start = std::uint64_t { entry.startSector } * kMiniSector;
        const std::uint64_t index = start / m_sectorSize;
        if (index >= m_miniStream.size())
            return;
        std::vector<std::uint8_t> bytes;
        if (!ReadSector(m_miniStream[index], bytes))
            return;
        const std::size_t at = static_cast<std::size_t>(start % m_sectorSize);
        if (LooksLikePlainStream(entry.name, bytes.data() + at, bytes.size() - at, entry.size))
            m_verified.insert(m_miniStream[index]);
    }

    cfb::CompoundFile& m_file;
    cfb::ByteSource& m_window;
    const std::uint8_t* m_header;
    std::uint32_t m_sectorSize;
    std::set<std::uint32_t> m_verified; // sectors whose content was found right in place
    std::vector<std::uint32_t> m_miniStream;
};

} // namespace

bool FibSaysEncrypted(std::span<const std::uint8_t> wordStart)
{
    return wordStart.size() >= kPlainFib && (Get16(wordStart.data() + kFibFlags) & kEncrypted) != 0;
}

std::string CipheredDocumentInPlace(cfb::CompoundFile& file, cfb::ByteSource& window, const std::uint8_t* header,
    std::span<const std::uint8_t> wordStart)
{
    if (wordStart.size() < kPlainFib)
        return "the Word header cannot be read";
    return Checker(file, window, header).Check(wordStart);
}

} // namespace kessarin::disk
