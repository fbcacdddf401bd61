// The market-data feeds against an in-process paper gateway: what the watch list subscribes, the
// bar uploads the service receives, a frozen stream replaced, streams that outlive link losses,
// drops and restarts, and the connected heartbeat.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge/core/bridge.h"
#include "bridge/core/json_text.h"
#include "bridge/core/record_text.h"
#include "bridge/feeds/bar_upload.h"
#include "paper/contract.h"
#include "paper/gateway.h"
#include "support/http_server.h"
#include "support/log_capture.h"
#include "support/trading.h"

namespace orvane {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;
using test_support::pump;
using test_support::run_op;
using test_support::run_until;

constexpr std::int64_t MINUTE = 60000;

template <class Map>
std::vector<std::string> keys(const Map& table) {
    std::vector<std::string> out;
    for (const auto& [key, value] : table) out.push_back(key);
    return out;
}

std::int64_t newest_start(const tws::BarList& stream) {
    return stream.bars.empty() ? 0 : bar_start_ms(stream.bars.back()).value_or(0);
}

class Feeds : public ::testing::Test {
  protected:
    // Runs the engine until the loop has made another pass (`passes` counts them) and the steps
    // it handed out have ended, or ten seconds have gone: the clock moves only over a quiet
    // engine.
    enum class QuietPass { Quiet, LanesBusy, Held };
    QuietPass quiet_pass(const int& passes) {
        const int before = passes;
        const auto limit = std::chrono::steady_clock::now() + 10s;
        while ((passes == before || bridge->lanes_.running > 0) &&
               std::chrono::steady_clock::now() < limit) {
            bridge->io().restart();
            bridge->io().run_one_for(5ms);
        }
        if (passes == before) return QuietPass::Held;
        return bridge->lanes_.running > 0 ? QuietPass::LanesBusy : QuietPass::Quiet;
    }

    void SetUp() override {
        paperTiming.commissionDelay = 50ms;
        paperTiming.barUpdateInterval = 200ms;
        // Every minute the tests jump over gets ticks, so the gateway has a bar for it.
        paperTiming.tick = 40ms;
        paper::GatewayOptions options;
        options.clock = clock;
        gw = std::make_unique<paper::Gateway>(std::move(options), paperTiming);
        gw->start();

        service.Get("/ib/bridge/watch", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            res.set_content(watch_, "application/json");
        });
        service.Post(R"(/ib/bridge/(\w[\w-]*))",
                     [this](const httplib::Request& req, httplib::Response& res) {
                         const std::string endpoint = "/" + req.matches[1].str();
                         std::lock_guard lock(mutex_);
                         if (const auto f = failing_.find(endpoint); f != failing_.end()) {
                             res.status = f->second;
                             return;
                         }
                         bodies_[endpoint].push_back(req.body);
                         if (endpoint == "/heartbeat") heartbeatAt_.push_back(clock_seconds());
                         res.set_content(R"({"ok": true})", "application/json");
                     });
    }

    void TearDown() override {
        bridge.reset();
        gw->stop();
    }

    // The engine's clock follows the gateway's, so the minutes of its bars close on time.
    Timing timing_on_gateway_clock() {
        Timing t = test_support::quick_trading_timing();
        t.clock = [c = clock] {
            return std::chrono::duration<double>(c->now().time_since_epoch()).count();
        };
        return t;
    }

    void make_bridge(Timing timing, std::shared_ptr<Probe> probe = {}) {
        bridge.reset();
        Config cfg(service.base(), "tok");
        cfg.port = gw->port();
        // The state file goes to the test process's own home (support/isolated_home.cpp).
        bridge = std::make_unique<Bridge>(cfg, std::move(timing), std::move(probe));
    }

    double clock_seconds() const {
        return std::chrono::duration<double>(clock->now().time_since_epoch()).count();
    }

    // The gateway's clock reading at each heartbeat the service accepted.
    std::vector<double> heartbeat_times() {
        std::lock_guard lock(mutex_);
        return heartbeatAt_;
    }

    // The bridge's session as the gateway counts it.
    paper::SessionLoad bridge_load() {
        const auto all = gw->load();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? paper::SessionLoad{} : all.front();
    }

    // Local symbols of listed options of these underlyings, as the gateway names them: calls and
    // puts of the nearest expirations, `count` in all.
    std::vector<std::string> listed_options(const std::vector<std::string>& underlyings,
                                            std::size_t count) {
        return gw->call([&](paper::Core& core) {
            std::vector<std::string> out;
            for (std::size_t e = 0; out.size() < count && e < 4; ++e) {
                for (const auto& underlying : underlyings) {
                    const paper::OptionChain* chain = core.market.chain(underlying);
                    if (!chain || e >= chain->expirations.size()) continue;
                    const auto& strikes = chain->strikes;
                    const std::size_t middle = strikes.size() / 2;
                    for (std::size_t k = middle; k < strikes.size() && k < middle + 10; ++k) {
                        for (char right : {'C', 'P'}) {
                            if (out.size() == count) return out;
                            out.push_back(paper::occ_symbol(underlying, chain->expirations[e],
                                                            right, strikes[k]));
                        }
                    }
                }
            }
            return out;
        });
    }

    bool connect() { return run_op(*bridge, bridge->ensure_connected()); }

    // The gateway stops and a new one starts on the same port, listing what trades on the
    // clock's day now (a weekend restart after a roll).
    void restart_gateway() {
        const unsigned short port = gw->port();
        gw->stop();
        paper::GatewayOptions options;
        options.clock = clock;
        options.port = port;
        gw = std::make_unique<paper::Gateway>(std::move(options), paperTiming);
        gw->start();
    }

    // How many contract look-ups the gateway has been sent.
    int lookups() {
        return gw->call([](paper::Core& core) { return core.requestsSeen["REQ_CONTRACT_DATA"]; });
    }

    // What the service answers to GET /watch from now on.
    void serve_watch(const std::string& answer) {
        std::lock_guard lock(mutex_);
        watch_ = answer;
    }

    void watch(const std::string& answer) {
        serve_watch(answer);
        run_op(*bridge, bridge->refresh_watch());
    }

    void fail(const std::string& endpoint, bool failing, int status = 500) {
        std::lock_guard lock(mutex_);
        if (failing) {
            failing_[endpoint] = status;
        } else {
            failing_.erase(endpoint);
        }
    }

    // Raw bodies of accepted POSTs to `endpoint`, oldest first.
    std::vector<std::string> bodies(const std::string& endpoint) {
        std::lock_guard lock(mutex_);
        return bodies_[endpoint];
    }

    // Moves the gateway's clock on a minute at a time, letting its walk tick in each minute (a
    // minute without a tick has no bar, as at a real gateway).
    void pass_minutes(int minutes) {
        for (int i = 0; i < minutes; ++i) {
            clock->advance(60s);
            pump(*bridge, 150ms);
        }
    }

    std::int64_t now_ms() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   clock->now().time_since_epoch())
            .count();
    }

    std::shared_ptr<paper::ShiftedClock> clock =
        std::make_shared<paper::ShiftedClock>(test_support::trading_day());
    paper::Timing paperTiming;
    std::unique_ptr<paper::Gateway> gw;
    test_support::HttpServer service;
    std::unique_ptr<Bridge> bridge;

  private:
    std::mutex mutex_;
    std::string watch_ = "{}";
    std::map<std::string, int> failing_;  // endpoint -> status answered
    std::map<std::string, std::vector<std::string>> bodies_;
    std::vector<double> heartbeatAt_;
};

