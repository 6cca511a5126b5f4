#pragma once

#include "docx/Document.h"
#include "engine/word/Formatting.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kessarin::docx {

// Puts the paragraphs of tables into cells, rows and tables as their marks say: a cell's mark
// ends the cell, a row's end mark ends the row and gives its cells' edges and merges, and a
// table inside a cell (depth 2 and deeper) goes into the cell that holds it. Two tables one
// after the other stay two where their rows float differently.
class TableAssembly {
public:
    // Tables deeper than this are taken for the deepest: a depth read from damaged properties
    // opens no more levels than Word makes.
    static constexpr std::size_t kDeepest = 16;

    // A paragraph of the cell open at depth (1 for a table in the text); tables deeper than
    // depth are finished first.
    void Add(Paragraph paragraph, std::size_t depth);
    // A paragraph that ends its cell.
    void EndCell(Paragraph paragraph, std::size_t depth);
    // The mark that ends a row; it is a cell of its own only where it holds text or follows
    // paragraphs left without their cell's mark (damage). definition: the mark's properties,
    // null when they cannot be read.
    void EndRow(Paragraph paragraph, std::size_t depth, const word::ParagraphFormat* definition);
    // Whether a table is open, and how deep.
    std::size_t Depth() const { return m_levels.size(); }
    // Whether the innermost open table has a row begun: cells or paragraphs after its last
    // row's end.
    bool InRow() const;
    // Finishes every open table.
    void Finish();
    // The tables finished since the last call, in their order.
    std::vector<Table> TakeFinished();

private:
    struct Level {
        Table table;
        Row row;
        Cell cell;
        bool placed = false; // the table's floating is known from a row's definition
    };
    void Reach(std::size_t depth);
    void CloseCell(Level& level);
    void CloseLevel();
    void Emit(Table table, std::size_t depth);

    std::vector<Level> m_levels;
    std::vector<Table> m_finished;
};

// Calls each for the paragraphs of cell in reading order, those of the tables inside it (row by
// row, cell by cell) where they stand.
void ForEachCellParagraph(const Cell& cell, const std::function<void(const Paragraph& paragraph)>& each);

// Gives the row's cells their widths, edges and merges as the row's definition states them.
// A definition of other cells than those read is not believed.
void ShapeRow(Row& row, const word::ParagraphFormat& definition);

// Writes table as a w:tbl: its columns from its rows' cell edges where every row has them
// (a row that begins or ends apart from the others skipping grid columns before or after
// it), else even columns. paragraph writes one paragraph of a cell.
void WriteTable(std::string& out, const Table& table,
    const std::function<void(std::string& out, const Paragraph& paragraph)>& paragraph);

} // namespace kessarin::docx
