// Every message struct, encoded and decoded again at each server version, comes back
// equal; every shortened frame is an error, never a crash.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "codec_samples.h"
#include "codec_test_util.h"
#include "tests/case_names.h"
#include "tws/codec/text_codec.h"

namespace tws {
namespace {

// Takes each named sample from codec_samples.h through encode, payload_of_frame and the matching
// decoder at each entry of VERSIONS, then compares the result with the sample. Because layouts
// differ by version, the sample first passes through expected_after_trip, which resets what that
// version leaves out. Requests and messages have parallel suites of two tests, one for the whole
// payload and one for its proper prefixes. A plain test at the end walks the same sample lists to
// find variant alternatives that have no sample.
ORVANE_PRINT_CASES_BY_NAME

using test::fields_of;
using test::payload_of;
using test::payload_of_frame;

// What a layout at this version does not carry comes back at its default.
Request expected_after_trip(Request r, int serverVersion) {
    // The sample order holds faProfile "prof", which is expected back at 176 but as an empty
    // string at 177 and 178.
    if (auto* p = std::get_if<PlaceOrder>(&r); p && serverVersion >= 177)
        p->order.faProfile.clear();
    return r;
}

// Takes the message by value, so the shared test parameter stays as it was and the version rules
// apply to a copy.
Message expected_after_trip(Message m, int serverVersion) {
    if (auto* o = std::get_if<OpenOrder>(&m); o && serverVersion >= 177) o->order.faProfile.clear();
    // The sample sets this flag to true, so at 176 and 177 the expected value has to drop to false
    // before the comparison.
    if (auto* e = std::get_if<ExecutionData>(&m); e && serverVersion < 178) {
        e->execution.pendingPriceRevision = false;
    }
    return m;
}

// One version on each side of the two layout changes: 176 carries faProfile, 177 has dropped it
// but lacks pendingPriceRevision, and 178 carries that flag. A new version-dependent field needs
// its boundary version here and a rule in expected_after_trip.
const std::vector<int> VERSIONS = {176, 177, 178};

template <class Sample>
std::string case_name(const ::testing::TestParamInfo<std::tuple<Sample, int>>& info) {
    // Gives "StartApi_v176" for the StartApi sample at 176. GoogleTest accepts only letters,
    // digits and underscores here and wants no duplicates, so sample names must keep to both
    // rules.
    return std::get<0>(info.param).first + "_v" + std::to_string(std::get<1>(info.param));
}

// A sample under its name, printed as the name (CTest names the cases after it).
template <class Body>
struct Sample : std::pair<std::string, Body> {
    // Left implicit so that the range constructor in named() can turn plain pairs into samples.
    Sample(std::pair<std::string, Body> p) : std::pair<std::string, Body>(std::move(p)) {}
};

// GoogleTest finds this by argument-dependent lookup on Sample, which a bare std::pair would not
// give; a failing case then prints its name instead of the whole struct.
template <class Body>
void PrintTo(const Sample<Body>& s, std::ostream* os) {
    *os << s.first;
}

template <class Body>
std::vector<Sample<Body>> named(const std::vector<std::pair<std::string, Body>>& samples) {
    return {samples.begin(), samples.end()};
}

// ---------------------------------------------------------------------------------------

using RequestSample = Sample<Request>;

class RequestRoundTripTest : public ::testing::TestWithParam<std::tuple<RequestSample, int>> {};

// Checks the error alternative first, since FAIL() returns from the test with the decoder's own
// text. A frame whose length prefix is wrong also ends here, because payload_of_frame then hands
// over "<bad length>" in place of the payload.
TEST_P(RequestRoundTripTest, DecodesToTheSameStruct) {
    const auto& [sample, version] = GetParam();
    const Encoded e = encode(sample.second, version);
    ASSERT_TRUE(e.ok()) << e.error;
    const auto d = decode_request(payload_of_frame(e.frame), version);
    if (auto* err = std::get_if<DecodeError>(&d)) FAIL() << err->text;
    ASSERT_TRUE(std::holds_alternative<Request>(d));
    EXPECT_TRUE(std::get<Request>(d) == expected_after_trip(sample.second, version));
}

// Cuts the payload at each length from 0 to size - 1, so cuts fall inside fields as well as
// between them. The full length is left out, as that one has to decode.
TEST_P(RequestRoundTripTest, EveryShorterFrameIsAnError) {
    const auto& [sample, version] = GetParam();
    const Encoded e = encode(sample.second, version);
    const std::string payload(payload_of_frame(e.frame));
    const std::size_t fields = fields_of(payload).size();
    for (std::size_t len = 0; len < payload.size(); ++len) {
        const auto d = decode_request(std::string_view(payload).substr(0, len), version);
        // START_API may leave out its last field (capabilities).
        const bool optionalTail = std::holds_alternative<StartApi>(sample.second) &&
                                  FieldReader(payload.substr(0, len)).remaining() == 3;
        // Only StartApi prefixes that still count three fields are skipped; its other prefixes
        // must fail like those of any other request.
        if (optionalTail) continue;
        EXPECT_TRUE(std::holds_alternative<DecodeError>(d))
            << "prefix of " << len << " bytes (of " << payload.size() << ", " << fields
            << " fields) decoded";
    }
}

// Combine pairs each sample with each version, giving names such as
// AllRequests/RequestRoundTripTest.DecodesToTheSameStruct/ReqIds_v177.
INSTANTIATE_TEST_SUITE_P(AllRequests, RequestRoundTripTest,
                         ::testing::Combine(::testing::ValuesIn(named(test::request_samples())),
                                            ::testing::ValuesIn(VERSIONS)),
                         case_name<RequestSample>);

// ---------------------------------------------------------------------------------------

using MessageSample = Sample<Message>;

class MessageRoundTripTest : public ::testing::TestWithParam<std::tuple<MessageSample, int>> {};

TEST_P(MessageRoundTripTest, DecodesToTheSameStruct) {
    const auto& [sample, version] = GetParam();
    const Encoded e = encode(sample.second, version);
    ASSERT_TRUE(e.ok()) << e.error;
    const auto d = decode_message(payload_of_frame(e.frame), version);
    if (auto* err = std::get_if<DecodeError>(&d)) FAIL() << err->text;
    ASSERT_TRUE(std::holds_alternative<Message>(d));
    EXPECT_TRUE(std::get<Message>(d) == expected_after_trip(sample.second, version));
}

// The same cuts as for requests, with the exemption tied to ErrMsg at five remaining fields.
TEST_P(MessageRoundTripTest, EveryShorterFrameIsAnError) {
    const auto& [sample, version] = GetParam();
    const Encoded e = encode(sample.second, version);
    const std::string payload(payload_of_frame(e.frame));
    for (std::size_t len = 0; len < payload.size(); ++len) {
        const auto d = decode_message(std::string_view(payload).substr(0, len), version);
        // ERR_MSG may leave out the reject JSON.
        const bool optionalTail = std::holds_alternative<ErrMsg>(sample.second) &&
                                  FieldReader(payload.substr(0, len)).remaining() == 5;
        if (optionalTail) continue;
        EXPECT_TRUE(std::holds_alternative<DecodeError>(d))
            << "prefix of " << len << " bytes (of " << payload.size() << ") decoded";
    }
}

INSTANTIATE_TEST_SUITE_P(AllMessages, MessageRoundTripTest,
                         ::testing::Combine(::testing::ValuesIn(named(test::message_samples())),
                                            ::testing::ValuesIn(VERSIONS)),
                         case_name<MessageSample>);

// Every alternative of both variants has a sample, so a message added later without a
// round trip shows up here.
TEST(RoundTripCoverageTest, EveryMessageHasASample) {
    // Sized from the variants themselves, so an added alternative gets a slot that stays false
    // until a sample with its index exists.
    std::vector<bool> requests(std::variant_size_v<Request>),
        messages(std::variant_size_v<Message>);
    // Several samples may share one alternative, as the PlaceOrder ones do; they just set the same
    // slot again.
    for (const auto& [name, r] : test::request_samples()) requests[r.index()] = true;
    for (const auto& [name, m] : test::message_samples()) messages[m.index()] = true;
    // The number reported is the zero-based position in the variant, so "request 2" is the third
    // alternative listed there.
    for (std::size_t i = 0; i < requests.size(); ++i) EXPECT_TRUE(requests[i]) << "request " << i;
    for (std::size_t i = 0; i < messages.size(); ++i) EXPECT_TRUE(messages[i]) << "message " << i;
}

}  // namespace
}  // namespace tws
