#pragma once

#include <set>
#include <string>
#include <string_view>

namespace kessarin::disk {

// A file name's stem for a document found on a medium: its title, else its first words, else
// "Document". UTF-8 in, UTF-8 out; no '/', no control characters, no leading dot, at most a
// few dozen bytes cut at a character's end.
std::string DocumentStem(std::string_view title, std::string_view text);

// Hands out stems no two documents share, compared without case (a FAT or NTFS folder would
// take "Report" and "REPORT" for one name): "Report", then "Report (2)", "Report (3)", ...
class StemBook {
public:
    // The stem, numbered when it is taken or when refused says so.
    template<typename Refused> std::string Take(const std::string& stem, Refused refused)
    {
        for (unsigned number = 1;; ++number) {
            std::string candidate = number == 1 ? stem : stem + " (" + std::to_string(number) + ")";
            if (m_taken.count(Folded(candidate)) == 0 && !refused(candidate)) {
                m_taken.insert(Folded(candidate));
                return candidate;
            }
        }
    }
    std::string Take(const std::string& stem)
    {
        return Take(stem, [](const std::string&) { return false; });
    }

private:
    static std::string Folded(const std::string& name);
    std::set<std::string> m_taken;
};

} // namespace kessarin::disk
