#pragma once
// The engine: one object per run, owning the service client, the broker connection and every
// table of bridge state. Its operations are spread over the subsystem folders (core/, broker/,
// feeds/, options/...), one file per area; all of them run on the engine's single event loop.

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/broker/status.h"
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

    // ---- Gateway connection and status (broker/connection.cpp) ----
    // True when the broker layer is connected at the end; tries the configured port, or each of
    // GATEWAY_PORTS, and sets up every new connection.
    asio::awaitable<bool> ensure_connected();
    // Whether `accountId` is a paper account.
    bool paper() const;
    // "realtime", "delayed" or "none", from the watched symbols' market-data lines.
    std::string _market_data_kind() const;
    // The status snapshot; safe to call from any thread at any moment, never waits for the
    // engine.
    nlohmann::ordered_json snapshot() const;
    // Hands the snapshot the engine's current values. Call on the engine's thread after a
    // change of what the snapshot shows.
    void publish_status();

    // ---- Contract resolution (broker/contracts.cpp) ----
    // Qualified futures or option contract of a local symbol (used exactly as passed), or
    // absent after one WARNING line.
    asio::awaitable<std::optional<tws::Contract>> _qualify(std::string localSymbol,
                                                           std::string secType = {});
    asio::awaitable<std::optional<tws::Contract>> _qualify_option(std::string localSymbol);
    // Qualified stock contract of a ticker symbol (upper-cased), or absent.
    asio::awaitable<std::optional<tws::Contract>> _stock(std::string symbol);
    // The futures or option spec of a local symbol, or an empty object.
    nlohmann::ordered_json _spec(const std::string& localSymbol) const;

    // ---- Fill and close reporting (reporting/) ----
    // The broker layer's execution and commission events, each delivered exactly once.
    void _on_exec(const std::shared_ptr<tws::Trade>& trade, const std::shared_ptr<tws::Fill>& fill);
    void _on_commission(const std::shared_ptr<tws::Trade>& trade,
                        const std::shared_ptr<tws::Fill>& fill,
                        const tws::CommissionReport& report);

    // ---- Market data feeds (feeds/) ----
    asio::awaitable<void> refresh_watch();
    // Subscribes again the market data and bar streams of the watch list the Bridge holds; run
    // on every new gateway connection.
    asio::awaitable<void> resubscribe();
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

    // Connects the execution and commission events of the broker layer to the engine, once for
    // the life of the Bridge: the same broker-layer object serves every reconnection.
    void attach_broker_handlers();
    bool handlersAttached_ = false;
    StatusBoard status_;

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
