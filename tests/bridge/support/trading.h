#pragma once
// The engine trading against an in-process paper gateway and a recording service, with the
// engine's waits shortened through its timing seam. Each test gets its own state folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bridge/core/bridge.h"
#include "paper/gateway.h"
#include "tests/bridge/support/http_server.h"

namespace orvane::test_support {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// 2026-12-14 15:00 UTC: ESZ6 and MESZ6 are the front month.
inline paper::SysTime trading_day() {
    return paper::SysTime{std::chrono::seconds{1797260400}};
}

inline paper::FillPolicy fill_policy(paper::FillPolicy::Mode mode) {
    paper::FillPolicy policy;
    policy.mode = mode;
    return policy;
}

inline Timing quick_trading_timing() {
    Timing t;
    t.connect_timeout = Seconds{2.0};
    t.http_timeout = Seconds{2.0};
    t.fill_wait = Seconds{3.0};
    t.fill_check_every = Seconds{0.05};
    // Room for the paper gateway's commission (50 ms after the fill) on a loaded machine.
    t.after_fill_pause = Seconds{0.5};
    t.exits_cancel_pause = Seconds{0.1};
    t.exits_check_pause = Seconds{0.3};
    // Longer than the pause after a fill, as in production, so CLOSE answers before the close
    // report can take its record away.
    t.close_report_delay = Seconds{0.8};
    return t;
}

// Runs one engine operation to its end on the bridge's loop.
template <class T>
T run_op(Bridge& bridge, asio::awaitable<T> op) {
    std::optional<T> result;
    std::exception_ptr failure;
    bool done = false;
    asio::co_spawn(bridge.io(), std::move(op), [&](std::exception_ptr e, T value) {
        failure = e;
        if (!e) result = std::move(value);
        done = true;
    });
    bridge.io().restart();
    while (!done) bridge.io().run_one();
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
}

inline void run_op(Bridge& bridge, asio::awaitable<void> op) {
    std::exception_ptr failure;
    bool done = false;
    asio::co_spawn(bridge.io(), std::move(op), [&](std::exception_ptr e) {
        failure = e;
        done = true;
    });
    bridge.io().restart();
    while (!done) bridge.io().run_one();
    if (failure) std::rethrow_exception(failure);
}

// Runs the bridge's loop until `done` holds or `limit` has passed; gives `done()`.
template <class Pred>
bool run_until(Bridge& bridge, Pred done, std::chrono::milliseconds limit = 5000ms) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < until) {
        bridge.io().restart();
        bridge.io().run_for(20ms);
    }
    return done();
}

// Lets the loop run for a while (events, close reports in their delay).
inline void pump(Bridge& bridge, std::chrono::milliseconds time) {
    run_until(
        bridge, [] { return false; }, time);
}

// A call of the paper gateway's SPY chain near the money, by its OCC local symbol; empty when
// the chain has none.
inline std::string near_money_spy_call(paper::Gateway& gw) {
    return gw.call([](paper::Core& c) {
        const paper::OptionChain* chain = c.market.chain("SPY");
        const double spot = c.market.quote(*c.market.by_symbol("SPY")).last;
        const std::string& expiry = chain->expirations.at(chain->expirations.size() / 3);
        double strike = chain->strikes.at(chain->strikes.size() / 2);
        for (double s : chain->strikes) {
            if (spot > 0 && std::abs(s - spot) < std::abs(strike - spot)) strike = s;
        }
        char occ[32];
        std::snprintf(occ, sizeof occ, "SPY   %sC%08lld", expiry.substr(2).c_str(),
                      static_cast<long long>(std::llround(strike * 1000)));
        return c.market.by_symbol(occ) ? std::string(occ) : std::string();
    });
}

class TradingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        paper::GatewayOptions options;
        clock = std::make_shared<paper::ShiftedClock>(trading_day());
        options.clock = clock;
        gw = std::make_unique<paper::Gateway>(std::move(options), paper_timing());
        gw->start();

        service.Post(R"(/ib/bridge/(\w[\w-]*))", [this](const httplib::Request& req,
                                                        httplib::Response& res) {
            const std::string endpoint = "/" + req.matches[1].str();
            std::lock_guard lock(mutex_);
            if (auto it = failures_.find(endpoint); it != failures_.end() && it->second > 0) {
                --it->second;
                res.status = 500;
                res.set_content("<html>down</html>", "text/html");
                return;
            }
            accepted_[endpoint].push_back(Json::parse(req.body));
            res.set_content(R"({"ok": true})", "application/json");
        });

        // A parameterised test's name holds a '/': one folder, not a folder left behind.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir = std::filesystem::temp_directory_path() /
              ("orvane-trading-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        make_bridge();
    }

    void TearDown() override {
        bridge.reset();
        gw->stop();
        std::filesystem::remove_all(dir);
    }

    // A new engine on the same state folder, as after a restart.
    void make_bridge() {
        bridge.reset();
        Config cfg(service.base(), "tok");
        cfg.port = gw->port();
        cfg.stateDir = dir.string();
        bridge = std::make_unique<Bridge>(cfg, timing());
    }

    // The engine's waits; a fixture that needs others changes them here.
    virtual Timing timing() const { return quick_trading_timing(); }
    // The paper gateway's cadences, likewise.
    virtual paper::Timing paper_timing() const {
        paper::Timing t;
        t.commissionDelay = 50ms;
        return t;
    }

    // The engine reads the gateway's pinned clock, so both agree on the day and on jumps ahead.
    std::function<double()> gateway_clock() const {
        return [c = clock] {
            return std::chrono::duration<double>(c->now().time_since_epoch()).count();
        };
    }

    bool connect() { return run_op(*bridge, bridge->ensure_connected()); }

    // The service answers 500 to the next `count` requests to `endpoint` ("/close-report").
    void fail_next(const std::string& endpoint, int count) {
        std::lock_guard lock(mutex_);
        failures_[endpoint] = count;
    }

    // Bodies the service accepted on `endpoint`, in arrival order.
    std::vector<Json> accepted(const std::string& endpoint) {
        std::lock_guard lock(mutex_);
        return accepted_[endpoint];
    }

    // Every request to `endpoint`, answered or refused.
    int requests_to(const std::string& endpoint) {
        int n = 0;
        for (const auto& r : service.requests()) n += r.path == "/ib/bridge" + endpoint;
        return n;
    }

    // Runs a command handler to its end and gives the result of its report.
    Json command(asio::awaitable<void> op) {
        const std::size_t before = accepted("/report").size();
        run_op(*bridge, std::move(op));
        const auto reports = accepted("/report");
        EXPECT_EQ(reports.size(), before + 1) << "the command was not answered exactly once";
        return reports.size() > before ? reports.back()["result"] : Json();
    }

    // A command as the service hands it out, dispatched as the poll would; its answer.
    Json send(const std::string& id, const std::string& name, Json params) {
        return command(
            bridge->execute(Json{{"_id", id}, {"command", name}, {"params", std::move(params)}}));
    }

    Json open(Json params, const std::string& id = "c1") {
        return command(bridge->_open(id, std::move(params)));
    }

    // The state file's rows; an empty array when there is no file.
    Json state_rows() {
        std::ifstream in(bridge->stateFile);
        if (!in) return Json::array();
        return Json::parse(in);
    }

    // An option of the paper gateway's SPY chain near the money, by its OCC local symbol.
    std::string spy_option() { return near_money_spy_call(*gw); }

    double last_price(const std::string& symbol) {
        return gw->call(
            [&](paper::Core& c) { return c.market.quote(*c.market.by_symbol(symbol)).last; });
    }

    // Moves the market and gives the engine time to hear of it.
    void move_price(const std::string& symbol, double price) {
        ASSERT_TRUE(gw->move_price(symbol, price));
    }

    Json paper_orders() { return Json(gw->state()["orders"]); }
    Json paper_positions() { return Json(gw->state()["positions"]); }

    std::shared_ptr<paper::ShiftedClock> clock;
    std::unique_ptr<paper::Gateway> gw;
    HttpServer service;
    std::filesystem::path dir;
    std::unique_ptr<Bridge> bridge;

  private:
    std::mutex mutex_;
    std::map<std::string, int> failures_;
    std::map<std::string, std::vector<Json>> accepted_;
};

// Connected, with the front micro future trading at a known price; the walk moves on from
// there in small steps.
class ConnectedTradingTest : public TradingTest {
  protected:
    static constexpr double MARKET = 6900.0;

    void SetUp() override {
        TradingTest::SetUp();
        ASSERT_TRUE(connect());
        move_price("MESZ6", MARKET);
    }

    // The paper gateway's view of one of the bridge's orders.
    Json order(std::int64_t id) {
        for (const auto& o : paper_orders()) {
            if (o["orderId"] == id) return o;
        }
        ADD_FAILURE() << "no order " << id;
        return Json::object();
    }

    // The account's signed size in a local symbol; 0 when it holds none.
    double position(const std::string& symbol) {
        for (const auto& p : paper_positions()) {
            if (p["symbol"] == symbol) return p["position"];
        }
        return 0;
    }

    const double price = MARKET;
};

}  // namespace orvane::test_support
