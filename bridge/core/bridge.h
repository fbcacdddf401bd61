#pragma once
// The engine: one object per run, owning the service client, the broker connection and every
// table of bridge state. Its operations are spread over the subsystem folders (core/, broker/,
// feeds/, options/...), one file per area; all of them run on the engine's single event loop.

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bridge/broker/contract_rules.h"
#include "bridge/broker/login_wait.h"
#include "bridge/broker/status.h"
#include "bridge/core/api.h"
#include "bridge/core/config.h"
#include "bridge/core/probe.h"
#include "bridge/core/tables.h"
#include "bridge/core/timing.h"
#include "bridge/feeds/subscriptions.h"
#include "bridge/options/earnings.h"
#include "bridge/reporting/command_log.h"
#include "bridge/reporting/order_book.h"
#include "bridge/reporting/tracked.h"
#include "bridge/reporting/trade_words.h"
#include "tws/client/client.h"

namespace orvane {

// The order commands' plans (orders/*_plan.h), named here only.
struct CloseRequest;
struct CommandOrders;
struct ExitContract;
struct OpenContract;
struct OpenRequest;
struct PlannedOrder;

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

    // Hears of each fill, close and refused order in plain words, on the engine's thread, once
    // each (the desktop app's notifications). Set before run().
    void on_trade_note(std::function<void(const TradeNote&)> listener) {
        tradeListener_ = std::move(listener);
    }
    // Logs the note at INFO and passes it on, once for each order and filled size (`key`).
    void tell_trade(const TradeNote& note, OrderId orderId, double key);

    // ---- Main loop (core/main_loop.cpp) ----
    // Passes until `stopping` is found set at the top of a pass (or a step failed); returns once
    // every lane has ended, with the first failure that escaped a step.
    asio::awaitable<void> run();

    // ---- Commands (core/commands.cpp) ----
    asio::awaitable<void> poll();
    asio::awaitable<void> execute(const nlohmann::ordered_json& command);
    // POST "/report" with the command's id and its result.
    [[nodiscard]] asio::awaitable<void> report(std::string commandId,
                                               nlohmann::ordered_json result);

    // ---- Gateway connection and status (broker/connection.cpp) ----
    // True when the broker layer is connected at the end; tries the configured port, or each of
    // GATEWAY_PORTS, and sets up every new connection.
    asio::awaitable<bool> ensure_connected();
    // IB's notice that the gateway's build reaches its end of support (2172).
    void on_support_notice(const std::string& text);
    // What a round of connection attempts says: the logs and the login wait's flag. A round
    // that met a silent port (the login screen) is told by the login wait alone: true.
    void note_connected();
    bool note_silent_round(const std::vector<int>& silent);
    // New order ids are drawn above every id the store holds: a gateway whose ids start again
    // must not give a new order the id of an old record.
    void raise_order_ids();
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
    // The same without a WARNING: what the look-up found, or why it found nothing. `fresh`
    // asks the broker again even for a contract the bridge holds (and replaces it).
    asio::awaitable<ContractLookup> _look_up(std::string localSymbol, std::string secType = {},
                                             bool fresh = false);
    asio::awaitable<ContractLookup> _look_up_stock(std::string symbol);
    // Each contract as the broker resolves it, asked for all at once; one that does not
    // resolve (or matches more than one) comes back as it was, with conId 0. A failure of a
    // request (the connection lost) is thrown.
    asio::awaitable<std::vector<tws::Contract>> _qualify_all(std::vector<tws::Contract> wanted);
    // The futures or option spec of a local symbol; absent when the bridge holds none.
    std::optional<ContractSpec> _spec(const std::string& localSymbol) const;

