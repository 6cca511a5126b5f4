// Writes a large Word document for the command-line benchmark: a WordDocument stream of 8-bit
// text and a Data stream holding pictures of the five kinds, in a compound file.
// Usage: make_document OUT SIZE_MB PICTURES
#include "tests/support/CfbWriter.h"
#include "tests/support/Files.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace kessarin::fixtures;

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s OUT SIZE_MB PICTURES\n", argv[0]);
        return 2;
    }
    std::size_t total = std::strtoull(argv[2], nullptr, 10) * 1000 * 1000;
    std::size_t pictures = std::strtoull(argv[3], nullptr, 10);
    const Bytes signatures[] = {
        { 0xFF, 0xD8, 0xFF, 0xE0 },
        { 0x42, 0x4D, 0x36, 0x10, 0x00, 0x00 },
        { 0x47, 0x49, 0x46, 0x38, 0x39, 0x61 },
        { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A },
        { 0xD7, 0xCD, 0xC6, 0x9A, 0x00, 0x00 },
    };
    Bytes data;
    std::size_t pictureBytes = total / 5;
    std::size_t each = pictures ? pictureBytes / pictures : 0;
    for (std::size_t i = 0; i < pictures; ++i) {
        const Bytes& signature = signatures[i % 5];
        data.insert(data.end(), signature.begin(), signature.end());
        // Filler of lower-case letters holds no signature's first byte.
        for (std::size_t j = signature.size(); j < each; ++j)
            data.push_back(static_cast<std::uint8_t>('a' + (i + j) % 26));
    }
    std::string text;
    const std::string words[] = { "salvage ", "document ", "sector ", "recovered ", "text ", "picture ", "header " };
    std::size_t textBytes = total - pictureBytes;
    text.reserve(textBytes);
    for (std::size_t i = 0; text.size() < textBytes; ++i) {
        text += words[i % 7];
        if (i % 13 == 12)
            text += "\r";
    }
    Bytes word = MakeWordStream(0xA5EC, 0xC1, 1536, static_cast<std::int32_t>(1536 + text.size()), ToBytes(text),
                                1536 + text.size() + 512);
    WriteFile(argv[1], BuildCompoundFile({ { "WordDocument", word }, { "Data", data } }));
    return 0;
}
