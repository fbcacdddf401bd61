/*
 * Drives the length-prefixed framing in both directions: make_frame puts a four-byte length before
 * a payload, and a FrameReader turns fed bytes back into payloads. The tests feed bytes in chosen
 * pieces and call next() until it reports need_more or error, mostly through the drain helper.
 * Between calls the reader keeps the bytes of an unfinished frame, so results must not depend on
 * how the stream was cut. A bad length puts the reader into an error state that later input does
 * not clear.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_test_util.h"
#include "tests/case_names.h"
#include "tws/codec/frame.h"

namespace tws {
namespace {

ORVANE_PRINT_CASES_BY_NAME

using test::payload_of;

using Status = FrameReader::Status;

// Calls next() until it stops yielding frames and returns the payloads as strings of their own. On
// an error the frames already collected are still returned, and the text goes to `error` if the
// caller passed a pointer.
std::vector<std::string> drain(FrameReader& reader, std::string* error = nullptr) {
    std::vector<std::string> frames;
    for (;;) {
        auto r = reader.next();
        if (r.status == Status::need_more) break;
        if (r.status == Status::error) {
            if (error) *error = r.error;
            break;
        }
        frames.emplace_back(r.payload);
    }
    return frames;
}

TEST(FrameTest, LengthPrefixIsBigEndian) {
    // The length 8 is given explicitly because a plain C string would end at the first NUL. The
    // literal is split after each \0 so that a following digit is not taken into the octal escape.
    const std::string frame =
        make_frame(std::string("71\0"
                               "2\0"
                               "7\0"
                               "\0",
                               8));
    // Twelve bytes are four of prefix plus eight of payload: the length does not count the prefix
    // itself.
    const std::string expected(
        "\x00\x00\x00\x08"
        "71\0"
        "2\0"
        "7\0"
        "\0",
        12);
    EXPECT_EQ(frame, expected);
    char buf[4];
    // Four different bytes make any swap in the byte order visible.
    put_frame_length(buf, 0x01020304);
    EXPECT_EQ(std::string(buf, 4), std::string("\x01\x02\x03\x04", 4));
    // Bytes of 0xFF catch sign extension where char is signed.
    EXPECT_EQ(get_frame_length("\xFF\xFF\xFF\x00"), 0xFFFFFF00u);
}

// The payloads' frames fed to one reader `chunk` bytes at a time give back exactly the payloads.
void expect_frames_in_chunks(const std::vector<std::string>& payloads, std::size_t chunk) {
    std::string stream;
    for (const auto& p : payloads) stream += make_frame(p);
    FrameReader reader;
    std::vector<std::string> got;
    for (std::size_t pos = 0; pos < stream.size(); pos += chunk) {
        reader.feed(std::string_view(stream).substr(pos, chunk));
        // Draining after each feed makes the reader meet every partial state the chunk size
        // produces.
        for (auto& f : drain(reader)) got.push_back(f);
    }
    EXPECT_EQ(got, payloads);
    // Nothing may be left behind once the last frame is out.
    EXPECT_EQ(reader.buffered(), 0u);
}

// Three frames of different sizes, delivered in chunks of every size from 1 byte to all
// at once: the same frames come out, in order, whatever the split.
TEST(FrameTest, AnyChunkingYieldsTheSameFrames) {
    const std::vector<std::string> payloads = {
        payload_of({"9", "1", "1001"}),
        payload_of({"15", "1", "DU111,DU222"}),
        payload_of({"4", "2", "-1", "2104", "Market data farm connection is OK:usfarm", ""}),
    };
    // The sum includes the prefixes, so the last chunk size delivers the whole stream in one feed.
    std::size_t size = 0;
    for (const auto& p : payloads) size += make_frame(p).size();
    for (std::size_t chunk = 1; chunk <= size; ++chunk) {
        SCOPED_TRACE("chunk size " + std::to_string(chunk));
        expect_frames_in_chunks(payloads, chunk);
    }
}

// A day of bars comes as frames of hundreds of kilobytes, then small frames follow, some split
// across reads: whatever the reader does with its storage once drained, no byte is lost.
TEST(FrameTest, SmallFramesAfterALargeOneComeThroughWhole) {
    const std::vector<std::string> payloads = {
        payload_of({"17", "4", std::string(300 * 1024, '7')}),
        payload_of({"1", "6", "1", "4", "5000.25", "1", "0"}),
        payload_of({"2", "6", "1", "5", "3"}),
        payload_of({"17", "5", std::string(200 * 1024, '8')}),
        payload_of({"9", "1", "1001"}),
    };
    // Five bytes cut even the small frames, 4096 spreads the large ones over many feeds, and 1 <<
    // 20 exceeds the whole stream.
    for (const std::size_t chunk : {std::size_t{5}, std::size_t{4096}, std::size_t{1} << 20}) {
        SCOPED_TRACE("chunk size " + std::to_string(chunk));
        expect_frames_in_chunks(payloads, chunk);
    }
}

TEST(FrameTest, SplitInsideTheLengthPrefixWaits) {
    const std::string frame = make_frame(payload_of({"53", "1"}));
    FrameReader reader;
    reader.feed(std::string_view(frame).substr(0, 2));
    EXPECT_EQ(reader.next().status, Status::need_more);
    reader.feed(std::string_view(frame).substr(2, 3));  // prefix complete, 1 payload byte
    EXPECT_EQ(reader.next().status, Status::need_more);
    reader.feed(std::string_view(frame).substr(5));
    const auto r = reader.next();
    ASSERT_EQ(r.status, Status::frame);
    EXPECT_EQ(r.payload, payload_of({"53", "1"}));
    EXPECT_EQ(reader.next().status, Status::need_more);
}

TEST(FrameTest, TruncatedFrameNeverCompletes) {
    const std::string frame = make_frame(payload_of({"9", "1", "1001"}));
    FrameReader reader;
    reader.feed(std::string_view(frame).substr(0, frame.size() - 1));
    EXPECT_EQ(reader.next().status, Status::need_more);
    // An incomplete frame stays buffered in full, prefix included.
    EXPECT_EQ(reader.buffered(), frame.size() - 1);
}

struct BadLengthCase {
    const char* name;
    // A std::string with an explicit length, since the prefixes can hold NUL bytes.
    std::string prefix;
};

class FrameBadLengthTest : public ::testing::TestWithParam<BadLengthCase> {};

TEST_P(FrameBadLengthTest, IsAnErrorAndStaysOne) {
    FrameReader reader;
    reader.feed(GetParam().prefix);
    reader.feed(std::string("abc\0", 4));
    auto r = reader.next();
    ASSERT_EQ(r.status, Status::error);
    EXPECT_NE(r.error.find("bad message length"), std::string::npos) << r.error;
    EXPECT_TRUE(reader.failed());
    // A valid frame fed afterwards is not read: the connection must be closed.
    reader.feed(make_frame("x"));
    EXPECT_EQ(reader.next().status, Status::error);
}

// The limit is 0x00FFFFFF, or 16777215; just_over_max is 0x01000000, one more. all_ones would be
// -1 if the length were read as signed.
INSTANTIATE_TEST_SUITE_P(Lengths, FrameBadLengthTest,
                         ::testing::Values(BadLengthCase{"zero", std::string("\0\0\0\0", 4)},
                                           BadLengthCase{"just_over_max",
                                                         std::string("\x01\x00\x00\x00", 4)},
                                           BadLengthCase{"all_ones", "\xFF\xFF\xFF\xFF"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameTest, LargestLengthIsAccepted) {
    FrameReader reader;
    // No payload follows, so an accepted length shows up as need_more rather than an error.
    reader.feed(std::string("\x00\xFF\xFF\xFF", 4));
    EXPECT_EQ(reader.next().status, Status::need_more);
    EXPECT_FALSE(reader.failed());
}

TEST(FrameTest, FramesAfterOneAnotherInOneFeed) {
    FrameReader reader;
    // The middle payload contains NULs, which shows that frames are cut by length and not at a
    // terminator.
    reader.feed(make_frame("a") + make_frame(std::string("b\0c\0", 4)) + make_frame("d"));
    EXPECT_EQ(drain(reader), (std::vector<std::string>{"a", std::string("b\0c\0", 4), "d"}));
}

}  // namespace
}  // namespace tws
