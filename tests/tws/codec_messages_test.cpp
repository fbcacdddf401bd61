// Gateway -> client messages against hand-written fixtures: the client decodes them, and
// the paper gateway's encoder writes exactly the same fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_fixtures.h"
#include "codec_test_util.h"
#include "tests/case_names.h"
#include "tws/codec/text_codec.h"

namespace tws {
namespace {

ORVANE_PRINT_CASES_BY_NAME

using test::concat;
using test::Fields;
using test::fields_of;
using test::MAX_D;
using test::payload_of;
using test::payload_of_frame;

// One message as a struct and as its wire fields at a given server version. Both directions are
// tested from the same entry, so `message` must equal what decoding yields, defaults included.
// `name` becomes part of the test name, which GoogleTest requires to be unique and made of
// letters, digits and underscores.
struct MessageCase {
    std::string name;
    Message message;
    int serverVersion;
    Fields fields;
};

// The contract behind ES_S, shared by the execution, position and portfolio cases. It sets no
// strike, right or primary exchange; a change here must be matched in ES_S and in the portfolio
// fixture.
Contract es_block_s() {
    Contract c;
    c.conId = 495512563;
    c.symbol = "ES";
    c.secType = "FUT";
    c.lastTradeDateOrContractMonth = "20241220";
    c.multiplier = "50";
    c.exchange = "CME";
    c.currency = "USD";
    c.localSymbol = "ESZ4";
    c.tradingClass = "ES";
    return c;
}
// Eleven fields in wire order. The "0" and the empty field after the date are the strike and right
// that es_block_s() leaves at their defaults.
const Fields ES_S = {"495512563", "ES",  "FUT", "20241220", "0", "",
                     "50",        "CME", "USD", "ESZ4",     "ES"};

// A fill whose order id is not in ES_FILL_TAIL: on the wire it comes before the contract, so the
// cases write it as "12" between the request id and ES_S.
ExecutionData es_fill() {
    ExecutionData m;
    m.reqId = -1;
    m.contract = es_block_s();
    Execution& e = m.execution;
    e.orderId = 12;
    e.execId = "0000e0d5.6597a1b2.01.01";
    e.time = "20240105 09:30:01 US/Eastern";
    e.acctNumber = "DU123";
    e.exchange = "CME";
    e.side = "BOT";
    e.shares = 2;
    e.price = 4750.25;
    e.permId = 1234567890;
    e.clientId = 7;
    e.liquidation = 0;
    e.cumQty = 2;
    e.avgPrice = 4750.25;
    e.orderRef = "bridge";
    e.lastLiquidity = 2;
    return m;
}
// The 17 fields that follow the contract. The "", "0", "" after "bridge" stand for members
// es_fill() does not set, and the closing "2" is lastLiquidity.
const Fields ES_FILL_TAIL = {"0000e0d5.6597a1b2.01.01",
                             "20240105 09:30:01 US/Eastern",
                             "DU123",
                             "CME",
                             "BOT",
                             "2",
                             "4750.25",
                             "1234567890",
                             "7",
                             "0",
                             "2",
                             "4750.25",
                             "bridge",
                             "",
                             "0",
                             "",
                             "2"};

// An option whose members are assigned roughly in the order in which SPY_DETAILS lists them, which
// makes the two easy to compare. Later tests reuse SPY_DETAILS and change single fields by index,
// so inserting a field there shifts their indices too.
ContractData spy_details() {
    ContractData m;
    m.reqId = 5;
    ContractDetails& d = m.contractDetails;
    Contract& c = d.contract;
    c.symbol = "SPY";
    c.secType = "OPT";
    c.lastTradeDateOrContractMonth = "20241220";
    // Has no field of its own: date and time travel together as "20241220 16:00", and the decoder
    // must split them again.
    d.lastTradeTime = "16:00";
    c.strike = 450;
    c.right = "C";
    c.exchange = "SMART";
    c.currency = "USD";
    c.localSymbol = "SPY   241220C00450000";
    d.marketName = "SPY";
    c.tradingClass = "SPY";
    c.conId = 700000001;
    d.minTick = 0.01;
    c.multiplier = "100";
    d.orderTypes = "LMT,MKT,STP";
    d.validExchanges = "SMART,CBOE";
    d.priceMagnifier = 1;
    d.underConId = 756733;
    d.longName = "SPDR S&P 500 ETF TRUST";
    c.primaryExchange = "";
    d.contractMonth = "202412";
    d.timeZoneId = "US/Eastern";
    d.tradingHours = "20241220:0930-20241220:1615";
    d.liquidHours = "20241220:0930-20241220:1615";
    d.evMultiplier = 0;
    // One pair takes three fields on the wire: the count "1", then "ISIN" and its value.
    d.secIdList = {{"ISIN", "US78462F1030"}};
    d.aggGroup = 2;
    d.underSymbol = "SPY";
    d.underSecType = "STK";
    d.marketRuleIds = "32,32";
    d.realExpirationDate = "20241220";
    d.stockType = "";
    d.minSize = 1;
    d.sizeIncrement = 1;
    d.suggestedSizeIncrement = 1;
    return m;
}
const Fields SPY_DETAILS = {"10",
                            "5",
                            "SPY",
                            "OPT",
                            "20241220 16:00",
                            "450",
                            "C",
                            "SMART",
                            "USD",
                            "SPY   241220C00450000",
                            "SPY",
                            "SPY",
                            "700000001",
                            "0.01",
                            "100",
                            "LMT,MKT,STP",
                            "SMART,CBOE",
                            "1",
                            "756733",
                            "SPDR S&P 500 ETF TRUST",
                            "",
                            "202412",
                            "",
                            "",
                            "",
                            "US/Eastern",
                            "20241220:0930-20241220:1615",
                            "20241220:0930-20241220:1615",
                            "",
                            "0",
                            "1",
                            "ISIN",
                            "US78462F1030",
                            "2",
                            "SPY",
                            "STK",
                            "32,32",
                            "20241220",
                            "",
                            "1",
                            "1",
                            "1"};

// Builds the table that feeds both fixture tests. In each field list the first entry is the
// message id; many layouts then carry a version number, as in {"9", "1", "1001"}, while others
// such as TICK_REQ_PARAMS go straight to the request id.
std::vector<MessageCase> message_cases() {
    std::vector<MessageCase> cases;
    cases.push_back({"NextValidId", NextValidId{1001}, 177, {"9", "1", "1001"}});
    cases.push_back({"ManagedAccts", ManagedAccts{"DU111,DU222"}, 177, {"15", "1", "DU111,DU222"}});
    cases.push_back({"CurrentTime", CurrentTime{1704465000}, 177, {"49", "1", "1704465000"}});
    cases.push_back({"ErrMsgFarm",
                     ErrMsg{-1, 2104, "Market data farm connection is OK:usfarm", ""},
                     177,
                     {"4", "2", "-1", "2104", "Market data farm connection is OK:usfarm", ""}});
    // The reject JSON goes out as it is, quotes included, in the last field.
    cases.push_back(
        {"ErrMsgRejectJson",
         ErrMsg{12, 201, "Order rejected - reason: margin", "{\"key\":\"v\"}"},
         178,
         {"4", "2", "12", "201", "Order rejected - reason: margin", "{\"key\":\"v\"}"}});
    cases.push_back({"ErrMsgEscaped",
                     ErrMsg{3, 200, "Aucun contrat trouv\xC3\xA9", ""},
                     177,
                     {"4", "2", "3", "200", "Aucun contrat trouv\\u00e9", ""}});
    cases.push_back({"MarketDataType", MarketDataType{10, 3}, 177, {"58", "1", "10", "3"}});
    // The three flags are packed into one mask with the first flag in the lowest bit, so {true,
    // false, false} is 1.
    cases.push_back({"TickPriceBid",
                     TickPrice{10, 1, 100.5, 3, {true, false, false}},
                     177,
                     {"1", "6", "10", "1", "100.5", "3", "1"}});
    // The second and third flags give 2 + 4 = 6. The price -1 is an ordinary value here and must
    // come through unchanged.
    cases.push_back({"TickPriceNoPrice",
                     TickPrice{10, 4, -1, 0, {false, true, true}},
                     177,
                     {"1", "6", "10", "4", "-1", "0", "6"}});
    cases.push_back({"TickSize", TickSize{10, 8, 1500}, 177, {"2", "6", "10", "8", "1500"}});
    cases.push_back(
        {"TickGenericHalted", TickGeneric{10, 49, 0}, 177, {"45", "6", "10", "49", "0"}});
    // The tick value is text, so its digits are not parsed as a number.
    cases.push_back({"TickString",
                     TickString{10, 45, "1704465000"},
                     177,
                     {"46", "6", "10", "45", "1704465000"}});
    cases.push_back(
        {"TickOptionComputation",
         TickOptionComputation{10, 13, 0, 0.25, 0.5, 3.2, -1, 0.01, 0.2, -0.05, 450.1},
         177,
         {"21", "10", "13", "0", "0.25", "0.5", "3.2", "-1", "0.01", "0.2", "-0.05", "450.1"}});
    cases.push_back({"TickReqParams",
                     TickReqParams{10, 0.01, "9c0001", 3},
                     177,
                     {"81", "10", "0.01", "9c0001", "3"}});
    cases.push_back({"TickSnapshotEnd", TickSnapshotEnd{10}, 177, {"57", "1", "10"}});
    {
        // The bar count is not a member: the encoder writes "2" from the size of the vector, and
        // the decoder uses it to know how many groups of eight fields follow. That makes 5 + 2 * 8
        // = 21 fields. The volume 800.5 shows that sizes may be fractional.
        HistoricalData m;
        m.reqId = 11;
        m.startDateStr = "20240104 09:30:00";
        m.endDateStr = "20240105 09:30:00";
        m.bars = {Bar{"1704465000", 100, 101.5, 99.75, 101, 1200, 100.6, 31},
                  Bar{"1704465060", 101, 101.25, 100.5, 100.75, 800.5, 100.9, 12}};
        cases.push_back({"HistoricalData",
                         m,
                         177,
                         {"17",
                          "11",
                          "20240104 09:30:00",
                          "20240105 09:30:00",
                          "2",
                          "1704465000",
                          "100",
                          "101.5",
                          "99.75",
                          "101",
                          "1200",
                          "100.6",
                          "31",
                          "1704465060",
                          "101",
                          "101.25",
                          "100.5",
                          "100.75",
                          "800.5",
                          "100.9",
                          "12"}});
    }
    // With no bars the count is still written, as "0", and nothing follows it.
    cases.push_back({"HistoricalDataEmpty",
                     HistoricalData{12, "20240104", "20240105", {}},
                     178,
                     {"17", "12", "20240104", "20240105", "0"}});
    // The wire order differs from the order of the Bar members. The last member, 9, goes first,
    // 100.8 moves ahead of 101 and 100.5, and 100.7 comes before 300. The values all differ, so a
    // swapped pair cannot pass.
    cases.push_back(
        {"HistoricalDataUpdate",
         HistoricalDataUpdate{11, Bar{"1704465120", 100.75, 101, 100.5, 100.8, 300, 100.7, 9}},
         177,
         {"90", "11", "9", "1704465120", "100.75", "100.8", "101", "100.5", "100.7", "300"}});
    // Two counted lists in a row: "2" and the expirations, then "3" and the strikes. A wrong first
    // count would shift the reading of the second.
    cases.push_back(
        {"SecDefOptParams",
         SecurityDefinitionOptionParameter{
             3, "SMART", 756733, "SPY", "100", {"20241220", "20250117"}, {440, 445.5, 450}},
         177,
         {"75", "3", "SMART", "756733", "SPY", "100", "2", "20241220", "20250117", "3", "440",
          "445.5", "450"}});
    cases.push_back(
        {"SecDefOptParamsEnd", SecurityDefinitionOptionParameterEnd{3}, 177, {"76", "3"}});
    cases.push_back({"FundamentalData",
                     FundamentalData{4, "<Calendar/>"},
                     177,
                     {"51", "1", "4", "<Calendar/>"}});
    cases.push_back({"WshMetaData",
                     WshMetaData{9, R"({"event_types":[]})"},
                     177,
                     {"104", "9", R"({"event_types":[]})"}});
    cases.push_back({"WshEventData",
                     WshEventData{10, R"([{"event_type":"wshe_ed"}])"},
                     178,
                     {"105", "10", R"([{"event_type":"wshe_ed"}])"}});
    cases.push_back({"ContractData", spy_details(), 177, SPY_DETAILS});
    cases.push_back({"ContractDataEnd", ContractDataEnd{5}, 177, {"52", "1", "5"}});
    cases.push_back(
        {"OrderStatus",
         OrderStatus{12, "Filled", 100, 0, 150.2, 1234567890, 0, 150.2, 7, "", 0},
         177,
         {"3", "12", "Filled", "100", "0", "150.2", "1234567890", "0", "150.2", "7", "", "0"}});
    // Version 176 has one field more than the later two, the faProfile entry that
    // open_order_fields() adds up to 176. The version in the name keeps the test names distinct.
    for (int v : {176, 177, 178}) {
        cases.push_back({"OpenOrderPlain" + std::to_string(v), test::plain_open_order(), v,
                         test::open_order_fields(v)});
    }
    cases.push_back({"OpenOrderEnd", OpenOrderEnd{}, 177, {"53", "1"}});
    // Both versions share one layout of 3 + 11 + 17 = 31 fields.
    for (int v : {176, 177}) {
        cases.push_back({"ExecutionData" + std::to_string(v), es_fill(), v,
                         concat(concat({"11", "-1", "12"}, ES_S), ES_FILL_TAIL)});
    }
    {
        ExecutionData m = es_fill();
        m.reqId = 4;
        // Set to true because the default would not show whether the extra field at 178 was read.
        // It is sent as a trailing "1".
        m.execution.pendingPriceRevision = true;
        cases.push_back({"ExecutionData178", m, 178,
                         concat(concat(concat({"11", "4", "12"}, ES_S), ES_FILL_TAIL), {"1"})});
    }
    cases.push_back({"ExecutionDataEnd", ExecutionDataEnd{4}, 177, {"55", "1", "4"}});
    // Unset doubles are written as the MAX_D text rather than left empty, because an empty field
    // here decodes as 0.
    cases.push_back(
        {"CommissionReport",
         CommissionReport{"0000e0d5.6597a1b2.01.01", 4.5, "USD", UNSET_DOUBLE, UNSET_DOUBLE, 0},
         177,
         {"59", "1", "0000e0d5.6597a1b2.01.01", "4.5", "USD", MAX_D, MAX_D, "0"}});
    // The contract block sits between the account and the position, and a short position keeps its
    // sign.
    cases.push_back({"Position", Position{"DU123", es_block_s(), -2, 237512.5}, 177,
                     concat(concat({"61", "3", "DU123"}, ES_S), {"-2", "237512.5"})});
    cases.push_back({"PositionEnd", PositionEnd{}, 177, {"62", "1"}});
    cases.push_back({"AccountSummary",
                     AccountSummary{9, "DU123", "NetLiquidation", "100000.5", "USD"},
                     177,
                     {"63", "1", "9", "DU123", "NetLiquidation", "100000.5", "USD"}});
    cases.push_back({"AccountSummaryEnd", AccountSummaryEnd{9}, 177, {"64", "1", "9"}});
    // The amount is held as text, so the final zero of "100000.50" must survive the round trip.
    cases.push_back({"AcctValue",
                     AcctValue{"NetLiquidation", "100000.50", "USD", "DU123"},
                     177,
                     {"6", "2", "NetLiquidation", "100000.50", "USD", "DU123"}});
    {
        PortfolioValue m;
        m.contract = es_block_s();
        // This layout carries the primary exchange where ES_S has the exchange. The decoded
        // message has to equal this struct, so the value moves to primaryExchange and exchange is
        // left empty.
        m.contract.exchange.clear();
        m.contract.primaryExchange = "CME";
        m.position = 2;
        m.marketPrice = 4751;
        // The figures agree with each other at a multiplier of 50: 2 * 4751 * 50 = 475100, and
        // less the cost of 2 * 237512.5 = 475025 that leaves the 75 of unrealizedPNL.
        m.marketValue = 475100;
        m.averageCost = 237512.5;
        m.unrealizedPNL = 75;
        m.realizedPNL = 0;
        m.accountName = "DU123";
        cases.push_back(
            {"PortfolioValue", m, 177, {"7",        "8",        "495512563", "ES", "FUT",
                                        "20241220", "0",        "",          "50", "CME",
                                        "USD",      "ESZ4",     "ES",        "2",  "4751",
                                        "475100",   "237512.5", "75",        "0",  "DU123"}});
    }
    cases.push_back({"AcctUpdateTime", AcctUpdateTime{"09:31"}, 177, {"8", "1", "09:31"}});
    cases.push_back({"AcctDownloadEnd", AcctDownloadEnd{"DU123"}, 177, {"54", "1", "DU123"}});
    return cases;
}

class MessageFixtureTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(MessageFixtureTest, ClientDecodesTheFixture) {
    const auto& c = GetParam();
    const DecodedMessage d = decode_message(payload_of(c.fields), c.serverVersion);
    // Fails with the decoder's own text, which names the field. The assertion after it covers the
    // remaining outcome, an unknown id.
    if (auto* err = std::get_if<DecodeError>(&d)) FAIL() << err->text;
    ASSERT_TRUE(std::holds_alternative<Message>(d));
    // Compares the whole message, so a member that was wrongly filled in fails as well as one that
    // was missed.
    EXPECT_TRUE(std::get<Message>(d) == c.message);
}

TEST_P(MessageFixtureTest, GatewayEncodesExactlyTheLayout) {
    const auto& c = GetParam();
    const Encoded e = encode(c.message, c.serverVersion);
    ASSERT_TRUE(e.ok()) << e.error;
    // Comparing the lists checks number, order and spelling of the fields, so a value that is
    // equal but written differently, such as "100.0" for "100", fails.
    EXPECT_EQ(fields_of(payload_of_frame(e.frame)), c.fields);
}

INSTANTIATE_TEST_SUITE_P(Messages, MessageFixtureTest, ::testing::ValuesIn(message_cases()),
                         [](const auto& info) { return info.param.name; });

// What the codec writes for an open order has the gateway's field count at each version.
TEST(OpenOrderLayoutTest, FieldCountPerVersion) {
    // The additional field at 176 is faProfile. The first element names std::pair so that the
    // braced ones after it take its type.
    for (const auto& [version, count] : {std::pair{176, 128u}, {177, 127u}, {178, 127u}}) {
        const Encoded e = encode(test::plain_open_order(), version);
        ASSERT_TRUE(e.ok()) << e.error;
        EXPECT_EQ(fields_of(payload_of_frame(e.frame)).size(), count) << "v" << version;
    }
}

TEST(ExecutionDataLayoutTest, FieldCountPerVersion) {
    for (int v : {176, 177, 178}) {
        const Encoded e = encode(es_fill(), v);
        // From 178 on the pending price revision flag adds one field to the 31.
        EXPECT_EQ(fields_of(payload_of_frame(e.frame)).size(), v >= 178 ? 32u : 31u) << v;
    }
}

// The decoded message names its own id and the id tables agree with the structs.
TEST(MessageIdTest, NamesAndIds) {
    EXPECT_STREQ(message_name(message_id::NEXT_VALID_ID), "NEXT_VALID_ID");
    EXPECT_STREQ(request_name(request_id::REQ_CONTRACT_DATA), "REQ_CONTRACT_DATA");
    // An unlisted id gives a printable "?" instead of a null pointer.
    EXPECT_STREQ(message_name(1234), "?");
    EXPECT_EQ(id_of(Message{ExecutionData{}}), 11);
    // Requests and messages are numbered separately: 3 is PLACE_ORDER here but ORDER_STATUS among
    // the messages.
    EXPECT_EQ(id_of(Request{PlaceOrder{}}), 3);
}

// Values the gateway may spell in ways our encoder never does.
TEST(MessageDecodeTest, GatewaySpellings) {
    // Unset decimals and doubles in a TICK_SIZE / ORDER_STATUS / OPEN_ORDER.
    auto size_of = [](const std::string& text) {
        const auto d = decode_message(payload_of({"2", "6", "1", "0", text}), 177);
        return std::get<TickSize>(std::get<Message>(d)).size;
    };
    // Three spellings mean unset for a decimal: an empty field, 2^63 - 1 and 2^31 - 1. The small
    // fraction below them must stay a real size.
    EXPECT_EQ(size_of(""), UNSET_DECIMAL);
    EXPECT_EQ(size_of("9223372036854775807"), UNSET_DECIMAL);
    EXPECT_EQ(size_of("2147483647"), UNSET_DECIMAL);
    EXPECT_EQ(size_of("0.0001"), 0.0001);

    // An empty plain double is 0, not unset.
    const auto cr = decode_message(payload_of({"59", "1", "x", "", "USD", "", "", ""}), 177);
    const auto& report = std::get<CommissionReport>(std::get<Message>(cr));
    EXPECT_EQ(report.commission, 0);
    EXPECT_EQ(report.realizedPNL, 0);

    // "1.797693135e+308" overflows and still means unset.
    const auto cr2 =
        decode_message(payload_of({"59", "1", "x", "1", "USD", "1.797693135e+308", "", ""}), 177);
    // The text is the largest double, about 1.7976931348623157e+308, rounded up at ten digits,
    // which puts it just out of range. The parser must map that to UNSET_DOUBLE instead of failing
    // or returning infinity.
    EXPECT_EQ(std::get<CommissionReport>(std::get<Message>(cr2)).realizedPNL, UNSET_DOUBLE);

    // Contract data: "date-time" form of the last trade date.
    Fields f = SPY_DETAILS;
    // Index 4 is the last trade date. A dash separates the time here where the fixture has a
    // space, and both must split the same way.
    f[4] = "20241220-16:00:00";
    const auto cd = decode_message(payload_of(f), 177);
    const auto& details = std::get<ContractData>(std::get<Message>(cd)).contractDetails;
    EXPECT_EQ(details.contract.lastTradeDateOrContractMonth, "20241220");
    EXPECT_EQ(details.lastTradeTime, "16:00:00");
    // A bare month has no separator, so the time must come out empty.
    f[4] = "202412";
    const auto cd2 = decode_message(payload_of(f), 177);
    EXPECT_EQ(std::get<ContractData>(std::get<Message>(cd2)).contractDetails.lastTradeTime, "");
}

TEST(MessageDecodeTest, ErrMsgWithoutRejectJson) {
    // The list ends after the error text, one field short of the full layout. The absent reject
    // JSON reads as empty, whereas a missing order id in NEXT_VALID_ID is an error.
    const auto d = decode_message(payload_of({"4", "2", "-1", "2104", "ok"}), 177);
    ASSERT_TRUE(std::holds_alternative<Message>(d));
    EXPECT_EQ(std::get<ErrMsg>(std::get<Message>(d)), (ErrMsg{-1, 2104, "ok", ""}));
}

// A stray byte in gateway text (a Latin-1 accent, a cut sequence) is read as U+FFFD, so the
// text can always be written as JSON later: in a failed command's report, in a heartbeat.
TEST(MessageDecodeTest, GatewayTextIsMadeValidUtf8) {
    // The three UTF-8 bytes of U+FFFD.
    const std::string R = "\xEF\xBF\xBD";
    const auto err = decode_message(
        payload_of({"4", "2", "3", "200", "Aucun contrat trouv\xE9 \\u00e9", "{\"r\":\"\xC3\"}"}),
        178);
    ASSERT_TRUE(std::holds_alternative<Message>(err));
    EXPECT_EQ(std::get<ErrMsg>(std::get<Message>(err)),
              (ErrMsg{3, 200, "Aucun contrat trouv" + R + " \xC3\xA9", "{\"r\":\"" + R + "\"}"}));

    const auto accounts = decode_message(payload_of({"15", "1", "DU1\xFF,DU2"}), 177);
    EXPECT_EQ(std::get<ManagedAccts>(std::get<Message>(accounts)).accountsList, "DU1" + R + ",DU2");

    Fields f = SPY_DETAILS;
    // These indices count from 0 with the message id at 0, so 10 and 19 are the eleventh and
    // twentieth fields of SPY_DETAILS.
    f[10] = "SPY\x80";                    // market name, plain text
    f[19] = "SPDR \xE2\x82 500 \\u20ac";  // long name, escaped text
    const auto cd = decode_message(payload_of(f), 177);
    ASSERT_TRUE(std::holds_alternative<Message>(cd));
    const auto& details = std::get<ContractData>(std::get<Message>(cd)).contractDetails;
    EXPECT_EQ(details.marketName, "SPY" + R);
    EXPECT_EQ(details.longName, "SPDR " + R + " 500 \xE2\x82\xAC");
}

// An older TICK_PRICE layout: version 2 has no attribute mask.
TEST(MessageDecodeTest, TickPriceOldVersion) {
    // The second field is the layout version, 2 instead of the 6 in the fixtures. It tells the
    // decoder not to look for a mask, so the flags keep their defaults.
    const auto d = decode_message(payload_of({"1", "2", "10", "2", "101.5", "7"}), 177);
    const auto& t = std::get<TickPrice>(std::get<Message>(d));
    EXPECT_EQ(t.price, 101.5);
    EXPECT_EQ(t.size, 7);
    EXPECT_EQ(t.attrib, TickAttrib{});
}

// Readers ignore fields a newer layout appends.
TEST(MessageDecodeTest, TrailingFieldsAreIgnored) {
    const auto d = decode_message(payload_of({"9", "1", "1001", "extra"}), 177);
    ASSERT_TRUE(std::holds_alternative<Message>(d));
    EXPECT_EQ(std::get<NextValidId>(std::get<Message>(d)).orderId, 1001);
}

TEST(MessageDecodeTest, UnknownIdIsSkippable) {
    // An id the decoder does not know has its own result type, apart from DecodeError, so a caller
    // can drop the message and carry on.
    const auto d = decode_message(payload_of({"107", "1", "whatever"}), 178);
    ASSERT_TRUE(std::holds_alternative<UnknownId>(d));
    EXPECT_EQ(std::get<UnknownId>(d).id, 107);
}

// A raw payload without its length prefix and the exact error text it must produce, so rewording a
// decoder message means changing the case too.
struct MalformedCase {
    std::string name;
    std::string payload;
    std::string error;  // expected text
};

class MalformedMessageTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedMessageTest, IsAnErrorWithText) {
    const auto d = decode_message(GetParam().payload, 177);
    ASSERT_TRUE(std::holds_alternative<DecodeError>(d));
    EXPECT_EQ(std::get<DecodeError>(d).text, GetParam().error);
}

// Field numbers in the errors count from 1 and include the id, so {"9", "1"} lacks field 3.
// NoIdField has no NUL after "12", which leaves the id incomplete. A count is checked against the
// fields left, so 1000000000 is refused without reading that many bars.
INSTANTIATE_TEST_SUITE_P(
    Frames, MalformedMessageTest,
    ::testing::Values(
        MalformedCase{"MissingField", payload_of({"9", "1"}),
                      "NEXT_VALID_ID(9): field 3: missing field"},
        MalformedCase{"BadNumber", payload_of({"3", "12", "Filled", "1x"}),
                      "ORDER_STATUS(3): field 4: '1x' is not a decimal"},
        MalformedCase{"NoIdField", "12", "frame without a complete message id field"},
        MalformedCase{"IdNotANumber", payload_of({"abc"}), "message id 'abc' is not a number"},
        MalformedCase{"EmptyId", payload_of({""}), "message id '' is not a number"},
        MalformedCase{"NegativeCount", payload_of({"17", "1", "", "", "-1"}),
                      "HISTORICAL_DATA(17): field 5: negative count -1"},
        MalformedCase{"HugeCount", payload_of({"17", "1", "", "", "1000000000"}),
                      "HISTORICAL_DATA(17): field 5: count 1000000000 exceeds the fields left"},
        MalformedCase{"UnknownCondition",
                      [] {
                          Fields f = test::open_order_fields(177);
                          // Index 102 is field 103, the condition count, which holds only at 177
                          // and later: at 176 the faProfile field would move it by one.
                          f[102] = "1";                            // one condition...
                          // The type goes in right after the count, at index 103, which the error
                          // reports as field 104.
                          f.insert(f.begin() + 103, {"99", "a"});  // ...of a kind nobody knows
                          return payload_of(f);
                      }(),
                      "OPEN_ORDER(5): field 104: unknown order condition type 99"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tws
