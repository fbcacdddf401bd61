// Market data lines and historical bars over the wire.

#include <gtest/gtest.h>

#include "gateway_fixture.h"
#include "tests/case_names.h"

namespace paper::testing {
namespace {

// Sends market data and history requests through a wire client and checks the messages that come
// back: their order, their ids and error codes, and the plausibility of prices, Greeks and bars.
// The gateway's simulated market supplies the data, and the fixture's clock, which a test can
// advance, decides which minute is open. Tests change the market by direct calls on gateway_, such
// as freezing a contract's bars, and then watch the effect on the wire.
ORVANE_PRINT_CASES_BY_NAME

TEST_F(GatewayTest, LiveLineSendsTypeParamsQuoteThenChanges) {
    auto w = client();
    w->send(line(1, future("ESZ6")));
    auto type = w->wait_for<tws::MarketDataType>();
    ASSERT_TRUE(type);
    EXPECT_EQ(type->marketDataType, 1);
    std::set<int> prices;
    // Ends once bid (1), ask (2) and last (4) have all been seen, or when nothing arrives for 300
    // ms. The check is repeated after the loop because the second way out may leave the set
    // incomplete.
    while (auto r = w->next(300ms)) {
        if (auto* p = std::get_if<tws::TickPrice>(&r->message)) {
            EXPECT_EQ(r->fields(), 7);
            prices.insert(p->tickType);
        }
        if (prices.count(1) && prices.count(2) && prices.count(4)) break;
    }
    EXPECT_TRUE(prices.count(1) && prices.count(2) && prices.count(4));
    // The walk keeps the line moving.
    EXPECT_TRUE(w->wait_for<tws::TickPrice>(3s) || w->wait_for<tws::TickSize>(1s));
    w->send(tws::CancelMktData{1});
}

TEST_F(GatewayTest, DelayedOnlyContractNeedsDelayedTypeAndSendsDelayedTicks) {
    ASSERT_TRUE(gateway_->set_market_data_type("SPY", 3));
    auto w = client();
    w->send(line(2, stock("SPY")));
    // The client has not asked for delayed data yet, so a contract that has no live data is
    // refused with 354.
    auto refused = w->wait_for<tws::ErrMsg>();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->id, 2);
    EXPECT_EQ(refused->errorCode, 354);

    w->send(tws::ReqMarketDataType{3});
    w->send(line(3, stock("SPY")));
    auto msgs = w->collect_until<tws::TickPrice>();
    // The order matters: the 10167 notice, the data type, the tick parameters, and only then
    // prices. At least four messages are needed for the fixed indexes below to be valid. Tick type
    // 66 is the delayed bid.
    ASSERT_GE(msgs.size(), 4u);
    EXPECT_EQ(std::get<tws::ErrMsg>(msgs[0].message).errorCode, 10167);
    EXPECT_EQ(std::get<tws::MarketDataType>(msgs[1].message).marketDataType, 3);
    EXPECT_TRUE(std::holds_alternative<tws::TickReqParams>(msgs[2].message));
    EXPECT_EQ(std::get<tws::TickPrice>(msgs.back().message).tickType, 66);
}

TEST_F(GatewayTest, OptionLineCarriesModelGreeks) {
    auto w = client();
    tws::Contract opt;
    opt.secType = "OPT";
    // The symbol reads as root padded to six characters, expiry 270115, C for call, and strike
    // times 1000, so 00255000 is 255. With the underlying near 255 the call is about at the money,
    // which is why delta is expected around one half.
    opt.localSymbol = "AAPL  270115C00255000";
    opt.exchange = "SMART";
    opt.currency = "USD";
    w->send(line(4, opt, "106"));
    auto model = w->wait_for<tws::TickOptionComputation>(
        2s, [](const tws::TickOptionComputation& c) { return c.tickType == 13; });
    ASSERT_TRUE(model);
    EXPECT_GT(model->delta, 0.3);
    EXPECT_LT(model->delta, 0.8);
    EXPECT_GT(model->impliedVol, 0.05);
    EXPECT_LT(model->theta, 0.0);
    EXPECT_GT(model->gamma, 0.0);
    EXPECT_NEAR(model->undPrice, 255.0, 10.0);
}

TEST_F(GatewayTest, UnknownContractLineGives200) {
    auto w = client();
    w->send(line(5, stock("NOPE")));
    auto err = w->wait_for<tws::ErrMsg>();
    ASSERT_TRUE(err);
    EXPECT_EQ(err->id, 5);
    EXPECT_EQ(err->errorCode, 200);
}

TEST_F(GatewayTest, TwoDaysOfMinuteBarsThenUpdatesAndANewBarEachMinute) {
    auto w = client();
    w->send(history(7, future("ESZ6"), "2 D", "1 min", "TRADES", true));
    auto h = w->wait_for<tws::HistoricalData>(5s);
    ASSERT_TRUE(h);
    // Tuesday 10:00 back to Sunday 10:00: Sunday 18:00 to Monday's break at 17:00, Monday 18:00
    // to Tuesday 10:00, and the open minute.
    EXPECT_EQ(h->bars.size(), 23 * 60 + 16 * 60 + 1u);
    const TradingHours hours = gateway_->call([](Core& c) { return c.market.hours(); });
    long long prev = 0;
    for (const auto& b : h->bars) {
        const long long t = std::stoll(b.date);
        EXPECT_EQ(t % 60, 0);
        // The first bar has no predecessor. After that, each minute skipped between two bars must
        // be one when the venue is closed: from Monday's 16:59 bar to the 18:00 bar, m runs
        // through 17:00 to 17:59.
        if (prev) {
            for (long long m = prev + 60; m < t; m += 60)
                EXPECT_FALSE(hours.open(Venue::Globex, m)) << "an open minute left out at " << m;
        }
        prev = t;
        EXPECT_LE(b.low, std::min(b.open, b.close));
        EXPECT_GE(b.high, std::max(b.open, b.close));
    }
    const long long now = gateway_->call([](Core& c) { return c.market.now_seconds(); });
    // Integer division cuts the time down to its minute, so 125 seconds would give 120.
    EXPECT_EQ(prev, now / 60 * 60) << "the last bar is the open minute";

    auto u = w->wait_for<tws::HistoricalDataUpdate>(2s);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->reqId, 7);
    // Updates within the minute rewrite the last bar and keep its start time.
    EXPECT_EQ(std::stoll(u->bar.date), prev);

