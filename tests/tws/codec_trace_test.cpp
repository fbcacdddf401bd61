/*
 * Feeds hand-built payloads to trace_frame and compares the one line of text it returns with the
 * exact line expected. The writer is part of the input because ids are shared between directions:
 * 9 reads REQ_CONTRACT_DATA from the client and NEXT_VALID_ID from the gateway.
 */
#include <gtest/gtest.h>

#include <string>

#include "codec_test_util.h"
#include "tests/case_names.h"
#include "tws/codec/trace.h"

namespace tws {
namespace {

ORVANE_PRINT_CASES_BY_NAME

using test::payload_of;

struct TraceCase {
    const char* name;
    std::string payload;
    Writer writer;
    std::string expected;
};

class TraceTest : public ::testing::TestWithParam<TraceCase> {};

TEST_P(TraceTest, Text) {
    EXPECT_EQ(trace_frame(GetParam().payload, GetParam().writer), GetParam().expected);
}

// The first field goes into the parentheses and the rest are joined by '|', so a '|' or a
// backslash inside a field has to come out escaped. The "unterminated_tail" literal is split
// because "\0" followed by a digit would be read as one octal escape; its length of 6 keeps the
// embedded NULs.
INSTANTIATE_TEST_SUITE_P(
    Frames, TraceTest,
    ::testing::Values(
        TraceCase{"request", payload_of({"9", "8", "5", "0", "ES", "FUT"}), Writer::client,
                  "REQ_CONTRACT_DATA(9) 8|5|0|ES|FUT"},
        TraceCase{"same_id_other_direction", payload_of({"9", "1", "1001"}), Writer::gateway,
                  "NEXT_VALID_ID(9) 1|1001"},
        TraceCase{"empty_fields", payload_of({"4", "2", "-1", "2104", "ok", ""}), Writer::gateway,
                  "ERR_MSG(4) 2|-1|2104|ok|"},
        TraceCase{"id_only", payload_of({"53"}), Writer::gateway, "OPEN_ORDER_END(53)"},
        TraceCase{"unknown_id", payload_of({"999", "x"}), Writer::gateway, "?(999) x"},
        TraceCase{"bad_id", payload_of({"x1", "y"}), Writer::gateway, "?(?) y"},
        TraceCase{"unprintable", payload_of({"46", "6", "a|b\\c\xC3\xA9\n"}), Writer::gateway,
                  "TICK_STRING(46) 6|a\\x7cb\\x5cc\\xc3\\xa9\\x0a"},
        TraceCase{"unterminated_tail",
                  std::string("9\0"
                              "1\0"
                              "10",
                              6),
                  Writer::gateway, "NEXT_VALID_ID(9) 1|10<unterminated>"},
        TraceCase{"no_terminator_at_all", "9", Writer::gateway, "NEXT_VALID_ID(9) <unterminated>"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tws