    // ---- Order commands (orders/) ----
    // Each answers its command through POST "/report"; a failure that escapes is answered by
    // dispatch.
    asio::awaitable<void> _open(std::string commandId, nlohmann::ordered_json params);
    asio::awaitable<void> _close(std::string commandId, nlohmann::ordered_json params);
    asio::awaitable<void> _flatten(std::string commandId);
    asio::awaitable<void> _place_exits(std::string commandId, nlohmann::ordered_json params);
    asio::awaitable<void> _modify(std::string commandId, nlohmann::ordered_json params);
    asio::awaitable<void> _cancel(std::string commandId, nlohmann::ordered_json params);
    // Cancels the open orders that are the bracket children of `parent` (by the broker's
    // parentId or by the tracked stop and target); nothing when absent.
    void _cancel_children(std::optional<OrderId> parent);
    // Sends an order of the running command; the command log marks it placed first, so that a
    // crash at any moment never lets the command be carried out twice.
    std::shared_ptr<tws::Trade> place(const tws::Contract& contract, const tws::Order& order);
    // The fill wait of OPEN and CLOSE: until the trade is done or the wait runs out.
    asio::awaitable<void> wait_for_order(const std::shared_ptr<tws::Trade>& trade);

    // ---- Tracked-order store (reporting/state_file.cpp) ----
    // Writes the whole store to the state file; a failure is logged, never thrown.
    void _save_tracked();
    // Fills the store from the state file.
    void _load_tracked();
    // The first record with this parent and role ("stop" or "target").
    std::optional<OrderId> _child_id(OrderId parent, std::string_view role) const;
    // Adds a record at the end of the store (replacing one with the same id in its place).
    void add_tracked(Tracked record);
    // Takes a record, and what is known of its commissions, out of the store; not saved.
    void remove_tracked(OrderId orderId);

    // ---- Fill and close reporting (reporting/) ----
    // The broker layer's execution and commission events, each delivered exactly once.
    void _on_exec(const std::shared_ptr<tws::Trade>& trade, const std::shared_ptr<tws::Fill>& fill);
    void _on_commission(const std::shared_ptr<tws::Trade>& trade,
                        const std::shared_ptr<tws::Fill>& fill,
                        const tws::CommissionReport& report);
    // Sends, 1.5 s from now, the close report of `record` for this execution.
    void _report_close(const Tracked& record, const tws::Fill& fill, std::string reason,
                       std::optional<double> entryPrice);
    // Reports what the broker layer's fills show and the service has not heard of yet.
    void _sweep_fills();

    // ---- The reconciling step (reporting/reconcile.cpp) ----
    // Fits every working exit to the position it protects (cut, or cancelled when nothing is
    // left to protect) and lets go of records whose orders ended with nothing to report.
    void reconcile();
    // The same a moment from now, once the gateway's follow-ups have arrived; one at a time.
    void schedule_reconcile();
    // Whether one is due (tests wait for it before they look at the gateway).
    bool reconcile_due() const noexcept { return reconcileScheduled_; }
    // The reconciling step for one contract's trades of ours; false when its executions lag
    // behind its orders' states and it is to be tried again in a moment.
    bool fit_exits_of(std::int64_t conId, const std::vector<std::shared_ptr<tws::Trade>>& trades);
    void apply_exit_change(const ExitChange& change, const tws::Trade& trade,
                           const std::string& symbol, double held);
    // Places again the exits it cancelled for standing on the side that added to the position,
    // once the position stands on their closing side again.
    void restore_stripped_exits(std::int64_t conId, double held,
                                const std::vector<WorkingExit>& working);
    // What the exit had left (or `amount` of it, the part a cut took) is given back later.
    void remember_stripped_exit(const Tracked& record, const tws::Trade& trade,
                                std::optional<double> amount = std::nullopt);
    // The stripped exits of the contract that may come back, each no larger than what its
    // entry still holds beyond its working exits of that kind.
    std::vector<StrippedExit> restore_candidates(std::int64_t conId, double held,
                                                 const std::vector<WorkingExit>& working);
    double entry_holds(const Tracked& entry, const std::string& role,
                       const std::vector<WorkingExit>& working) const;
    // Grows the exit back when it still works, else places it again in its old group.
    void place_restored(const ExitRestore& restore, double held);
    // Before CLOSE or FLATTEN_ALL cancel the exits of a contract (0: of every one): should its
    // close be refused, they are placed again for what is still held.
    void remember_exits_before_cancel(std::int64_t conId);
    // Lets go of the records whose orders ended with nothing to report; true when any left.
    bool prune_ended(Table<OrderId, OrderState> states);
    // Our record of an order the gateway names; none for another client's order, or for an
    // order that reuses the id of a record but is not its order.
    Tracked* record_of(const OrderIdentity& identity);
    Tracked* record_of(const tws::Trade& trade);
    const Tracked* record_of(const OrderIdentity& identity) const;
    const Tracked* record_of(const tws::Trade& trade) const;

