#include "docx/Tables.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace kessarin::docx {

namespace {

// The width a table's columns share when nothing says how wide they were: a text column of A4
// or Letter paper with Word's margins, in twentieths of a point.
constexpr int kTableWidth = 9000;
// Word's own limit of columns in a table.
constexpr std::size_t kMostColumns = 63;
// Cell edges this close (in twips, about 0.4 mm) are one edge of the grid: rows that end a
// hair apart end together, without a sliver of a column after one of them.
constexpr int kNearEdges = 23;

bool HoldsSomething(const Cell& cell)
{
    return !cell.paragraphs.empty() || !cell.tables.empty();
}

bool Empty(const Cell& cell)
{
    if (!cell.tables.empty())
        return false;
    for (const Paragraph& paragraph : cell.paragraphs)
        if (!paragraph.runs.empty())
            return false;
    return true;
}

} // namespace

void TableAssembly::Reach(std::size_t depth)
{
    depth = std::clamp<std::size_t>(depth, 1, kDeepest);
    while (m_levels.size() > depth)
        CloseLevel();
    while (m_levels.size() < depth)
        m_levels.emplace_back();
}

void TableAssembly::CloseCell(Level& level)
{
    level.row.cells.push_back(std::move(level.cell));
    level.cell = {};
}

// A table of the level at depth is finished: into the text, or into the cell that holds it.
void TableAssembly::Emit(Table table, std::size_t depth)
{
    if (depth <= 1) {
        m_finished.push_back(std::move(table));
        return;
    }
    Cell& holder = m_levels[depth - 2].cell;
    holder.tables.push_back({ holder.paragraphs.size(), std::move(table) });
}

// A table left open (its row's end lost, or the text went on outside it) keeps what it holds.
void TableAssembly::CloseLevel()
{
    Level level = std::move(m_levels.back());
    m_levels.pop_back();
    if (HoldsSomething(level.cell))
        CloseCell(level);
    if (!level.row.cells.empty())
        level.table.rows.push_back(std::move(level.row));
    if (!level.table.rows.empty())
        Emit(std::move(level.table), m_levels.size() + 1);
}

void TableAssembly::Add(Paragraph paragraph, std::size_t depth)
{
    Reach(depth);
    m_levels.back().cell.paragraphs.push_back(std::move(paragraph));
}

void TableAssembly::EndCell(Paragraph paragraph, std::size_t depth)
{
    Add(std::move(paragraph), depth);
    CloseCell(m_levels.back());
}

void TableAssembly::EndRow(Paragraph paragraph, std::size_t depth, const word::ParagraphFormat* definition)
{
    Reach(depth);
    Level& level = m_levels.back();
    if (!paragraph.runs.empty() || HoldsSomething(level.cell)) {
        level.cell.paragraphs.push_back(std::move(paragraph));
        CloseCell(level);
    }
    if (level.row.cells.empty())
        return;
    if (definition) {
        ShapeRow(level.row, *definition);
        // Word keeps two tables apart that touch, one floating and one not, or floating at
        // two places.
        if (level.placed && definition->floating != level.table.floating && !level.table.rows.empty()) {
            Emit(std::move(level.table), m_levels.size());
            level.table = {};
        }
        level.table.floating = definition->floating;
        level.placed = true;
    }
    level.table.rows.push_back(std::move(level.row));
    level.row = {};
}

bool TableAssembly::InRow() const
{
    return !m_levels.empty() && (!m_levels.back().row.cells.empty() || HoldsSomething(m_levels.back().cell));
}

void TableAssembly::Finish()
{
    while (!m_levels.empty())
        CloseLevel();
}

std::vector<Table> TableAssembly::TakeFinished()
{
    std::vector<Table> finished = std::move(m_finished);
    m_finished.clear();
    return finished;
}

void ForEachCellParagraph(const Cell& cell, const std::function<void(const Paragraph& paragraph)>& each)
{
    auto table = [&each](const Table& nested) {
        for (const Row& row : nested.rows)
            for (const Cell& inner : row.cells)
                ForEachCellParagraph(inner, each);
    };
    std::size_t nested = 0;
    for (std::size_t p = 0; p < cell.paragraphs.size(); ++p) {
        for (; nested < cell.tables.size() && cell.tables[nested].beforeParagraph <= p; ++nested)
            table(cell.tables[nested].table);
        each(cell.paragraphs[p]);
    }
    for (; nested < cell.tables.size(); ++nested)
        table(cell.tables[nested].table);
}

