#pragma once

#include "docx/Document.h"
#include "docx/Numbering.h"
#include "docx/StoryParts.h"
#include "docx/Tables.h"
#include "engine/word/DrawingLayer.h"
#include "engine/word/ObjectPreview.h"
#include "engine/WordStructure.h"
#include "engine/word/Formatting.h"
#include "engine/word/PieceTable.h"
#include "engine/word/TextAdditions.h"
#include "engine/word/Word6Pictures.h"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kessarin::docx {

// Puts the characters the structure reading gives into paragraphs, runs and tables, with the
// formatting the document's pages state for them. The characters are judged as the text is:
// what the text keeps becomes a run's text (list numbers, symbol characters and the text of
// fields without a result included), field codes, anchors and other control characters are left
// out, so the document holds the words of the text and no others.
class DocumentBuilder final : public TStructureWatcher {
public:
    void Streams(const word::Fib& fib, std::span<const std::uint8_t> wordStream,
        std::span<const std::uint8_t> tableStream, const word::PieceTable& pieces) override;
    void BeginStory(std::size_t story) override;
    void Characters(std::uint32_t cp, std::u16string_view units) override;
    void EndStory() override;

    Document Take();
    // The Data stream, where the inline pictures are; without it they come as placeholders.
    void DataStream(std::vector<std::uint8_t> bytes) { m_data = std::move(bytes); }
    // The embedded objects' previews, by their storage's number; without one an object comes as
    // a placeholder.
    void ObjectPreviews(std::map<std::uint32_t, word::ObjectPreview> previews) { m_previews = std::move(previews); }

private:
    // Where the paragraphs being read go: the body, a part of their own, or set aside until it is
    // known whether they hold text (a note separator, what follows a story's last part).
    struct Destination {
        enum class Kind { Body, Header, Footnote, Endnote, Comment, SetAside } kind = Kind::Body;
        std::size_t index = 0;
        bool operator==(const Destination&) const = default;
    };
    void ReadStoryPlaces(const word::Fib& fib, std::span<const std::uint8_t> wordStream,
        std::span<const std::uint8_t> tableStream);
    Destination DestinationOf(std::uint32_t cp);
    Destination HeaderDestination(std::size_t story);
    void Route(std::uint32_t cp);
    void FinishDestination();
    std::vector<Block>& Target();
    void ReferenceMark(char16_t unit);
    void MarkRun(NoteMark mark);
    bool IsSectionMark() const;
    void Unit(char16_t unit, std::optional<std::uint32_t> fc);
    void Visible(char16_t unit, std::optional<std::uint32_t> fc);
    std::optional<std::size_t> LinkOfResult() const;
    void FieldWithoutResult(std::size_t codeStart);
    void PictureMark(std::optional<std::uint32_t> fc);
    void Word6PictureMark(const word::Word6Picture& picture);
    void ShapeMark(std::optional<std::uint32_t> fc);
    void EndParagraph(std::optional<std::uint32_t> fc, bool cellMark);
    void PlaceInList(Paragraph& paragraph, const word::ParagraphFormat& format);
    void TableParagraph(Paragraph paragraph, const std::optional<word::ParagraphFormat>& stated, bool cellMark);
    void PlaceFinishedTables();
    void CloseTable();
    std::optional<std::uint32_t> FcOf(std::uint32_t cp) const;
    std::size_t StyleIndex(std::uint16_t istd);

    word::DocumentFormatting m_formatting;
    std::vector<word::Piece> m_pieces;
    Document m_document;
    std::vector<Run> m_runs; // of the paragraph being read
    TableAssembly m_tables;
    char16_t m_previous = 0;
    struct OpenField {
        bool inResult = false; // as the text reads them: false while its code is read
        std::size_t codeStart = 0; // where its code begins in m_heldBack
        std::optional<std::size_t> link; // a hyperlink's, in the document's links
    };
    std::vector<OpenField> m_fields;
    word::TextAdditions m_additions;
    std::u16string m_added; // a slice's units with the additions
    std::size_t m_fieldsInCode = 0;
    std::vector<std::pair<char16_t, std::optional<std::uint32_t>>> m_heldBack;
    // Every unit since the outermost open code began, nested fields' marks too.
    std::vector<std::pair<char16_t, std::optional<std::uint32_t>>> m_replay;
    std::vector<std::size_t> m_styleOfIstd; // index in the document's styles, 0 before it is used
    std::vector<std::uint8_t> m_data;
    ListNumberings m_numberings;
    bool m_paragraphStarts = true; // the next unit is a paragraph's first
    // The number the text shows before the paragraph being read, and where its first character
    // is: a paragraph that comes out of a list writes it as text after all.
    std::u16string m_listNumber;
    std::optional<std::uint32_t> m_listNumberFc;
    std::map<std::uint32_t, word::ObjectPreview> m_previews;
    // Word 6.0/95: the picture characters, whose pictures lie in the Word stream (kept here).
    std::map<std::uint32_t, word::Word6Picture> m_word6Pictures;
    std::vector<std::uint8_t> m_word6Stream;
    std::vector<word::FloatingShape> m_shapes;
    std::map<std::uint32_t, std::size_t> m_shapeAt; // by the Word stream offset of its anchor
    StoryLayout m_layout;
    std::size_t m_story = word::MainText;
    std::uint32_t m_cp = 0; // the position of the unit being read
    Destination m_destination;
    std::vector<Block> m_setAside;
    std::map<std::uint32_t, NoteMark> m_references; // by their position in the main text
    std::map<std::size_t, std::size_t> m_headerOfStory; // header story → Document::headers
};

} // namespace kessarin::docx
