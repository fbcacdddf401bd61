// Frames straight into the state against the general way (decode the message, then apply it):
// the same frames, well formed or not, must leave two states alike, and the direct path must
// take the frames it is there for.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "codec_samples.h"
#include "state_holdings.h"
#include "tests/case_names.h"
#include "tws/codec/text_codec.h"

namespace tws {
namespace {

ORVANE_PRINT_CASES_BY_NAME

using Kind = FrameApplied::Kind;
using test::BARS_ID;
using test::CLIENT_ID;
using test::Holdings;
using test::ORDER_ID;
using test::resolved_future;
using test::T0;
using test::TICKER_ID;
using test::UNRESOLVED_ORDER_ID;

// Drops the length prefix, as the state takes payloads. The check is EXPECT because a fatal ASSERT
// can only be used in a function that returns void.
std::string payload_of(const Message& m, int serverVersion) {
    const Encoded e = encode(m, serverVersion);
    EXPECT_TRUE(e.ok()) << e.error;
    return e.frame.substr(FRAME_HEADER_SIZE);
}

// The message id counts as field 0, and empty fields are kept as empty strings, so positions match
// the layout and payload_from restores the same bytes.
std::vector<std::string> fields_of(const std::string& payload) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < payload.size()) {
        const std::size_t end = payload.find('\0', at);
        out.push_back(payload.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

std::string payload_from(const std::vector<std::string>& fields) {
    std::string out;
    // The NUL is added as a char; the string literal "\0" would count as empty and append nothing.
    for (const auto& f : fields) out += f + '\0';
    return out;
}

// Both wrappers pass the same fixed time, so a time stored in the state cannot be the reason two
// states differ.
void apply_general(State& state, std::string_view payload, int serverVersion) {
    test::apply_general(state, payload, serverVersion, T0);
}

Kind apply_direct(State& state, std::string_view payload, int serverVersion) {
    return test::apply_direct(state, payload, serverVersion, T0);
}

void expect_same(const Holdings& a, const Holdings& b) {
    // Compared as text so that a failure prints what differs instead of a mere false.
    EXPECT_EQ(test::differences(a, b), "");
}

// --- the frames -------------------------------------------------------------------------

Message open_order(int orderId, long long permId, const std::string& status) {
    // A plain report with none of the optional blocks. Sent after open_order_with_everything, it
    // shows whether values of the fuller report are left behind.
    OpenOrder m;
    m.contract = resolved_future();
    m.order.orderId = orderId;
    m.order.clientId = CLIENT_ID;
    m.order.permId = permId;
    m.order.action = "SELL";
    m.order.totalQuantity = 2;
    m.order.orderType = "STP";
    m.order.auxPrice = 5990.5;
    m.order.tif = "GTC";
    m.order.ocaGroup = "ov-12";
    m.order.ocaType = 1;
    m.order.account = "DU1234567";
    m.orderState.status = status;
    m.orderState.commissionCurrency = "USD";
    return m;
}

// Every optional block of the layout present (algo, hedge, scale, delta-neutral, conditions,
// combo legs): what an order placed by another program brings, for the next report to undo.
Message open_order_with_everything(int orderId, const std::string& status) {
    OpenOrder m;
    m.contract = test::full_contract_s();
    m.contract.deltaNeutralContract = DeltaNeutralContract{12, 0.5, 100.25};
    m.order = test::order_with_everything_open_order_carries();
    // The sample's ids are replaced so that the report meets the order the state follows. permId
    // keeps the sample's 9876543210, which gives the plain report after it one more value to
    // change.
    m.order.orderId = orderId;
    m.order.clientId = CLIENT_ID;
    m.orderState.status = status;
    return m;
}

// Makes one bar a minute. With firstEpoch 1797260400 and count 100 the last date is 1797260400 +
// 60 * 99 = 1797266340; a count of 0 gives an answer without bars. The start and end texts are
// fixed and do not follow firstEpoch.
Message bars_answer(int reqId, int count, long long firstEpoch) {
    HistoricalData m;
    m.reqId = reqId;
    m.startDateStr = "20261213 15:00:00 US/Eastern";
    m.endDateStr = "20261214 10:00:00 US/Eastern";
    for (int i = 0; i < count; ++i) {
        Bar b;
        b.date = std::to_string(firstEpoch + 60LL * i);
        b.open = 6000 + i;
        b.high = 6001.5 + i;
        b.low = 5999.25 + i;
        b.close = 6000.75 + i;
        // The different steps give each mix of set and unset: bar 0 lacks both volume and wap, bar
        // 3 only the volume, bar 4 only the wap, and bar 1 has 121 and 6001.5.
        b.volume = i % 3 == 0 ? UNSET_DECIMAL : 120 + i;  // some left out: NaN in the list
        b.wap = i % 4 == 0 ? UNSET_DECIMAL : 6000.5 + i;
        b.barCount = 30 + i;
        m.bars.push_back(b);
    }
    return m;
}

// Frames of the three kinds the direct path takes, and their neighbours it must not take.
struct FrameCase {
    // Becomes part of the test's name, so it must be unique and consist of letters and digits.
    const char* name;
    // Frames as the gateway would send them (payloads), in order.
    std::function<std::vector<std::string>(int serverVersion)> frames;
    // Frames before the last are not checked for their kind; they only prepare the state.
    Kind lastKind;  // what the direct path does with the last of them
};

std::vector<std::string> payloads(std::initializer_list<Message> messages, int serverVersion) {
    std::vector<std::string> out;
    for (const Message& m : messages) out.push_back(payload_of(m, serverVersion));
    return out;
}

// Replaces one field and leaves the rest as encoded. An index past the end throws from at(), so a
// wrong position fails the test instead of writing outside the list.
std::string with_field(const std::string& payload, std::size_t index, const std::string& value) {
    auto fields = fields_of(payload);
    fields.at(index) = value;
    return payload_from(fields);
}

// Frames are built by a function of the server version because the layout depends on it. A case
// marked declined still has to end in equal states, so it checks both the refusal and its effect.
const FrameCase FRAME_CASES[] = {
    {"bidWithSize",
     [](int v) {
         return payloads({TickPrice{TICKER_ID, 1, 6000.25, 12, {true, false, false}}}, v);
     },
     Kind::tick},
    {"askAndLast",
     [](int v) {
         return payloads(
             {TickPrice{TICKER_ID, 2, 6000.5, 3, {}}, TickPrice{TICKER_ID, 4, 6000.25, 1, {}}}, v);
     },
     Kind::tick},
    {"noPrice",
     [](int v) {
         // A price of -1 is how TWS says there is none. It is still a well-formed tick and must be
         // taken, not declined.
         return payloads({TickPrice{TICKER_ID, 1, -1.0, 0, {}}}, v);
     },
     Kind::tick},
    {"priceWithoutSize",
     [](int v) {
         return payloads({TickPrice{TICKER_ID, 9, 5999.0, UNSET_DECIMAL, {}}}, v);
     },
     Kind::tick},
    {"delayedBid",
     [](int v) {
         return payloads({TickPrice{TICKER_ID, 66, 6000.0, 4, {}}}, v);
     },
     Kind::tick},
    {"volume",
     [](int v) {
         return payloads({TickSize{TICKER_ID, 8, 100123}}, v);
     },
     Kind::tick},
    {"unsetSize",
     [](int v) {
         return payloads({TickSize{TICKER_ID, 0, UNSET_DECIMAL}}, v);
     },
     Kind::tick},
    {"tickForNoLine",
     [](int v) {
         // No line has ticker id 77, so the direct path has nowhere to put the tick and leaves it
         // to the general one.
         return payloads({TickPrice{77, 1, 6000.25, 12, {}}}, v);
     },
     Kind::declined},
    {"tickPriceNotANumber",
     [](int v) {
         // Field 4 is the price, after message id, version, ticker id and tick type. The decimal
         // comma makes it unreadable as a number.
         return std::vector<std::string>{
             with_field(payload_of(TickPrice{TICKER_ID, 1, 6000.25, 12, {}}, v), 4, "6000,25")};
     },
     Kind::declined},
    {"tickSizeInUnusualSpelling",
     [](int v) {
         // Reads as 9. The direct path has to accept the same spellings of a number as the general
         // decoder, not just the usual one.
         return std::vector<std::string>{
             with_field(payload_of(TickSize{TICKER_ID, 3, 9}, v), 4, "+9E0")};
     },
     Kind::tick},
    {"genericTickGoesTheGeneralWay",
     [](int v) {
         return payloads({TickGeneric{TICKER_ID, 49, 1.0}}, v);
     },
     Kind::declined},
    {"barsAnswer", [](int v) { return payloads({bars_answer(BARS_ID, 100, 1797260400)}, v); },
     Kind::bars},
    {"shorterAnswerAfterLonger",
     [](int v) {
         // The second answer must replace the first: of the 50 earlier bars none may remain behind
         // the three new ones.
         return payloads(
             {bars_answer(BARS_ID, 50, 1797260400), bars_answer(BARS_ID, 3, 1797300000)}, v);
     },
     Kind::bars},
    // The stream's new minutes after it was asked again (a reconnection) and answered with fewer
    // bars: the room they use up, and so when the oldest make way, must not depend on which
    // path took the answers.
    {"newMinutesAfterShorterAnswer",
     [](int v) {
         auto frames = payloads(
             {bars_answer(BARS_ID, 50, 1797260400), bars_answer(BARS_ID, 3, 1797300000)}, v);
         for (int i = 0; i < 40; ++i) {
             HistoricalDataUpdate m;
             m.reqId = BARS_ID;
             // The shorter answer holds minutes 0 to 2 from 1797300000, so the updates start with
             // minute 3, at 1797300180, and add a new bar each time instead of changing the last
             // one.
             m.bar.date = std::to_string(1797300000 + 60LL * (3 + i));
             m.bar.open = m.bar.high = m.bar.low = m.bar.close = 6000 + i;
             m.bar.barCount = i;
             frames.push_back(payload_of(m, v));
         }
         return frames;
     },
     Kind::declined},
    {"emptyAnswer", [](int v) { return payloads({bars_answer(BARS_ID, 0, 0)}, v); }, Kind::bars},
    {"answerForNoList", [](int v) { return payloads({bars_answer(31, 5, 1797260400)}, v); },
     Kind::declined},
    {"barCountBeyondTheFrame",
     [](int v) {
         // Field 4 is the number of bars. It promises three while the frame holds two, so the
         // shortage must lead to a refusal and not to a list with two bars taken over.
         return std::vector<std::string>{
             with_field(payload_of(bars_answer(BARS_ID, 2, 1797260400), v), 4, "3")};
     },
     Kind::declined},
    {"negativeBarCount",
     [](int v) {
         return std::vector<std::string>{
             with_field(payload_of(bars_answer(BARS_ID, 2, 1797260400), v), 4, "-1")};
     },
     Kind::declined},
    {"barDateNotUtf8",
     [](int v) {
         // Field 5 is the date of the first bar. The bytes ff and fe never occur in UTF-8, yet the
         // frame is taken, so the direct path must treat bad text just as the decoder does.
         return std::vector<std::string>{
             with_field(payload_of(bars_answer(BARS_ID, 2, 1797260400), v), 5, "1797\xff\xfe")};
     },
     Kind::bars},
    {"followedOrder",
     [](int v) { return payloads({open_order(ORDER_ID, 900000012LL, "Submitted")}, v); },
     Kind::open_order},
    {"followedOrderTwice",
     [](int v) {
         return payloads({open_order(ORDER_ID, 900000012LL, "PreSubmitted"),
                          open_order(ORDER_ID, 900000012LL, "Submitted")},
                         v);
     },
     Kind::open_order},
    {"plainReportAfterEverything",
     [](int v) {
         // The second report lacks the algo, hedge, scale and other blocks of the first. Whatever
         // it leaves out must end up as it does when a freshly decoded order is applied.
         return payloads({open_order_with_everything(ORDER_ID, "PreSubmitted"),
                          open_order(ORDER_ID, 900000012LL, "Submitted")},
                         v);
     },
     Kind::open_order},
    {"newOrderAfterEverything",
     [](int v) {
         // Order 40 is not one the state follows, so the report is declined; nothing from the
         // fuller report before it may show up in the new order.
         return payloads({open_order_with_everything(ORDER_ID, "PreSubmitted"),
                          open_order(40, 900000040LL, "Submitted")},
                         v);
     },
     Kind::declined},
    {"orderPlacedElsewhere",
     [](int v) { return payloads({open_order(0, 123456789LL, "Submitted")}, v); }, Kind::declined},
    {"unresolvedContract",
     [](int v) { return payloads({open_order(UNRESOLVED_ORDER_ID, 900000013LL, "Submitted")}, v); },
     Kind::declined},
    {"accountNotUtf8",
     [](int v) {
         // Field 20 is the account, which here ends in the first byte of a two-byte character with
         // the second one missing.
         return std::vector<std::string>{with_field(
             payload_of(open_order(ORDER_ID, 900000012LL, "Submitted"), v), 20, "DU\xc3")};
     },
     Kind::open_order},
    {"orderQuantityNotANumber",
     [](int v) {
         // Field 14 is the quantity. Unlike bad text in the account, a number that cannot be read
         // makes the direct path decline the whole report.
         return std::vector<std::string>{
             with_field(payload_of(open_order(ORDER_ID, 900000012LL, "Submitted"), v), 14, "two")};
     },
     Kind::declined},
};

// The parameter pairs a case with a server version.
class FramesTest : public ::testing::TestWithParam<std::tuple<FrameCase, int>> {};

// Plays the frames in order into two fresh states, one for each path, and compares them once at
// the end.
TEST_P(FramesTest, LeaveTheStateAsTheGeneralWayDoes) {
    const auto& [c, serverVersion] = GetParam();
    const auto frames = c.frames(serverVersion);
    Holdings general;
    Holdings direct;
    Kind last = Kind::declined;
    for (const auto& f : frames) {
        apply_general(general.state, f, serverVersion);
        last = apply_direct(direct.state, f, serverVersion);
    }
    // Cast to int because a scoped enum has no stream output, so a failure shows readable numbers.
    EXPECT_EQ(static_cast<int>(last), static_cast<int>(c.lastKind));
    expect_same(general, direct);
}

// Every frame of the case cut short at each byte, and with each field dropped or made
// unreadable, after the case's frames before it: the direct path must take no more and no less
// of it than the general decoder does.
TEST_P(FramesTest, DamagedFramesLeaveTheStateAsTheGeneralWayDoes) {
    const auto& [c, serverVersion] = GetParam();
    const auto frames = c.frames(serverVersion);
    // Needs at least one frame, which each case supplies; with a single frame this list is empty
    // and the damaged one meets an untouched state.
    const std::vector<std::string> before(frames.begin(), frames.end() - 1);
    const std::string& last = frames.back();
    std::vector<std::string> damaged;
    // Every length from 1 to one byte short of the whole. Some cuts fall between fields and leave
    // a shorter list, others leave a last field without its NUL.
    for (std::size_t n = 1; n < last.size(); ++n) damaged.push_back(last.substr(0, n));
    const auto fields = fields_of(last);
    // Starts at 1 to keep the message id, so the frame is still read as the same kind. Dropping
    // field k moves all later ones forward by one, which puts texts where numbers belong.
    for (std::size_t k = 1; k < fields.size(); ++k) {
        auto dropped = fields;
        dropped.erase(dropped.begin() + static_cast<std::ptrdiff_t>(k));
        damaged.push_back(payload_from(dropped));
        auto unreadable = fields;
        // Begins with a digit on purpose: a parser that stops at the first bad character would
        // accept it as 1. In a text field it is an ordinary value.
        unreadable[k] = "1x";
        damaged.push_back(payload_from(unreadable));
    }
    for (const auto& d : damaged) {
        // New states for each damaged frame, so that the effect of one cannot hide or cause a
        // difference in the next.
        Holdings general;
        Holdings direct;
        for (const auto& f : before) {
            apply_general(general.state, f, serverVersion);
            apply_direct(direct.state, f, serverVersion);
        }
        apply_general(general.state, d, serverVersion);
        // Calls apply_frame itself and makes the fallback visible. If the direct path changed
        // something before declining, that change would remain where the general decoder refuses
        // the frame, and the comparison would show it.
        const FrameApplied applied = direct.state.apply_frame(d, serverVersion, T0);
        if (applied.kind == Kind::declined) apply_general(direct.state, d, serverVersion);
        // Adds the damaged bytes in escaped form to a failure message, since the case name alone
        // does not tell which variant failed.
        SCOPED_TRACE(::testing::PrintToString(d));
        expect_same(general, direct);
        if (::testing::Test::HasFailure()) return;  // one damaged frame tells the fault
    }
}

// Runs each case at the lowest and the highest supported version, whose layouts differ the most.
INSTANTIATE_TEST_SUITE_P(Frames, FramesTest,
                         ::testing::Combine(::testing::ValuesIn(FRAME_CASES),
                                            ::testing::Values(MIN_SERVER_VERSION,
                                                              MAX_SERVER_VERSION)),
                         [](const auto& info) {
                             // The version is appended because each case runs twice and test names
                             // must not repeat.
                             return std::string(std::get<0>(info.param).name) + "_v" +
                                    std::to_string(std::get<1>(info.param));
                         });

// What the connection needs from a taken frame besides the state: the answer's request id
// (a request may await it) and the trade whose report came.
TEST(FramesTaken, NameWhatTheyChanged) {
    Holdings h;
    const int v = MAX_SERVER_VERSION;
    const FrameApplied bars =
        h.state.apply_frame(payload_of(bars_answer(BARS_ID, 4, 1797260400), v), v, T0);
    EXPECT_EQ(static_cast<int>(bars.kind), static_cast<int>(Kind::bars));
    EXPECT_EQ(bars.reqId, BARS_ID);
    // The answer is counted exactly once, although apply_frame took it without the general path.
    EXPECT_EQ(h.bars->answers, 1);
    const FrameApplied order =
        h.state.apply_frame(payload_of(open_order(ORDER_ID, 900000012LL, "Submitted"), v), v, T0);
    // ASSERT and not EXPECT, because the lines below dereference order.trade.
    ASSERT_EQ(static_cast<int>(order.kind), static_cast<int>(Kind::open_order));
    // Compares pointers: the result must name the trade held by the state, not a copy of it.
    EXPECT_EQ(order.trade, h.state.find_trade(ORDER_ID));
    EXPECT_EQ(order.trade->orderStatus.status, "Submitted");
    // What the gateway does not echo stays ours.
    EXPECT_TRUE(order.trade->order.transmit);
    // The report made by open_order has an empty orderRef, which must not wipe the value set when
    // the order was placed, whereas status comes from the report.
    EXPECT_EQ(order.trade->order.orderRef, "ours");
    EXPECT_EQ(order.trade->order.account, "DU1234567");
}

}  // namespace
}  // namespace tws
