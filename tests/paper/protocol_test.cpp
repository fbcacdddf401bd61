// The gateway over real loopback sockets, driven by a client built from the codec alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "gateway_fixture.h"
#include "tests/case_names.h"

namespace paper::testing {
namespace {

ORVANE_PRINT_CASES_BY_NAME

struct OfferCase {
    const char* name;
    int min;
    int max;
    // The version the hello carries, even on refusal. There it is the nearer end of the supported
    // range: an offer of 100 to 175 is told 176, one of 179 to 190 is told 178.
    int answered;
    bool accepted;
};

class Handshake : public GatewayTest, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(Handshake, AnswersTheHighestCommonVersionOrRefuses) {
    const auto& c = GetParam();
    WireClient w(gateway_->port(), c.min, c.max);
    // The hello arrives in both outcomes, so it alone does not show acceptance; the branches below
    // tell the two apart by whether the connection goes on.
    const auto hello = w.hello();
    EXPECT_EQ(hello.serverVersion, c.answered);
    EXPECT_FALSE(hello.connectionTime.empty());
    if (c.accepted) {
        w.send(tws::StartApi{3, ""});
        auto accts = w.wait_for<tws::ManagedAccts>(2s);
        ASSERT_TRUE(accts);
        EXPECT_EQ(accts->accountsList, "DU1234567");
        // Checked after the accounts arrive, so it covers a connection that answers START_API and
        // then drops.
        EXPECT_FALSE(w.closed_within(100ms));
    } else {
        EXPECT_TRUE(w.closed_within(2s));
    }
}

// The supported range is 176 to 178. WideRange overlaps it completely and gets the top, 178;
// OnlyOldest touches it at 176 alone; the last two miss it by one version on either side.
INSTANTIATE_TEST_SUITE_P(Offers, Handshake,
                         ::testing::Values(OfferCase{"Current", 176, 178, 178, true},
                                           OfferCase{"WideRange", 100, 187, 178, true},
                                           OfferCase{"OnlyOldest", 100, 176, 176, true},
                                           OfferCase{"Single177", 177, 177, 177, true},
                                           OfferCase{"TooOld", 100, 175, 176, false},
                                           OfferCase{"TooNew", 179, 190, 178, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GatewayTest, StartApiSendsAccountsThenIdThenFarmNotices) {
    WireClient w(gateway_->port());
    w.hello();
    w.send(tws::StartApi{1, ""});
    // Collection stops at the first ErrMsg, which is the first farm notice, so exactly three
    // messages are expected here and the other notices are read below.
    const auto msgs = w.collect_until<tws::ErrMsg>(2s);
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<tws::ManagedAccts>(msgs[0].message));
    EXPECT_EQ(msgs[0].fields(), 3);
    ASSERT_TRUE(std::holds_alternative<tws::NextValidId>(msgs[1].message));
    EXPECT_EQ(std::get<tws::NextValidId>(msgs[1].message).orderId, 1);
    EXPECT_EQ(msgs[1].fields(), 3);
    const auto& farm = std::get<tws::ErrMsg>(msgs[2].message);
    // -1 says the notice belongs to no request or order.
    EXPECT_EQ(farm.id, -1);
    EXPECT_EQ(farm.errorCode, 2104);
    EXPECT_EQ(msgs[2].fields(), 6);
    std::set<int> codes{2104};
    // Reads until 300 ms pass in silence. The set ignores order and repeats but still fails on an
    // extra code, because it is compared as a whole.
    while (auto n = w.next(300ms))
        if (auto* e = std::get_if<tws::ErrMsg>(&n->message)) codes.insert(e->errorCode);
    EXPECT_EQ(codes, (std::set<int>{2104, 2106, 2158}));
}

TEST_F(GatewayTest, SecondConnectionWithTheSameClientIdIsRefused) {
    // Has to stay connected for the whole test: it is what keeps id 7 taken.
    auto first = client(7);
    WireClient second(gateway_->port());
    second.hello();
    second.send(tws::StartApi{7, ""});
    auto err = second.wait_for<tws::ErrMsg>(2s);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->errorCode, 326);
    EXPECT_TRUE(second.closed_within(2s));
    // The refusal must hit only the newcomer, so the first connection is asked for something and
    // has to answer.
    first->send(tws::ReqCurrentTime{});
    EXPECT_TRUE(first->wait_for<tws::CurrentTime>(2s));
}

TEST_F(GatewayTest, CurrentTimeIsThePinnedClock) {
    auto w = client();
    w->send(tws::ReqCurrentTime{});
    auto t = w->wait_for<tws::CurrentTime>();
    ASSERT_TRUE(t);
    // 1796137200 is 1 December 2026, 15:00 UTC, or 10:00 in New York. A drift of 30 seconds either
    // way is accepted.
    EXPECT_NEAR(static_cast<double>(t->time), 1796137200.0, 30.0);
}

TEST_F(GatewayTest, FuturesDetailsCarryTheListedFacts) {
    auto w = client();
    w->send(tws::ReqContractData{5, future("ESZ6")});
    auto msgs = w->collect_until<tws::ContractDataEnd>();
    // One row and the end marker: the local symbol names a single contract, so a second row would
    // mean an ambiguous match.
    ASSERT_EQ(msgs.size(), 2u);
    const auto& d = std::get<tws::ContractData>(msgs[0].message).contractDetails;
    EXPECT_EQ(msgs[0].fields(), 40);
    EXPECT_EQ(d.contract.localSymbol, "ESZ6");
    EXPECT_EQ(d.contract.symbol, "ES");
    EXPECT_EQ(d.contract.exchange, "CME");
    EXPECT_EQ(d.contract.multiplier, "50");
    EXPECT_EQ(d.contract.lastTradeDateOrContractMonth, "20261218");
    EXPECT_EQ(d.lastTradeTime, "08:30");
    // With the multiplier of 50, one tick of 0.25 is worth 12.50 per contract.
    EXPECT_DOUBLE_EQ(d.minTick, 0.25);
    EXPECT_GT(d.contract.conId, 0);
    EXPECT_EQ(std::get<tws::ContractDataEnd>(msgs[1].message).reqId, 5);
}

TEST_F(GatewayTest, FuturesOnTheWrongExchangeOrUnknownGiveError200) {
    auto w = client();
    // ESZ6 is listed on CME, so asking for it on CBOT finds nothing; ESZ9 is not listed at all.
    // Both get the same code and text, and only the id tells the client which request failed.
    for (auto [id, c] : {std::pair{6, future("ESZ6", "CBOT")}, std::pair{7, future("ESZ9")}}) {
        w->send(tws::ReqContractData{id, c});
        auto err = w->wait_for<tws::ErrMsg>();
        ASSERT_TRUE(err);
        EXPECT_EQ(err->id, id);
        EXPECT_EQ(err->errorCode, 200);
        EXPECT_EQ(err->errorString, "No security definition has been found for the request");
    }
    // The counter-check: CBOT is accepted for a future listed there, so the first refusal above
    // came from the pairing and not from the exchange name.
    w->send(tws::ReqContractData{8, future("ZNZ6", "CBOT")});
    auto ok = w->wait_for<tws::ContractData>();
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->contractDetails.contract.multiplier, "1000");
}

TEST_F(GatewayTest, StocksReportTheirStockType) {
    auto w = client();
    const std::vector<std::pair<const char*, const char*>> cases{
        {"AAPL", "COMMON"}, {"SPY", "ETF"}, {"VXX", "ETN"}};
    int id = 10;
    for (const auto& [sym, type] : cases) {
        w->send(tws::ReqContractData{id, stock(sym)});
        // The end marker of each request is left unread, and the wait of the next round passes
        // over it. Comparing reqId ensures that the row belongs to this round's symbol.
        auto d = w->wait_for<tws::ContractData>();
        ASSERT_TRUE(d) << sym;
        EXPECT_EQ(d->reqId, id);
        EXPECT_EQ(d->contractDetails.stockType, type) << sym;
        EXPECT_EQ(d->contractDetails.contract.exchange, "SMART");
        ++id;
    }
}

TEST_F(GatewayTest, OptionByOccSymbolAndByFields) {
    auto w = client();
    tws::Contract byLocal;
    byLocal.secType = "OPT";
    // OCC form: the root padded to six characters, the expiry as YYMMDD, the right, then the
    // strike times 1000 in eight digits. 00250000 is therefore 250, which is the strike checked
    // below.
    byLocal.localSymbol = "AAPL  261218C00250000";
    byLocal.exchange = "SMART";
    byLocal.currency = "USD";
    w->send(tws::ReqContractData{20, byLocal});
    auto a = w->wait_for<tws::ContractData>();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->contractDetails.contract.multiplier, "100");
    EXPECT_EQ(a->contractDetails.contract.right, "C");
    EXPECT_DOUBLE_EQ(a->contractDetails.contract.strike, 250.0);
    EXPECT_EQ(a->contractDetails.contract.tradingClass, "AAPL");

