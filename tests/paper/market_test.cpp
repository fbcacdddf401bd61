/*
 * Drives a simulated market by hand and checks the contracts it finds, its quotes and its price
 * history; option pricing and the earnings calendar are checked beside it as plain functions.
 * Clock and prices move separately: advancing the clock changes the present moment and step()
 * moves the prices, so the tests of history advance the clock first and then step. Each market
 * test gets a fresh market on the listing of 1 December 2026 and looks instruments up by symbol or
 * by a partly filled contract.
 */
#include "paper/market.h"

#include <gtest/gtest.h>

#include <map>
#include <pugixml.hpp>

#include "paper/fundamentals.h"
#include "paper/pricing.h"
#include "tests/case_names.h"
#include "tests/paper/start_time.h"

namespace paper {
namespace {

ORVANE_PRINT_CASES_BY_NAME

using test_time::kStart;

class MarketTest : public ::testing::Test {
  protected:
    MarketTest()
        : clock_(std::make_shared<ManualClock>(kStart)),
          market_(builtin_listing({2026, 12, 1}), 11, clock_) {}

    // Fields left blank don't narrow the search: type and symbol alone find all the months of ES.
    static Contract query(const char* secType, const char* symbol, const char* local = "",
                          const char* exchange = "", const char* expiry = "") {
        Contract c;
        c.secType = secType;
        c.symbol = symbol;
        c.localSymbol = local;
        c.exchange = exchange;
        c.lastTradeDateOrContractMonth = expiry;
        return c;
    }