constexpr const char* TWO_FUTURES_AND_SPY =
    R"({"symbols": ["esz6", "mesz6"], "products": ["es", "mes"],)"
    R"( "underlyings": [{"symbol": "spy", "minDays": 20}]})";

TEST_F(Feeds, WatchListGivesLinesAndStreamsAndLetsGoAfterTwoAnswersWithout) {
    test_support::LogCapture log;
    make_bridge(timing_on_gateway_clock());
    ASSERT_TRUE(connect());
    watch(TWO_FUTURES_AND_SPY);

    EXPECT_EQ(bridge->watchSymbols, (std::vector<std::string>{"ESZ6", "MESZ6"}));
    EXPECT_EQ(keys(bridge->tickers), (std::vector<std::string>{"ESZ6", "MESZ6"}));
    EXPECT_EQ(keys(bridge->stockTickers), std::vector<std::string>{"SPY"});
    ASSERT_EQ(keys(bridge->bars), (std::vector<std::string>{"ESZ6", "MESZ6", "SPY"}));
    const std::map<std::string, std::string> spans = {
        {"ESZ6", "2 D"}, {"MESZ6", "2 D"}, {"SPY", "5 D"}};
    for (const auto& [symbol, span] : spans) {
        const tws::BarList& s = *bridge->bars[symbol];
        EXPECT_EQ(s.durationStr, span) << symbol;
        EXPECT_EQ(s.endDateTime, "") << symbol;
        EXPECT_EQ(s.barSizeSetting, "1 min") << symbol;
        EXPECT_EQ(s.whatToShow, "TRADES") << symbol;
        EXPECT_FALSE(s.useRTH) << symbol;
        EXPECT_TRUE(s.keepUpToDate && s.active) << symbol;
        EXPECT_FALSE(s.bars.empty()) << symbol;
    }
    EXPECT_EQ(bridge->bars["ESZ6"]->contract.conId, bridge->contracts["ESZ6"].conId);
    const auto spyConId = bridge->stocks["SPY"].conId;
    EXPECT_EQ(bridge->bars["SPY"]->contract.conId, spyConId);
    EXPECT_EQ(spec_text(bridge->stockSpecs["SPY"]),
              R"({"conId": )" + std::to_string(spyConId) +
                  R"(, "product": "SPY", "symbol": "SPY", "secType": "STK"})");

    auto streaming = [&] {
        std::vector<std::string> out;
        for (const auto& m : log.messages(spdlog::level::info)) {
            if (m.find("streaming") != std::string::npos) out.push_back(m);
        }
        return out;
    };
    EXPECT_EQ(streaming(), std::vector<std::string>{"streaming SPY bars for the options bot"});
    EXPECT_TRUE(log.messages(spdlog::level::warn).empty());

    // MESZ6 leaves the list for one answer: its line and stream stay and keep flowing. SPY
    // stays, and its spec is written again although its line exists.
    const auto lines = bridge->tickers;
    const auto streams = bridge->bars;
    const auto stockLine = bridge->stockTickers["SPY"];
    bridge->stockSpecs["SPY"] = ContractSpec{};
    watch(R"({"symbols": ["ESZ6"], "underlyings": [{"symbol": "SPY"}]})");
    EXPECT_EQ(bridge->stockSpecs["SPY"].conId, spyConId);
    EXPECT_EQ(bridge->tickers, lines);
    EXPECT_EQ(bridge->bars, streams);
    const auto before = lines.at("MESZ6")->time;
    EXPECT_TRUE(run_until(*bridge, [&] { return lines.at("MESZ6")->time != before; }));
    // Named again, it starts afresh: one more answer without it lets nothing go.
    watch(TWO_FUTURES_AND_SPY);
    watch(R"({"symbols": ["ESZ6"], "underlyings": [{"symbol": "spy"}]})");
    EXPECT_EQ(bridge->tickers, lines);
    EXPECT_EQ(bridge->bars, streams);

    // A second answer in a row without MESZ6 cancels its line and stream; the others have
    // missed one answer only.
    watch(R"({"symbols": []})");
    EXPECT_TRUE(bridge->watchSymbols.empty());
    EXPECT_TRUE(bridge->underlyings.empty());
    EXPECT_EQ(keys(bridge->tickers), std::vector<std::string>{"ESZ6"});
    EXPECT_EQ(keys(bridge->bars), (std::vector<std::string>{"ESZ6", "SPY"}));
    EXPECT_FALSE(lines.at("MESZ6")->active);
    EXPECT_FALSE(streams.at("MESZ6")->active);
    EXPECT_EQ(bridge->stockTickers["SPY"], stockLine);
    watch(R"({"symbols": []})");
    EXPECT_TRUE(bridge->tickers.empty());
    EXPECT_TRUE(bridge->stockTickers.empty());
    EXPECT_TRUE(bridge->bars.empty());
    for (const auto& [symbol, stream] : streams) EXPECT_FALSE(stream->active) << symbol;
    EXPECT_FALSE(stockLine->active);
    EXPECT_EQ(log.count("MESZ6 is no longer watched; its market data and bars are cancelled"), 1);
    EXPECT_EQ(streaming().size(), 1u);
    EXPECT_TRUE(log.messages(spdlog::level::warn).empty());
}

TEST_F(Feeds, ForcedFirstUploadBackfillsClosedBarsInBatches) {
    make_bridge(timing_on_gateway_clock());
    ASSERT_TRUE(connect());
    watch(TWO_FUTURES_AND_SPY);
    run_op(*bridge, bridge->send_bars(true));
    const std::int64_t after = now_ms();

    const auto raw = bodies("/bars");
    ASSERT_FALSE(raw.empty());
    std::map<std::string, std::vector<std::int64_t>> starts;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const Json body = Json::parse(raw[i]);
        // The exact text form of every other body the bridge writes.
        EXPECT_EQ(raw[i], to_json_text(body)) << "batch " << i;
        ASSERT_EQ(body.size(), 1u);
        const auto& rows = body["bars"];
        if (i + 1 < raw.size()) {
            EXPECT_EQ(rows.size(), BARS_PER_POST) << "batch " << i;
        } else {
            EXPECT_LE(rows.size(), BARS_PER_POST);
        }
        for (const auto& row : rows) {
            const std::string symbol = row["symbol"];
            const ContractSpec& spec =
                symbol == "SPY" ? bridge->stockSpecs[symbol] : bridge->specs[symbol];
            ASSERT_EQ(row["conId"], spec.conId) << symbol;
            ASSERT_EQ(row["product"], spec.product) << symbol;
            ASSERT_TRUE(row["v"].is_number_float());
            starts[symbol].push_back(row["t"].get<std::int64_t>());
        }
    }

    ASSERT_EQ(keys(starts), (std::vector<std::string>{"ESZ6", "MESZ6", "SPY"}));
    // A stream sends its backfill, or all it holds but the open minute where that is less (the
    // stock's two days of 09:30-16:00 minutes).
    const auto held = [&](const std::string& symbol) {
        return bridge->bars[symbol]->bars.size() - 1;
    };
    const std::map<std::string, std::size_t> most = {
        {"ESZ6", std::min(BACKFILL_FUTURE_BARS, held("ESZ6"))},
        {"MESZ6", std::min(BACKFILL_FUTURE_BARS, held("MESZ6"))},
        {"SPY", std::min(BACKFILL_STOCK_BARS, held("SPY"))}};
    std::size_t rows = 0;
    for (const auto& [symbol, ts] : starts) rows += ts.size();
    EXPECT_EQ(raw.size(), (rows + BARS_PER_POST - 1) / BARS_PER_POST) << "batches of " << rows;
    for (const auto& [symbol, ts] : starts) {
        EXPECT_LE(ts.size(), most.at(symbol)) << symbol;
        EXPECT_GE(ts.size(), most.at(symbol) - 2) << symbol;
        for (std::size_t i = 1; i < ts.size(); ++i) {
            ASSERT_GT(ts[i], ts[i - 1]) << symbol << " row " << i;
        }
        EXPECT_LE(ts.back() + MINUTE, after) << symbol << ": the open minute went out";
        EXPECT_EQ(bridge->barsSent[symbol], ts.back()) << symbol;
    }

    // The next upload is not forced: a few bars per stream, none older than the mark allows.
    const auto marks = bridge->barsSent;
    run_op(*bridge, bridge->send_bars(false));
    const auto next = bodies("/bars");
    ASSERT_EQ(next.size(), raw.size() + 1);
    const Json latest = Json::parse(next.back());
    ASSERT_FALSE(latest["bars"].empty());
    for (const auto& row : latest["bars"]) {
        EXPECT_GE(row["t"].get<std::int64_t>(),
                  marks.at(row["symbol"].get<std::string>()) - RESEND_WINDOW_MS);
    }
    EXPECT_LE(latest["bars"].size(), 3 * RECENT_BARS);
}

