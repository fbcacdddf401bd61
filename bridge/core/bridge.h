#pragma once
// The engine: one object per run, owning the service client, the broker connection and every
// table of bridge state. Its operations are spread over the subsystem folders (core/, broker/,
// feeds/, options/...), one file per area; all of them run on the engine's single event loop.

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/core/api.h"
#include "bridge/core/config.h"
#include "bridge/core/probe.h"
#include "bridge/core/tables.h"
#include "bridge/core/timing.h"
#include "tws/client/client.h"

namespace orvane {

// File name of the tracked-orders state file.
inline constexpr std::string_view STATE_FILE_NAME = "orvane-bridge-tracked.json";

// Where the state file of `cfg` lies: in cfg.stateDir, or the user's home directory.
std::filesystem::path state_file_path(const Config& cfg);

class Bridge {
    // The event loop comes first: everything below may hold handles into it. It can drop pending
    // work while the fields that work refers to still exist (see ~Bridge).
    struct EventLoop : asio::io_context {
        using asio::io_context::shutdown;
    };

public:
    // `timing` and `probe` are for tests only; production passes neither.
    explicit Bridge(Config config, Timing timing = Timing{}, std::shared_ptr<Probe> probe = {});
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // The engine's event loop. Run `run()` on it from the thread that owns the engine.
    asio::io_context& io() noexcept { return loop_; }
    const Timing& timing() const noexcept { return timing_; }

    // ---- Main loop (core/main_loop.cpp) ----
    // Passes until `stopping` is found set at the top of a pass.
    asio::awaitable<void> run();

    // ---- Commands (core/commands.cpp) ----
    asio::awaitable<void> poll();
    asio::awaitable<void> execute(const nlohmann::ordered_json& command);
    // POST "/report" with the command's id and its result.
    void report(const std::string& commandId, nlohmann::ordered_json result);

    // ---- Gateway connection (broker/) ----
    asio::awaitable<bool> ensure_connected();

    // ---- Market data feeds (feeds/) ----
    asio::awaitable<void> refresh_watch();
    asio::awaitable<void> heartbeat();
    asio::awaitable<void> send_bars(bool force = false);

    // ---- Options analytics (options/) ----
    asio::awaitable<void> refresh_chains();
    asio::awaitable<void> refresh_context();

    // ---- Shared helpers (core/bridge.cpp) ----
    // A cooperative sleep: broker events and scheduled tasks run meanwhile.
    asio::awaitable<void> sleep_for(Seconds duration);
    // Whether the broker layer is connected now.
    bool gateway_connected() const;

private:
    EventLoop loop_;
    Timing timing_;
    std::shared_ptr<Probe> probe_;

    // Tells the probe (if any) that a step begins; false when the probe stands in for it.
    bool begin_step(LoopStep step, double now, bool force = false);

public:
    // ---- State, in construction order ----
    Config cfg;
    Api api;
    tws::Client ib;
    Table<std::string, QualifiedContract> contracts;
    Table<std::string, ContractSpec> specs;
    Table<std::string, ContractSpec> optSpecs;
    Table<std::string, QualifiedContract> stocks;
    Table<std::string, MarketDataLine> stockTickers;
    Table<std::string, ContractSpec> stockSpecs;
    Table<std::string, ContextRecord> context;
    Table<std::string, BarSeen> _barSeen;
    Table<std::string, double> _lastContext;
    std::vector<Underlying> underlyings;
    Table<std::string, ChainRecord> chains;
    Table<std::string, double> _lastChain;
    Table<std::string, MarketDataLine> tickers;
    Table<std::string, BarStream> bars;
    Table<std::string, std::int64_t> barsSent;  // newest bar sent, milliseconds since the epoch
    Table<OrderId, Tracked> tracked;
    std::filesystem::path stateFile;
    std::set<OrderId> _reporting;
    std::vector<std::string> watchSymbols;
    std::string accountId;
    double _lastWatch = 0.0;
    double _lastHeartbeat = 0.0;
    double _lastBars = 0.0;
    int port;
    std::string lastGatewayError;
    std::atomic<bool> stopping{false};
    bool _loggedBalance = false;
};

}  // namespace orvane
