/*
 * Shared helpers for the media commands. They parse a command line into words and options, print
 * byte counts in binary units, check whether standard error is a terminal, and turn the exception
 * being handled into a message and an exit code.
 */
#include "cli/MediaSupport.h"

#include "cli/CommandSupport.h"
#include "platform/Errors.h"

#include <new>
#include <ostream>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace kessarin::cli::support {

bool Arguments::Has(const std::string& name) const
{
    return std::any_of(
        options.begin(), options.end(), [&](const auto& option) { return option.first == name; });
}

// Searches from the end so that the last repetition wins: "--map a --map b" gives "b".
const std::string* Arguments::Value(const std::string& name) const
{
    for (auto it = options.rbegin(); it != options.rend(); ++it) {
        if (it->first == name)
            return &it->second;
    }
    return nullptr;
}

Arguments ParseArguments(const std::vector<std::string>& args, const std::vector<std::string>& known,
    const std::vector<std::string>& valued)
{
    Arguments parsed;
    for (std::size_t index = 0; index < args.size(); ++index) {
        const std::string& arg = args[index];
        // Everything after "--" is a word, even when it begins with a dash.
        if (arg == "--") {
            parsed.words.insert(
                parsed.words.end(), args.begin() + static_cast<std::ptrdiff_t>(index) + 1, args.end());
            break;
        }
        // A lone "-" counts as a word, not an option.
        if (arg.size() < 2 || arg[0] != '-') {
            parsed.words.push_back(arg);
            continue;
        }
        if (std::find(valued.begin(), valued.end(), arg) != valued.end()) {
            if (index + 1 >= args.size())
                throw CommandError(ExitUsage, arg + " needs a value");
            // The next argument is taken as the value even when it begins with a dash.
            parsed.options.emplace_back(arg, args[++index]);
        } else if (std::find(known.begin(), known.end(), arg) != known.end()) {
            parsed.options.emplace_back(arg, "");
        } else {
            throw CommandError(ExitUsage, "unknown option " + arg);
        }
    }
    return parsed;
}

std::string HumanBytes(std::uint64_t bytes)
{
    static const char* const units[] = { "B", "KiB", "MiB", "GiB", "TiB", "PiB" };
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // The loop stops at PiB so the index stays inside units; larger sizes just show more digits
    // there.
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    // Below 1024 bytes the exact integer is printed, with no decimals.
    if (unit == 0)
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    else
        std::snprintf(text, sizeof text,
            value < 10        ? "%.2f %s"
                : value < 100 ? "%.1f %s"
                              : "%.0f %s",
            value, units[unit]);
    return text;
}

bool ErrorIsTerminal()
{
    return ::isatty(STDERR_FILENO) != 0;
}

int ReportFailure(std::ostream& err)
{
    try {
        // Rethrows the exception currently being handled, so it can be sorted by type; with none
        // active, the language calls std::terminate.
        throw;
    } catch (const CommandError& failure) {
        err << "kessarin-cli: " << failure.what() << '\n';
        return failure.code;
    } catch (const KessarinError& error) {
        err << "kessarin-cli: " << error.what() << '\n';
        // Any other KessarinError maps to ExitBadOutput.
        return ExitBadOutput;
    } catch (const std::bad_alloc&) {
        err << "kessarin-cli: not enough memory\n";
        return ExitFailed;
    }
}

} // namespace kessarin::cli::support
