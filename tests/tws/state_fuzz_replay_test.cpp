// Replays the direct path's fuzz inputs (the committed seeds and what the fuzzer found) and
// deterministic mutations of them through the fuzz entry. The libFuzzer binary (fuzz_state)
// explores further when built with clang.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "state_fuzz_target.h"

namespace tws {
namespace {

std::string replay(const std::string& input) {
    return test::fuzz_state_input(reinterpret_cast<const std::uint8_t*>(input.data()),
                                  input.size());
}

std::vector<std::string> committed_inputs() {
    namespace fs = std::filesystem;
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(STATE_FUZZ_CORPUS)) {
        paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> out;
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
}

// The committed seeds (and any input the fuzzer failed on, added to them) go through the entry
// in every run, not only where clang builds the fuzzer.
TEST(StateFuzzReplay, CommittedInputs) {
    const auto inputs = committed_inputs();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(replay(inputs[i]), "") << "input " << i;
    }
    EXPECT_GE(inputs.size(), 12u);
}

// The seeds with bytes changed, dropped and inserted, with a fixed seed: a short stand-in for
// the fuzzer where it does not run.
TEST(StateFuzzReplay, MutatedInputs) {
    const auto seeds = committed_inputs();
    ASSERT_FALSE(seeds.empty());
    std::mt19937 rng(20261214);
    const char interesting[] = {'\0', '\n', '0', '1', '5', '9', '-', '.', 'e', 'n', '\xff', 'p'};
    int problems = 0;
    for (int i = 0; i < 3000 && problems < 5; ++i) {
        std::string input = seeds[rng() % seeds.size()];
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < edits && input.size() > 1; ++k) {
            const std::size_t at = 1 + rng() % (input.size() - 1);
            switch (rng() % 3) {
                case 0:
                    input[at] = interesting[rng() % sizeof interesting];
                    break;
                case 1:
                    input.erase(at, 1 + rng() % 3);
                    break;
                default:
                    input.insert(at, 1, interesting[rng() % sizeof interesting]);
                    break;
            }
        }
        const std::string problem = replay(input);
        if (!problem.empty()) {
            ++problems;
            ADD_FAILURE() << problem;
        }
    }
}

}  // namespace
}  // namespace tws