TEST_F(Feeds, UploadPassesOverWhatItCannotSendAndMovesTheMarkOnlyWithWhatWasTaken) {
    make_bridge(timing_on_gateway_clock());
    // Not connected: nothing is read or posted.
    auto stream = std::make_shared<tws::BarList>();
    const std::int64_t open = now_ms() / MINUTE * MINUTE;
    for (int i = 3; i >= 0; --i) {
        tws::BarData b;
        b.date = std::to_string((open - i * MINUTE) / 1000);
        b.close = 100 + i;
        b.volume = std::nan("");
        stream->bars.push_back(b);
    }
    bridge->specs["ESZ6"] = ContractSpec{.conId = 7, .product = "ES"};
    bridge->bars["ESZ6"] = stream;
    run_op(*bridge, bridge->send_bars(true));
    EXPECT_TRUE(bodies("/bars").empty());
    EXPECT_TRUE(bridge->barsSent.empty());

    ASSERT_TRUE(connect());
    // Without a spec (an option), or without bars: passed over. Nothing collected, nothing
    // posted, and the next upload is forced again.
    const auto spec = bridge->specs["ESZ6"];
    bridge->specs.erase("ESZ6");
    bridge->bars["MESZ6"] = std::make_shared<tws::BarList>();
    bridge->specs["MESZ6"] = ContractSpec{.conId = 8, .product = "MES"};
    run_op(*bridge, bridge->send_bars(true));
    EXPECT_TRUE(bodies("/bars").empty());
    EXPECT_TRUE(bridge->barsSent.empty());
    EXPECT_EQ(service.requests().size(), 0u);

    // A refused post leaves the mark where it was, so the next upload is forced again and
    // carries the same rows; the one taken moves it.
    bridge->specs["ESZ6"] = spec;
    fail("/bars", true, 503);
    run_op(*bridge, bridge->send_bars(true));
    EXPECT_TRUE(bridge->barsSent.empty());
    fail("/bars", false);
    run_op(*bridge, bridge->send_bars(bridge->barsSent.empty()));
    const auto sent = bodies("/bars");
    ASSERT_EQ(sent.size(), 1u);
    const Json rows = Json::parse(sent[0])["bars"];
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["t"], open - 3 * MINUTE);
    EXPECT_EQ(rows[0]["v"], 0.0);
    EXPECT_EQ(bridge->barsSent["ESZ6"], open - MINUTE);
}

// A stream stopped mid-minute: the minute's bar left with the values it had then. Eight minutes
// later the stream is refilled; the service must end up with that minute's real values.
TEST_F(Feeds, AMinuteSentPartialWhileItsStreamStoodStillGoesAgainWhenRefilled) {
    make_bridge(timing_on_gateway_clock());
    ASSERT_TRUE(connect());
    watch(R"({"symbols": ["ESZ6"]})");
    run_op(*bridge, bridge->send_bars(true));
    pass_minutes(2);
    run_op(*bridge, bridge->send_bars(false));

    // The stream stops in the middle of a minute that goes on trading.
    pump(*bridge, 300ms);
    ASSERT_TRUE(gw->freeze_bars("ESZ6", true));
    pump(*bridge, 300ms);
    const std::int64_t stopped = newest_start(*bridge->bars["ESZ6"]);
    pass_minutes(1);
    run_op(*bridge, bridge->send_bars(false));
    ASSERT_EQ(bridge->barsSent["ESZ6"], stopped) << "the stopped minute left as it stood";
    pass_minutes(7);
    run_op(*bridge, bridge->send_bars(false));

    // Refilled, as the stale repair does it: the old stream cancelled, a new one asked for.
    ASSERT_TRUE(gw->freeze_bars("ESZ6", false));
    bridge->ib.cancelHistoricalData(bridge->bars["ESZ6"]);
    bridge->bars.erase("ESZ6");
    run_op(*bridge, bridge->_resubscribe());
    const auto refilled = bridge->bars["ESZ6"];
    ASSERT_TRUE(refilled);
    run_op(*bridge, bridge->send_bars(false));

    std::optional<Json> lastSent;
    for (const auto& body : bodies("/bars")) {
        const Json upload = Json::parse(body);
        for (const auto& row : upload["bars"]) {
            if (row["t"] == stopped) lastSent = row;
        }
    }
    std::optional<tws::BarData> real;
    for (const auto& bar : refilled->bars) {
        if (bar_start_ms(bar) == stopped) real = bar;
    }
    ASSERT_TRUE(lastSent) << stopped;
    ASSERT_TRUE(real) << stopped << " " << refilled->bars.size() << " "
                      << (refilled->bars.empty() ? std::string() : refilled->bars.back().date);
    EXPECT_EQ((*lastSent)["o"], real->open);
    EXPECT_EQ((*lastSent)["h"], real->high);
    EXPECT_EQ((*lastSent)["l"], real->low);
    EXPECT_EQ((*lastSent)["c"], real->close);
    EXPECT_EQ((*lastSent)["v"], real->volume);
}

