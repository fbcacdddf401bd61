// Replays odd inputs, and deterministic mutations of valid frames, through the fuzz entry.
// The libFuzzer binary (fuzz_codec) explores further when built with clang.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "codec_fuzz_target.h"
#include "codec_samples.h"
#include "codec_test_util.h"
#include "tws/codec/handshake.h"
#include "tws/codec/text_codec.h"

namespace tws {
namespace {

using test::payload_of;

std::string run(const std::string& input) {
    return test::fuzz_codec_input(reinterpret_cast<const std::uint8_t*>(input.data()),
                                  input.size());
}

// First byte picks the server version, second the chunk size.
std::string with_header(std::uint8_t version, std::uint8_t chunk, const std::string& body) {
    return std::string{static_cast<char>(version), static_cast<char>(chunk)} + body;
}

struct OddInput {
    const char* name;
    std::string bytes;
};

void PrintTo(const OddInput& c, std::ostream* os) {
    *os << c.name;
}

class FuzzReplayTest : public ::testing::TestWithParam<OddInput> {};

TEST_P(FuzzReplayTest, NoProblem) {
    EXPECT_EQ(run(GetParam().bytes), "");
}

INSTANTIATE_TEST_SUITE_P(
    OddInputs, FuzzReplayTest,
    ::testing::Values(
        OddInput{"empty", ""}, OddInput{"header_only", with_header(0, 0, "")},
        OddInput{"max_length_prefix", with_header(1, 3,
                                                  "\x00\xFF\xFF\xFF"
                                                  "abc")},
        OddInput{"zero_length", with_header(2, 1, std::string(4, '\0'))},
        OddInput{"frame_without_nul", with_header(0, 9, make_frame("123"))},
        OddInput{"only_nuls", with_header(1, 2, make_frame(std::string(50, '\0')))},
        OddInput{"huge_count",
                 with_header(0, 63, make_frame(payload_of({"17", "1", "", "", "2147483647"})))},
        OddInput{"count_int_min",
                 with_header(0, 63,
                             make_frame(payload_of({"75", "1", "", "1", "", "", "-2147483648"})))},
        OddInput{"open_order_only_id", with_header(1, 5, make_frame(payload_of({"5"})))},
        OddInput{"place_order_bag_no_legs",
                 with_header(1, 7, make_frame(payload_of({"3", "1", "0", "", "BAG"})))},
        OddInput{"id_overflow",
                 with_header(0, 4, make_frame(payload_of({"99999999999999999999"})))},
        OddInput{"greeting", with_header(0, 1, encode_client_greeting())},
        OddInput{"datetime_like", with_header(0, 1, "20240105 09:30:00 US/Eastern")},
        // found by fuzz_codec: an escaped NUL in an error text could not be sent again
        OddInput{"escaped_nul_in_error_text",
                 with_header(1, 63,
                             make_frame(payload_of({"4", "2", "101", "201", "R\\u00005cu", ""})))},
        OddInput{
            "nan_and_inf",
            with_header(2, 60, make_frame(payload_of({"1", "6", "1", "1", "nan", "inf", "7"})))}),
    [](const auto& info) { return std::string(info.param.name); });

// Valid frames of every sample, mutated byte by byte with a fixed seed: the decoders must
// neither crash nor accept something they cannot send again.
TEST(FuzzReplayTest, MutatedValidFrames) {
    std::vector<std::string> seeds;
    for (int v : {176, 177, 178}) {
        for (const auto& [name, r] : test::request_samples()) seeds.push_back(encode(r, v).frame);
        for (const auto& [name, m] : test::message_samples()) seeds.push_back(encode(m, v).frame);
    }
    std::mt19937 rng(20240105);
    const char interesting[] = {'\0', '0', '1', '9', '-', '+', '.', 'e', 'E', ' ', '\xff', 'B'};
    int problems = 0;
    for (int i = 0; i < 6000 && problems < 5; ++i) {
        std::string frame = seeds[rng() % seeds.size()];
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < edits && !frame.empty(); ++k) {
            const std::size_t at =
                FRAME_HEADER_SIZE +
                rng() % std::max<std::size_t>(1, frame.size() - FRAME_HEADER_SIZE);
            switch (rng() % 4) {
                case 0:
                    if (at < frame.size()) frame[at] = interesting[rng() % sizeof interesting];
                    break;
                case 1:
                    if (at < frame.size()) frame.erase(at, 1 + rng() % 3);
                    break;
                case 2:
                    frame.insert(std::min(at, frame.size()), 1,
                                 interesting[rng() % sizeof interesting]);
                    break;
                default:
                    frame.resize(std::min(frame.size(), at));
                    break;
            }
        }
        // Keep the length prefix right so the mutation reaches the decoders.
        if (frame.size() > FRAME_HEADER_SIZE) {
            put_frame_length(frame.data(),
                             static_cast<std::uint32_t>(frame.size() - FRAME_HEADER_SIZE));
        }
        const std::string input =
            with_header(static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()), frame);
        const std::string problem = run(input);
        if (!problem.empty()) {
            ++problems;
            ADD_FAILURE() << problem << " for " << ::testing::PrintToString(input);
        }
    }
}

// The committed seeds (and any crash input added to them) go through the entry in every run,
// not only where clang builds the fuzzer.
TEST(FuzzReplayTest, CommittedSeedCorpus) {
    namespace fs = std::filesystem;
    int replayed = 0;
    for (const auto& entry : fs::directory_iterator(CODEC_FUZZ_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string input((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        EXPECT_EQ(run(input), "") << entry.path();
        ++replayed;
    }
    EXPECT_GT(replayed, 100);
}

}  // namespace
}  // namespace tws
