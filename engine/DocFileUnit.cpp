#include "engine/DocFileUnit.h"

#include "engine/cfb/ByteSource.h"
#include "engine/cfb/CompoundFile.h"
#include "platform/Errors.h"

#include <cstdint>
#include <optional>

namespace kessarin {

namespace {

constexpr std::uint16_t kWord97Fib = 105;

} // namespace

bool ReadCompoundStream(const std::string& Path, const std::string& StreamName, TMemoryStream& Dest)
{
    auto source = cfb::FileSource::Open(Path);
    if (!source)
        return false;
    auto file = cfb::CompoundFile::Open(*source.value());
    if (!file)
        return false;
    std::optional<std::uint32_t> entry = file->FindTopLevelStream(StreamName);
    if (!entry)
        return false;
    auto read = file->ReadStream(*entry, Dest);
    if (!read)
        throw KessarinError("Cannot read stream " + StreamName + ": " + Path + ": " + read.error().message);
    return true;
}

// Answers as a full copy of the stream would: 0 unless every byte of it can be delivered. The
// chain is checked against the tables and the file size; only the first four bytes are read.
std::uint8_t ProbeWordVersion(const std::string& Path)
{
    try {
        auto source = cfb::FileSource::Open(Path);
        if (!source)
            return 0;
        auto file = cfb::CompoundFile::Open(*source.value());
        if (!file)
            return 0;
        std::optional<std::uint32_t> entry = file->FindTopLevelStream("WordDocument");
        if (!entry)
            return 0;
        auto plan = file->PlanStream(*entry);
        if (!plan || plan->size <= 4)
            return 0;
        std::uint8_t fib[4] = {};
        if (!file->ReadPrefix(plan.value(), fib, sizeof fib))
            return 0;
        if (fib[1] != 0xA5)
            return 0;
        auto nFib = static_cast<std::uint16_t>(fib[2] | (fib[3] << 8));
        return nFib < kWord97Fib ? 1 : 2;
    } catch (...) {
        return 0;
    }
}

} // namespace kessarin