    tws::Contract byFields;
    byFields.secType = "OPT";
    byFields.symbol = "AAPL";
    byFields.lastTradeDateOrContractMonth = "20261218";
    byFields.strike = 250;
    byFields.right = "C";
    byFields.exchange = "SMART";
    byFields.currency = "USD";
    w->send(tws::ReqContractData{21, byFields});
    auto b = w->wait_for<tws::ContractData>();
    ASSERT_TRUE(b);
    // An equal conId shows that both descriptions lead to the same instrument, not merely to two
    // similar ones.
    EXPECT_EQ(b->contractDetails.contract.conId, a->contractDetails.contract.conId);
    EXPECT_EQ(b->contractDetails.contract.localSymbol, "AAPL  261218C00250000");
}

TEST_F(GatewayTest, SecDefOptParamsGiveOneSetPerExchange) {
    auto w = client();
    w->send(tws::ReqContractData{1, stock("AAPL")});
    // The option parameter request names its underlying by conId as well as by symbol, so the
    // stock has to be looked up first.
    const int conId = w->wait_for<tws::ContractData>()->contractDetails.contract.conId;
    // Takes the end marker off the stream. Otherwise it would be the first message collected
    // below, and std::get would throw on it.
    ASSERT_TRUE(w->wait_for<tws::ContractDataEnd>());
    w->send(tws::ReqSecDefOptParams{30, "AAPL", "", "STK", conId});
    auto msgs = w->collect_until<tws::SecurityDefinitionOptionParameterEnd>();
    // At least two exchanges plus the end marker.
    ASSERT_GE(msgs.size(), 3u);
    std::set<std::string> exchanges;
    // Leaves out the last message, the end marker. Writing i + 1 < size() avoids the wrap that
    // size() - 1 has on an empty list.
    for (std::size_t i = 0; i + 1 < msgs.size(); ++i) {
        const auto& p = std::get<tws::SecurityDefinitionOptionParameter>(msgs[i].message);
        exchanges.insert(p.exchange);
        EXPECT_EQ(p.tradingClass, "AAPL");
        EXPECT_EQ(p.multiplier, "100");
        EXPECT_EQ(p.underlyingConId, conId);
        EXPECT_FALSE(p.expirations.empty());
        // YYYYMMDD strings sort in date order, so a text comparison is enough to check the first
        // expiry against the day of the pinned clock.
        EXPECT_GE(p.expirations.front(), "20261201");
    }
    EXPECT_TRUE(exchanges.count("SMART"));
    EXPECT_GE(exchanges.size(), 2u);
}

