// Client -> gateway messages against hand-written fixtures: the encoder writes exactly
// these fields, and the gateway-side decoder reads them back into the same struct.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_fixtures.h"
#include "codec_test_util.h"
#include "tests/case_names.h"
#include "tws/codec/text_codec.h"

namespace tws {
namespace {

// Checks the codec in both directions against field lists written out by hand. A table pairs a
// request struct and a server version with its fields: one parameterized test encodes the struct
// and compares fields and bytes, the other decodes the same fields and compares structs, so a
// mistake made alike in encoder and decoder still shows. The later tests take a plain limit order
// or a small message, change a few values, and check conditional fields, unset spellings, refused
// text, leftover fields and unknown ids. Positions in the order tests index the whole message,
// with the message id at 0.
ORVANE_PRINT_CASES_BY_NAME

using test::add;
using test::concat;
using test::Fields;
using test::fields_of;
using test::INF;
using test::payload_of;
using test::payload_of_frame;
using test::short_leg;

// Filled exactly as the contract part of the fixtures reads it back, because the decode test
// compares whole structs; setting one more member here without changing the field lists would fail
// that comparison.
Contract aapl() {
    Contract c;
    c.conId = 265598;
    c.symbol = "AAPL";
    c.secType = "STK";
    c.exchange = "SMART";
    c.currency = "USD";
    return c;
}

// The twelve contract fields as market data and historical data requests write them, in wire order
// from conId to tradingClass. A strike of zero goes out as "0", while unset text goes out empty.
// The fundamental data request writes a shorter contract, so its case spells the fields out
// instead of using this list.
const Fields AAPL_R = {"265598", "AAPL", "STK", "", "0", "", "", "SMART", "", "USD", "", ""};

// Leaves conId unset, which the fixtures expect as "0", and names the contract through localSymbol
// "ESZ4" with no expiry.
Contract es_future() {
    Contract c;
    c.symbol = "ES";
    c.secType = "FUT";
    c.exchange = "CME";
    c.currency = "USD";
    c.localSymbol = "ESZ4";
    return c;
}

// Fills the expiry, strike, right, multiplier and tradingClass positions that the stock and the
// future leave empty, so two of these swapped in the layout would show. The strike 450.5 also
// checks that a fraction is written without padding.
Contract spy_option() {
    Contract c;
    c.symbol = "SPY";
    c.secType = "OPT";
    c.lastTradeDateOrContractMonth = "20241220";
    c.strike = 450.5;
    c.right = "C";
    c.multiplier = "100";
    c.exchange = "SMART";
    c.currency = "USD";
    c.tradingClass = "SPY";
    return c;
}

// One row serves both directions. The request must therefore equal what the decoder builds from
// the fields, defaults included, and not merely encode to them.
struct RequestCase {
    std::string name;
    Request request;
    int serverVersion;
    Fields fields;
};

// Builds the table. The names become test name suffixes, which googletest requires to be unique
// and made of letters, digits or underscores; rows built in a version loop append the version for
// that reason.
std::vector<RequestCase> request_cases() {
    std::vector<RequestCase> cases;
    cases.push_back({"StartApi", StartApi{7, ""}, 176, {"71", "2", "7", ""}});
    cases.push_back(
        {"StartApiCapabilities", StartApi{3, "+PACEAPI"}, 178, {"71", "2", "3", "+PACEAPI"}});
    cases.push_back({"ReqCurrentTime", ReqCurrentTime{}, 177, {"49", "1"}});
    cases.push_back({"ReqIds", ReqIds{1}, 177, {"8", "1", "1"}});
    // The same nineteen fields are expected at all three versions: id, version and reqId, then
    // twelve contract fields, includeExpired, two empty fields and issuerId.
    for (int v : {176, 177, 178}) {
        ReqContractData r{5, es_future()};
        cases.push_back({"ReqContractDataFuture" + std::to_string(v),
                         r,
                         v,
                         {"9", "8", "5", "0", "ES", "FUT", "", "0", "", "", "CME", "", "USD",
                          "ESZ4", "", "0", "", "", ""}});
    }
    {
        ReqContractData r{6, spy_option()};
        // includeExpired and issuerId lie outside the twelve contract fields: they come out as the
        // "1" right after tradingClass and the closing "e123", with two empty fields between them.
        r.contract.includeExpired = true;
        r.contract.issuerId = "e123";
        cases.push_back({"ReqContractDataOption",
                         r,
                         178,
                         {"9", "8", "6", "0", "SPY", "OPT", "20241220", "450.5", "C", "100",
                          "SMART", "", "USD", "", "SPY", "1", "", "", "e123"}});
    }
    // There is no message version here: the reqId 3 follows the id 78 directly, unlike requests
    // such as {"49", "1"}.
    cases.push_back({"ReqSecDefOptParams",
                     ReqSecDefOptParams{3, "SPY", "", "STK", 756733},
                     177,
                     {"78", "3", "SPY", "", "STK", "756733"}});
    {
        ReqFundamentalData r;
        r.reqId = 4;
        r.contract = aapl();
        r.reportType = "CalendarReport";
        cases.push_back({"ReqFundamentalData",
                         r,
                         177,
                         {"52", "2", "4", "265598", "AAPL", "STK", "SMART", "", "USD", "",
                          "CalendarReport", ""}});
    }
    cases.push_back({"ReqWshMetaData", ReqWshMetaData{6}, 177, {"100", "6"}});
    {
        // By contract: no filter, an unset limit is an empty field.
        ReqWshEventData r;
        r.reqId = 7;
        r.conId = 265598;
        r.startDate = "20261214";
        r.endDate = "20270614";
        cases.push_back({"ReqWshEventDataByConId",
                         r,
                         177,
                         {"102", "7", "265598", "", "0", "0", "0", "20261214", "20270614", ""}});
    }
    {
        // By filter: the conId field is empty, never 0 (a contract id of its own).
        ReqWshEventData r;
        r.reqId = 8;
        // The JSON travels as one field with its quotes and commas untouched, since fields are
        // split at zero bytes and not at punctuation.
        r.filter = R"({"watchlist":["265598"],"wshe_ed":"true"})";
        r.fillWatchlist = true;
        r.totalLimit = 5;
        cases.push_back({"ReqWshEventDataByFilter",
                         r,
                         178,
                         {"102", "8", "", R"({"watchlist":["265598"],"wshe_ed":"true"})", "1", "0",
                          "0", "", "", "5"}});
    }
    cases.push_back({"ReqMarketDataType", ReqMarketDataType{3}, 177, {"59", "1", "3"}});
    {
        ReqMktData r;
        r.tickerId = 10;
        r.contract = aapl();
        r.genericTickList = "106";
        // A stock has no leg count: the "0" right after the contract is the flag for no delta
        // neutral contract, followed by the tick list "106", the snapshot flag, another flag and
        // empty options.
        cases.push_back({"ReqMktData", r, 177,
                         concat(concat({"1", "11", "10"}, AAPL_R), {"0", "106", "0", "0", ""})});
    }
    {
        ReqMktData r;
        r.tickerId = 11;
        r.contract.secType = "BAG";
        r.contract.symbol = "SPY";
        r.contract.exchange = "SMART";
        r.contract.currency = "USD";
        // For a BAG the leg count "2" follows the contract, then four fields per leg: conId,
        // ratio, action and exchange. The delta neutral flag "1" and its three values come after
        // the legs, so a wrong leg count would shift everything behind it.
        r.contract.comboLegs = {short_leg(111, 1, "BUY", "SMART"),
                                short_leg(222, 2, "SELL", "SMART")};
        r.contract.deltaNeutralContract = DeltaNeutralContract{333, 0.5, 99.25};
        r.snapshot = true;
        // Tag and value pairs are joined into one field, with a semicolon after the pair as well:
        // {"k", "v"} becomes "k=v;".
        r.mktDataOptions = {{"k", "v"}};
        cases.push_back(
            {"ReqMktDataBagDeltaNeutral",
             r,
             178,
             {"1",    "11",    "11", "0",   "SPY", "BAG",   "",  "0",   "",      "",    "SMART",
              "",     "USD",   "",   "",    "2",   "111",   "1", "BUY", "SMART", "222", "2",
              "SELL", "SMART", "1",  "333", "0.5", "99.25", "",  "1",   "0",     "k=v;"}});
    }
    cases.push_back({"CancelMktData", CancelMktData{10}, 177, {"2", "2", "10"}});
    {
        // The wire order differs from the order of assignment below: includeExpired and the end
        // time come right after the contract, then bar size, duration, useRTH, whatToShow,
        // formatDate and keepUpToDate. The end time stays empty here.
        ReqHistoricalData r;
        r.reqId = 11;
        r.contract = aapl();
        r.barSizeSetting = "1 min";
        r.durationStr = "2 D";
        r.useRTH = 1;
        r.whatToShow = "TRADES";
        r.formatDate = 2;
        r.keepUpToDate = true;
        cases.push_back({"ReqHistoricalData", r, 177,
                         concat(concat({"20", "11"}, AAPL_R),
                                {"0", "", "1 min", "2 D", "1", "TRADES", "2", "1", ""})});
    }
    {
        ReqHistoricalData r;
        r.reqId = 12;
        r.contract = spy_option();
        r.endDateTime = "20240105 16:00:00 US/Eastern";
        r.barSizeSetting = "1 day";
        r.durationStr = "1 Y";
        r.whatToShow = "OPTION_IMPLIED_VOLATILITY";
        r.formatDate = 1;
        cases.push_back({"ReqHistoricalDataIv",
                         r,
                         176,
                         {"20",    "12",       "0",     "SPY",
                          "OPT",   "20241220", "450.5", "C",
                          "100",   "SMART",    "",      "USD",
                          "",      "SPY",      "0",     "20240105 16:00:00 US/Eastern",
                          "1 day", "1 Y",      "0",     "OPTION_IMPLIED_VOLATILITY",
                          "1",     "0",        ""}});
    }
    cases.push_back({"CancelHistoricalData", CancelHistoricalData{11}, 177, {"25", "1", "11"}});
    for (int v : {176, 177, 178}) {
        cases.push_back({"PlaceOrderPlain" + std::to_string(v), test::plain_limit_order(), v,
                         test::place_order_fields(v)});
    }
    cases.push_back({"CancelOrder", CancelOrder{12, ""}, 177, {"4", "1", "12", ""}});
    for (int v : {176, 177, 178})
        cases.push_back({"ReqGlobalCancel" + std::to_string(v), ReqGlobalCancel{}, v, {"58", "1"}});
    cases.push_back({"ReqOpenOrders", ReqOpenOrders{}, 177, {"5", "1"}});
    cases.push_back({"ReqAllOpenOrders", ReqAllOpenOrders{}, 177, {"16", "1"}});
    cases.push_back({"ReqPositions", ReqPositions{}, 177, {"61", "1"}});
    cases.push_back({"CancelPositions", CancelPositions{}, 177, {"64", "1"}});
    cases.push_back({"ReqAccountSummary",
                     ReqAccountSummary{9, "All", "NetLiquidation,BuyingPower"},
                     177,
                     {"62", "1", "9", "All", "NetLiquidation,BuyingPower"}});
    cases.push_back({"CancelAccountSummary", CancelAccountSummary{9}, 177, {"63", "1", "9"}});
    cases.push_back(
        {"ReqAccountDataStart", ReqAccountData{true, "DU123"}, 177, {"6", "2", "1", "DU123"}});
    cases.push_back(
        {"ReqAccountDataStop", ReqAccountData{false, "DU123"}, 177, {"6", "2", "0", "DU123"}});
    // An empty filter still takes all seven places: client id "0" and six empty texts.
    cases.push_back(
        {"ReqExecutions", ReqExecutions{2, {}}, 177, {"7", "3", "2", "0", "", "", "", "", "", ""}});
    {
        ReqExecutions r{
            3, ExecutionFilter{7, "DU123", "20240105 09:30:00", "AAPL", "STK", "SMART", "BUY"}};
        cases.push_back(
            {"ReqExecutionsFiltered",
             r,
             177,
             {"7", "3", "3", "7", "DU123", "20240105 09:30:00", "AAPL", "STK", "SMART", "BUY"}});
    }
    return cases;
}

class RequestFixtureTest : public ::testing::TestWithParam<RequestCase> {};

// The field comparison gives a readable difference on failure. The byte comparison then pins the
// payload itself, after the frame header is cut off.
TEST_P(RequestFixtureTest, EncodesExactlyTheLayout) {
    const auto& c = GetParam();
    const Encoded e = encode(c.request, c.serverVersion);
    ASSERT_TRUE(e.ok()) << e.error;
    EXPECT_EQ(fields_of(payload_of_frame(e.frame)), c.fields);
    EXPECT_EQ(e.frame.substr(FRAME_HEADER_SIZE), payload_of(c.fields));
}

// A decode error fails with the decoder's own text; the check after it also rules out the unknown
// id outcome before the request is taken out of the variant.
TEST_P(RequestFixtureTest, GatewayDecodesTheFixture) {
    const auto& c = GetParam();
    const DecodedRequest d = decode_request(payload_of(c.fields), c.serverVersion);
    if (auto* err = std::get_if<DecodeError>(&d)) FAIL() << err->text;
    ASSERT_TRUE(std::holds_alternative<Request>(d));
    EXPECT_TRUE(std::get<Request>(d) == c.request);
}

INSTANTIATE_TEST_SUITE_P(Requests, RequestFixtureTest, ::testing::ValuesIn(request_cases()),
                         [](const auto& info) { return info.param.name; });

// The one layout difference between the versions on the way out: faProfile. What the codec
// writes for a plain order has the gateway's field count at each version.
TEST(PlaceOrderLayoutTest, FieldCountPerVersion) {
    // With 115 fields at 176 and 114 from 177 on, positions past faProfile move by one. Fixtures
    // edited by index must therefore name the version they were built for.
    for (const auto& [version, count] : {std::pair{176, 115u}, {177, 114u}, {178, 114u}}) {
        const Encoded e = encode(test::plain_limit_order(), version);
        ASSERT_TRUE(e.ok()) << e.error;
        EXPECT_EQ(fields_of(payload_of_frame(e.frame)).size(), count) << "v" << version;
    }
}

TEST(StartApiTest, BytesOfTheHandshakeExample) {
    // The payload is "71", "2", "7" and an empty text, each closed by a zero byte: 3 + 2 + 2 + 1 =
    // 8, the big-endian length in the first four bytes. The explicit size 12 is needed because a
    // string built from the literal alone would stop at its first zero byte.
    const Encoded e = encode(StartApi{7, ""}, 176);
    EXPECT_EQ(e.frame, std::string("\x00\x00\x00\x08\x37\x31\x00\x32\x00\x37\x00\x00", 12));
}

TEST(StartApiTest, GatewayAcceptsMissingCapabilities) {
    // The payload ends after the client id, so the decoder has to take the absent last field as
    // allowed and not as a truncated message.
    const auto d = decode_request(payload_of({"71", "2", "9"}), 177);
    ASSERT_TRUE(std::holds_alternative<Request>(d));
    EXPECT_EQ(std::get<StartApi>(std::get<Request>(d)).clientId, 9);
}

// A parent LMT with a stop-loss child in an OCA group, as brackets are built: the child
// carries parentId, ocaGroup/ocaType, outsideRth, GTC and transmit.
TEST(PlaceOrderTest, BracketChildFields) {
    PlaceOrder m = test::plain_limit_order();
    m.order.orderId = 13;
    m.order.action = "SELL";
    m.order.orderType = "STP";
    // Unset must become an empty field, as expected[19] says; the stop price 140 goes in the next
    // field, auxPrice.
    m.order.lmtPrice = UNSET_DOUBLE;
    m.order.auxPrice = 140;
    m.order.parentId = 12;
    m.order.ocaGroup = "oca-12";
    m.order.ocaType = 1;
    m.order.tif = "GTC";
    m.order.outsideRth = true;
    m.order.transmit = false;
    // Starts from the plain order's fields and changes just the positions the child differs in, so
    // a value leaking into another position fails the full comparison. The indexes hold for the
    // 177 layout.
    Fields expected = test::place_order_fields(177);
    expected[1] = "13";
    expected[16] = "SELL";
    expected[18] = "STP";
    expected[19] = "";
    expected[20] = "140";
    expected[21] = "GTC";
    expected[22] = "oca-12";
    expected[27] = "0";   // transmit
    expected[28] = "12";  // parentId
    expected[33] = "1";   // outsideRth
    expected[46] = "1";   // ocaType
    const Encoded e = encode(m, 177);
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(fields_of(payload_of_frame(e.frame)), expected);
}

// Order types whose tail fields are conditional.
struct TailCase {
    std::string name;
    std::string orderType;
    std::string exchange;
    double competeAgainstBestOffset;
    Fields tail;  // fields after manualOrderTime
};

class PlaceOrderTailTest : public ::testing::TestWithParam<TailCase> {};

TEST_P(PlaceOrderTailTest, AddsExactlyTheTailFields) {
    const auto& c = GetParam();
    PlaceOrder m = test::plain_limit_order();
    m.order.orderType = c.orderType;
    m.contract.exchange = c.exchange;
    // All the optional values are set in every case, so a field missing from the tail is missing
    // because of the order type or exchange and not because it had no value.
    m.order.minTradeQty = 5;
    m.order.minCompeteSize = 100;
    m.order.competeAgainstBestOffset = c.competeAgainstBestOffset;
    m.order.midOffsetAtWhole = 0.01;
    m.order.midOffsetAtHalf = 0.005;
    const Encoded e = encode(m, 178);
    ASSERT_TRUE(e.ok());
    const Fields got = fields_of(payload_of_frame(e.frame));
    // 114 is the plain order's count at 178. PegBestUpToMid adds four fields, 118 in all, and the
    // tail is whatever starts at index 114.
    ASSERT_EQ(got.size(), 114u + c.tail.size());
    EXPECT_EQ(Fields(got.begin() + 114, got.end()), c.tail);
    const auto d = decode_request(payload_of_frame(e.frame), 178);
    ASSERT_TRUE(std::holds_alternative<Request>(d)) << std::get<DecodeError>(d).text;
    const Order& o = std::get<PlaceOrder>(std::get<Request>(d)).order;
    EXPECT_EQ(o.orderType, c.orderType);
    // The offset survives the round trip exactly when it was sent. For the other order types the
    // decoded order must hold something other than the 0.02 set above.
    EXPECT_EQ(o.competeAgainstBestOffset == c.competeAgainstBestOffset, c.orderType == "PEG BEST");
}

INSTANTIATE_TEST_SUITE_P(
    OrderTypes, PlaceOrderTailTest,
    ::testing::Values(
        TailCase{"Lmt", "LMT", "SMART", 0.02, {}},
        TailCase{"Ibkrats", "LMT", "IBKRATS", 0.02, {"5"}},
        TailCase{"PegBest", "PEG BEST", "SMART", 0.02, {"100", "0.02"}},
        TailCase{"PegBestUpToMid", "PEG BEST", "SMART", INF, {"100", "Infinity", "0.01", "0.005"}},
        TailCase{"PegMid", "PEG MID", "SMART", 0.02, {"0.01", "0.005"}}),
    [](const auto& info) { return info.param.name; });

TEST(RequestEncodeTest, RefusesNonAsciiText) {
    PlaceOrder m = test::plain_limit_order();
    // The two escaped bytes are one accented letter in UTF-8. The refusal leaves the frame empty,
    // so no partial message is there to send, and the error names the message and its id.
    m.order.orderRef = "caf\xC3\xA9";
    const Encoded e = encode(m, 177);
    EXPECT_FALSE(e.ok());
    EXPECT_TRUE(e.frame.empty());
    EXPECT_EQ(e.error, "PLACE_ORDER(3): text holds characters other than printable ASCII");
}

TEST(RequestEncodeTest, RefusesNulInText) {
    ReqContractData m{1, aapl()};
    // The length 3 keeps the zero byte inside the string. Written out, that byte would end the
    // field early and split the symbol into "A" and "B", shifting all later fields.
    m.contract.symbol = std::string("A\0B", 3);
    const Encoded e = encode(m, 177);
    EXPECT_FALSE(e.ok());
    EXPECT_NE(e.error.find("NUL"), std::string::npos) << e.error;
}

// A gateway reads an empty field, or any spelling of the max value, in any numeric field
// of a client's message as unset.
TEST(RequestDecodeTest, ClientUnsetSpellings) {
    // The last spelling is the maximum rounded to ten digits, which lies above the largest double,
    // so an ordinary conversion would report overflow; it must still read as unset.
    for (const std::string lmt :
         {"", "1.7976931348623157E308", "1.7976931348623157e+308", "1.797693135e+308"}) {
        Fields f = test::place_order_fields(177);
        f[19] = lmt;
        const auto d = decode_request(payload_of(f), 177);
        ASSERT_TRUE(std::holds_alternative<Request>(d)) << lmt;
        EXPECT_EQ(std::get<PlaceOrder>(std::get<Request>(d)).order.lmtPrice, UNSET_DOUBLE) << lmt;
    }
    Fields f = test::place_order_fields(177);
    f[17] = "+100E+0";  // sign-exponent quantity
    f[36] = "";         // discretionaryAmt, a plain D field: empty is 0, as IB Gateway reads it
    f[28] = "";         // parentId, a plain I field: empty is no parent
    const auto d = decode_request(payload_of(f), 177);
    ASSERT_TRUE(std::holds_alternative<Request>(d));
    const Order& o = std::get<PlaceOrder>(std::get<Request>(d)).order;
    EXPECT_EQ(o.totalQuantity, 100);
    EXPECT_EQ(o.discretionaryAmt, 0.0);
    EXPECT_EQ(o.parentId, 0);
}

TEST(RequestDecodeTest, ExtraFieldsAreAnError) {
    // A 176-layout order read as 177 has one field too many: whether a shifted field happens to
    // open a variable part (here an algo with no parameters) or not, it is never read as the
    // order that was sent.
    const auto d = decode_request(payload_of(test::place_order_fields(176)), 177);
    // Both outcomes are accepted: a refusal leaves the pointer null, and a successful read must
    // differ from the order sent.
    const auto* read = std::get_if<Request>(&d);
    EXPECT_TRUE(!read || std::get<PlaceOrder>(*read) != test::plain_limit_order());
    // Even when every field happens to parse, a field left over is refused.
    Fields f = test::place_order_fields(177);
    // The 177 layout fills indexes 0 to 113, so the added empty field is number 114, the one the
    // error names. Being empty does not excuse it.
    f.push_back("");
    const auto d2 = decode_request(payload_of(f), 177);
    ASSERT_TRUE(std::holds_alternative<DecodeError>(d2));
    EXPECT_EQ(std::get<DecodeError>(d2).text,
              "PLACE_ORDER(3): field 114: 1 unexpected field(s) after the last one");
}

TEST(RequestDecodeTest, UnknownIdIsReported) {
    // An id the decoder does not know is a separate outcome from a malformed message, and the id
    // is handed back to the caller.
    const auto d = decode_request(payload_of({"999", "1"}), 177);
    ASSERT_TRUE(std::holds_alternative<UnknownId>(d));
    EXPECT_EQ(std::get<UnknownId>(d).id, 999);
}

}  // namespace
}  // namespace tws
