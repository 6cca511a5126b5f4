#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace kessarin::cli {

// A one-line progress bar on a terminal, redrawn only when the whole percentage changes.
class ProgressBar {
public:
    ProgressBar(std::ostream& stream, std::string label, bool enabled);
    ~ProgressBar();
    void Update(std::uint64_t done, std::uint64_t total);
    // Clears the line, so later messages start at its beginning.
    void Finish();

private:
    std::ostream& m_stream;
    std::string m_label;
    bool m_enabled;
    int m_shown = -1;
};

} // namespace kessarin::cli