    // ---- Market data feeds (feeds/) ----
    asio::awaitable<void> refresh_watch();
    // Subscribes again the market data and bar streams of the watch list the Bridge holds; run
    // on every new gateway connection.
    asio::awaitable<void> resubscribe();
    // A line and a bar stream (no stream for an option) for every watched symbol and
    // underlying that lacks one, within the line and stream budgets, and a new stream for each
    // that went stale. What leaves the list is let go by refresh_watch, not here.
    asio::awaitable<void> _resubscribe();
    // Whether the symbol's bar stream stopped while its line kept ticking; remembers in
    // `_barSeen` when the newest bar was first met.
    bool _bars_stale(const std::string& symbol);
    // Cancels the lines and streams of symbols the last watch answers stopped naming, and lets
    // go of the chains and context of underlyings they stopped naming.
    void release_unnamed();
    void release_symbol(const std::string& symbol);
    // A watched contract IB no longer knows, or whose last day is over: its line and stream
    // are cancelled and every table lets go of it (so does the heartbeat).
    void forget_contract(const std::string& symbol);
    // The market-data lines of the watch list and the chains' underlyings open now.
    std::size_t own_lines() const;
    // Lets go of one symbol the last watch answer did not name; false when there is none.
    bool make_line_room();
    asio::awaitable<void> heartbeat();
    asio::awaitable<void> send_bars(bool force = false);

    // ---- Options analytics (options/) ----
    // A chain record of the underlying, or why there is none. A failure of a broker request is
    // thrown to the caller.
    asio::awaitable<ChainBuild> _chain(std::string symbol, long long minDays = 30,
                                       long long maxDays = 60, long long strikesEachSide = 4,
                                       long long expiries = 1);
    // The underlying price from the symbol's stock line (opened and kept when missing).
    asio::awaitable<std::optional<double>> _stock_price(const std::string& symbol,
                                                        const tws::Contract& stock);
    asio::awaitable<void> _chain_cmd(std::string commandId, nlohmann::ordered_json params);
    asio::awaitable<void> refresh_chains();
    // Whether the watch list names this stock as an underlying.
    bool underlying_watched(const std::string& symbol) const;
    asio::awaitable<void> refresh_context();
    // The local calendar date now.
    std::chrono::year_month_day today() const;

    // ---- Shared helpers (core/bridge.cpp) ----
    // A cooperative sleep: broker events and scheduled tasks run meanwhile.
    asio::awaitable<void> sleep_for(Seconds duration);
    // Whether the broker layer is connected now.
    bool gateway_connected() const;

  private:
    EventLoop loop_;
    Timing timing_;
    std::shared_ptr<Probe> probe_;

