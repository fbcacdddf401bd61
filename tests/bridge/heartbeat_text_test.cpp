// The heartbeat's text against the text the bridge posted before it was written from records:
// a rich fixture (every kind of row, absent and null fields, each number form, escapes) whose
// expected text was taken from the JSON-tree writer and is kept fixed, and the CHAIN answer's
// form of the same chain.

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/broker/contract_rules.h"
#include "bridge/core/json_text.h"
#include "bridge/feeds/heartbeat_body.h"
#include "bridge/options/chain_plan.h"
#include "bridge/options/context_plan.h"
#include "tws/codec/contract.h"
#include "tws/state/account.h"
#include "tws/state/ticker.h"
#include "tws/state/trade.h"

namespace orvane {
namespace {

// Builds one fixed set of gateway records, turns them into specs, chains and contexts with the
// bridge's own functions, and compares the resulting text with stored files. Engine owns the
// tables, and the inputs it hands out point into them, so it must outlive their use. The stored
// text depends on the numbers and the order of the entries built here, so changing a builder means
// changing the expected text too. The shape tests start from the same inputs, switch parts off and
// look at the keys alone.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::vector<tws::AccountValue> account_values() {
    // A second account's figure follows the first one's, and the amounts cover very different
    // sizes: 1e22 and 0.0000001 show how large and small numbers are spelled.
    return {{"DU1234567", "NetLiquidation", "1003124.37", "BASE"},
            {"DU7654321", "NetLiquidation", "5", "BASE"},
            {"DU1234567", "BuyingPower", "1e22", "USD"},
            {"DU1234567", "MaintMarginReq", "0.0000001", "USD"},
            {"DU1234567", "Currency", "EUR", ""}};
}

std::vector<tws::PortfolioItem> portfolio() {
    std::vector<tws::PortfolioItem> items(4);
    items[0].contract.secType = "FUT";
    items[0].contract.conId = 730283085;
    items[0].contract.localSymbol = "MESZ6";
    items[0].contract.multiplier = "5";
    items[0].position = 2;
    // This NaN reaches the text as it is, which is why the shape tests below empty the portfolio
    // before they parse.
    items[0].averageCost = NaN;
    items[0].unrealizedPNL = -12.5;
    items[0].marketPrice = 6902.25;
    items[1].contract.secType = "OPT";
    items[1].contract.conId = 600000001;
    items[1].contract.symbol = "SPY";
    items[1].contract.localSymbol = "SPY   270115C00570000";
    // The long spelling of the right, where the chain's contracts below use "C" and "P".
    items[1].contract.right = "CALL";
    items[1].contract.strike = 570;
    items[1].contract.lastTradeDateOrContractMonth = "20270115";
    items[1].position = -3;
    items[1].averageCost = 415.5;
    // The unset marker, which a position row reads as 0.0.
    items[1].unrealizedPNL = tws::UNSET_DOUBLE;
    items[1].marketPrice = 4.1;
    // A stock among the positions: it gives no row, so four items make three rows.
    items[2].contract.secType = "STK";
    items[2].contract.localSymbol = "SPY";
    items[2].position = 10;
    items[3].contract.secType = "FUT";
    items[3].contract.conId = 1;
    // A two-byte UTF-8 letter and double quotes, to fix how both are escaped.
    items[3].contract.localSymbol = "\xc3\x89SZ6 \"q\"";
    items[3].position = 1e-7;
    items[3].averageCost = 1e16;
    return items;
}

// Futures details as the gateway answers them for the specs.
struct FutureDetail {
    tws::ContractDetails details;
    // Serves both as the key in the specs table and as an argument to future_spec.
    std::string localSymbol;
    std::string requestExchange;
};

std::vector<FutureDetail> futures() {
    std::vector<FutureDetail> out(3);
    out[0].details.contract.conId = 495512569;
    out[0].details.contract.exchange = "CME";
    out[0].details.contract.currency = "USD";
    out[0].details.contract.lastTradeDateOrContractMonth = "20261218";
    out[0].details.contract.multiplier = "50";
    out[0].details.minTick = 0.25;
    out[0].localSymbol = "ESZ6";
    out[0].requestExchange = "CME";
    out[1].details.contract.conId = 730283085;
    // A contract with as little as possible: a month without a day, an empty multiplier, a zero
    // tick, and no exchange or currency of its own.
    out[1].details.contract.lastTradeDateOrContractMonth = "202612";
    out[1].details.contract.multiplier = "";
    out[1].details.minTick = 0.0;
    out[1].localSymbol = "MESZ6";
    out[1].requestExchange = "CME";
    // The largest 32-bit signed id, which must be written in full as a whole number.
    out[2].details.contract.conId = 2147483647;
    out[2].details.contract.exchange = "CBOT";
    out[2].details.contract.lastTradeDateOrContractMonth = "20270319";
    out[2].details.contract.multiplier = "1000";
    // One sixty-fourth, which has an exact binary value and needs all six decimals.
    out[2].details.minTick = 0.015625;
    out[2].localSymbol = "ZNH7";
    out[2].requestExchange = "CBOT";
    return out;
}

// One chain's resolved options and their lines: 22 strikes, both rights, two expiries listed,
// one expiration that none of them has.
struct ChainInput {
    std::string symbol;
    std::int64_t conId;
    double price;
    std::vector<tws::Contract> contracts;
    // Runs parallel to contracts: the line at an index belongs to the contract at the same index.
    std::vector<tws::Ticker> lines;
};

ChainInput chain(const std::string& symbol, std::int64_t conId, double price, int strikes) {
    ChainInput in{symbol, conId, price, {}, {}};
    const char* expirations[] = {"20270115", "20270219", "20270320"};
    for (int k = 0; k < strikes; ++k) {
        for (const char* right : {"P", "C"}) {
            tws::Contract c;
            c.symbol = symbol;
            c.secType = "OPT";
            // Gives each option of a chain its own id: strike 3 has 600000006 for the call and
            // 600000007 for the put.
            c.conId = 600000000 + k * 2 + (right[0] == 'P');
            // Expirations rotate with the strike, so every third strike has 20270320, a date that
            // chain_of does not list.
            c.lastTradeDateOrContractMonth = expirations[k % 3];
            // Strikes climb in halves from 10.5 below the price. With 22 of them at 578.37 they
            // run from 567.87 up to the price itself, so none lies above it.
            c.strike = price - 10.5 + 0.5 * k;
            c.right = right;
            c.multiplier = k == 3 ? "" : "100";
            c.localSymbol = symbol + " " + c.lastTradeDateOrContractMonth + right;
            tws::Ticker line;
            // The remainders leave out different fields on different strikes. Strike 17 misses
            // them all: 17 % 4 is 1, 17 % 5 is 2, 17 % 3 is 2 and 17 % 6 is 5, so it has no bid,
            // ask, last or greeks.
            if (k % 4 != 1) line.bid = 4.15 + 0.35 * k;
            if (k % 5 != 2) line.ask = 4.35 + 0.35 * k;
            if (k % 3 == 0) line.last = 4.25 + 0.35 * k;
            if (k % 6 != 5) {
                tws::OptionComputation g;
                g.impliedVol = 0.2134 + 0.0011 * k;
                // The deltas are for the text, not for a market: the put at strike 21 gets -1.23.
                g.delta = right[0] == 'C' ? 0.61 - 0.04 * k : -0.39 - 0.04 * k;
                // One infinite theta, so that a greek which is not finite is part of the expected
                // text.
                g.theta = k == 7 ? std::numeric_limits<double>::infinity() : -0.0412 - 0.001 * k;
                // On odd strikes the greeks are there but the gamma in them is not, unlike strikes
                // that have no greeks at all.
                if (k % 2 == 0) g.gamma = 0.0132 + 0.0004 * k;
                line.modelGreeks = g;
            }
            // Contract and line are added together; adding one without the other would shift all
            // later pairs.
            in.contracts.push_back(c);
            in.lines.push_back(line);
        }
    }
    return in;
}

// Daily IV closes for the context: 30 readings, some unusable.
std::vector<double> iv_closes() {
    std::vector<double> closes;
    // Zeros fall at 4, 13 and 22; the other readings stay between 0.18 and 0.21.
    for (int i = 0; i < 30; ++i) closes.push_back(i % 9 == 4 ? 0.0 : 0.18 + 0.003 * ((i * 7) % 11));
    // An unusable reading right before the last one, so the newest close is good but its neighbour
    // is not.
    closes.push_back(NaN);
    closes.push_back(0.2071);
    return closes;
}

std::vector<std::shared_ptr<tws::Trade>> trades() {
    std::vector<std::shared_ptr<tws::Trade>> out;
    const char* types[] = {"LMT", "STP", "MKT", "STP LMT"};
    for (int i = 0; i < 5; ++i) {
        auto t = std::make_shared<tws::Trade>();
        t->contract.conId = 730283085 + i;
        t->contract.localSymbol = i == 4 ? "M\xe2\x82\xacS" : "MESZ6";
        t->order.orderId = 1000 + i;
        t->order.action = i % 2 ? "SELL" : "BUY";
        t->order.orderType = types[i % 4];
        // The third order is the market order. Its limit is the unset marker while its aux price
        // holds a number, so its row must show 0.0 and not 6879.5.
        t->order.lmtPrice = i == 2 ? tws::UNSET_DOUBLE : 6901.25 + i;
        t->order.auxPrice = 6881.5 - i;
        // The first order is the parent with id 1000, and the other four point to it.
        t->order.parentId = i == 0 ? 0 : 1000;
        t->order.tif = i == 1 ? "GTC" : "";
        t->orderStatus.status = i == 3 ? "PreSubmitted" : "Submitted";
        out.push_back(std::move(t));
    }
    return out;
}

// The watched futures' lines: one with no bid yet, one muted, one quoting.
std::vector<std::pair<std::string, tws::Ticker>> lines() {
    tws::Ticker noBid;
    noBid.ask = 6900;
    tws::Ticker muted;
    muted.bid = 1;
    muted.ask = 2;
    // Has a usable bid and ask, so the stopped flag alone must keep it from being quoted.
    muted.dataStopped = true;
    tws::Ticker quoting;
    quoting.bid = 6901.25;
    quoting.ask = 6901.5;
    quoting.bidSize = 14;
    quoting.marketDataType = 3;
    // The quotable line comes last, so the search for a quote has to pass over two lines before it
    // finds ESZ6.
    return {{"MESZ6", noBid}, {"ZNH7", muted}, {"ESZ6", quoting}};
}

using Json = nlohmann::ordered_json;

// A file that cannot be opened gives an empty string and no error, so a caller that wants a clear
// failure has to check for that.
std::string fixture(const char* name) {
    std::ifstream in(std::string(ORVANE_BRIDGE_FIXTURES) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fixed day keeps the day counts steady: 20270115 is 32 days away and 20270219 is 67.
const Date TODAY{std::chrono::year{2026}, std::chrono::month{12}, std::chrono::day{14}};

ChainRecord chain_of(const ChainInput& in, long long minDays, long long maxDays, long long n,
                     int dataType) {
    ChainPlan plan;
    // The chosen expiry goes into the plan and also into chain_rows below, so both work from the
    // same choice.
    plan.chosen =
        expiry_window(dated_expirations({"20270115", "20270219"}, TODAY), minDays, maxDays);
    plan.strikesEachSide = n;
    std::vector<MarketDataLine> lines;
    // Copies each ticker into its own shared line and keeps the order, so the lines still match
    // in.contracts by index.
    for (const auto& line : in.lines) lines.push_back(std::make_shared<tws::Ticker>(line));
    tws::Contract stock;
    stock.symbol = in.symbol;
    stock.conId = static_cast<int>(in.conId);
    const ChainAsk ask{in.symbol, minDays, maxDays, n, 1};
    return chain_record(ask, stock, in.price, plan, chain_rows(in.contracts, lines, plan.chosen),
                        market_data_of_type(dataType), utc_stamp(1797260400.25));
}

struct Engine {
    Table<std::string, ContractSpec> specs;
    Table<std::string, ChainRecord> chains;
    Table<std::string, ContextRecord> context;
    Table<std::string, MarketDataLine> lines;

    Engine() {
        for (const auto& f : futures()) {
            specs[f.localSymbol] = future_spec(f.details, f.localSymbol, f.requestExchange);
        }
        // Of the two listed dates, 32 and 67 days away, the first alone lies within 30 to 60.
        chains["SPY"] = chain_of(chain("SPY", 756733, 578.37, 22), 30, 60, 11, 3);
        // The window of 20 to 30 days holds neither listed date, as the nearer one is 32 days
        // away.
        chains["AAPL"] = chain_of(chain("AAPL", 265598, 241.0, 2), 20, 30, 1, 1);
        const std::string calendar = R"(<Cal><Earnings date="2027-01-28"/></Cal>)";
        context["AAPL"] = context_record("AAPL", utc_stamp(1797238800), IvHistory{iv_closes(), {}},
                                         CalendarAnswer{false, calendar, {}}, TODAY);
        context["VXX"] =
            context_record("VXX", utc_stamp(1797238801.5), IvHistory{{0.3, 0.0, 0.31}, {}},
                           CalendarAnswer{true, "", {}}, TODAY);
        // The text has 179 characters but 181 bytes, because each accented letter takes two. A cut
        // at 160 therefore ends in a different place when it counts bytes than when it counts
        // characters.
        const std::string stalled =
            "Historical Market Data Service error message:HMDS query returned no data: "
            "QQQ@SMART Option_implied_volatility \xc3\xa9t\xc3\xa9 and more text to pass the cut "
            "of one hundred and sixty characters";
        context["QQQ"] = context_record("QQQ", utc_stamp(1797238802), IvHistory{{}, stalled},
                                        CalendarAnswer{false, "", ""}, TODAY);
        // The full qualification is needed: inside Engine, plain "lines" is the member table and
        // hides the function.
        for (const auto& [symbol, line] : ::orvane::lines()) {
            lines[symbol] = std::make_shared<tws::Ticker>(line);
        }
    }

    HeartbeatInputs inputs() const {
        HeartbeatInputs in;
        in.accountId = "DU1234567";
        in.paper = true;
        in.connected = true;
        in.accountValues = account_values();
        in.marketData = "delayed";
        in.portfolio = portfolio();
        in.openTrades = trades();
        in.watchSymbols = {"MESZ6", "ZNH7", "ESZ6"};
        // These four are pointers to this Engine's own tables, not copies. The inputs must not be
        // used after the Engine is gone.
        in.lines = &lines;
        in.specs = &specs;
        in.chains = &chains;
        in.context = &context;
        return in;
    }
};

TEST(HeartbeatText, RichBodyIsTheTextOfTheJsonTreeWriter) {
    const Engine engine;
    const std::string expected = fixture("heartbeat_rich.json");
    // Stops here when the fixture could not be read, instead of printing a long difference against
    // nothing.
    ASSERT_FALSE(expected.empty());
    // The whole text is compared, spaces and key order included; "VERSION" is the word the stored
    // text holds for the version.
    EXPECT_EQ(heartbeat_text(heartbeat_body(engine.inputs(), "VERSION")), expected);
}

TEST(HeartbeatText, ChainAnswerCarriesTheWholeChainInTheSameForm) {
    const Engine engine;
    // This answer is built as a JSON tree and then written, while the heartbeat is written from
    // records, so the two stored files hold both routes to one form.
    const Json answer{{"status", "ok"}, {"chain", chain_json(engine.chains.at("SPY"))}};
    EXPECT_EQ(to_json_text(answer), fixture("chain_answer_rich.json"));
}

struct ShapeCase {
    const char* name;
    bool connected;
    // False takes the account values away altogether, which is not the same as an empty list of
    // them.
    bool summary;
    const char* accountId;
    int openTrades;
    bool linkDown;
    const char* text;  // with "..." standing for the rows of a full body
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.name;
}

class HeartbeatShapes : public ::testing::TestWithParam<ShapeCase> {};

// The keys a heartbeat carries depend on what the bridge could learn: the base fields always, the
// account's only with its summary; the working orders are cut at 200 and no quote goes out while
// the gateway has lost IB.
TEST_P(HeartbeatShapes, KeysFollowWhatTheBridgeKnows) {
    const ShapeCase& c = GetParam();
    const Engine engine;
    HeartbeatInputs in = engine.inputs();
    in.connected = c.connected;
    in.accountId = c.accountId;
    in.linkDown = c.linkDown;
    if (!c.summary) in.accountValues.reset();
    in.portfolio.clear();  // its NaN is not JSON for the reader here
    in.openTrades.clear();
    for (int i = 0; i < c.openTrades; ++i) in.openTrades.push_back(trades().front());
    // Json is the ordered kind and keeps the keys as they were written; the library's default type
    // would sort them and hide a change of order.
    const Json body = Json::parse(heartbeat_text(heartbeat_body(in, "1.0")));
    std::string keys;
    for (const auto& [key, value] : body.items()) keys += key + " ";
    // The order count follows the last key, as in "quote 3". Without open orders the text ends in
    // the blank after the last key, which the expected strings keep.
    if (body.contains("openOrders")) keys += std::to_string(body["openOrders"].size());
    EXPECT_EQ(keys, c.text);
}

// NotConnected has a summary and orders and still sends the base fields alone. LinkDownNoQuote has
// no orders but keeps the openOrders key with an empty list. AtMost200Orders sits one above the
// limit: 201 go in and 200 come out.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeartbeatShapes,
    ::testing::Values(
        ShapeCase{"NotConnected", false, true, "", 3, false,
                  "accountId paper bridgeVersion netLiquidation marketData needsLogin positions "},
        ShapeCase{"NoSummary", true, false, "DU1", 3, false,
                  "accountId paper bridgeVersion netLiquidation marketData needsLogin positions "},
        ShapeCase{"Full", true, true, "DU1234567", 3, false,
                  "accountId paper bridgeVersion netLiquidation marketData needsLogin positions "
                  "buyingPower marginUsed currency contracts chains context openOrders quote 3"},
        ShapeCase{"LinkDownNoQuote", true, true, "DU1234567", 0, true,
                  "accountId paper bridgeVersion netLiquidation marketData needsLogin positions "
                  "buyingPower marginUsed currency contracts chains context openOrders 0"},
        ShapeCase{"AtMost200Orders", true, true, "DU1234567", 201, false,
                  "accountId paper bridgeVersion netLiquidation marketData needsLogin positions "
                  "buyingPower marginUsed currency contracts chains context openOrders quote 200"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeartbeatText, BaseFieldsBeforeTheGatewayNamesAnAccount) {
    // Nothing is filled in, so this also shows that the base fields need neither an account
    // summary nor any of the tables.
    HeartbeatInputs in;
    EXPECT_EQ(
        heartbeat_text(heartbeat_body(in, "1.0")),
        R"({"accountId": "unknown", "paper": false, "bridgeVersion": "1.0", )"
        R"("netLiquidation": 0.0, "marketData": "none", "needsLogin": true, "positions": []})");
}

TEST(HeartbeatText, TextThatIsNotUtf8IsRefused) {
    HeartbeatInputs in;
    // The byte 0xff cannot occur in UTF-8. The writer throws rather than replace it.
    in.accountId = "DU\xff";
    EXPECT_THROW(heartbeat_text(heartbeat_body(in, "1.0")), std::invalid_argument);
}

}  // namespace
}  // namespace orvane
