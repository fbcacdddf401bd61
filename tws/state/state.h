#pragma once
// Everything the connection knows about the account and its subscriptions, changed only by
// applying decoded gateway messages (and by the few notes the connection makes when it sends
// a request). No I/O here: the connection feeds messages in and passes on what comes out.
//
// Flow per connection: begin_session(), then apply() every message in arrival order. The
// objects handed out (trades, fills, tickers, bar lists) stay the same across sessions.

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tws/codec/datetime.h"
#include "tws/codec/fields.h"
#include "tws/codec/messages.h"
#include "tws/state/account.h"
#include "tws/state/bars.h"
#include "tws/state/id_index.h"
#include "tws/state/ticker.h"
#include "tws/state/time.h"
#include "tws/state/trade.h"

namespace tws {

struct ExecutionEvent {
    std::shared_ptr<Trade> trade;
    std::shared_ptr<Fill> fill;
};

struct CommissionEvent {
    std::shared_ptr<Trade> trade;
    std::shared_ptr<Fill> fill;
    CommissionReport report;
};

// What one applied message did that others must hear about.
struct Applied {
    // Written out so that an empty answer (every tick's) sets only its flags and pointers: a
    // value-initialised aggregate would clear all of its couple of hundred bytes.
    Applied() noexcept {}

    // A new execution the gateway reported as it happened (not one listed on request).
    std::optional<ExecutionEvent> execution;
    // The first commission report of an execution.
    std::optional<CommissionEvent> commission;
    // A trade whose status or log changed.
    std::shared_ptr<Trade> trade;
    // A position message: the contract whose size it gave (0: none).
    long long positionConId = 0;
    std::string positionAccount;
    // Set when the message belongs to nothing known here (a tick for a cancelled line, a
    // status of an order never seen); the connection logs it at DEBUG.
    bool unmatched = false;
};

// What apply_frame did with a frame.
struct FrameApplied {
    enum class Kind {
        declined,    // not taken: decode it the general way (the state is as it was)
        tick,        // a price or size went into its line
        bars,        // a historical-data answer replaced its list's bars
        open_order,  // a known order's report went into its trade
    };
    Kind kind = Kind::declined;
    int reqId = 0;                 // bars: the answer's request id, which a request may await
    std::shared_ptr<Trade> trade;  // open_order: the trade, whose status may have changed
};

class State {
  public:
    State();

    // A new connection with this client id: forgets what the gateway sends again on
    // connecting (accounts' values, positions, portfolio, ids of subscriptions) and keeps
    // trades, fills and the subscription objects, which are requested again.
    void begin_session(int clientId);

    // How long a finished trade and its fills are kept after its last news: longer than the
    // seven days of executions a gateway can list again, so a listed execution is always
    // recognised and never taken for a new one.
    static constexpr std::chrono::hours FINISHED_TRADE_RETENTION{8 * 24};
    // Entries of a trade's log kept (the newest); a working order's log only grows otherwise.
    static constexpr std::size_t TRADE_LOG_ENTRIES = 100;

    // Forgets what nothing reads any more, so a connection that lives for weeks holds a bounded
    // state: finished trades whose last news is older than `keep` go, with their fills. Working
    // trades stay whatever their age. Called when a connection begins.
    void prune(WallTime now, std::chrono::hours keep = FINISHED_TRADE_RETENTION);
    int clientId() const { return clientId_; }

    // The zone the gateway writes execution times in, when they carry none.
    void set_time_zone(const TimeZone& zone) { zone_ = zone; }
    const TimeZone& time_zone() const { return zone_; }

    Applied apply(const Message& message, WallTime now);

    // The busiest frames straight from the wire into what they change, with no decoded message
    // in between: price and size ticks into their line, a historical-data answer into its bar
    // list, the openOrder of a trade already followed into that trade. A frame of any other kind,
    // one that does not read, and one for nothing known here are declined with the state left
    // as it was: the caller decodes those the general way, which also reports them.
    // payload: one frame without its length prefix.
    FrameApplied apply_frame(std::string_view payload, int serverVersion, WallTime now);

    // --- session start ---
    bool has_next_valid_id() const { return haveNextId_; }
    bool has_managed_accounts() const { return haveAccounts_; }

    // --- ids ---
    // A fresh id, rising: used for orders, request ids and OCA group names alike, so that an
    // error's id never names two things.
    int next_order_id();
    // Ids drawn from now on are at least `floor` (ids a store of this client already holds).
    void raise_next_order_id(int floor) { nextId_ = std::max(nextId_, floor); }

    // --- accounts ---
    const std::vector<std::string>& managedAccounts() const { return accounts_; }
    // Empty account: all accounts.
    std::vector<AccountValue> accountValues(const std::string& account = {}) const;
    std::vector<AccountValue> accountSummary(const std::string& account = {}) const;
    std::vector<PortfolioItem> portfolio(const std::string& account = {}) const;
    std::vector<PositionItem> positions(const std::string& account = {}) const;
    // When the last position message of the contract came (the `arrival` count of
    // PositionItem), also once it said the account is flat there; 0 when none came.
    std::uint64_t positionArrival(const std::string& account, long long conId) const;
    void clear_account_summary();

    // --- trades and fills ---
    std::vector<std::shared_ptr<Trade>> trades() const { return trades_; }
    std::vector<std::shared_ptr<Trade>> openTrades() const;
    std::vector<std::shared_ptr<Fill>> fills() const { return fills_; }
    // Our own order with this id, if known.
    std::shared_ptr<Trade> find_trade(int orderId) const;

