// The heartbeat's rows and value choice.

#include "bridge/feeds/heartbeat_body.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace orvane {
namespace {

// Feeds hand-built gateway records to the functions behind the heartbeat's rows and compares the
// results exactly, with no gateway or event loop. value() and item() build the inputs, and the
// tests change just the fields they are about. The account-value and unset-number checks are
// parameterised, so a new case is one more entry in a list. Row functions return something that
// may be empty, which is why the tests assert a row before they read its fields.
tws::AccountValue value(const char* tag, const char* text, const char* currency) {
    return {"DU1", tag, text, currency};
}

struct AccountValueCase {
    const char* name;
    std::vector<tws::AccountValue> values;
    // An empty optional means that no entry could be read as a number, which is a different answer
    // from 0.0.
    std::optional<double> net;  // what "NetLiquidation" reads as
};

// Failures name the case, not its bytes.
void PrintTo(const AccountValueCase& c, std::ostream* os) {
    *os << c.name;
}

// This fixture has the same name as the gateway's record type, so the record must be written
// tws::AccountValue in this file.
class AccountValue : public ::testing::TestWithParam<AccountValueCase> {};

TEST_P(AccountValue, BaseWinsElseTheFirstParseableValue) {
    // Comparing optionals checks presence and value together: an empty result does not equal 0.0.
    EXPECT_EQ(_account_value(GetParam().values, "NetLiquidation"), GetParam().net);
}

// The order of the entries is part of each case. In BaseLaterWins the scan meets 100.5 in USD
// first but must go on and return the later 95 in BASE; in BaseFirstEndsTheScan it returns 1, not
// the second BASE entry's 2. Tags match as a whole, so NetLiquidationByCurrency does not count as
// NetLiquidation, and blanks around a number, as in " 12.5 ", do not stop it from being read.
INSTANTIATE_TEST_SUITE_P(
    Choices, AccountValue,
    ::testing::Values(AccountValueCase{"FirstOfTwoCurrencies",
                                       {value("NetLiquidation", "100.5", "USD"),
                                        value("NetLiquidation", "90", "EUR")},
                                       100.5},
                      AccountValueCase{"BaseLaterWins",
                                       {value("NetLiquidation", "100.5", "USD"),
                                        value("NetLiquidation", "95", "BASE")},
                                       95.0},
                      AccountValueCase{"NoCurrencyCountsAsBase",
                                       {value("NetLiquidation", "100.5", "USD"),
                                        value("NetLiquidation", "97", "")},
                                       97.0},
                      AccountValueCase{"BaseFirstEndsTheScan",
                                       {value("NetLiquidation", "1", "BASE"),
                                        value("NetLiquidation", "2", "BASE")},
                                       1.0},
                      AccountValueCase{"UnparseableBaseIsPassedOver",
                                       {value("NetLiquidation", "n/a", "BASE"),
                                        value("NetLiquidation", "12", "USD")},
                                       12.0},
                      AccountValueCase{"OtherTagsIgnored",
                                       {value("BuyingPower", "7", "BASE"),
                                        value("NetLiquidationByCurrency", "8", "BASE"),
                                        value("NetLiquidation", " 12.5 ", "EUR")},
                                       12.5},
                      AccountValueCase{"ZeroIsAValue", {value("NetLiquidation", "0", "USD")}, 0.0},
                      AccountValueCase{"NothingParseable",
                                       {value("NetLiquidation", "", "BASE"),
                                        value("NetLiquidation", "abc", "USD")},
                                       std::nullopt},
                      AccountValueCase{"NoValues", {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Symbol and local symbol differ on purpose, so that a row which takes the wrong one is noticed.
// The negative position is a short one and must keep its sign.
tws::PortfolioItem item(const char* secType, const char* multiplier) {
    tws::PortfolioItem i;
    i.contract.conId = 11;
    i.contract.secType = secType;
    i.contract.symbol = "SPY";
    i.contract.localSymbol = "LOCAL";
    i.contract.multiplier = multiplier;
    i.position = -2;
    i.averageCost = 300;
    return i;
}

TEST(PositionRow, FuturesDivideTheCostOptionsAddTheirFieldsStocksAreLeftOut) {
    auto fut = position_row(item("FUT", "50"));
    ASSERT_TRUE(fut);
    EXPECT_EQ(fut->conId, 11);
    EXPECT_EQ(fut->symbol, "LOCAL");
    EXPECT_EQ(fut->quantity, -2.0);
    // The average cost comes in for the whole contract: 300 / 50 = 6 per point.
    EXPECT_EQ(fut->avgCost, 6.0);
    EXPECT_EQ(fut->secType, SecType::Future);

    // With an empty multiplier the cost divisor and the reported multiplier fall back to different
    // numbers, 1 and 100, as the checks below pin.
    auto opt = item("OPT", "");
    opt.contract.right = "P";
    opt.contract.strike = 570;
    opt.contract.lastTradeDateOrContractMonth = "20261218";
    auto row = position_row(opt);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->avgCost, 300.0);  // no multiplier divides by 1
    EXPECT_EQ(row->secType, SecType::Option);
    EXPECT_EQ(row->underlying, "SPY");
    EXPECT_EQ(row->right, "P");
    EXPECT_EQ(row->expiry, "2026-12-18");
    EXPECT_EQ(row->multiplier, 100.0);  // but reports 100

    // A stock is no error: the row is simply empty, and the caller has to leave it out.
    EXPECT_FALSE(position_row(item("STK", "")));
}

TEST(OpenOrderRow, StopsReportTheirAuxPriceOthersTheirLimit) {
    tws::Trade t;
    t.order.orderId = 5;
    t.order.orderType = "STP LMT";
    // The two prices differ, so reporting the limit 4989 for this stop-limit order would fail the
    // check.
    t.order.auxPrice = 4990.25;
    t.order.lmtPrice = 4989;
    EXPECT_EQ(open_order_price(t.order), 4990.25);

    tws::Trade market;
    market.order.orderType = "MKT";  // no limit price: the unset marker
    EXPECT_EQ(open_order_price(market.order), 0.0);
}

// Every row reads the gateway's "no number" the same way: the unset marker (as sent, or in the
// shorter spelling some builds write), not-a-number and the infinities are 0.0, never
// 1.7976931348623157e+308 in a body.
struct UnsetCase {
    const char* name;
    // What the gateway sends, put unchanged into each field under test.
    double sent;
    // What the rows must show for it.
    double row;
};

void PrintTo(const UnsetCase& c, std::ostream* os) {
    *os << c.name;
}

class UnsetNumbers : public ::testing::TestWithParam<UnsetCase> {};

// One sent value goes through three fields of a position row and both price choices of an order,
// so a field that skips the common reading fails under its own line.
TEST_P(UnsetNumbers, ReadAlikeInPositionAndOpenOrderRows) {
    const UnsetCase& c = GetParam();
    // It has to be an option, because the strike is one of the option fields.
    auto opt = item("OPT", "100");
    opt.unrealizedPNL = c.sent;
    opt.marketPrice = c.sent;
    opt.contract.strike = c.sent;
    const auto row = position_row(opt);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->unrealizedPnl, c.row);
    EXPECT_EQ(row->marketPrice, c.row);
    EXPECT_EQ(row->strike, c.row);

    tws::Trade limit;
    limit.order.orderType = "LMT";
    limit.order.lmtPrice = c.sent;
    EXPECT_EQ(open_order_price(limit.order), c.row);
    tws::Trade stop;
    stop.order.orderType = "STP";
    stop.order.auxPrice = c.sent;
    EXPECT_EQ(open_order_price(stop.order), c.row);
}

// ShortMarker is slightly smaller than the full marker, so a plain equality test against
// UNSET_DOUBLE would let it through as a price. The last three cases guard the other side:
// ordinary, negative and zero values must pass unchanged.
INSTANTIATE_TEST_SUITE_P(
    Values, UnsetNumbers,
    ::testing::Values(UnsetCase{"Marker", tws::UNSET_DOUBLE, 0.0},
                      UnsetCase{"ShortMarker", 1.7976931348623e308, 0.0},
                      UnsetCase{"NaN", std::numeric_limits<double>::quiet_NaN(), 0.0},
                      UnsetCase{"Infinity", std::numeric_limits<double>::infinity(), 0.0},
                      UnsetCase{"MinusInfinity", -std::numeric_limits<double>::infinity(), 0.0},
                      UnsetCase{"Value", 4990.25, 4990.25},
                      UnsetCase{"NegativeValue", -12.5, -12.5}, UnsetCase{"Zero", 0.0, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QuoteRow, NeedsAPositiveBidAndAsk) {
    tws::Ticker line;
    line.bid = 10;
    // NaN stands for a side that has no price yet. It compares false with everything, so the check
    // has to be one that NaN fails, such as "greater than zero".
    line.ask = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(quote_row("ESZ6", line, nullptr));
    line.ask = 0;
    EXPECT_FALSE(quote_row("ESZ6", line, nullptr));
    line.ask = 10.25;
    auto q = quote_row("SPY   261218C00570000", line, nullptr);
    ASSERT_TRUE(q);
    EXPECT_FALSE(q->conId);  // an option has no futures spec
    // The size was never set on this line. A missing size does not hold the quote back; it reads
    // as 0.0.
    EXPECT_EQ(q->bidSize, 0.0);
    // The contract id comes from the spec passed by pointer, not from the line or the symbol; a
    // null spec leaves it empty.
    const ContractSpec spec{.conId = 42};
    auto withSpec = quote_row("ESZ6", line, &spec);
    ASSERT_TRUE(withSpec);
    EXPECT_EQ(withSpec->conId, 42);
}

}  // namespace
}  // namespace orvane
