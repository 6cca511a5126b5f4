/*
 * Draws the bar on one line, returning to its start with a carriage return on each redraw, and
 * clears it with an erase-to-end-of-line escape. m_shown holds the last percentage drawn, so a
 * repeated percentage draws nothing; Finish sets it back to -1, so a second Finish does nothing
 * and a later Update draws again.
 */
#include "cli/ProgressBar.h"

#include <ostream>

namespace kessarin::cli {

ProgressBar::ProgressBar(std::ostream& stream, std::string label, bool enabled)
    : m_stream(stream)
    , m_label(std::move(label))
    , m_enabled(enabled)
{
}

ProgressBar::~ProgressBar()
{
    Finish();
}

void ProgressBar::Update(std::uint64_t done, std::uint64_t total)
{
    if (!m_enabled || total == 0)
        return;
    // Clamped at 100 and rounded down: 1 of 3 gives 33, which fills 33 * 30 / 100 = 9 of the 30
    // cells; a total of 0 has already returned, so nothing is divided by zero.
    int percent = static_cast<int>(done >= total ? 100 : done * 100 / total);
    if (percent == m_shown)
        return;
    m_shown = percent;
    constexpr int width = 30;
    int filled = percent * width / 100;
    m_stream << '\r' << m_label << " [" << std::string(static_cast<std::size_t>(filled), '#')
             << std::string(static_cast<std::size_t>(width - filled), ' ') << "] " << percent << "%"
             << std::flush;
}

void ProgressBar::Finish()
{
    if (m_enabled && m_shown >= 0) {
        m_stream << "\r\033[K" << std::flush;
        m_shown = -1;
    }
}

} // namespace kessarin::cli
