/*
 * Hands the words after the program's name to the command runner and exits with its code.
 */
#include "cli/Commands.h"

#include <iostream>

int main(int argc, char** argv)
{
    kessarin::cli::InstallSignalHandlers();
    // argv[0], the program's own name, is left out.
    std::vector<std::string> args(argv + 1, argv + argc);
    int code = kessarin::cli::RunCommandLine(args, std::cout, std::cerr);
    std::cout.flush();
    return code;
}
