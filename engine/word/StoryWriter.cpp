#include "engine/word/StoryWriter.h"

#include "engine/word/FieldCode.h"

#include <algorithm>

namespace kessarin::word {

namespace {

constexpr char16_t kCellEnd = 0x07;
constexpr char16_t kTab = 0x09;
constexpr char16_t kLineBreak = 0x0B;
constexpr char16_t kPageBreak = 0x0C;
constexpr char16_t kParagraphEnd = 0x0D;
constexpr char16_t kColumnBreak = 0x0E;
constexpr char16_t kFieldBegin = 0x13;
constexpr char16_t kFieldSeparator = 0x14;
constexpr char16_t kFieldEnd = 0x15;
constexpr char16_t kNonBreakingHyphen = 0x1E;
constexpr char16_t kOptionalHyphen = 0x1F;
constexpr char16_t kUnicodeNonBreakingHyphen = 0x2011;
constexpr char16_t kNonBreakingSpace = 0xA0;
constexpr char16_t kSoftHyphen = 0xAD;
constexpr char16_t kByteOrderMark = 0xFEFF;
// Stands for "the last 0x07 ended a row", so that the next one starts a cell again.
constexpr char16_t kAfterRow = 0xFFFF;

// A unit written as it is: no control character, no C1 control, no non-character, none of the
// units mapped to something else.
inline bool IsPlain(char16_t unit)
{
    if (unit >= 0x20 && unit < 0x7F)
        return true;
    return unit > kNonBreakingSpace && unit != kUnicodeNonBreakingHyphen && unit != kByteOrderMark && unit < 0xFFFE;
}

} // namespace

void StoryWriter::BeginStory()
{
    m_storyHasText = false;
    m_pendingLineEnds = 0;
    m_cellTabAt = std::u16string::npos;
    m_previous = 0;
    m_fields.clear();
    m_fieldsInCode = 0;
    m_heldBack.clear();
    m_replay.clear();
}

void StoryWriter::Write(std::u16string_view units)
{
    const std::size_t count = units.size();
    std::size_t i = 0;
    while (i < count) {
        // Most text is plain units outside fields: copy such runs at once.
        if (m_fieldsInCode == 0 && m_storyHasText && m_pendingLineEnds == 0) {
            std::size_t end = i;
            while (end < count && IsPlain(units[end]))
                ++end;
            if (end > i) {
                m_text.append(units.data() + i, end - i);
                m_previous = units[end - 1];
                m_cellTabAt = std::u16string::npos;
                i = end;
                continue;
            }
        }
        WriteUnit(units[i++]);
    }
}

void StoryWriter::WriteUnit(char16_t unit)
{
    if (unit == 0)
        return; // lost bytes read as zeros
    if (m_fieldsInCode > 0)
        m_replay.push_back(unit);
    switch (unit) {
    case kFieldBegin:
        if (m_fieldsInCode == 0) {
            m_heldBack.clear();
            m_replay.clear();
        }
        m_fields.push_back({ false, m_heldBack.size() });
        ++m_fieldsInCode;
        return;
    case kFieldSeparator:
        if (!m_fields.empty() && !m_fields.back().inResult) {
            m_fields.back().inResult = true;
            --m_fieldsInCode;
        }
        return;
    case kFieldEnd:
        if (!m_fields.empty()) {
            const OpenField field = m_fields.back();
            m_fields.pop_back();
            if (!field.inResult) {
                --m_fieldsInCode;
                // A field without a result shows what its code holds, when it is the outermost.
                if (m_fieldsInCode == 0 && field.codeStart <= m_heldBack.size()) {
                    for (char16_t shown : FieldCodeText(std::u16string_view(m_heldBack).substr(field.codeStart)))
                        WriteUnit(shown);
                }
            }
        }
        return;
    default:
        break;
    }
    if (m_fieldsInCode > 0) {
        m_heldBack.push_back(unit);
        return;
    }
    switch (unit) {
    case kParagraphEnd:
    case kLineBreak:
    case kPageBreak:
    case kColumnBreak:
        LineEnd();
        break;
    case kCellEnd:
        CellEnd();
        return;
    case kTab:
        Visible(kTab);
        break;
    case kNonBreakingHyphen:
    case kUnicodeNonBreakingHyphen:
        Visible(u'-');
        break;
    case kNonBreakingSpace:
        Visible(u' ');
        break;
    case kOptionalHyphen:
        Visible(kSoftHyphen);
        break;
    default:
        if (IsPlain(unit))
            Visible(unit);
        break;
    }
    m_previous = unit;
}

void StoryWriter::Visible(char16_t unit)
{
    if (!m_storyHasText) {
        if (m_anyText)
            m_text += u"\r\n\r\n";
        m_storyHasText = true;
        m_anyText = true;
    }
    for (; m_pendingLineEnds > 0; --m_pendingLineEnds)
        m_text += u"\r\n";
    m_text.push_back(unit);
    m_cellTabAt = std::u16string::npos;
}

void StoryWriter::LineEnd()
{
    if (m_storyHasText)
        ++m_pendingLineEnds;
    m_cellTabAt = std::u16string::npos;
}

// A cell end right after another ends the row: the tab that separated the row's last cell goes.
void StoryWriter::CellEnd()
{
    if (m_previous == kCellEnd) {
        if (m_cellTabAt != std::u16string::npos && m_cellTabAt + 1 == m_text.size())
            m_text.pop_back();
        LineEnd();
        m_previous = kAfterRow;
        return;
    }
    Visible(kTab);
    m_cellTabAt = m_text.size() - 1;
    m_previous = kCellEnd;
}

void StoryWriter::EndStory()
{
    // A field whose code runs to the story's end was no field (its marks were lost, or a stray
    // mark began it): what followed its start is text after all, and the whole fields in it are
    // fields again, their codes dropped. Each pass starts after one more lost field's mark.
    while (m_fieldsInCode > 0) {
        auto inCode = std::find_if(m_fields.begin(), m_fields.end(), [](const OpenField& field) { return !field.inResult; });
        m_fields.erase(inCode, m_fields.end());
        m_fieldsInCode = 0;
        std::u16string held;
        held.swap(m_replay);
        for (char16_t unit : held)
            WriteUnit(unit);
    }
    m_pendingLineEnds = 0;
    m_fields.clear();
    m_fieldsInCode = 0;
    m_heldBack.clear();
    m_replay.clear();
}

std::u16string_view StoryWriter::Settled() const
{
    std::size_t settled = m_text.size();
    if (m_cellTabAt != std::u16string::npos && m_cellTabAt + 1 == settled)
        --settled;
    // A pair of surrogates is never cut: its second half may still come.
    if (settled > 0 && m_text[settled - 1] >= 0xD800 && m_text[settled - 1] <= 0xDBFF)
        --settled;
    return std::u16string_view(m_text).substr(0, settled);
}

void StoryWriter::DropSettled()
{
    std::size_t settled = Settled().size();
    m_text.erase(0, settled);
    if (m_cellTabAt != std::u16string::npos)
        m_cellTabAt -= settled;
}

std::u16string StoryWriter::Take()
{
    if (m_anyText)
        m_text += u"\r\n";
    m_anyText = false;
    m_cellTabAt = std::u16string::npos;
    return std::move(m_text);
}

} // namespace kessarin::word
