// libFuzzer entry for the direct frame path (clang -fsanitize=fuzzer; see CMakeLists.txt).
#include <cstdio>
#include <cstdlib>

#include "state_fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem = tws::test::fuzz_state_input(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