void ShapeRow(Row& row, const word::ParagraphFormat& definition)
{
    const std::vector<std::int16_t>& edges = definition.cellEdges;
    if (edges.size() != row.cells.size() + 1)
        return;
    bool rising = true;
    for (std::size_t i = 0; i < row.cells.size(); ++i) {
        const int width = edges[i + 1] - edges[i];
        row.cells[i].width = width > 0 ? width : 0;
        rising = rising && width > 0;
    }
    if (rising)
        row.edges.assign(edges.begin(), edges.end());
    const bool flagged = definition.cellFlags.size() == row.cells.size();
    std::vector<Cell> shaped;
    for (std::size_t i = 0; i < row.cells.size(); ++i) {
        Cell& cell = row.cells[i];
        const unsigned flags = flagged ? definition.cellFlags[i] : 0;
        const unsigned horizontal = flags & 0x3;
        const unsigned vertical = (flags >> 5) & 0x3;
        // A cell merged into the one before joins it, its paragraphs (empty as Word leaves
        // them) kept.
        if ((horizontal == 2 || horizontal == 3) && !shaped.empty()) {
            Cell& first = shaped.back();
            ++first.span;
            first.width += cell.width;
            for (Paragraph& paragraph : cell.paragraphs)
                if (!paragraph.runs.empty())
                    first.paragraphs.push_back(std::move(paragraph));
            for (NestedTable& nested : cell.tables)
                first.tables.push_back({ first.paragraphs.size(), std::move(nested.table) });
            continue;
        }
        if (vertical == 3)
            cell.verticalMerge = Cell::Merge::Starts;
        else if (vertical == 1 && Empty(cell)) // a continuation that holds text stays a cell of its own
            cell.verticalMerge = Cell::Merge::Continues;
        shaped.push_back(std::move(cell));
    }
    row.cells = std::move(shaped);
}

namespace {

std::string Number(long long value)
{
    return std::to_string(value);
}

// The grid of a table: its columns' widths and, for each row, the columns it skips before its
// first cell and after its last, and each cell's columns.
struct Grid {
    std::vector<int> columns;
    struct RowPlace {
        std::size_t before = 0;
        std::size_t after = 0;
        std::vector<std::size_t> spans;
    };
    std::vector<RowPlace> rows;
};

// The columns the cell edges of the rows make, edges closer than kNearEdges to one another
// taken for one; nothing when a row has no edges or a cell is narrower than that.
std::optional<Grid> GridOfEdges(const Table& table)
{
    std::vector<int> edges;
    for (const Row& row : table.rows) {
        std::size_t spans = 0;
        for (const Cell& cell : row.cells)
            spans += cell.span;
        if (row.edges.size() != spans + 1)
            return std::nullopt;
        edges.insert(edges.end(), row.edges.begin(), row.edges.end());
    }
    std::sort(edges.begin(), edges.end());
    std::vector<int> lines; // the first edge of each group of near ones
    for (int edge : edges)
        if (lines.empty() || edge - lines.back() >= kNearEdges)
            lines.push_back(edge);
    if (lines.size() < 2 || lines.size() - 1 > kMostColumns)
        return std::nullopt;
    auto line = [&lines](int edge) {
        return static_cast<std::size_t>(std::upper_bound(lines.begin(), lines.end(), edge) - lines.begin()) - 1;
    };
    Grid grid;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        grid.columns.push_back(lines[i + 1] - lines[i]);
    for (const Row& row : table.rows) {
        Grid::RowPlace place;
        place.before = line(row.edges.front());
        place.after = lines.size() - 1 - line(row.edges.back());
        std::size_t first = 0; // the cell's first edge
        for (const Cell& cell : row.cells) {
            const std::size_t span = line(row.edges[first + cell.span]) - line(row.edges[first]);
            if (span == 0)
                return std::nullopt;
            place.spans.push_back(span);
            first += cell.span;
        }
        grid.rows.push_back(std::move(place));
    }
    return grid;
}

// Even columns, as many as the widest row's cells.
Grid EvenGrid(const Table& table)
{
    std::size_t columns = 1;
    for (const Row& row : table.rows) {
        std::size_t spans = 0;
        for (const Cell& cell : row.cells)
            spans += cell.span;
        columns = std::max(columns, spans);
    }
    columns = std::min(columns, kMostColumns);
    Grid grid;
    grid.columns.assign(columns, kTableWidth / static_cast<int>(columns));
    for (const Row& row : table.rows) {
        Grid::RowPlace place;
        for (const Cell& cell : row.cells)
            place.spans.push_back(cell.span);
        grid.rows.push_back(std::move(place));
    }
    return grid;
}

int WidthOf(const Grid& grid, std::size_t first, std::size_t count)
{
    int width = 0;
    for (std::size_t i = first; i < first + count && i < grid.columns.size(); ++i)
        width += grid.columns[i];
    return width;
}

// Word's anchors and special positions of a floating table, as the package names them.
std::string FloatingProperties(const word::FloatingTable& floating)
{
    static const char* const kVertical[] = { "margin", "page", "text" };
    static const char* const kHorizontal[] = { "text", "margin", "page" };
    std::string out = "<w:tblpPr w:leftFromText=\"" + Number(std::max<int>(floating.fromLeft, 0))
        + "\" w:rightFromText=\"" + Number(std::max<int>(floating.fromRight, 0)) + "\" w:topFromText=\""
        + Number(std::max<int>(floating.fromTop, 0)) + "\" w:bottomFromText=\""
        + Number(std::max<int>(floating.fromBottom, 0)) + "\"";
    const unsigned vertical = (floating.anchors >> 4) & 0x3;
    const unsigned horizontal = (floating.anchors >> 6) & 0x3;
    if (vertical < 3)
        out += std::string(" w:vertAnchor=\"") + kVertical[vertical] + "\"";
    if (horizontal < 3)
        out += std::string(" w:horzAnchor=\"") + kHorizontal[horizontal] + "\"";
    switch (floating.x) {
    case -4:
        out += " w:tblpXSpec=\"center\"";
        break;
    case -8:
        out += " w:tblpXSpec=\"right\"";
        break;
    case -12:
        out += " w:tblpXSpec=\"inside\"";
        break;
    case -16:
        out += " w:tblpXSpec=\"outside\"";
        break;
    default:
        out += " w:tblpX=\"" + Number(floating.x) + "\"";
        break;
    }
    switch (floating.y) {
    case -4:
        out += " w:tblpYSpec=\"top\"";
        break;
    case -8:
        out += " w:tblpYSpec=\"center\"";
        break;
    case -12:
        out += " w:tblpYSpec=\"bottom\"";
        break;
    case -16:
        out += " w:tblpYSpec=\"inside\"";
        break;
    case -20:
        out += " w:tblpYSpec=\"outside\"";
        break;
    default:
        out += " w:tblpY=\"" + Number(floating.y) + "\"";
        break;
    }
    return out + "/>";
}

} // namespace