TEST_F(Feeds, FrozenStreamIsFoundStaleAndAskedForAgain) {
    // The stale age is the one wait shortened here. The engine's clock is the system clock, as
    // the line's tick times are; the gateway's own clock only dates the bars.
    Timing timing = test_support::quick_trading_timing();
    timing.stale_bars_age = Seconds{1.5};
    test_support::LogCapture log;
    make_bridge(timing);
    ASSERT_TRUE(gw->freeze_bars("ESZ6", true));
    ASSERT_TRUE(connect());
    watch(R"({"symbols": ["ESZ6", "MESZ6"]})");
    const auto frozen = bridge->bars["ESZ6"];
    const auto healthy = bridge->bars["MESZ6"];
    ASSERT_TRUE(frozen && healthy);

    // The first test of each stream remembers its newest bar.
    run_op(*bridge, bridge->_resubscribe());
    ASSERT_EQ(keys(bridge->_barSeen), (std::vector<std::string>{"ESZ6", "MESZ6"}));
    const BarSeen remembered = bridge->_barSeen["ESZ6"];
    const auto tested = std::chrono::steady_clock::now();

    // A minute passes on the gateway: the healthy stream gains a bar, the frozen one does not.
    const std::int64_t before = newest_start(*healthy);
    clock->advance(60s);
    ASSERT_TRUE(run_until(*bridge, [&] { return newest_start(*healthy) > before; }));
    pump(*bridge, std::chrono::duration_cast<std::chrono::milliseconds>(
                      tested + 1700ms - std::chrono::steady_clock::now()));
    const double lineAge =
        bridge->timing().now() - tws::to_epoch_seconds(*bridge->tickers["ESZ6"]->time);
    ASSERT_LT(lineAge, 1.0) << "the frozen stream's line must keep ticking";

    run_op(*bridge, bridge->_resubscribe());
    std::vector<std::string> warnings;
    for (const auto& l : log.lines()) {
        if (l.level == spdlog::level::warn && l.logger == "bridge") warnings.push_back(l.message);
    }
    EXPECT_EQ(warnings, std::vector<std::string>{"bars for ESZ6 went stale; asking again"});
    ASSERT_TRUE(bridge->bars["ESZ6"]);
    EXPECT_NE(bridge->bars["ESZ6"], frozen);
    EXPECT_FALSE(frozen->active) << "the frozen stream is cancelled";
    EXPECT_TRUE(bridge->bars["ESZ6"]->active);
    EXPECT_EQ(bridge->bars["MESZ6"], healthy);
    // The new stream brings the same newest bar; it gets the stale age afresh, so the next
    // resubscribe keeps it rather than asking again at once.
    EXPECT_EQ(bridge->_barSeen["ESZ6"].barTime, remembered.barTime);
    EXPECT_GT(bridge->_barSeen["ESZ6"].firstSeen, remembered.firstSeen);
    const auto repaired = bridge->bars["ESZ6"];
    run_op(*bridge, bridge->_resubscribe());
    EXPECT_EQ(bridge->bars["ESZ6"], repaired);
    EXPECT_EQ(log.count("bars for ESZ6 went stale; asking again"), 1);
}

// Every closed bar the stream holds from the first row sent to the last went to the service.
void expect_no_gap(const std::set<std::int64_t>& sent, const tws::BarList& stream,
                   const std::string& symbol) {
    ASSERT_FALSE(sent.empty()) << symbol;
    std::vector<std::int64_t> missing;
    for (const auto& bar : stream.bars) {
        const std::int64_t t = bar_start_ms(bar).value();
        if (t >= *sent.begin() && t <= *sent.rbegin() && !sent.count(t)) missing.push_back(t);
    }
    EXPECT_TRUE(missing.empty()) << symbol << ": " << missing.size() << " bars never sent";
}

// Uploads every 20 s of the gateway's clock while the service refuses /bars (503) over the
// stretches given (seconds from the first upload); every minute the streams closed reached it.
class RefusedUploads : public Feeds {
  protected:
    void run_uploads(int seconds, const std::vector<std::pair<int, int>>& refused) {
        make_bridge(timing_on_gateway_clock());
        ASSERT_TRUE(connect());
        watch(TWO_FUTURES_AND_SPY);
        ASSERT_EQ(bridge->bars.size(), 3u);
        for (int at = 0; at <= seconds; at += 20) {
            bool refusing = false;
            for (const auto& [from, to] : refused) refusing = refusing || (at >= from && at < to);
            fail("/bars", refusing, 503);
            run_op(*bridge, bridge->send_bars(bridge->barsSent.empty()));
            if (refusing) ++refusedUploads;
            clock->advance(20s);
            pump(*bridge, 60ms);
        }
        fail("/bars", false);
        run_op(*bridge, bridge->send_bars(bridge->barsSent.empty()));
        for (const auto& body : bodies("/bars")) {
            const Json upload = Json::parse(body);
            for (const auto& row : upload["bars"]) {
                sent[row["symbol"].get<std::string>()].insert(row["t"].get<std::int64_t>());
            }
        }
    }

    // Every closed bar of the stream from its first one the upload looked at.
    void expect_every_minute(const std::string& symbol, std::int64_t from) {
        const auto& stream = *bridge->bars[symbol];
        const std::int64_t open = now_ms() / MINUTE * MINUTE;
        std::vector<std::int64_t> missing;
        std::size_t closed = 0;
        for (const auto& bar : stream.bars) {
            const std::int64_t t = bar_start_ms(bar).value();
            if (t < from || t >= open) continue;
            ++closed;
            if (!sent[symbol].count(t)) missing.push_back(t);
        }
        EXPECT_GT(closed, 0u) << symbol;
        EXPECT_TRUE(missing.empty()) << symbol << ": " << missing.size() << " of " << closed
                                     << " closed minutes never reached the service";
    }

    int refusedUploads = 0;
    std::map<std::string, std::set<std::int64_t>> sent;
};

TEST_F(RefusedUploads, FirstUploadRefusedThenTakenBringsTheWholeBackfill) {
    const std::int64_t begun = now_ms();
    run_uploads(100, {{0, 40}});
    ASSERT_EQ(refusedUploads, 2);
    // The refused forced upload's backfill went once the service took posts again.
    const auto look = static_cast<std::int64_t>(bars_looked_at(true, false));
    for (const std::string symbol : {"ESZ6", "MESZ6"}) {
        ASSERT_FALSE(sent[symbol].empty()) << symbol;
        EXPECT_LE(*sent[symbol].begin(), begun - (look - 5) * MINUTE) << symbol;
        expect_every_minute(symbol, *sent[symbol].begin());
    }
    expect_every_minute("SPY", begun - 60 * MINUTE);
}

TEST_F(RefusedUploads, OutageOfFiveAndAHalfMinutesMidRunLosesNoMinute) {
    const std::int64_t begun = now_ms();
    run_uploads(900, {{200, 530}});
    ASSERT_EQ(refusedUploads, 17);
    for (const std::string symbol : {"ESZ6", "MESZ6", "SPY"}) {
        expect_every_minute(symbol, begun - 10 * MINUTE);
    }
}