    // The order commands begun, with their first answers (kept in their own file), and the one
    // being carried out now: its first order marks it placed, its first answer is kept.
    CommandLog commandLog_;
    std::optional<std::string> runningCommand_;
    // What to do with an order command handed out: its log entry, or a tracked record naming it
    // (the log file lost or unreadable) meaning it placed orders.
    Repeat repeat_of_command(const std::string& commandId) const;
    // Answers an order command handed out again (its id under another command, carried out
    // before, begun before a crash); false when it is to be carried out now.
    asio::awaitable<bool> answered_as_repeat(const std::string& id, const std::string& name,
                                             const std::string& fingerprint);
    // What became of the orders of a command begun before the bridge stopped in its wait, and
    // the answer that gives (orders/recovered.cpp).
    CommandOrders command_orders(const std::string& commandId) const;
    std::string command_symbol(const std::string& commandId) const;
    nlohmann::ordered_json recover_answer(const std::string& name, const std::string& commandId);
    void save_command_log_or_warn();

    // Tells the probe (if any) that a step begins; false when the probe stands in for it.
    bool begin_step(LoopStep step, const Timing::Reading& at, bool force = false);
    // The main loop's lanes (core/main_loop.cpp).
    enum class Lane { Heartbeat, Commands, Data, Connect };
    bool& lane_busy(Lane lane);
    void start_lane(Lane lane, std::vector<std::pair<LoopStep, bool>> steps);
    void heartbeat_if_due(const Timing::Reading& at);
    asio::awaitable<void> run_lane(std::vector<std::pair<LoopStep, bool>> steps);
    asio::awaitable<void> run_step(LoopStep step, bool force);
    asio::awaitable<void> lanes_ended();

    // Connects the execution and commission events of the broker layer to the engine, once for
    // the life of the Bridge: the same broker-layer object serves every reconnection.
    void attach_broker_handlers();
    StatusBoard status_;

    // Reads the state file the first time it is called. Not done in the constructor: the
    // desktop app builds a new engine while the one before may still finish a pass and save.
    void load_state_once();
    bool stateLoaded_ = false;

    // Whether an execution is of an order this client placed; order ids are per client, so
    // another program's order may carry the id of one of ours.
    bool own_execution(const tws::Execution& execution) const;
    // The open trades of orders this client placed.
    std::vector<std::shared_ptr<tws::Trade>> own_open_trades() const;
    // The first non-zero position of the account in use in this local symbol.
    std::optional<tws::PositionItem> position_in(const std::string& localSymbol) const;
    // The account's signed size in a contract; 0 when it holds none.
    double position_size(std::int64_t conId) const;
    // The signed size (bought positive) of this client's executions in the contract that came
    // after the account's last position message for it: what that message has not counted yet.
    // With `orderIds`, only the executions of those orders.
    double unreported_change(const tws::Contract& contract,
                             const std::vector<OrderId>* orderIds = nullptr) const;

    // The market's price of a symbol from its line (the last trade, else the middle of bid and
    // ask); absent when the symbol has no line or it has no price yet.
    std::optional<double> market_price(const std::string& localSymbol) const;
    // What CLOSE and PLACE_EXITS act on: the command's symbol resolved, and the account's
    // position in it. Absent once the command has been answered with why there is none.
    struct HeldPosition {
        std::string symbol;
        tws::Contract contract;
        tws::PositionItem position;
    };
    asio::awaitable<std::optional<HeldPosition>> held_position(
        const std::string& commandId, const nlohmann::ordered_json& params);