    std::shared_ptr<ManualClock> clock_;
    Market market_;
};

TEST_F(MarketTest, FuturesMatchBySymbolMonthAndExchangeAlias) {
    const auto all = market_.match(query("FUT", "ES"));
    // The quarterlies Z6, H7, M7, U7 and Z7; the indexes 0 and 4 below depend on this count.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0]->details.contract.localSymbol, "ESZ6");
    EXPECT_EQ(all[4]->details.contract.localSymbol, "ESZ7");
    // GLOBEX is accepted for a CME contract, and a six-digit expiry means the whole month, so
    // 202703 finds the March contract.
    const auto march = market_.match(query("FUT", "ES", "", "GLOBEX", "202703"));
    ASSERT_EQ(march.size(), 1u);
    EXPECT_EQ(march[0]->details.contract.localSymbol, "ESH7");
    EXPECT_TRUE(market_.match(query("FUT", "ES", "ESZ6", "CBOT")).empty());
    EXPECT_EQ(market_.resolve(query("FUT", "ES")), nullptr) << "several months: not one contract";
}

TEST_F(MarketTest, OptionsAreCreatedOnFirstMentionWithStableIds) {
    const Instrument* a = market_.by_symbol("AAPL261218P00250000");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->details.contract.localSymbol, "AAPL  261218P00250000");
    EXPECT_EQ(a->details.underConId, market_.by_symbol("AAPL")->details.contract.conId);
    const auto byFields = market_.match([] {
        Contract c;
        c.secType = "OPT";
        c.symbol = "AAPL";
        c.lastTradeDateOrContractMonth = "20261218";
        c.right = "PUT";
        c.strike = 250;
        return c;
    }());
    ASSERT_EQ(byFields.size(), 1u);
    // The same object, not merely an equal one: naming the option by its fields finds the
    // instrument made by the first lookup.
    EXPECT_EQ(byFields[0], a);
    // Near 250 the strikes are 2.5 apart, and 19 December 2026 is a Saturday, so neither option
    // may be created on request.
    EXPECT_EQ(market_.by_symbol("AAPL  261218P00251000"), nullptr) << "no such strike";
    EXPECT_EQ(market_.by_symbol("AAPL  261219P00250000"), nullptr) << "no such expiry";
}

TEST_F(MarketTest, QuotesSitOnTicksWithTheAskAboveTheBid) {
    for (const char* sym : {"ESZ6", "ZNZ6", "M2KZ6", "AAPL", "SPY   261218C00680000"}) {
        const Instrument* inst = market_.by_symbol(sym);
        ASSERT_NE(inst, nullptr) << sym;
        for (int i = 0; i < 20; ++i) {
            market_.step(0.25);
            const Quote q = market_.quote(*inst);
            EXPECT_LT(q.bid, q.ask) << sym;
            const double tick = inst->details.minTick;
            // remainder() measures to the nearest tick, so a price a hair below one gives a tiny
            // negative number, where fmod would give almost a whole tick. The tolerance is needed
            // for ticks such as 0.1 that binary can't hold exactly.
            EXPECT_NEAR(std::remainder(q.ask, tick), 0.0, 1e-9) << sym << " " << q.ask;
            EXPECT_GE(q.last, q.bid);
            EXPECT_LE(q.last, q.ask);
        }
    }
}

TEST_F(MarketTest, HistoryJoinsTheLiveWalkAndRepeats) {
    const Instrument* es = market_.by_symbol("ESZ6");
    // Gives the market a minute and a half of live time, so the hour queried covers moments before
    // its start as well as after.
    clock_->advance(std::chrono::seconds(90));
    market_.step(0.25);
    BarQuery q;
    // One second past now, so that the current second falls inside the range.
    q.end = market_.now_seconds() + 1;
    q.span = 3600;
    const auto a = market_.bars(*es, q);
    const auto b = market_.bars(*es, q);
    EXPECT_EQ(a, b);
    ASSERT_GE(a.size(), 60u);
    for (std::size_t i = 1; i < a.size(); ++i) {
        EXPECT_EQ(a[i].time - a[i - 1].time, 60);
        // Each bar opens where the one before closed (up to the tick rounding).
        EXPECT_NEAR(a[i].open, a[i - 1].close, 0.25 + 1e-9);
    }
}

class SubMinuteBars : public MarketTest, public ::testing::WithParamInterface<int> {};

// Each minute's pieces open at its open, close at its close (the open minute: at the latest
// price), reach its high and low, and share its volume.
TEST_P(SubMinuteBars, AgreeWithTheMinuteBarsOfTheSameMoments) {
    const int n = GetParam();
    const Instrument* es = market_.by_symbol("ESZ6");
    for (int i = 0; i < 4 * 137; ++i) {  // into the third live minute, at :17 past it
        // 250 ms of clock for each step(0.25) keeps the two in agreement; 548 rounds make 137 s.
        clock_->advance(std::chrono::milliseconds(250));
        market_.step(0.25);
    }
    const std::int64_t now = market_.now_seconds();
    BarQuery q;
    q.end = now + 1;
    // The span begins on a minute boundary, ten minutes before the open minute. With now at :17 it
    // is 18 + 600 = 618 s, which gives ten full minutes and the open one, the eleven asserted
    // below.
    q.span = q.end - now / 60 * 60 + 600;
    const auto minutes = market_.bars(*es, q);
    q.barSeconds = n;
    const auto pieces = market_.bars(*es, q);
    ASSERT_EQ(minutes.size(), 11u);

    std::map<std::int64_t, std::vector<Bar>> byMinute;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            EXPECT_EQ(pieces[i].time - pieces[i - 1].time, n);
        }
        byMinute[pieces[i].time / 60 * 60].push_back(pieces[i]);
    }
    ASSERT_EQ(byMinute.size(), minutes.size());
    for (const Bar& m : minutes) {
        const auto& parts = byMinute[m.time];
        const bool open = m.time == now / 60 * 60;
        // In the open minute only the pieces begun so far exist: at :17 with n = 5 that is 17 / 5
        // + 1 = 4, starting at 0, 5, 10 and 15. A closed minute has 60 / n, here 12, which is why
        // each size must divide 60.
        const std::size_t expected = open ? static_cast<std::size_t>((now % 60) / n + 1) : 60u / n;
        ASSERT_EQ(parts.size(), expected) << m.time;
        EXPECT_DOUBLE_EQ(parts.front().open, m.open);
        EXPECT_DOUBLE_EQ(parts.back().close, m.close);
        double high = parts.front().high, low = parts.front().low, volume = 0;
        for (const Bar& p : parts) {
            high = std::max(high, p.high);
            low = std::min(low, p.low);
            volume += p.volume;
            EXPECT_LE(p.low, std::min(p.open, p.close));
            EXPECT_GE(p.high, std::max(p.open, p.close));
        }
        EXPECT_DOUBLE_EQ(high, m.high);
        EXPECT_DOUBLE_EQ(low, m.low);
        // Each piece's volume is rounded down on its own.
        EXPECT_LE(volume, m.volume);
        // Rounding down costs each piece less than one, so the total falls short by less than the
        // number of pieces.
        EXPECT_GE(volume, m.volume - static_cast<double>(parts.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SubMinuteBars, ::testing::Values(1, 5, 10, 15, 30),
                         [](const auto& info) { return std::to_string(info.param) + "secs"; });

TEST_F(MarketTest, MovingAPriceMovesTheWholeGroup) {
    const Instrument* es = market_.by_symbol("ESZ6");
    const Instrument* mes = market_.by_symbol("MESZ6");
    const Instrument* esh = market_.by_symbol("ESH7");
    ASSERT_TRUE(market_.set_price(*es, 7000.0));
    // The price set for ES shows up as the ask of MES, without any step() in between.
    EXPECT_DOUBLE_EQ(market_.quote(*mes).ask, 7000.0);
    EXPECT_GT(market_.quote(*esh).ask, 7000.0) << "the next month carries its basis";
    EXPECT_FALSE(market_.set_price(*market_.by_symbol("AAPL  261218C00250000"), 5.0));
}

TEST(Pricing, PutCallParityAndGreekSigns) {
    const double s = 100, k = 105, t = 0.25, r = kRiskFreeRate, v = 0.3;
    const Greeks c = black_scholes(true, s, k, t, r, v);
    const Greeks p = black_scholes(false, s, k, t, r, v);
    // Put-call parity without dividends: call minus put equals spot minus the discounted strike.
    // It follows that the two deltas differ by exactly one.
    EXPECT_NEAR(c.price - p.price, s - k * std::exp(-r * t), 1e-9);
    EXPECT_GT(c.delta, 0);
    EXPECT_LT(p.delta, 0);
    EXPECT_NEAR(c.delta - p.delta, 1.0, 1e-12);
    EXPECT_GT(c.gamma, 0);
    EXPECT_LT(c.theta, 0);
    EXPECT_GT(smile_vol(0.2, 100, 90), smile_vol(0.2, 100, 100)) << "put skew";
}

Instrument stock_with(const char* type, double earningsIn) {
    Instrument i;
    i.details.contract.symbol = "XYZ";
    i.details.contract.secType = "STK";
    // The ampersand is deliberate input: CalendarLayouts checks that it comes out escaped, since a
    // raw one would make the XML ill-formed.
    i.details.longName = "XYZ & CO";
    i.details.stockType = type;
    i.earningsOffsetDays = earningsIn;
    return i;
}

struct LayoutCase {
    const char* layout;
    const char* wants;    // text that must appear
    const char* refuses;  // text that must not
};
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.layout;
}

class CalendarLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(CalendarLayouts, CarryTheNextEarningsDateInTheirOwnForm) {
    CalendarSetup setup;
    setup.layout = GetParam().layout;
    // A date in the setup wins over the stock's offset; 30 days from 1 December would be the 31st.
    setup.earnings = Date{2027, 1, 28};
    const auto xml = calendar_report(stock_with("COMMON", 30), {2026, 12, 1}, setup);
    ASSERT_TRUE(xml.has_value());
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(xml->c_str())) << *xml;
    EXPECT_NE(xml->find(GetParam().wants), std::string::npos) << *xml;
    EXPECT_EQ(xml->find(GetParam().refuses), std::string::npos) << *xml;
    EXPECT_NE(xml->find("XYZ &amp; CO"), std::string::npos);
}

