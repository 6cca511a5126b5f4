// The manual page and --help name the same commands and options: both lists are read from the
// texts themselves, so a command or an option added to one and not the other fails here.
#include "cli/Commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

// Every option named in text: a dash or two, then a lower-case word, not inside a word
// ("Ctrl-C", "OUT-without-extension" and "UTF-8" are none).
std::set<std::string> OptionsIn(const std::string& text)
{
    static const std::regex option(R"((^|[^A-Za-z0-9_-])(--?[a-z][a-z-]*[a-z]|-[a-z]|--)(?![A-Za-z0-9_]))");
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
        found.insert((*it)[2]);
    return found;
}

// The command words that follow "kessarin-cli " at the start of a line (after a manual
// page's ".B ").
std::set<std::string> CommandsIn(const std::string& text, const std::string& linePrefix)
{
    const std::regex command("^" + linePrefix + R"(kessarin-cli ([a-z]+)\b)");
    std::set<std::string> found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch match;
        if (std::regex_search(line, match, command))
            found.insert(match[1]);
    }
    return found;
}

std::string ManualPage()
{
    std::ifstream file(std::string(KESSARIN_SOURCE_DIR) + "/docs/man/kessarin-cli.1");
    std::ostringstream text;
    text << file.rdbuf();
    // roff writes a dash as "\-".
    return std::regex_replace(text.str(), std::regex(R"(\\-)"), "-");
}

std::string Joined(const std::set<std::string>& names)
{
    std::string joined;
    for (const std::string& name : names)
        joined += name + " ";
    return joined;
}

} // namespace

TEST(ManualPage, NamesEveryCommandAndOptionOfHelpAndNoOther)
{
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(kessarin::cli::RunCommandLine({ "--help" }, out, err), 0);
    const std::string help = out.str();
    const std::string page = ManualPage();
    ASSERT_FALSE(page.empty()) << "docs/man/kessarin-cli.1 is missing";

    struct List {
        const char* what;
        std::set<std::string> inHelp;
        std::set<std::string> inPage;
    } lists[] = {
        { "commands", CommandsIn(help, R"(\s+)"), CommandsIn(page, R"(\.B\s+)") },
        { "options", OptionsIn(help), OptionsIn(page) },
    };
    for (const List& list : lists) {
        // The lists are read at all: a parser that finds nothing would agree with anything.
        EXPECT_GE(list.inHelp.size(), 4u) << list.what << ": " << Joined(list.inHelp);
        EXPECT_EQ(list.inPage, list.inHelp) << list.what << "\n  --help:      " << Joined(list.inHelp)
                                            << "\n  manual page: " << Joined(list.inPage);
    }
}
