#pragma once
// The paper gateway as a running server: an Asio event loop on its own thread that accepts
// TWS API clients on 127.0.0.1, drives the market's timers, and applies faults. Every public
// method is safe to call from any other thread: it runs on the loop and waits for the answer.

#include <asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "paper/core.h"
#include "paper/malformed.h"
#include "paper/scenario.h"
#include "paper/timing.h"

namespace paper {

// A resting order of another client, as the control API places it.
struct WorkingOrder {
    std::string symbol;  // a local symbol or ticker
    std::string action;  // BUY or SELL
    double quantity = 0.0;
    std::string orderType = "LMT";  // LMT or STP
    double price = 0.0;             // the limit, or the stop
    int clientId = 0;               // 0: TWS itself
    int orderId = 0;                // 0: drawn (see Engine::place_for_client)
    std::string account;            // empty: the first account
    std::string orderRef;
};

struct PlacedOrder {
    std::int64_t permId = 0;
    int orderId = 0;
};

struct GatewayOptions {
    unsigned short port = 0;  // 0: any free port
    Scenario scenario;
    // Where "now" comes from. Unset: the scenario's date if it pins one, else the system clock.
    std::shared_ptr<const Clock> clock;
};

class Gateway {
  public:
    // timing: only tests pass shorter cadences.
    explicit Gateway(GatewayOptions options, Timing timing = {});
    ~Gateway();
    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    // Binds 127.0.0.1:port and starts the loop thread. Throws when the port cannot be bound.
    void start();
    void stop();
    unsigned short port() const { return port_; }

    // Runs f on the loop with the core and returns its result.
    template <class F>
    auto call(F&& f) -> std::invoke_result_t<F, Core&>;

    // Control operations (the HTTP control API calls these).
    nlohmann::json state();
    void drop_connections();
    void refuse_connections(std::chrono::milliseconds duration);
    void stall(std::chrono::milliseconds duration);
    // New connections are closed as soon as they are accepted, for a while.
    void close_on_accept(std::chrono::milliseconds duration);
    // New connections are held open and never answered, for a while.
    void mute_greeting(std::chrono::milliseconds duration);
    // IB Gateway at its login or two-factor screen until `false` logs it in: new connections
    // are held open and never answered, as with mute_greeting, with no end of its own.
    void login_screen(bool on);
    // New connections get this server version in the handshake and are closed, as by a
    // gateway too old for the client; nullopt ends it.
    void speak_old_version(std::optional<int> version);
    // "Read-Only API": every order is answered with error 321.
    void set_read_only(bool readOnly);
    // A client id held by another program: START_API with it gets error 326.
    void take_client_id(int clientId, bool taken = true);
    // The connection that sends the `orders`-th order from now on is read but not heard after
    // it: its later requests are dropped unanswered until it closes. 0 ends the fault.
    void deaf_after_orders(int orders);
    void reject_next_order(const std::string& reason, const std::string& status = "Inactive");
    // The next order fills but its client hears only that it ended unfilled (see Engine).
    void dead_after_fill_next_order(const std::string& status = "Cancelled");
    // A trade by another client on a symbol; gives the order's permId.
    std::optional<std::int64_t> manual_trade(const std::string& symbol, const std::string& action,
                                             double quantity, int clientId = 0,
                                             const std::string& account = "");
    bool move_price(const std::string& symbol, double price);
    bool set_fill_policy(const std::string& symbol, const FillPolicy& policy);
    bool set_market_data_type(const std::string& symbol, int type);
    bool freeze_bars(const std::string& symbol, bool frozen);
    // Every new historical request for the contract is refused with 162 for this reason; open
    // streams go on. nullopt ends it. False for an unknown symbol.
    bool refuse_history(const std::string& localSymbol, std::optional<HistoryRefusal> kind);
    // The trader logged in elsewhere with the same user: every line gets 10197 and no data
    // flows (ticks or bar updates) until it ends; the lines stay open.
    void competing_session(bool on);
    // A data farm ("usfarm", "usfuture", "usopt", "ushmds", "secdefnj") goes down or comes back:
    // every client hears its notice (2103/2105/2157, then 2104/2106/2158); meanwhile the lines it
    // serves (the history farm: the bar streams) get no updates. False for another farm.
    bool farm_outage(const std::string& farm, bool down);
    // Each connected client's lines and streams against IB's limits, by client id.
    std::vector<SessionLoad> load();
    bool fill_order(std::int64_t permId, std::optional<double> price);
    bool cancel_order(std::int64_t permId);
    // See Engine::deactivate; the open-order list of a 10.48 build or later still lists it.
    bool deactivate_order(std::int64_t permId);
    // The trader edits an order in TWS (see Engine::modify).
    bool modify_order(std::int64_t permId, std::optional<double> quantity,
                      std::optional<double> price);
    // REQ_GLOBAL_CANCEL as a client sends it, or "cancel all" in TWS.
    void global_cancel();
    // A working LMT or STP order of another client; fills when the price crosses it. Nullopt
    // for an unknown symbol, a side other than BUY/SELL, a size or price not above 0, another
    // order type, or an id that client already uses.
    std::optional<PlacedOrder> place_working_order(const WorkingOrder& order);
    // The order with this permId, or the next order placed (nullopt), fills in parts of
    // `chunk` every `every` once marketable; each part has its execution and, later, its
    // commission report.
    bool fill_in_parts(std::optional<std::int64_t> permId, double chunk,
                       std::chrono::milliseconds every);
    // The next `count` commission reports come `delay` after their executions; 0 ends it.
    void delay_commissions(int count, std::chrono::milliseconds delay);
    // The next `count` commission reports are never sent live; a later executions listing
    // still carries them. 0 ends it.
    void lose_commissions(int count);
    // A fresh gateway process of the same account: every connection ends, the next one's
    // nextValidId is `firstId` (or above an order still open), and the ids of finished orders
    // may be used again. The day's executions stay listed.
    void restart_order_ids(int firstId);
    void connectivity(int code);
    // Moves the gateway's clock forward, by a span or to an instant; the market takes up the
    // session calendar at the new time (open or closed) with its next step. Nullopt, and no
    // move, for a span below zero or an instant already past; else the new time.
    std::optional<SysTime> advance_clock(std::chrono::seconds by);
    std::optional<SysTime> advance_clock_to(SysTime to);
    // Load for benchmarks: every client gets this many extra market-data ticks a second (in
    // batches every 10 ms) over its lines, repeating their last values; 0 stops it.
    void flood(int ticksPerSecond);
    // Bytes of this kind to every client that has started its API session.
    void send_malformed(Malformed kind);
    std::size_t connection_count();

    struct Impl;

  private:
    void run_on_loop(std::function<void()> f);
    Core& core();

    std::unique_ptr<Impl> impl_;
    unsigned short port_ = 0;
};

template <class F>
auto Gateway::call(F&& f) -> std::invoke_result_t<F, Core&> {
    using R = std::invoke_result_t<F, Core&>;
    std::packaged_task<R()> task([&] { return f(core()); });
    auto future = task.get_future();
    run_on_loop([&task] { task(); });
    return future.get();
}

}  // namespace paper