TEST_F(Feeds, StreamsComeBackAfterLinkLossDropAndRestartWithNoGap) {
    make_bridge(timing_on_gateway_clock());
    ASSERT_TRUE(connect());
    watch(R"({"symbols": ["ESZ6"], "underlyings": [{"symbol": "SPY"}]})");
    const auto line = bridge->tickers["ESZ6"];
    const auto esBars = bridge->bars["ESZ6"];
    const auto spyBars = bridge->bars["SPY"];
    ASSERT_TRUE(line && esBars && spyBars);

    std::map<std::string, std::set<std::int64_t>> sent;
    std::size_t seen = 0;
    auto upload = [&](bool force) {
        run_op(*bridge, bridge->send_bars(force));
        const auto raw = bodies("/bars");
        for (; seen < raw.size(); ++seen) {
            const Json body = Json::parse(raw[seen]);
            for (const auto& row : body["bars"]) {
                sent[row["symbol"].get<std::string>()].insert(row["t"].get<std::int64_t>());
            }
        }
    };
    // The streams answered again (a full answer into the same objects) and reach the open
    // minute, and the line ticks.
    auto refilled = [&](int answers) {
        const auto ticked = line->time;
        return run_until(
            *bridge,
            [&] {
                const std::int64_t open = now_ms() / MINUTE * MINUTE;
                return esBars->answers >= answers && spyBars->answers >= answers &&
                       newest_start(*esBars) >= open && newest_start(*spyBars) >= open &&
                       line->time != ticked;
            },
            25s);  // the broker layer spaces identical history requests 15 s apart
    };
    upload(true);
    ASSERT_FALSE(sent["ESZ6"].empty());

    // The gateway's link to IB comes back with data lost: everything is asked again.
    pass_minutes(3);
    gw->connectivity(1101);
    ASSERT_TRUE(refilled(2));
    upload(false);

    // The connection drops and the gateway is away for ten minutes.
    gw->drop_connections();
    ASSERT_TRUE(run_until(*bridge, [&] { return !bridge->ib.isConnected(); }));
    pass_minutes(10);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(refilled(3));
    // More bars closed meanwhile than the last five hold.
    const std::int64_t mark = bridge->barsSent["ESZ6"];
    EXPECT_GT(std::count_if(esBars->bars.begin(), esBars->bars.end(),
                            [&](const tws::BarData& b) { return *bar_start_ms(b) > mark; }),
              static_cast<long>(RECENT_BARS) + 1);
    upload(false);

    // The daily restart: connections dropped and refused for a while.
    gw->refuse_connections(1500ms);
    gw->drop_connections();
    ASSERT_TRUE(run_until(*bridge, [&] { return !bridge->ib.isConnected(); }));
    EXPECT_FALSE(connect());
    pass_minutes(7);
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(refilled(4));
    upload(false);

    EXPECT_EQ(bridge->tickers["ESZ6"], line);
    EXPECT_EQ(bridge->bars["ESZ6"], esBars);
    EXPECT_EQ(bridge->bars["SPY"], spyBars);
    const std::int64_t lastClosed = now_ms() / MINUTE * MINUTE - MINUTE;
    expect_no_gap(sent["ESZ6"], *esBars, "ESZ6");
    expect_no_gap(sent["SPY"], *spyBars, "SPY");
    for (const std::string symbol : {"ESZ6", "SPY"}) {
        EXPECT_GE(*sent[symbol].rbegin(), lastClosed - MINUTE) << symbol;
    }
}

TEST_F(Feeds, ConnectedHeartbeatQuotesTheFirstQuotedSymbolAndListsWhatTheAccountHolds) {
    make_bridge(timing_on_gateway_clock());
    // ESZ6 has no market-data permission, so its line never gets a bid or ask.
    ASSERT_TRUE(gw->set_market_data_type("ESZ6", 0));
    ASSERT_TRUE(connect());
    watch(R"({"symbols": ["ESZ6", "MESZ6"]})");
    const auto mes = bridge->tickers["MESZ6"];
    ASSERT_TRUE(run_until(*bridge, [&] { return mes->bid > 0 && mes->ask > 0; }));

    // An option position, and more open stop orders than a heartbeat carries.
    const std::string option = test_support::near_money_spy_call(*gw);
    ASSERT_FALSE(option.empty());
    ASSERT_TRUE(gw->manual_trade(option, "BUY", 2).has_value());
    auto es = bridge->contracts["ESZ6"];
    constexpr int ORDERS = 205;
    for (int i = 0; i < ORDERS; ++i) {
        tws::Order order;
        order.action = "SELL";
        order.totalQuantity = 1;
        order.orderType = "STP";
        order.auxPrice = 1000 + i;
        order.tif = "GTC";
        bridge->ib.placeOrder(es, order);
    }
    ASSERT_TRUE(run_until(
        *bridge,
        [&] {
            bool optionHeld = false;
            for (const auto& p : bridge->ib.portfolio()) optionHeld |= p.contract.secType == "OPT";
            return optionHeld && bridge->ib.openTrades().size() >= ORDERS;
        },
        15s));

    run_op(*bridge, bridge->heartbeat());
    const auto sent = bodies("/heartbeat");
    ASSERT_EQ(sent.size(), 1u);
    const Json body = Json::parse(sent[0]);
    EXPECT_EQ(body["needsLogin"], false);

    const Json& quote = body["quote"];
    EXPECT_EQ(quote["symbol"], "MESZ6");
    EXPECT_EQ(quote["conId"], bridge->specs["MESZ6"].conId);
    EXPECT_GT(quote["bid"].get<double>(), 0);
    EXPECT_GT(quote["ask"].get<double>(), 0);

    EXPECT_EQ(to_json_text(body["contracts"]), "[" + spec_text(bridge->specs["ESZ6"]) + ", " +
                                                   spec_text(bridge->specs["MESZ6"]) + "]");

    Json optionRow;
    for (const auto& row : body["positions"]) {
        if (row["symbol"] == option) optionRow = row;
    }
    ASSERT_TRUE(optionRow.is_object()) << body["positions"].dump();
    EXPECT_EQ(optionRow["secType"], "OPT");
    EXPECT_EQ(optionRow["quantity"], 2.0);
    EXPECT_EQ(optionRow["underlying"], "SPY");
    EXPECT_EQ(optionRow["right"], "C");
    EXPECT_EQ(optionRow["multiplier"], 100.0);
    EXPECT_EQ(optionRow["expiry"].get<std::string>().size(), 10u);
    EXPECT_GT(optionRow["strike"].get<double>(), 0);

    const Json& orders = body["openOrders"];
    ASSERT_EQ(orders.size(), 200u);
    for (const auto& row : orders) {
        EXPECT_EQ(row["type"], "STP");
        EXPECT_GE(row["price"].get<double>(), 1000);
        EXPECT_EQ(row["symbol"], "ESZ6");
    }
}

// The service rotates its options through 150 symbols; the bridge's lines never pass its budget
// (room for the trader's own TWS under IB's 100) and the gateway never refuses one.
TEST_F(Feeds, ARotationThroughOneHundredFiftyOptionsKeepsTheLinesWithinTheBudget) {
    const auto options = listed_options({"SPY", "QQQ", "AAPL"}, 150);
    ASSERT_EQ(options.size(), 150u);
    make_bridge(timing_on_gateway_clock());
    ASSERT_TRUE(connect());
    std::vector<std::string> previous;
    for (std::size_t round = 0; round < 8; ++round) {
        std::vector<std::string> named = {"ESZ6"};
        for (std::size_t i = 0; i < 80; ++i) named.push_back(options[(round * 40 + i) % 150]);
        Json answer{{"symbols", named}, {"underlyings", Json::array({Json{{"symbol", "SPY"}}})}};
        // Eighty new options at first are more than one step looks up: the next step does the
        // rest.
        watch(answer.dump());
        for (int step = 0; step < 3 && bridge->_lookupsWaiting > 0; ++step) watch(answer.dump());
        ASSERT_EQ(bridge->_lookupsWaiting, 0u) << "round " << round;

        const auto load = bridge_load();
        EXPECT_LE(load.lines, LINE_BUDGET) << "round " << round;
        EXPECT_LE(bridge->own_lines(), LINE_BUDGET) << "round " << round;
        // Every symbol the service names now has its line: what it stopped naming made room.
        for (const auto& symbol : named) {
            EXPECT_EQ(bridge->tickers.count(symbol), 1u) << symbol << " round " << round;
        }
        // Options get no bar stream: ESZ6 and SPY alone.
        EXPECT_EQ(load.streams, 2u) << "round " << round;
        previous = named;
    }
    const auto load = bridge_load();
    EXPECT_LE(load.peakLines, LINE_BUDGET);
    EXPECT_EQ(load.refusedLines, 0);
}

