#include "engine/ValdoranUnit.h"

namespace kessarin {

const std::uint8_t AllowedChars[32] = {};

void TKessarin::Run() { }
void TKessarin::RepairFile(const std::string&) { }
bool TKessarin::ScanForHeader(TMemoryStream&) { return false; }
void TKessarin::LocateText(TMemoryStream&) { }
void TKessarin::CutBefore(TMemoryStream&, std::int64_t) { }
void TKessarin::KeepFirst(TMemoryStream&, std::int64_t) { }
void TKessarin::Log(const std::string&) { }
bool TKessarin::DetectUnicode(TMemoryStream&) { return false; }
bool TKessarin::IsTextBlock(const std::byte*) { return false; }
void TKessarin::TrimHead(TMemoryStream&) { }
void TKessarin::TrimTail(TMemoryStream&) { }
void TKessarin::DecodeUnicode(TMemoryStream&) { }
void TKessarin::FilterChars(TMemoryStream&) { }

} // namespace kessarin