TEST_F(GatewayTest, CalendarReportForACompanyAndErrorForAnEtn) {
    auto w = client();
    tws::ReqFundamentalData req;
    req.reqId = 40;
    req.contract = stock("AAPL");
    req.reportType = "CalendarReport";
    w->send(req);
    auto xml = w->wait_for<tws::FundamentalData>();
    ASSERT_TRUE(xml);
    EXPECT_NE(xml->data.find("Earnings"), std::string::npos);
    EXPECT_NE(xml->data.find("<CalendarReport>"), std::string::npos);

    // The request is reused with a new id, so the error can be told from an answer to the first
    // one.
    req.reqId = 41;
    req.contract = stock("VXX");
    w->send(req);
    auto err = w->wait_for<tws::ErrMsg>();
    ASSERT_TRUE(err);
    EXPECT_EQ(err->id, 41);
    EXPECT_EQ(err->errorCode, 430);
}

TEST_F(GatewayTest, MalformedBytesEndOnlyThatConnection) {
    auto good = client(1);
    auto bad = client(2);
    // A length prefix far beyond the protocol's limit.
    bad->send_raw(std::string("\x7f\xff\xff\xff", 4));
    // Read as a big-endian number the prefix announces 2147483647 bytes. Only the prefix was sent,
    // so the gateway has to close on the length alone and not wait for a payload.
    EXPECT_TRUE(bad->closed_within(2s));
    good->send(tws::ReqCurrentTime{});
    EXPECT_TRUE(good->wait_for<tws::CurrentTime>(2s));
}

