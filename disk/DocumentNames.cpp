/*
 * Builds a file name stem from a document's title, falling back to its first words and then to
 * "Document", and folds names for StemBook's case-blind comparison. Tidy turns unwanted characters
 * into spaces, collapses runs of spaces, strips leading dots, spaces and dashes, cuts to
 * kMaxStemBytes at a UTF-8 character's start, and only then strips trailing spaces and dots, so a
 * cut never leaves one at the end.
 */
#include "disk/DocumentNames.h"

#include <cctype>

namespace kessarin::disk {

namespace {

constexpr std::size_t kMaxStemBytes = 60;
constexpr std::size_t kFirstWords = 6;

bool IsWordByte(unsigned char byte)
{
    // Every byte of 0x80 and up counts as a word byte, so each byte of a multi-byte UTF-8
    // character stays inside its word.
    return std::isalnum(byte) || byte >= 0x80;
}

// Cuts text to at most limit bytes, at the start of a UTF-8 character.
std::string CutAtCharacter(std::string text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    // Steps back over continuation bytes (10xxxxxx) so the cut falls before a character's lead
    // byte: with limit 60 and a two-byte character at bytes 59 and 60, end stops at 59 and 59
    // bytes are kept.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

// Characters a file name should not hold on any system become spaces; runs of spaces become one.
std::string Tidy(std::string_view text)
{
    std::string tidy;
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        const bool unwanted = byte < 0x20 || byte == 0x7F || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
        const char put = unwanted ? ' ' : c;
        // Skipping a space while tidy is empty or already ends in one drops leading spaces and
        // turns any run of spaces or replaced characters into one.
        if (put == ' ' && (tidy.empty() || tidy.back() == ' '))
            continue;
        tidy.push_back(put);
    }
    while (!tidy.empty() && (tidy.front() == '.' || tidy.front() == ' ' || tidy.front() == '-'))
        tidy.erase(tidy.begin());
    tidy = CutAtCharacter(tidy, kMaxStemBytes);
    while (!tidy.empty() && (tidy.back() == ' ' || tidy.back() == '.'))
        tidy.pop_back();
    return tidy;
}

// The first few words of the text, letters and digits only.
std::string FirstWords(std::string_view text)
{
    std::string words;
    std::size_t count = 0;
    std::size_t at = 0;
    // Stops after six words or once 60 bytes are gathered; the word that crosses 60 bytes is kept
    // whole here and cut later by Tidy.
    while (at < text.size() && count < kFirstWords && words.size() < kMaxStemBytes) {
        while (at < text.size() && !IsWordByte(static_cast<unsigned char>(text[at])))
            ++at;
        const std::size_t start = at;
        while (at < text.size() && IsWordByte(static_cast<unsigned char>(text[at])))
            ++at;
        if (at > start) {
            if (!words.empty())
                words.push_back(' ');
            words.append(text.substr(start, at - start));
            ++count;
        }
    }
    return words;
}

} // namespace

std::string DocumentStem(std::string_view title, std::string_view text)
{
    std::string stem = Tidy(title);
    if (stem.empty())
        stem = Tidy(FirstWords(text));
    return stem.empty() ? std::string("Document") : stem;
}

std::string StemBook::Folded(const std::string& name)
{
    // Each byte goes through std::tolower on its own, so "Report (2)" and "REPORT (2)" give one
    // key.
    std::string folded = name;
    for (char& c : folded)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

} // namespace kessarin::disk