    // Records an order about to be sent: a new trade in PendingSubmit, or, for an id already
    // known, the same trade with the changed order. order.orderId must be set.
    std::shared_ptr<Trade> place_order(const Contract& contract, const Order& order, WallTime now);
    // Marks a working order PendingCancel; nullptr when the id is unknown.
    std::shared_ptr<Trade> cancel_order(int orderId, WallTime now);
    // An error the gateway sent for an order: into the trade's log; `kills` also ends an order
    // that is not done yet (the gateway may still send its own final status).
    std::shared_ptr<Trade> apply_order_error(int orderId, int errorCode, const std::string& text,
                                             bool kills, WallTime now);
    // After the open orders and executions of a new connection have loaded: an order we
    // followed that the gateway no longer lists as open finished while we were away. It is
    // Filled when its fills cover its quantity, else Cancelled.
    void settle_unlisted_trades(WallTime now);

    // Executions that answer a REQ_EXECUTIONS with this id are a listing, not news: they
    // fill the list of fills without execution events.
    void begin_executions_request(int reqId) { executionRequests_.insert(reqId); }
    void end_executions_request(int reqId) { executionRequests_.erase(reqId); }

    // --- subscriptions ---
    void add_ticker(int tickerId, std::shared_ptr<Ticker> ticker);
    void remove_ticker(int tickerId);
    std::shared_ptr<Ticker> ticker(int tickerId) const;
    void add_bars(int reqId, std::shared_ptr<BarList> bars);
    void remove_bars(int reqId);
    std::shared_ptr<BarList> bars(int reqId) const;
    // Every line / kept-up-to-date stream that should be flowing, whether or not its id is
    // registered in this session (after a reconnection none is).
    std::vector<std::shared_ptr<Ticker>> streaming_tickers() const;
    std::vector<std::shared_ptr<BarList>> streaming_bars() const;

  private:
    struct TradeKey {
        int clientId = 0;
        int orderId = 0;
        long long permId = 0;
        auto operator<=>(const TradeKey&) const = default;
    };
    static TradeKey key_of(int clientId, int orderId, long long permId);

    std::shared_ptr<Trade> find_trade(const TradeKey& key) const;
    std::shared_ptr<Trade> add_trade(const TradeKey& key, std::shared_ptr<Trade> trade);
    void set_status(Trade& trade, const std::string& status, WallTime now);

    Applied on(const NextValidId& m, WallTime now);
    Applied on(const ManagedAccts& m, WallTime now);
    Applied on(const AcctValue& m, WallTime now);
    Applied on(const AccountSummary& m, WallTime now);
    Applied on(const PortfolioValue& m, WallTime now);
    Applied on(const Position& m, WallTime now);
    Applied on(const OpenOrder& m, WallTime now);
    Applied on(const OrderStatus& m, WallTime now);
    Applied on(const ExecutionData& m, WallTime now);
    Applied on(const ExecutionDataEnd& m, WallTime now);
    Applied on(const CommissionReport& m, WallTime now);
    Applied on(const MarketDataType& m, WallTime now);
    Applied on(const TickReqParams& m, WallTime now);
    Applied on(const TickSnapshotEnd& m, WallTime now);
    Applied on(const HistoricalData& m, WallTime now);
    Applied on(const HistoricalDataUpdate& m, WallTime now);
    template <class Tick>
    Applied on_tick(const Tick& m, WallTime now);
    template <class Tick>
    Ticker* take_tick(const Tick& m, WallTime now);
    // An openOrder's news on a trade already followed, and what every openOrder notes.
    static void follow_open_order(Trade& trade, const OpenOrder& m);
    void note_open_order(const std::shared_ptr<Trade>& trade, const OpenOrder& m, WallTime now);
    FrameApplied bars_frame(FieldReader& r);
    FrameApplied open_order_frame(FieldReader& r, int serverVersion, WallTime now);

    using ValueKey = std::tuple<std::string, std::string, std::string>;  // account, tag, currency
    static void upsert(std::vector<AccountValue>& values, std::map<ValueKey, std::size_t>& index,
                       AccountValue value);

    int clientId_ = 0;
    TimeZone zone_ = TimeZone::utc();
    bool haveNextId_ = false;
    bool haveAccounts_ = false;
    int nextId_ = 1;

    std::vector<std::string> accounts_;
    std::vector<AccountValue> values_;
    std::map<ValueKey, std::size_t> valueIndex_;
    std::vector<AccountValue> summaryValues_;
    std::map<ValueKey, std::size_t> summaryIndex_;
    std::vector<PortfolioItem> portfolio_;
    std::vector<PositionItem> positions_;
    std::uint64_t accountMessages_ = 0;  // positions and new executions, in arrival order
    // A flat position leaves the list; its last message's arrival is kept here.
    std::map<std::pair<std::string, long long>, std::uint64_t> positionArrivals_;

    std::vector<std::shared_ptr<Trade>> trades_;
    std::map<TradeKey, std::shared_ptr<Trade>> tradeIndex_;
    std::set<const Trade*> seenThisSession_;
    std::vector<std::shared_ptr<Fill>> fills_;
    std::map<std::string, std::shared_ptr<Fill>> fillIndex_;    // by execId
    std::map<std::string, CommissionReport> earlyCommissions_;  // by execId, before the fill
    std::set<int> executionRequests_;

    IdIndex<Ticker> tickerIds_;
    std::vector<std::shared_ptr<Ticker>> tickers_;
    IdIndex<BarList> barIds_;
    std::vector<std::shared_ptr<BarList>> barLists_;

    // Decoding targets kept from frame to frame, so that their strings' storage serves again:
    // a bar list's next answer is read here and swapped in whole once it has read.
    std::vector<BarData> barsRead_;
    std::string barsStartRead_;
    std::string barsEndRead_;
    OpenOrder openOrderRead_;
};

}  // namespace tws