    clock_->advance(std::chrono::seconds(60));
    auto next = w->wait_for<tws::HistoricalDataUpdate>(2s, [&](const tws::HistoricalDataUpdate& m) {
        return std::stoll(m.bar.date) == prev + 60;
    });
    ASSERT_TRUE(next) << "a new bar starts with the next minute";
}

TEST_F(GatewayTest, FrozenStreamStopsWhileMarketDataGoesOn) {
    auto w = client();
    w->send(history(8, future("NQZ6"), "1 D", "1 min", "TRADES", true));
    ASSERT_TRUE(w->wait_for<tws::HistoricalData>(5s));
    ASSERT_TRUE(w->wait_for<tws::HistoricalDataUpdate>(2s));
    ASSERT_TRUE(gateway_->freeze_bars("NQZ6", true));
    w->next(150ms);  // an update already queued may still arrive
    // Opened on the frozen contract itself, so its ticks prove that the gateway still serves it
    // and that only the bars have stopped.
    w->send(line(9, future("NQZ6")));
    int ticks = 0, updates = 0;
    const auto until = std::chrono::steady_clock::now() + 600ms;
    while (std::chrono::steady_clock::now() < until) {
        auto r = w->next(100ms);
        if (!r) continue;
        if (std::holds_alternative<tws::HistoricalDataUpdate>(r->message)) ++updates;
        if (std::holds_alternative<tws::TickPrice>(r->message) ||
            std::holds_alternative<tws::TickSize>(r->message))
            ++ticks;
    }
    EXPECT_EQ(updates, 0);
    EXPECT_GT(ticks, 0);
    ASSERT_TRUE(gateway_->freeze_bars("NQZ6", false));
    // The old stream resumes by itself; no new request is sent.
    EXPECT_TRUE(w->wait_for<tws::HistoricalDataUpdate>(2s));
}

TEST_F(GatewayTest, OneYearOfDailyImpliedVolatility) {
    auto w = client();
    w->send(history(10, stock("AAPL"), "1 Y", "1 day", "OPTION_IMPLIED_VOLATILITY", false, 1));
    auto h = w->wait_for<tws::HistoricalData>(5s);
    ASSERT_TRUE(h);
    // A year has about 252 trading days, and the range leaves room for holidays and for where the
    // year starts.
    EXPECT_GE(h->bars.size(), 245u);
    EXPECT_LE(h->bars.size(), 260u);
    for (const auto& b : h->bars) {
        // Daily bars are dated yyyymmdd, unlike the minute bars above, whose date is in epoch
        // seconds.
        EXPECT_EQ(b.date.size(), 8u);
        EXPECT_GT(b.close, 0.05);
        EXPECT_LT(b.close, 1.5);
    }
    EXPECT_EQ(h->bars.back().date, "20261201");
}

struct BadHistory {
    const char* name;
    const char* duration;
    const char* bar;
    const char* what;
    int code;
};

class HistoryErrors : public GatewayTest, public ::testing::WithParamInterface<BadHistory> {};

TEST_P(HistoryErrors, AnswerWithAnError) {
    const auto& c = GetParam();
    auto w = client();
    w->send(history(11, future("ESZ6"), c.duration, c.bar, c.what, false));
    auto err = w->wait_for<tws::ErrMsg>();
    ASSERT_TRUE(err);
    EXPECT_EQ(err->id, 11);
    EXPECT_EQ(err->errorCode, c.code);
}

// Each row spoils one parameter and keeps the others valid, so the 321 can only come from that
// one.
INSTANTIATE_TEST_SUITE_P(
    Table, HistoryErrors,
    ::testing::Values(BadHistory{"BadDuration", "2 Q", "1 min", "TRADES", 321},
                      BadHistory{"BadBarSize", "1 D", "7 mins", "TRADES", 321},
                      BadHistory{"BadSecondsBarSize", "60 S", "2 secs", "TRADES", 321},
                      BadHistory{"BadWhatToShow", "1 D", "1 min", "PRICES", 321}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace paper::testing
