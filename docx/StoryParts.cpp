#include "docx/StoryParts.h"

#include "engine/word/Formatting.h"

#include <algorithm>

namespace kessarin::docx {

using Bytes = std::span<const std::uint8_t>;

namespace {

// Where the Word 97 FIB keeps the tables of the stories (fc, then lcb).
constexpr std::size_t kPlcffndRef = 0xAA;
constexpr std::size_t kPlcffndTxt = 0xB2;
constexpr std::size_t kPlcfandRef = 0xBA;
constexpr std::size_t kPlcfandTxt = 0xC2;
constexpr std::size_t kPlcfSed = 0xCA;
constexpr std::size_t kPlcfHdd = 0xF2;
constexpr std::size_t kDop = 0x192;
constexpr std::size_t kGrpXstAtnOwners = 0x1BA;
constexpr std::size_t kPlcfendRef = 0x20A;
constexpr std::size_t kPlcfendTxt = 0x212;
// The data each entry of a table carries: a note's FRD, a comment's ATRD, a section's SED.
constexpr std::size_t kFrdSize = 2;
constexpr std::size_t kAtrdSize = 30;
constexpr std::size_t kSedSize = 12;
// An ATRD begins with the initials: a count of at most nine characters, then nine characters;
// the author's index in the owners' names follows them.
constexpr std::size_t kMostInitials = 9;
constexpr std::size_t kAtrdAuthorAt = 20;
constexpr std::uint16_t kSprmSBkc = 0x3009;
constexpr std::uint16_t kSprmSFTitlePage = 0x300A;

Bytes Slice(Bytes bytes, std::uint64_t offset, std::uint64_t length)
{
    if (offset >= bytes.size() || length > bytes.size() - offset)
        return {};
    return bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

Bytes TableAt(Bytes wordStream, Bytes tableStream, std::size_t fibOffset)
{
    return Slice(tableStream, word::Read32(wordStream, fibOffset), word::Read32(wordStream, fibOffset + 4));
}

// The positions of a plex whose entries carry dataSize bytes each (n + 1 positions, n entries);
// empty when its size does not fit that shape.
std::vector<std::uint32_t> PositionsOf(Bytes plex, std::size_t dataSize)
{
    std::vector<std::uint32_t> positions;
    if (plex.size() < 4 || (plex.size() - 4) % (4 + dataSize) != 0)
        return positions;
    const std::size_t count = (plex.size() - 4) / (4 + dataSize);
    for (std::size_t i = 0; i <= count; ++i)
        positions.push_back(word::Read32(plex, 4 * i));
    return positions;
}

bool Rising(const std::vector<std::uint32_t>& positions, std::size_t count, bool strictly)
{
    for (std::size_t i = 1; i < count; ++i)
        if (positions[i] < positions[i - 1] || (strictly && positions[i] == positions[i - 1]))
            return false;
    return true;
}

// The notes of a story of storyLength characters that begins at storyStart, referred to from a
// main text of mainLength characters.
NoteTables ReadNotes(Bytes references, std::size_t dataSize, Bytes texts, std::uint32_t mainLength,
    std::uint32_t storyStart, std::uint32_t storyLength)
{
    NoteTables notes;
    const std::vector<std::uint32_t> marks = PositionsOf(references, dataSize);
    std::vector<std::uint32_t> starts = PositionsOf(texts, 0);
    if (marks.size() < 2 || storyLength == 0)
        return notes;
    const std::size_t count = marks.size() - 1;
    // One start per note and the end of the last; Word adds one more position, not to be read.
    if (starts.size() < count + 1 || !Rising(marks, count, true) || !Rising(starts, count + 1, true)
        || marks[count - 1] >= mainLength || starts[count] > storyLength)
        return notes;
    notes.references.assign(marks.begin(), marks.begin() + static_cast<std::ptrdiff_t>(count));
    starts.resize(count + 1);
    for (std::uint32_t& start : starts)
        start += storyStart;
    notes.starts = std::move(starts);
    notes.placed = true;
    return notes;
}

std::u16string ReadChars(Bytes bytes, std::size_t at, std::size_t count)
{
    std::u16string text;
    for (std::size_t i = 0; i < count && at + 2 * i + 2 <= bytes.size(); ++i)
        text.push_back(static_cast<char16_t>(word::Read16(bytes, at + 2 * i)));
    return text;
}

// The comments' initials from their ATRDs, and their authors' names from the list of owners.
void ReadCommentAuthors(NoteTables& comments, Bytes references, Bytes owners)
{
    std::vector<std::u16string> names;
    for (std::size_t at = 0; at + 2 <= owners.size();) {
        const std::size_t length = word::Read16(owners, at);
        if (2 * length > owners.size() - at - 2)
            break;
        names.push_back(ReadChars(owners, at + 2, length));
        at += 2 + 2 * length;
    }
    const std::size_t count = comments.references.size();
    const std::size_t data = 4 * (count + 1);
    for (std::size_t i = 0; i < count; ++i) {
        const Bytes atrd = Slice(references, data + kAtrdSize * i, kAtrdSize);
        const std::size_t length = word::Read16(atrd, 0);
        comments.initials.push_back(length <= kMostInitials ? ReadChars(atrd, 2, length) : std::u16string());
        const std::size_t author = word::Read16(atrd, kAtrdAuthorAt);
        comments.authors.push_back(author < names.size() ? names[author] : std::u16string());
    }
}

std::vector<SectionLayout> ReadSections(Bytes plcfSed, Bytes wordStream, std::uint32_t mainLength)
{
    std::vector<SectionLayout> sections;
    const std::vector<std::uint32_t> positions = PositionsOf(plcfSed, kSedSize);
    if (positions.size() < 2 || positions[0] != 0 || !Rising(positions, positions.size(), true)
        || positions[positions.size() - 2] >= mainLength)
        return sections;
    const std::size_t count = positions.size() - 1;
    for (std::size_t i = 0; i < count; ++i) {
        SectionLayout section;
        section.end = i + 1 < count ? positions[i + 1] : mainLength;
        const std::uint32_t fcSepx = word::Read32(plcfSed, 4 * (count + 1) + kSedSize * i + 2);
        if (fcSepx != UINT32_MAX) {
            const Bytes grpprl = Slice(wordStream, std::uint64_t { fcSepx } + 2, word::Read16(wordStream, fcSepx));
            word::VisitSprms(grpprl, [&section](std::uint16_t sprm, Bytes operand) {
                if (sprm == kSprmSFTitlePage)
                    section.titlePage = operand[0] != 0;
                else if (sprm == kSprmSBkc && operand[0] <= 4)
                    section.breakKind = operand[0];
            });
        }
        sections.push_back(section);
    }
    return sections;
}

} // namespace

StoryLayout ReadStoryLayout(const word::Fib& fib, Bytes wordStream, Bytes tableStream)
{
    StoryLayout layout;
    if (fib.layout != word::FibLayout::Word97 || tableStream.empty())
        return layout;
    const auto& ccp = fib.ccp;
    const std::uint32_t footnotesStart = ccp[word::MainText];
    const std::uint32_t headersStart = footnotesStart + ccp[word::Footnotes];
    const std::uint32_t commentsStart = headersStart + ccp[word::Headers] + ccp[word::Macros];
    const std::uint32_t endnotesStart = commentsStart + ccp[word::Comments];
    auto table = [&](std::size_t fibOffset) { return TableAt(wordStream, tableStream, fibOffset); };

    layout.footnotes = ReadNotes(table(kPlcffndRef), kFrdSize, table(kPlcffndTxt), ccp[word::MainText],
        footnotesStart, ccp[word::Footnotes]);
    layout.endnotes = ReadNotes(table(kPlcfendRef), kFrdSize, table(kPlcfendTxt), ccp[word::MainText],
        endnotesStart, ccp[word::Endnotes]);
    layout.comments = ReadNotes(table(kPlcfandRef), kAtrdSize, table(kPlcfandTxt), ccp[word::MainText],
        commentsStart, ccp[word::Comments]);
    if (layout.comments.placed)
        ReadCommentAuthors(layout.comments, table(kPlcfandRef), table(kGrpXstAtnOwners));

    // The header document's stories; the last two positions end the last story and mean nothing.
    std::vector<std::uint32_t> headers = PositionsOf(table(kPlcfHdd), 0);
    if (headers.size() >= kSeparatorStories + 2 && ccp[word::Headers] > 0) {
        headers.pop_back();
        if (Rising(headers, headers.size(), false) && headers.back() <= ccp[word::Headers]) {
            for (std::uint32_t& start : headers)
                start += headersStart;
            layout.headers.starts = std::move(headers);
            layout.headers.placed = true;
        }
    }
    layout.sections = ReadSections(table(kPlcfSed), wordStream, ccp[word::MainText]);
    layout.facingPages = (word::Read16(table(kDop), 0) & 0x0001) != 0;
    return layout;
}

std::optional<std::size_t> RangeHolding(const std::vector<std::uint32_t>& starts, std::uint32_t position)
{
    const auto after = std::upper_bound(starts.begin(), starts.end(), position);
    if (after == starts.begin() || after == starts.end())
        return std::nullopt;
    return static_cast<std::size_t>(after - starts.begin()) - 1;
}

} // namespace kessarin::docx
