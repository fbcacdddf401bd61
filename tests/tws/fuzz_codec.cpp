// libFuzzer entry for the codec (clang -fsanitize=fuzzer; see tests/tws/CMakeLists.txt).
#include <cstdio>
#include <cstdlib>

#include "codec_fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem = tws::test::fuzz_codec_input(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
