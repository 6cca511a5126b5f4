/*
 * Recognises the whole-media commands wherever their word appears among the arguments, and hands
 * them on with that word moved to the front. CommandWord skips option values so that they are
 * never mistaken for the command.
 */
#include "cli/MediaCommands.h"

#include "cli/DocumentsCommand.h"
#include "cli/PicturesCommand.h"
#include "cli/RescueCommand.h"

#include <algorithm>

namespace kessarin::cli {

namespace {

// The command word: the first argument that is neither an option nor an option's value.
const std::string* CommandWord(const std::vector<std::string>& args)
{
    for (std::size_t index = 0; index < args.size(); ++index) {
        const std::string& arg = args[index];
        if (arg == "--")
            return index + 1 < args.size() ? &args[index + 1] : nullptr;
        // These options take a value, so the next argument is skipped: for "-o rescue pictures"
        // the word is "pictures".
        if (arg == "--retries" || arg == "-o" || arg == "--output" || arg == "--codepage" || arg == "--map")
            ++index;
        else if (arg.size() < 2 || arg[0] != '-')
            return &arg;
    }
    return nullptr;
}

} // namespace

bool IsMediaCommand(const std::vector<std::string>& args)
{
    const std::string* word = CommandWord(args);
    return word && (*word == "rescue" || *word == "pictures" || *word == "documents");
}

int RunMediaCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    // The commands expect their word first.
    std::vector<std::string> ordered = args;
    // Relies on IsMediaCommand having been true, so CommandWord is not null; the pointer's offset
    // in args gives the index in the copy.
    auto word = ordered.begin() + (CommandWord(args) - args.data());
    // Moves only that word to the front and keeps the others in order: {"-o","x","pictures","img"}
    // becomes {"pictures","-o","x","img"}.
    std::rotate(ordered.begin(), word, word + 1);
    if (ordered.front() == "rescue")
        return RunRescueCommand(ordered, out, err);
    if (ordered.front() == "documents")
        return RunDocumentsCommand(ordered, out, err);
    return RunPicturesCommand(ordered, out, err);
}

} // namespace kessarin::cli
