#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kessarin::word {

// Turns the characters of a document's stories into the text a reader expects, in UTF-16 with
// CR LF line ends: paragraph, line, page and column breaks end a line; the cells of a table row
// are separated by tabs and the row ends the line; a field keeps its result and drops its code
// (nested fields too), and a field that keeps no result shows what its code holds (an EQ field's
// base text, a SYMBOL field's character); a non-breaking hyphen becomes a hyphen, a non-breaking
// space a space and an optional hyphen U+00AD; the anchors of pictures, objects, notes and
// comments and every other control character are dropped. Each story that holds text is separated from the one before by an empty
// line; blank lines at a story's start and end are dropped.
class StoryWriter {
public:
    void BeginStory();
    void Write(std::u16string_view units);
    void EndStory();

    // The text no later character can change (all but a cell's tab that a row end may take
    // back, or the first half of a surrogate pair), and forgetting it once the caller has it:
    // a large document never needs its whole text in memory.
    std::u16string_view Settled() const;
    void DropSettled();

    // The rest of the text, ending with a line end when anything was written.
    std::u16string Take();

private:
    void WriteUnit(char16_t unit);
    void Visible(char16_t unit);
    void LineEnd();
    void CellEnd();

    std::u16string m_text;
    bool m_anyText = false; // some story wrote text, settled or not
    bool m_storyHasText = false;
    std::size_t m_pendingLineEnds = 0; // line ends written once more text follows in the story
    std::size_t m_cellTabAt = std::u16string::npos; // the tab a cell end wrote, if it is the last unit
    char16_t m_previous = 0; // the last unit outside field codes
    struct OpenField {
        bool inResult = false; // false while its code is read
        std::size_t codeStart = 0; // where its code begins in m_heldBack
    };
    std::vector<OpenField> m_fields;
    std::size_t m_fieldsInCode = 0;
    // What a field's code has held back since the outermost open code began, for the text of a
    // field without a result.
    std::u16string m_heldBack;
    // Every unit since the outermost open code began, its nested fields' marks too: read again
    // when the story ends inside that code.
    std::u16string m_replay;
};

} // namespace kessarin::word