// A watch list larger than the budget alone: what fits is subscribed, the rest is named in one
// WARNING, not one a minute.
TEST_F(Feeds, AWatchListLargerThanTheBudgetSaysOnceWhatItLeftOut) {
    test_support::LogCapture log;
    const auto options = listed_options({"SPY", "QQQ"}, 95);
    ASSERT_EQ(options.size(), 95u);
    make_bridge(timing_on_gateway_clock());
    ASSERT_TRUE(connect());
    const std::string answer = Json{{"symbols", options}}.dump();
    watch(answer);
    watch(answer);
    EXPECT_EQ(bridge->tickers.size(), LINE_BUDGET);
    const auto warnings = log.messages(spdlog::level::warn);
    ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
    for (std::size_t i = LINE_BUDGET; i < options.size(); ++i) {
        EXPECT_NE(warnings.front().find(options[i]), std::string::npos) << options[i];
    }
    EXPECT_EQ(warnings.front().find(options.front()), std::string::npos);

    watch(
        Json{{"symbols", std::vector<std::string>(options.begin(), options.begin() + 50)}}.dump());
    EXPECT_EQ(log.count("every watched symbol is subscribed again"), 1);
    EXPECT_EQ(bridge_load().refusedLines, 0);
}

// Far more options than lines: the WARNING names the first few left out and counts the rest,
// so its line stays short whatever the list.
TEST_F(Feeds, WhatTheBudgetLeavesOutOfALongListIsNamedInAShortLine) {
    test_support::LogCapture log;
    const auto options = listed_options({"SPY", "QQQ", "AAPL"}, 150);
    ASSERT_EQ(options.size(), 150u);
    make_bridge(timing_on_gateway_clock());
    ASSERT_TRUE(connect());
    const std::string answer = Json{{"symbols", options}}.dump();
    for (int step = 0; step < 4; ++step) watch(answer);
    ASSERT_EQ(bridge->_lookupsWaiting, 0u);
    EXPECT_EQ(bridge->tickers.size(), LINE_BUDGET);
    std::vector<std::string> budget;
    for (const auto& m : log.messages(spdlog::level::warn)) {
        if (m.starts_with("the watch list wants more")) budget.push_back(m);
    }
    // One per slice that left more out, never one per refresh.
    ASSERT_FALSE(budget.empty());
    EXPECT_LE(budget.size(), 3u);
    EXPECT_NE(budget.back().find(options[LINE_BUDGET]), std::string::npos) << budget.back();
    EXPECT_NE(budget.back().find(" and 50 more"), std::string::npos) << budget.back();
    EXPECT_EQ(budget.back().find(options.back()), std::string::npos) << budget.back();
    EXPECT_LT(budget.back().size(), 600u);
}

// Eight symbols whose history IB refuses: the main loop goes on at its cadences (no heartbeat
// more than 17 s after the one before, on the gateway's clock) and the refused requests are
// tried again after a growing delay, each named once at WARNING.
TEST_F(Feeds, RefusedHistoryNeverHoldsTheLoopAndIsAskedForLessAndLessOften) {
    const std::vector<std::string> refusedFutures = {"NQZ6", "MNQZ6", "M2KZ6", "YMZ6"};
    const std::vector<std::string> refusedStocks = {"QQQ", "AAPL", "MSFT", "VXX"};
    for (const auto& symbol : refusedFutures) {
        ASSERT_TRUE(gw->refuse_history(symbol, paper::HistoryRefusal::NoData)) << symbol;
    }
    for (const auto& symbol : refusedStocks) {
        ASSERT_TRUE(gw->refuse_history(symbol, paper::HistoryRefusal::NoPermission)) << symbol;
    }
    Json underlyings = Json::array({Json{{"symbol", "SPY"}}});
    for (const auto& symbol : refusedStocks) underlyings.push_back(Json{{"symbol", symbol}});
    std::vector<std::string> symbols = {"ESZ6"};
    symbols.insert(symbols.end(), refusedFutures.begin(), refusedFutures.end());
    serve_watch(Json{{"symbols", symbols}, {"underlyings", underlyings}}.dump());

    test_support::LogCapture log;
    Timing timing = timing_on_gateway_clock();
    // IB's own pacing, as a trader's bridge has it.
    timing.broker.pacing = tws::PacingLimits{};
    timing.poll_every = Seconds{0.001};
    timing.new_stock_line_wait = Seconds{0.02};
    timing.quote_wait_step = Seconds{0.01};
    timing.quote_wait_limit = Seconds{0.1};
    // Chains are not what this shows; each would hold a pass for its quote wait.
    timing.chain_every = Seconds{3600.0};
    auto probe = std::make_shared<Probe>();
    int passes = 0;
    probe->on_step = [&](const StepEvent& e) {
        if (e.step == LoopStep::Sleep) ++passes;
    };
    make_bridge(timing, probe);
    bool done = false;
    asio::co_spawn(bridge->io(), bridge->run(), [&](std::exception_ptr) { done = true; });

    // Ten minutes on the gateway's clock, a second after each pass of the loop. A pass or a
    // step held for real seconds fails here rather than stretching the clock.
    auto next_pass = [&] { return quiet_pass(passes) != QuietPass::Held; };
    constexpr int SECONDS = 600;
    for (int second = 0; second < SECONDS; ++second) {
        ASSERT_TRUE(next_pass()) << "the loop was held at second " << second;
        clock->advance(1s);
    }
    bridge->stopping = true;
    ASSERT_TRUE(test_support::run_until(
        *bridge, [&] { return done; }, 10s));

    const auto beats = heartbeat_times();
    ASSERT_GE(beats.size(), static_cast<std::size_t>(SECONDS / 17));
    for (std::size_t i = 1; i < beats.size(); ++i) {
        EXPECT_LE(beats[i] - beats[i - 1], 17.0) << "heartbeat " << i;
    }
    for (const auto& symbol : refusedFutures) EXPECT_EQ(bridge->bars.count(symbol), 0u) << symbol;
    EXPECT_EQ(bridge->bars.count("ESZ6"), 1u);
    EXPECT_EQ(bridge->bars.count("SPY"), 1u);

    // Tried at 0, 1, 3 and 7 minutes: four tries in ten minutes, not ten; one WARNING each.
    std::vector<std::string> refused = refusedFutures;
    refused.insert(refused.end(), refusedStocks.begin(), refusedStocks.end());
    const auto lines = log.lines();
    for (const auto& symbol : refused) {
        long warnings = 0;
        long tries = 0;
        for (const auto& l : lines) {
            if (l.message.rfind("bars for " + symbol + " failed", 0) != 0) continue;
            ++tries;
            warnings += l.level == spdlog::level::warn ? 1 : 0;
        }
        EXPECT_EQ(warnings, 1) << symbol;
        EXPECT_GE(tries, 3) << symbol;
        EXPECT_LE(tries, 5) << symbol;
    }
}

