#include "cli/Commands.h"
#include "platform/TempFiles.h"

#include <csignal>
#include <iostream>

namespace {

extern "C" void OnInterrupt(int)
{
    kessarin::cli::RequestInterrupt();
}

} // namespace

int main(int argc, char** argv)
{
    struct sigaction action { };
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    std::vector<std::string> args(argv + 1, argv + argc);
    int code = kessarin::cli::RunCommandLine(args, std::cout, std::cerr);
    std::cout.flush();
    return code;
}
