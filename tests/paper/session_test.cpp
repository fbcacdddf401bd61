// The session without a socket: bytes in, frames out.

#include "paper/session.h"

#include <gtest/gtest.h>

#include "paper/core.h"
#include "tests/case_names.h"
#include "tests/paper/start_time.h"
#include "tws/codec/frame.h"
#include "tws/codec/handshake.h"
#include "tws/codec/text_codec.h"

namespace paper {
namespace {

ORVANE_PRINT_CASES_BY_NAME

using test_time::kStart;

class SessionTest : public ::testing::Test {
  protected:
    // What the session sends goes straight into reader_, where it waits until a test calls
    // drain().
    SessionTest()
        : core_(std::make_shared<ManualClock>(kStart), builtin_listing({2026, 12, 1}), 3,
                AccountSetup{}, Timing{}),
          session_(core_, [this](std::string frame) { reader_.feed(frame); }) {}

    // The handshake reply, then every message after it.
    std::vector<tws::Message> drain() {
        std::vector<tws::Message> out;
        for (;;) {
            auto r = reader_.next();
            if (r.status != tws::FrameReader::Status::frame) break;
            // The first frame is the server hello, which has a decoder of its own, and 0 means it
            // has not been seen yet. Its version is kept between calls, since later messages can
            // be decoded only with it.
            if (version_ == 0) {
                auto hello = tws::decode_server_hello(r.payload);
                version_ = std::get<tws::ServerHello>(hello).serverVersion;
                continue;
            }
            auto d = tws::decode_message(r.payload, version_);
            // std::get throws if decoding gave an error instead of a message, so a bad frame fails
            // the test here.
            out.push_back(std::get<tws::Message>(d));
        }
        return out;
    }

    static std::string request(const tws::Request& r) { return tws::encode(r, 178).frame; }

    // The order of these members matters: session_ uses core_, and its callback writes to reader_,
    // so both must be built before it and destroyed after it.
    Core core_;
    tws::FrameReader reader_;
    Session session_;
    int version_ = 0;
};

TEST_F(SessionTest, GreetingAndRequestsSplitAtEveryByte) {
    const std::string bytes = tws::encode_client_greeting() + request(tws::StartApi{4, ""}) +
                              request(tws::ReqCurrentTime{});
    // Every call delivers one byte, so the session has to keep incomplete input between calls and
    // report success while it waits for more.
    for (char c : bytes) ASSERT_TRUE(session_.on_bytes(std::string_view(&c, 1)));
    const auto msgs = drain();
    EXPECT_EQ(version_, 178);
    // Accounts, the next id, three farm notices and the time, which puts the time at index 5.
    ASSERT_EQ(msgs.size(), 6u);
    EXPECT_TRUE(std::holds_alternative<tws::ManagedAccts>(msgs[0]));
    EXPECT_TRUE(std::holds_alternative<tws::NextValidId>(msgs[1]));
    EXPECT_EQ(std::get<tws::CurrentTime>(msgs[5]).time, 1796137200);
    EXPECT_EQ(session_.client_id(), 4);
}

TEST_F(SessionTest, EverythingInOneWrite) {
    // The opposite extreme: one call must work through the greeting and both requests without
    // dropping what follows the first.
    ASSERT_TRUE(session_.on_bytes(tws::encode_client_greeting() + request(tws::StartApi{1, ""}) +
                                  request(tws::ReqIds{1})));
    const auto msgs = drain();
    ASSERT_EQ(msgs.size(), 6u);
    EXPECT_EQ(std::get<tws::NextValidId>(msgs.back()).orderId, 1);
}

struct BadInput {
    const char* name;
    // A std::string and not a char pointer, because the input holds NUL bytes that would cut a C
    // string short.
    std::string bytes;
    const char* reason;
};

class SessionRefuses : public SessionTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(SessionRefuses, EndsTheConnectionWithAReason) {
    const auto& c = GetParam();
    EXPECT_FALSE(session_.on_bytes(c.bytes));
    EXPECT_TRUE(session_.closing());
    EXPECT_NE(session_.close_reason().find(c.reason), std::string::npos) << session_.close_reason();
    // A closing session stays closed: further bytes are refused as well.
    EXPECT_FALSE(session_.on_bytes("more"));
}

// Literals with NULs inside are given an explicit length. EndlessGreeting announces 16777215 bytes
// and delivers 5000, so it has to be refused before the announced length is reached.
INSTANTIATE_TEST_SUITE_P(
    Table, SessionRefuses,
    ::testing::Values(
        BadInput{"NotTheApi", "GET / HTTP/1.1\r\n\r\n", "bad greeting"},
        BadInput{"EndlessGreeting", std::string("API\0\0\xff\xff\xff", 8) + std::string(5000, 'v'),
                 "greeting longer"},
        BadInput{"RequestBeforeStart",
                 tws::encode_client_greeting() + tws::encode(tws::ReqCurrentTime{}, 178).frame,
                 "before START_API"},
        BadInput{"MalformedRequest",
                 tws::encode_client_greeting() + tws::make_frame(std::string("71\0x\0", 5)),
                 "malformed request"},
        BadInput{"HugeLength", tws::encode_client_greeting() + std::string("\xff\xff\xff\xff", 4),
                 "bad frame"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, UnknownRequestIdsAreSkipped) {
    ASSERT_TRUE(session_.on_bytes(tws::encode_client_greeting() + request(tws::StartApi{1, ""})));
    // Discards the start-up messages, so that the last drain holds only what came after them.
    drain();
    // The literal is split because "\01" would be read as a single octal escape. The two parts
    // make 6 bytes: 999, NUL, 1, NUL.
    ASSERT_TRUE(
        session_.on_bytes(tws::make_frame(std::string("999\0"
                                                      "1\0",
                                                      6))));
    ASSERT_TRUE(session_.on_bytes(request(tws::ReqCurrentTime{})));
    const auto msgs = drain();
    // A single message means that the unknown id brought no error reply, and the answered request
    // shows that the stream stayed in step.
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<tws::CurrentTime>(msgs[0]));
}

}  // namespace
}  // namespace paper