// Junk and repeats beside a real symbol, over three refreshes: one line, one stream, bars under
// the gateway's own local symbol, and not a word.
TEST_F(Feeds, JunkAndRepeatsInTheWatchListGiveOneLineAndOneStream) {
    test_support::LogCapture log;
    make_bridge(timing_on_gateway_clock());
    ASSERT_TRUE(connect());
    const std::string junk = R"({"symbols": ["mesz6", "MESZ6 ", "", null, true, 42, " MesZ6"]})";
    for (int refresh = 0; refresh < 3; ++refresh) watch(junk);

    EXPECT_EQ(bridge->watchSymbols, std::vector<std::string>{"MESZ6"});
    EXPECT_EQ(keys(bridge->tickers), std::vector<std::string>{"MESZ6"});
    EXPECT_EQ(keys(bridge->bars), std::vector<std::string>{"MESZ6"});
    const auto load = bridge_load();
    EXPECT_EQ(load.lines, 1u);
    EXPECT_EQ(load.streams, 1u);
    EXPECT_TRUE(log.messages(spdlog::level::warn).empty())
        << ::testing::PrintToString(log.messages(spdlog::level::warn));

    run_op(*bridge, bridge->send_bars(true));
    std::set<std::string> uploadedAs;
    for (const auto& raw : bodies("/bars")) {
        const Json body = Json::parse(raw);
        for (const auto& row : body["bars"]) uploadedAs.insert(row["symbol"]);
    }
    EXPECT_EQ(uploadedAs, std::set<std::string>{bridge->contracts["MESZ6"].localSymbol});
}

// 3,000 symbols IB does not know beside one it does, through the main loop for ten minutes:
// the list is capped with one WARNING, no step sends more than a slice of look-ups, each
// unknown symbol is named once and asked for less and less often, and the heartbeat keeps its
// cadence.
TEST_F(Feeds, ThousandsOfUnknownSymbolsAreLookedUpInSlicesAndLessAndLessOften) {
    std::vector<std::string> symbols = {"ESZ6"};
    for (int i = 0; i < 3000; ++i) symbols.push_back("QX" + std::to_string(i) + "Z6");
    serve_watch(Json{{"symbols", symbols}}.dump());

    test_support::LogCapture log;
    Timing timing = timing_on_gateway_clock();
    timing.poll_every = Seconds{0.001};
    auto probe = std::make_shared<Probe>();
    int passes = 0;
    // The gateway's count of look-ups, and the clock, as each watch step begins: nothing else
    // here looks contracts up, so the difference between two is what one step sent.
    std::vector<std::pair<int, double>> atWatchSteps;
    probe->on_step = [&](const StepEvent& e) {
        if (e.step == LoopStep::Sleep) ++passes;
        if (e.step == LoopStep::Watch) atWatchSteps.emplace_back(lookups(), clock_seconds());
    };
    make_bridge(timing, probe);
    bool done = false;
    asio::co_spawn(bridge->io(), bridge->run(), [&](std::exception_ptr) { done = true; });

    // The clock moves once the pass and the steps it handed out are over: the look-ups are
    // paced in real time, and a slice must not look minutes long.
    auto next_pass = [&] { return quiet_pass(passes) == QuietPass::Quiet; };
    constexpr int SECONDS = 600;
    const int start = lookups();
    for (int second = 0; second < SECONDS; ++second) {
        ASSERT_TRUE(next_pass()) << "the loop was held at second " << second;
        clock->advance(1s);
    }
    bridge->stopping = true;
    ASSERT_TRUE(test_support::run_until(
        *bridge, [&] { return done; }, 10s));
    const int seen = lookups() - start;
    atWatchSteps.emplace_back(lookups(), clock_seconds());

    for (std::size_t i = 1; i < atWatchSteps.size(); ++i) {
        EXPECT_LE(atWatchSteps[i].first - atWatchSteps[i - 1].first,
                  static_cast<int>(WATCH_LOOKUPS_PER_PASS))
            << "watch step " << i;
    }
    // The first 500 are worked through in slices a few seconds apart, not one a minute; then
    // the steps keep the watch list's cadence.
    const std::size_t slices = MAX_WATCH_SYMBOLS / WATCH_LOOKUPS_PER_PASS;
    ASSERT_GT(atWatchSteps.size(), slices);
    EXPECT_EQ(atWatchSteps[slices - 1].first - atWatchSteps[0].first,
              static_cast<int>(MAX_WATCH_SYMBOLS - WATCH_LOOKUPS_PER_PASS));
    EXPECT_LT(atWatchSteps[slices - 1].second - atWatchSteps[0].second, 60.0);
    EXPECT_GE(atWatchSteps[slices].second - atWatchSteps[slices - 1].second, 60.0);
    EXPECT_EQ(bridge->watchSymbols.size(), MAX_WATCH_SYMBOLS);
    EXPECT_EQ(bridge->tickers.count("ESZ6"), 1u);
    EXPECT_EQ(bridge->bars.count("ESZ6"), 1u);
    EXPECT_EQ(bridge->_lookupFailures.size(), MAX_WATCH_SYMBOLS - 1);
    // Tried at about 0, 1, 3 and 7 minutes: at most five each in ten minutes, not ten.
    const int unknown = static_cast<int>(MAX_WATCH_SYMBOLS) - 1;
    EXPECT_LE(seen, 1 + 5 * unknown);
    EXPECT_GE(seen, 3 * unknown);
    for (const auto& [symbol, record] : bridge->_lookupFailures) {
        EXPECT_GE(record.failures, 3) << symbol;
        EXPECT_LE(record.failures, 5) << symbol;
    }

    std::map<std::string, int> warned;
    int capWarnings = 0;
    for (const auto& m : log.messages(spdlog::level::warn)) {
        if (m.starts_with("the watch list is larger than the bridge takes: 2501 symbols")) {
            ++capWarnings;
            EXPECT_LT(m.size(), 400u) << m;
            continue;
        }
        const auto at = m.find("QX");
        ASSERT_NE(at, std::string::npos) << m;
        ++warned[m.substr(at, m.find(' ', at) - at)];
    }
    EXPECT_EQ(capWarnings, 1);
    EXPECT_EQ(warned.size(), static_cast<std::size_t>(unknown));
    for (const auto& [symbol, count] : warned) EXPECT_EQ(count, 1) << symbol;

    const auto beats = heartbeat_times();
    ASSERT_GE(beats.size(), static_cast<std::size_t>(SECONDS / 17));
    for (std::size_t i = 1; i < beats.size(); ++i) {
        EXPECT_LE(beats[i] - beats[i - 1], 17.0) << "heartbeat " << i;
    }
}

// A weekend restart after the December roll: the gateway no longer lists ESZ6. Its cached
// definition is asked for again (the new connection alone is reason enough; its last day passed
// is another), and with IB's "no such contract" it leaves every table, its line and stream are
// cancelled, the heartbeat stops listing it, and the symbol the service still names is asked
// for less and less often, with one WARNING.
class GoneAfterRestart : public Feeds, public ::testing::WithParamInterface<bool> {};

