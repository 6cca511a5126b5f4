// libFuzzer entry: see fuzz/Targets.h.
#include "fuzz/Targets.h"

#include <cstdio>
#include <cstdlib>

// Any invariant the .docx target reports becomes an abort, which libFuzzer records as a crash
// together with its input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string problem = kessarin::hardening::FuzzDocx(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "INVARIANT BROKEN: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