// Public TWS clients write an unset plain number (conId, strike, includeExpired, parentId...)
// as empty text where IB's reference client writes 0, and IB Gateway reads it as 0. The frame
// here is the codec's own with the named fields (1-based) emptied; each must have held 0.
std::string as_public_client_writes(const tws::Request& request, const std::vector<int>& empty,
                                    int version) {
    const auto encoded = tws::encode(request, version);
    // Non-fatal because ASSERT_* returns without a value and cannot be used in a function that
    // returns a string.
    EXPECT_TRUE(encoded.ok()) << encoded.error;
    // Drops the length header, since make_frame adds a new one at the end. The view points into
    // encoded, which must outlive it.
    std::string_view payload = std::string_view(encoded.frame).substr(tws::FRAME_HEADER_SIZE);
    std::vector<std::string> fields;
    // Splits at the NUL that ends each field, so "5\0\0" gives "5" and an empty field. The loop
    // relies on the last field being terminated too.
    for (std::size_t at = 0; at < payload.size();) {
        const std::size_t end = payload.find('\0', at);
        fields.emplace_back(payload.substr(at, end - at));
        at = end + 1;
    }
    for (const int n : empty) {
        // Whole numbers are written as "0" and decimals as "0.0". The check guards the numbering:
        // if the codec's layout shifts, the test reports it instead of quietly emptying another
        // field.
        EXPECT_TRUE(fields.at(n - 1) == "0" || fields.at(n - 1) == "0.0")
            << "field " << n << " holds '" << fields.at(n - 1) << "'";
        fields.at(n - 1).clear();
    }
    std::string out;
    // An emptied field still gets its terminator; without it every later field would move up by
    // one place.
    for (const auto& f : fields) {
        out += f;
        out += '\0';
    }
    return tws::make_frame(out);
}

struct PublicClientCase {
    const char* name;
    // Built at run time because an order needs the id the gateway hands out on connecting; the
    // detail requests ignore the argument.
    std::function<tws::Request(int nextId)> request;
    std::vector<int> emptied;
    bool order = false;  // answered by a fill, not by contract details
};

void PrintTo(const PublicClientCase& c, std::ostream* os) {
    *os << c.name;
}

class PublicClientFrames : public GatewayTest,
                           public ::testing::WithParamInterface<PublicClientCase> {};

// The answer is the one the codec's own frame gets: the details, or the order's fill; never
// error 200 ("No security definition") or 135 ("Can't find order with id =2147483647").
TEST_P(PublicClientFrames, EmptyPlainNumbersReadAsZero) {
    // The field numbers in the table hold for the layout of version 177, so the connection and the
    // encoder must both use it.
    WireClient w(gateway_->port(), 177, 177);
    const int id = w.connect(1);
    w.send_raw(as_public_client_writes(GetParam().request(id), GetParam().emptied, 177));
    // Each kind of request has its own last message to wait for: an order never brings a
    // ContractDataEnd, and a detail request never brings an execution.
    const auto msgs = GetParam().order ? w.collect_until<tws::ExecutionData>(3s)
                                       : w.collect_until<tws::ContractDataEnd>(3s);
    bool answered = false;
    for (const auto& m : msgs) {
        if (const auto* err = std::get_if<tws::ErrMsg>(&m.message)) {
            // Does not stop the test, so each error that was collected gets printed.
            ADD_FAILURE() << "error " << err->errorCode << ": " << err->errorString;
        }
        // The end marker alone does not count as an answer; a details row or an execution must be
        // there.
        answered = answered || std::holds_alternative<tws::ContractData>(m.message) ||
                   std::holds_alternative<tws::ExecutionData>(m.message);
    }
    EXPECT_TRUE(answered);
}

// Names the option without a conId or local symbol, so the gateway has to find it by its fields.
// The strike is 250 and not 0, which is why field 8 is missing from the emptied list of its case.
tws::Contract option_by_fields() {
    tws::Contract c;
    c.secType = "OPT";
    c.symbol = "AAPL";
    c.lastTradeDateOrContractMonth = "20261218";
    c.strike = 250;
    c.right = "C";
    c.exchange = "SMART";
    c.currency = "USD";
    return c;
}

// Field numbers count the message id as field 1. They differ between the two requests: conId is
// field 4 in a details request and field 3 in an order.
INSTANTIATE_TEST_SUITE_P(
    Requests, PublicClientFrames,
    ::testing::Values(
        // reqId 3, conId 4, strike 8, includeExpired 16
        PublicClientCase{"FutureDetails",
                         [](int) {
                             return tws::Request{tws::ReqContractData{30, future("ESZ6")}};
                         },
                         {4, 8, 16}},
        PublicClientCase{"OptionDetailsByFields",
                         [](int) {
                             return tws::Request{tws::ReqContractData{31, option_by_fields()}};
                         },
                         {4, 16}},
        // conId 3, strike 7, origin 26, parentId 29, displaySize 32, triggerMethod 33
        PublicClientCase{"MarketOrder",
                         [](int id) {
                             return tws::Request{
                                 tws::PlaceOrder{future("ESZ6"), wire_order(id, "BUY", 1, "MKT")}};
                         },
                         {3, 7, 26, 29, 32, 33},
                         true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace paper::testing
