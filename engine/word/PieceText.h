#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kessarin::word {

// Decodes 8-bit text of a Windows code page into UTF-16, slice by slice: a double-byte character
// that a slice boundary cuts is completed by the next slice. Bytes that form no character of the
// code page are dropped.
class ByteDecoder {
public:
    // Windows-1252 without iconv; any other code page through iconv, or as Windows-1252 when
    // iconv lacks it.
    explicit ByteDecoder(unsigned codePage);
    ~ByteDecoder();
    ByteDecoder(const ByteDecoder&) = delete;
    ByteDecoder& operator=(const ByteDecoder&) = delete;

    void Decode(std::span<const std::uint8_t> bytes, std::u16string& out);
    // Ends a run of text: a lead byte left waiting for its second byte is dropped.
    void Finish();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Appends the units of 16-bit little-endian text; a last odd byte is ignored.
void DecodeUtf16(std::span<const std::uint8_t> bytes, std::u16string& out);

// What a block of a Word stream's text range holds, judged by its bytes alone.
enum class BlockText : std::uint8_t {
    Nothing, // zeros only
    EightBit,
    SixteenBit,
    Binary, // neither reads as text: a formatting page, a picture, the remains of something else
};

// Judges a block (a sector's worth) of bytes that should hold text: UTF-16 when many units are
// ASCII with a zero high byte, 8-bit when nearly every byte is a printable one, UTF-16 again when
// nearly every unit lies in the ranges of the world's scripts. eightBitOnly leaves UTF-16 out
// (Word 6.0/95 text).
BlockText JudgeBlock(std::span<const std::uint8_t> bytes, bool eightBitOnly);

} // namespace kessarin::word