    // The steps of the order commands that talk to the gateway, around their plans.
    // Places a numbered bracket (entry first), saving the store after each order; the entry's
    // trade.
    std::shared_ptr<tws::Trade> place_bracket(const tws::Contract& contract,
                                              const std::vector<PlannedOrder>& orders);
    // Answers OPEN once the wait for its entry is over, keeping the store in step.
    asio::awaitable<void> answer_open(const std::string& commandId, const OpenRequest& request,
                                      const OpenContract& traded,
                                      const std::vector<PlannedOrder>& orders,
                                      const tws::Trade& trade, double heldBefore);
    // What PLACE_EXITS reads of the held contract and its `ContractSpec`.
    ExitContract exit_contract(const HeldPosition& held) const;
    // Cancels this client's open orders among `ids`, then gives the cancels their pause; no
    // pause when none are named.
    asio::awaitable<void> cancel_old_exits(const std::vector<OrderId>& ids);
    // After the rest of a partly filled entry was cancelled (its children with it at the
    // gateway): a stop and target of the same prices for what it filled. Their ids.
    asio::awaitable<std::vector<OrderId>> protect_after_cancel(
        const std::string& commandId, const std::shared_ptr<tws::Trade>& entry);
    // Places those orders again, outside their parent, for `filled`; their ids.
    std::vector<OrderId> replace_children(
        const std::string& commandId, const tws::Trade& entry,
        const std::vector<std::pair<std::string, tws::Order>>& children, double filled);
    // Until every one of `trades` has ended, or the cancel's confirmation wait ran out.
    asio::awaitable<void> wait_until_done(std::vector<std::shared_ptr<tws::Trade>> trades);
    // Cancels the children of CLOSE's named parent and its named stop and target.
    void cancel_bracket(const CloseRequest& request);

    // Another client's execution: the manual close of the entry it closes, if any
    // (reporting/manual_closes.cpp); true from the second when it is a later part of a trade
    // by hand already kept.
    void on_trade_by_hand(const tws::Fill& fill);
    bool grew_kept_manual_close(const tws::Fill& fill);
    // Marks a parent's entry as reported, saves, then sends its fill report.
    void report_entry_fill(Tracked& parent, const tws::Execution& execution);
    // Whether an entry already told of has filled more since, with no report of it on its way.
    bool entry_fill_grew(const Tracked& parent, const tws::Execution& execution) const;
    // Sends the entry's fill report once its commissions are in (or their wait ran out); one
    // at a time per entry.
    void schedule_fill_report(OrderId parentId);
    asio::awaitable<void> deliver_fill_report(OrderId parentId);
    // Whether every execution of the record's order has its commission (and, with
    // `wholeOrder`, the order is not partly filled and still working).
    bool report_complete(const Tracked& scheduled, bool wholeOrder) const;
    // Until report_complete holds, or its limit runs out (a WARNING then).
    asio::awaitable<void> wait_report_complete(Tracked scheduled, bool wholeOrder);
    // The commission of the record's order, in cents: its tally, or what the gateway's reports
    // of its executions add up to, whichever is more.
    std::int64_t commission_of(const Tracked& record) const;
    // Exits with executions the service has not been told of yet.
    std::vector<OrderId> owed_exits() const;
    // What of an entry its exits and trades by hand have not closed; whether that is any.
    double entry_left(const Tracked& entry) const;
    bool entry_still_holds(const Tracked& entry) const;
    // The executions of the record's order (never another order that reuses its id).
    std::vector<std::shared_ptr<tws::Fill>> fills_of(const Tracked& record) const;
    // The execution of the record's order with the largest cumulative size so far.
    std::optional<tws::Fill> newest_own_fill(const Tracked& record) const;
    // The entry price a close report of `record` carries.
    std::optional<double> close_entry_price(const Tracked& record) const;
    asio::awaitable<void> deliver_close_report(Tracked scheduled, tws::Fill fill,
                                               std::string reason,
                                               std::optional<double> entryPrice);