// For the two dated layouts the refused text is the same date in the other's form, so a report
// that mixes them fails. With "none" the word Earnings may not appear at all.
INSTANTIATE_TEST_SUITE_P(Table, CalendarLayouts,
                         ::testing::Values(LayoutCase{"events", "date=\"2027-01-28\"", "20270128"},
                                           LayoutCase{"compact",
                                                      "<EarningsRelease>20270128</EarningsRelease>",
                                                      "2027-01-28"},
                                           LayoutCase{"none", "<Dividends>", "Earnings"}),
                         [](const auto& info) { return std::string(info.param.layout); });

TEST(Calendar, FundsHaveNoneAndOffsetsLandOnBusinessDays) {
    // Funds give an empty optional, not an empty document.
    EXPECT_FALSE(calendar_report(stock_with("ETF", -1), {2026, 12, 1}, {}).has_value());
    EXPECT_FALSE(calendar_report(stock_with("ETN", -1), {2026, 12, 1}, {}).has_value());
    // 2026-12-01 + 4 days is Saturday the 5th: the report moves to Monday the 7th.
    const auto xml = calendar_report(stock_with("COMMON", 4), {2026, 12, 1}, {});
    ASSERT_TRUE(xml);
    EXPECT_NE(xml->find("date=\"2026-12-07\" time=\"AMC\""), std::string::npos) << *xml;
}

}  // namespace
}  // namespace paper
