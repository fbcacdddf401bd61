/*
 * Covers the opening exchange, in which the client sends a greeting with a version range and the
 * gateway answers with its chosen version and a time. The tests check the exact bytes of the
 * greeting, the reading of both messages, and the version choice made on each side. Readers return
 * a variant, so each test first establishes which alternative it holds: a value, a HandshakeError
 * or, for a partial greeting, GreetingNeedMore. Refusals are checked by their text.
 */
#include <gtest/gtest.h>

#include <string>

#include "codec_test_util.h"
#include "tests/case_names.h"
#include "tws/codec/handshake.h"

namespace tws {
namespace {

ORVANE_PRINT_CASES_BY_NAME

using test::payload_of;

TEST(ClientGreetingTest, Bytes) {
    // The total is 4 marker bytes, a 4-byte length and the offer text: 4 + 4 + 9 = 17. Equal
    // bounds shrink the offer to a single version, and options follow after a space, giving 9 + 1
    // + 8 = 18 (0x12).
    EXPECT_EQ(encode_client_greeting(), std::string("API\0\x00\x00\x00\x09v176..178", 17));
    EXPECT_EQ(encode_client_greeting({178, 178, ""}), std::string("API\0\x00\x00\x00\x04v178", 12));
    EXPECT_EQ(encode_client_greeting({176, 178, "+PACEAPI"}),
              std::string("API\0\x00\x00\x00\x12v176..178 +PACEAPI", 26));
}

TEST(ServerHelloTest, EncodeAndDecode) {
    const std::string frame = encode_server_hello({178, "20240105 09:30:00 EST"});
    // The first four bytes are the frame length; the decoder takes the payload without it.
    EXPECT_EQ(frame.substr(4), payload_of({"178", "20240105 09:30:00 EST"}));
    const auto hello = decode_server_hello(frame.substr(4));
    ASSERT_TRUE(std::holds_alternative<ServerHello>(hello));
    EXPECT_EQ(std::get<ServerHello>(hello), (ServerHello{178, "20240105 09:30:00 EST"}));
}

TEST(ServerHelloTest, Errors) {
    // Gives an empty text when decoding succeeds, so an input accepted by mistake fails the
    // expectations below.
    auto error_of = [](const std::string& payload) {
        const auto r = decode_server_hello(payload);
        return std::holds_alternative<HandshakeError>(r) ? std::get<HandshakeError>(r).text : "";
    };
    EXPECT_NE(error_of(payload_of({"178"})).find("missing field"), std::string::npos);
    EXPECT_NE(error_of(payload_of({"x", "t"})).find("not an integer"), std::string::npos);
    // A version of -1 marks a redirect, and the second field then holds the target instead of a
    // time.
    EXPECT_EQ(error_of(payload_of({"-1", "10.0.0.1:4001"})),
              "the gateway redirects to 10.0.0.1:4001; redirection is not supported");
}

struct ClientCheckCase {
    const char* name;
    int serverVersion;
    std::string error;
};

class ClientVersionCheckTest : public ::testing::TestWithParam<ClientCheckCase> {};

TEST_P(ClientVersionCheckTest, Answer) {
    // An empty string means the version is accepted.
    EXPECT_EQ(check_server_version(GetParam().serverVersion), GetParam().error);
}

// The two refusals are worded differently: below the range the user is told to update the gateway,
// while above it the gateway has picked something that was never offered.
INSTANTIATE_TEST_SUITE_P(
    Versions, ClientVersionCheckTest,
    ::testing::Values(
        ClientCheckCase{"lowest", 176, ""}, ClientCheckCase{"middle", 177, ""},
        ClientCheckCase{"highest", 178, ""},
        ClientCheckCase{"too_old", 175,
                        "Unsupported version: the gateway speaks server version 175, this client "
                        "needs v176..178; update TWS or IB Gateway"},
        ClientCheckCase{"outside_offer", 187,
                        "Unsupported version: the gateway chose server version 187, outside the "
                        "offered v176..178"}),
    [](const auto& info) { return std::string(info.param.name); });

struct OfferCase {
    const char* name;
    std::string text;
    int minVersion;  // 0: refused
    int maxVersion;
    std::string options;
    int chosen;  // 0: no common version
};

class VersionOfferTest : public ::testing::TestWithParam<OfferCase> {};

TEST_P(VersionOfferTest, ParseAndChoose) {
    const auto& c = GetParam();
    const auto offer = parse_version_offer(c.text);
    if (c.minVersion == 0) {
        ASSERT_TRUE(std::holds_alternative<HandshakeError>(offer));
        // rfind with position 0 can match only at the start, so this tests the beginning of the
        // text and leaves the rest open.
        EXPECT_EQ(std::get<HandshakeError>(offer).text.rfind("bad version offer", 0), 0u);
        return;
    }
    ASSERT_TRUE(std::holds_alternative<VersionOffer>(offer))
        << std::get<HandshakeError>(offer).text;
    const auto& o = std::get<VersionOffer>(offer);
    EXPECT_EQ(o.minVersion, c.minVersion);
    EXPECT_EQ(o.maxVersion, c.maxVersion);
    EXPECT_EQ(o.connectOptions, c.options);
    // An offer can be well formed and still share no version with this codec, so parsing and
    // choosing fail separately.
    const auto chosen = choose_server_version(o);
    if (c.chosen == 0) {
        ASSERT_TRUE(std::holds_alternative<HandshakeError>(chosen));
        EXPECT_EQ(std::get<HandshakeError>(chosen).text.rfind("Unsupported version", 0), 0u);
    } else {
        ASSERT_TRUE(std::holds_alternative<int>(chosen));
        EXPECT_EQ(std::get<int>(chosen), c.chosen);
    }
}

// The choice is the highest version in both ranges: v100..187 against 176..178 gives 178, and
// v176..v177 gives 177. The ranges 100..151 and 179..187 lie just outside on either side, so they
// parse but yield no version. In the refused rows the remaining columns are not looked at.
INSTANTIATE_TEST_SUITE_P(Offers, VersionOfferTest,
                         ::testing::Values(OfferCase{"ours", "v176..178", 176, 178, "", 178},
                                           OfferCase{"wide", "v100..187", 100, 187, "", 178},
                                           OfferCase{"wide_with_options", "v100..187 +PACEAPI", 100,
                                                     187, "+PACEAPI", 178},
                                           OfferCase{"second_v", "v176..v177", 176, 177, "", 177},
                                           OfferCase{"single", "v176", 176, 176, "", 176},
                                           OfferCase{"old_client", "v100..151", 100, 151, "", 0},
                                           OfferCase{"newer_only", "v179..187", 179, 187, "", 0},
                                           OfferCase{"no_v", "176..178", 0, 0, "", 0},
                                           OfferCase{"reversed", "v178..176", 0, 0, "", 0},
                                           OfferCase{"junk_after", "v176..178x", 0, 0, "", 0},
                                           OfferCase{"one_dot", "v176.178", 0, 0, "", 0},
                                           OfferCase{"empty", "", 0, 0, "", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClientGreetingReadTest, ByteByByteThenFrames) {
    const std::string greeting = encode_client_greeting({100, 187, ""});
    // A 6-byte frame follows the 17-byte greeting, so consumed must be 17 and not 23; the caller
    // needs that count to find where the frames begin.
    const std::string stream = greeting + std::string("\x00\x00\x00\x02x\0", 6);
    // Every proper prefix, from no bytes up to 16, must ask for more instead of being refused.
    for (std::size_t n = 0; n < greeting.size(); ++n) {
        EXPECT_TRUE(
            std::holds_alternative<GreetingNeedMore>(read_client_greeting(stream.substr(0, n))))
            << n;
    }
    const auto r = read_client_greeting(stream);
    ASSERT_TRUE(std::holds_alternative<Greeting>(r));
    EXPECT_EQ(std::get<Greeting>(r).consumed, greeting.size());
    EXPECT_EQ(std::get<Greeting>(r).offer, (VersionOffer{100, 187, ""}));
}

TEST(ClientGreetingReadTest, Refusals) {
    auto error_of = [](const std::string& bytes) {
        const auto r = read_client_greeting(bytes);
        return std::holds_alternative<HandshakeError>(r) ? std::get<HandshakeError>(r).text : "";
    };
    EXPECT_EQ(error_of("GET / HTTP/1.1\r\n"), "the peer did not start with the API greeting");
    // Three bytes are fewer than the marker, yet the mismatch is already certain, so the answer is
    // a refusal and not a request for more.
    EXPECT_EQ(error_of("AP!"), "the peer did not start with the API greeting");
    EXPECT_EQ(error_of(std::string("API\0\x00\x00\x00\x00", 8)), "bad greeting length 0");
    // The length is 0x01000000, and it is refused from the eight header bytes alone, without
    // waiting for a body.
    EXPECT_EQ(error_of(std::string("API\0\x01\x00\x00\x00", 8)), "bad greeting length 16777216");
    // Here the marker and length are fine, and the error comes from parsing the offer text.
    EXPECT_EQ(error_of(std::string("API\0\x00\x00\x00\x03xyz", 11)), "bad version offer 'xyz'");
}

}  // namespace
}  // namespace tws