TEST_P(GoneAfterRestart, AContractIBNoLongerKnowsLeavesTheTablesStreamsAndHeartbeat) {
    // false: the bridge's calendar lags the gateway's (its machine's date is wrong, or the
    // gateway's listing changed another way): only the new connection makes it ask again.
    const bool bridgeSeesTheDate = GetParam();
    auto bridgeClock = std::make_shared<paper::ShiftedClock>(test_support::trading_day());
    test_support::LogCapture log;
    Timing timing = timing_on_gateway_clock();
    if (!bridgeSeesTheDate) {
        timing.clock = [bridgeClock] {
            return std::chrono::duration<double>(bridgeClock->now().time_since_epoch()).count();
        };
    }
    make_bridge(timing);
    ASSERT_TRUE(connect());
    // ESH8 is listed from the roll on: unknown now, known after the restart.
    watch(R"({"symbols": ["ESZ6", "ESH7", "ESH8"]})");
    EXPECT_EQ(bridge->_lookupFailures.count("ESH8"), 1u);
    const auto oldLine = bridge->tickers["ESZ6"];
    const auto oldStream = bridge->bars["ESZ6"];
    ASSERT_TRUE(oldLine && oldStream);
    run_op(*bridge, bridge->send_bars(true));
    ASSERT_EQ(bridge->barsSent.count("ESZ6"), 1u);

    // Past the third Friday of December, over a weekend.
    clock->advance(std::chrono::hours(24 * 6));
    restart_gateway();
    ASSERT_TRUE(run_until(*bridge, [&] { return !bridge->ib.isConnected(); }));
    ASSERT_TRUE(connect());

    for (const auto* table : {&bridge->contracts}) EXPECT_EQ(table->count("ESZ6"), 0u);
    EXPECT_EQ(bridge->specs.count("ESZ6"), 0u);
    EXPECT_EQ(bridge->tickers.count("ESZ6"), 0u);
    EXPECT_EQ(bridge->bars.count("ESZ6"), 0u);
    EXPECT_EQ(bridge->barsSent.count("ESZ6"), 0u);
    EXPECT_EQ(bridge->_barSeen.count("ESZ6"), 0u);
    EXPECT_FALSE(oldLine->active);
    EXPECT_FALSE(oldStream->active);
    EXPECT_EQ(bridge_load().streams, bridge->bars.size());

    run_op(*bridge, bridge->heartbeat());
    const auto beats = bodies("/heartbeat");
    ASSERT_FALSE(beats.empty());
    const Json body = Json::parse(beats.back());
    EXPECT_EQ(to_json_text(body["contracts"]).find("ESZ6"), std::string::npos);

    // The service goes on naming ESZ6 for twenty minutes: a handful of look-ups, one WARNING
    // (the broker layer named the refused line and stream once each as the connection began).
    auto about_esz6 = [&] {
        std::vector<std::string> out;
        for (const auto& m : log.messages(spdlog::level::warn)) {
            if (m.find("ESZ6") != std::string::npos) out.push_back(m);
        }
        return out;
    };
    const auto warnedAtRestart = about_esz6();
    EXPECT_EQ(std::count(warnedAtRestart.begin(), warnedAtRestart.end(),
                         "IBKR no longer knows ESZ6 (last day 2026-12-18); its market data and "
                         "bars are cancelled"),
              1)
        << ::testing::PrintToString(warnedAtRestart);
    const int before = lookups();
    for (int minute = 0; minute < 20; ++minute) {
        pass_minutes(1);
        bridgeClock->advance(60s);
        watch(R"({"symbols": ["ESZ6", "ESH7", "ESH8"]})");
    }
    EXPECT_LE(lookups() - before, 5);
    EXPECT_GE(lookups() - before, 3);
    EXPECT_EQ(bridge->contracts.count("ESZ6"), 0u);
    EXPECT_EQ(about_esz6(), warnedAtRestart);
    EXPECT_EQ(keys(bridge->tickers), (std::vector<std::string>{"ESH7", "ESH8"}));
    EXPECT_EQ(log.count("IBKR knows ESH8 again after 1 failed look-ups"), 1);
    EXPECT_TRUE(bridge->_lookupFailures.count("ESH8") == 0);
}

INSTANTIATE_TEST_SUITE_P(Feeds, GoneAfterRestart, ::testing::Values(true, false),
                         [](const auto& info) {
                             return info.param ? "BridgeSeesTheDate" : "OnlyTheNewConnection";
                         });

// An underlying IB does not know: one WARNING, its stock asked for less and less often, and no
// chain built for it each minute; once the service stops naming it, its memory goes too.
TEST_F(Feeds, AnUnknownUnderlyingIsNamedOnceAndAskedForLessAndLessOften) {
    test_support::LogCapture log;
    Timing timing = timing_on_gateway_clock();
    timing.new_stock_line_wait = Seconds{0.02};
    timing.quote_wait_step = Seconds{0.01};
    timing.quote_wait_limit = Seconds{0.1};
    make_bridge(timing);
    ASSERT_TRUE(connect());
    const std::string answer = R"({"underlyings": [{"symbol": "zzzz"}, {"symbol": "SPY"}]})";
    const int before = lookups();
    for (int minute = 0; minute < 15; ++minute) {
        watch(answer);
        run_op(*bridge, bridge->refresh_chains());
        clock->advance(60s);
    }
    std::vector<std::string> aboutZ;
    for (const auto& m : log.messages(spdlog::level::warn)) {
        if (m.find("ZZZZ") != std::string::npos) aboutZ.push_back(m);
    }
    ASSERT_EQ(aboutZ.size(), 1u) << ::testing::PrintToString(aboutZ);
    EXPECT_TRUE(aboutZ.front().starts_with("IBKR knows no stock ZZZZ")) << aboutZ.front();
    // ZZZZ at 0, 1, 3 and 7 minutes; SPY once, its chain's options besides.
    EXPECT_EQ(bridge->_underlyingFailures.at("ZZZZ").failures, 4);
    EXPECT_EQ(bridge->stocks.count("SPY"), 1u);
    EXPECT_GT(lookups() - before, 4);

    watch(R"({"underlyings": [{"symbol": "SPY"}]})");
    watch(R"({"underlyings": [{"symbol": "SPY"}]})");
    EXPECT_EQ(bridge->_underlyingFailures.count("ZZZZ"), 0u);
}

// An underlying IB lists no options for: its chain is named once at WARNING and built again
// after a growing delay, not every minute; a chain built again is said at INFO.
TEST_F(Feeds, AnUnderlyingWithNoOptionsIsNamedOnceAndBuiltLessAndLessOften) {
    gw->call([](paper::Core& core) {
        core.market.chain_mutable("VXX")->exchanges.clear();
        return 0;
    });
    test_support::LogCapture log;
    Timing timing = timing_on_gateway_clock();
    // Only the last build gets as far as its quotes: room for them on a loaded machine.
    timing.quote_wait_step = Seconds{0.01};
    timing.quote_wait_limit = Seconds{3.0};
    make_bridge(timing);
    ASSERT_TRUE(connect());
    watch(R"({"underlyings": [{"symbol": "VXX"}]})");
    int tries = 0;
    for (int minute = 0; minute < 15; ++minute) {
        const double last = bridge->_lastChain.count("VXX") != 0 ? bridge->_lastChain["VXX"] : -1;
        run_op(*bridge, bridge->refresh_chains());
        if (bridge->_lastChain["VXX"] != last) ++tries;
        clock->advance(60s);
    }
    // At 0, 1, 3 and 7 minutes, not fifteen times.
    EXPECT_EQ(tries, 4);
    const auto warnings = log.messages(spdlog::level::warn);
    ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
    EXPECT_TRUE(warnings.front().starts_with("chain for VXX: ")) << warnings.front();
    EXPECT_EQ(bridge->chains.count("VXX"), 0u);

    // Its options are listed again: the next try builds the chain and says so.
    gw->call([](paper::Core& core) {
        core.market.chain_mutable("VXX")->exchanges = {"SMART"};
        return 0;
    });
    clock->advance(std::chrono::hours(1));
    run_op(*bridge, bridge->refresh_chains());
    EXPECT_EQ(bridge->chains.count("VXX"), 1u);
    EXPECT_EQ(log.count("chain for VXX is built again after 4 tries"), 1);
    EXPECT_EQ(bridge->_chainFailures.count("VXX"), 0u);
}

}  // namespace
}  // namespace orvane