void WriteTable(std::string& out, const Table& table,
    const std::function<void(std::string& out, const Paragraph& paragraph)>& paragraph)
{
    const std::optional<Grid> byEdges = GridOfEdges(table);
    const Grid grid = byEdges ? *byEdges : EvenGrid(table);
    out += "<w:tbl><w:tblPr>";
    if (table.floating)
        out += FloatingProperties(*table.floating);
    out += "<w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>";
    for (const char* side : { "top", "left", "bottom", "right", "insideH", "insideV" })
        out += std::string("<w:") + side + " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>";
    out += "</w:tblBorders></w:tblPr><w:tblGrid>";
    for (int width : grid.columns)
        out += "<w:gridCol w:w=\"" + Number(width) + "\"/>";
    out += "</w:tblGrid>";
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const Row& row = table.rows[r];
        const Grid::RowPlace& place = grid.rows[r];
        out += "<w:tr>";
        if (place.before > 0 || place.after > 0) {
            out += "<w:trPr>";
            if (place.before > 0)
                out += "<w:gridBefore w:val=\"" + Number(static_cast<long long>(place.before))
                    + "\"/><w:wBefore w:w=\"" + Number(WidthOf(grid, 0, place.before)) + "\" w:type=\"dxa\"/>";
            if (place.after > 0)
                out += "<w:gridAfter w:val=\"" + Number(static_cast<long long>(place.after)) + "\"/><w:wAfter w:w=\""
                    + Number(WidthOf(grid, grid.columns.size() - place.after, place.after)) + "\" w:type=\"dxa\"/>";
            out += "</w:trPr>";
        }
        std::size_t column = place.before;
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            const Cell& cell = row.cells[c];
            const std::size_t span = std::max<std::size_t>(place.spans[c], 1);
            int width = cell.width > 0 ? cell.width : WidthOf(grid, column, span);
            if (width <= 0) // a cell past Word's columns: readers fail on a cell without width
                width = grid.columns.back();
            column += span;
            out += "<w:tc><w:tcPr><w:tcW w:w=\"" + Number(width) + "\" w:type=\"dxa\"/>";
            if (span > 1)
                out += "<w:gridSpan w:val=\"" + Number(static_cast<long long>(span)) + "\"/>";
            if (cell.verticalMerge == Cell::Merge::Starts)
                out += "<w:vMerge w:val=\"restart\"/>";
            else if (cell.verticalMerge == Cell::Merge::Continues)
                out += "<w:vMerge/>";
            out += "</w:tcPr>";
            // The tables inside the cell before the paragraphs they stand before; a cell ends
            // with a paragraph.
            std::size_t nested = 0;
            for (std::size_t p = 0; p <= cell.paragraphs.size(); ++p) {
                for (; nested < cell.tables.size() && cell.tables[nested].beforeParagraph <= p; ++nested)
                    WriteTable(out, cell.tables[nested].table, paragraph);
                if (p < cell.paragraphs.size())
                    paragraph(out, cell.paragraphs[p]);
            }
            for (; nested < cell.tables.size(); ++nested)
                WriteTable(out, cell.tables[nested].table, paragraph);
            if (cell.paragraphs.empty() || (!cell.tables.empty() && cell.tables.back().beforeParagraph >= cell.paragraphs.size()))
                out += "<w:p/>";
            out += "</w:tc>";
        }
        out += "</w:tr>";
    }
    out += "</w:tbl>";
}

} // namespace kessarin::docx