    // Commissions by where they came from. The broker layer lists the day's executions again
    // on every new connection, with their commissions; for a record restored from the state
    // file those may already be in its saved total, so listed ones are never added on top of
    // it. Live ones (an execution seen as it happened) always add.
    struct CommissionTally {
        std::int64_t restoredCents = 0;
        std::int64_t listedCents = 0;
        std::int64_t liveCents = 0;
    };
    Table<OrderId, CommissionTally> commissions_;
    // The reconciling step's own memory: whether it is due, since when a contract's executions
    // lag behind its orders' states, and the size (0: cancel) last asked of each exit.
    bool reconcileScheduled_ = false;
    std::map<std::int64_t, double> reconcileStaleSince_;
    struct ExitAsk {
        double size = 0.0;  // 0: cancelled
        double at = 0.0;
    };
    std::map<OrderId, ExitAsk> exitChangesAsked_;
    // Exits cancelled for standing on the side that added to the position, with what it takes
    // to place them again.
    struct Stripped {
        StrippedExit exit;
        tws::Order order;
        tws::Contract contract;
        Tracked record;
    };
    std::map<OrderId, Stripped> strippedExits_;
    std::set<std::string> liveExecIds_;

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
    // Per held symbol, the watch answers in a row that left it out.
    Table<std::string, int> _absentAnswers;
    // Per symbol whose bar requests keep failing, when to ask again.
    Table<std::string, StreamFailures> _barFailures;
    // What the last resubscribe left out for the budget, as its WARNING named it.
    std::string _leftOut;
    // Per watched symbol and per underlying whose contract look-up found nothing (unknown,
    // ambiguous, expired), when to ask again; per underlying whose chain could not be built
    // (it has no options), when to build it again.
    Table<std::string, StreamFailures> _lookupFailures;
    Table<std::string, StreamFailures> _underlyingFailures;
    Table<std::string, StreamFailures> _chainFailures;
    // Local symbols whose definition IB confirmed on this connection, with the day it did; a
    // definition held from before (a gateway restart between), or one whose last day ended
    // since, is asked for again before it is trusted.
    Table<std::string, std::chrono::year_month_day> _checkedContracts;
    // Watched symbols whose look-up waits for a later watch step, and what the caps left out
    // of the last watch answer, as its WARNING named it.
    std::size_t _lookupsWaiting = 0;
    std::string _watchLeftOut;
    Table<std::string, double> _lastContext;
    EarningsSources earningsSources_;
    std::vector<Underlying> underlyings;
    Table<std::string, ChainRecord> chains;
    Table<std::string, double> _lastChain;
    Table<std::string, MarketDataLine> tickers;
    Table<std::string, BarStream> bars;
    Table<std::string, std::int64_t> barsSent;  // newest bar sent, milliseconds since the epoch
    TrackedStore tracked;
    std::filesystem::path stateFile;
    std::set<OrderId> _reporting;
    // Entries whose fill report is waiting for its commissions.
    std::set<OrderId> fillReporting_;
    std::vector<std::string> watchSymbols;
    std::vector<std::string> products;  // as the watch list names them; nothing depends on it
    std::string accountId;
    // When each cadence last ran its step, on the steady clock (Timing::read).
    double _lastWatch = 0.0;
    double _lastHeartbeat = 0.0;
    double _lastBars = 0.0;
    // The main loop's lanes (core/main_loop.cpp), each carrying one step, or one run of data
    // steps, at a time: which are under way, and the first failure that escaped one.
    struct LoopLanes {
        bool heartbeat = false;
        bool commands = false;
        bool data = false;
        bool connect = false;
        int running = 0;
        std::exception_ptr failure;
    };
    LoopLanes lanes_;
    // Woken as each lane ends, for the loop's end.
    asio::steady_timer laneEnded_{loop_};
    int port;
    std::string lastGatewayError;
    bool gatewayAwaitingLogin = false;
    LoginWait loginWait_;
    std::string gatewaySupportNotice;
    bool supportNoticeThisConnection_ = false;
    // For the status screen: the gateway refused the client id on the latest attempt (326),
    // and the latest refusal of an order of the bridge until a later one is accepted.
    bool clientIdInUse = false;
    std::optional<OrderRefusal> lastOrderRefusal;
    void note_order_answer(const tws::Trade& trade);
    std::function<void(const TradeNote&)> tradeListener_;
    std::set<std::pair<OrderId, double>> toldTrades_;
    std::atomic<bool> stopping{false};
    bool _loggedBalance = false;
};

}  // namespace orvane
