#pragma once
// The matching engine: orders, brackets and OCA groups, fills by policy and by price, and the
// account they move (positions, cash, executions, commissions). It does no I/O: it reports what
// happened as events to one observer, and the gateway turns those into messages. Time comes
// from the market's clock; the gateway calls poll() often so delayed things (commission
// reports, the next part of a partial fill) come due.

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "paper/contract.h"
#include "paper/market.h"

namespace paper {

inline constexpr double kUnsetDouble = std::numeric_limits<double>::max();
inline constexpr int kUnsetInt = std::numeric_limits<int>::max();

struct Order {
    int orderId = 0;
    int clientId = 0;
    std::int64_t permId = 0;
    std::string account;
    std::string action;  // "BUY", "SELL"
    double totalQuantity = 0.0;
    std::string orderType;  // "MKT", "LMT", "STP"
    double lmtPrice = kUnsetDouble;
    double auxPrice = kUnsetDouble;
    std::string tif;
    std::string ocaGroup;
    int ocaType = 0;
    std::string orderRef;
    bool transmit = true;
    int parentId = 0;
    bool outsideRth = false;
    std::string openClose;
    int origin = 0;
};

// An order that fills in parts of `chunk`, one part every `interval`, once it is marketable,
// whatever its contract's fill policy says.
struct FillParts {
    double chunk = 1.0;
    std::chrono::milliseconds interval{1000};
};

struct OrderRecord {
    Order order;
    Contract contract;   // the qualified contract
    std::string status;  // empty while held back by transmit=false
    double filled = 0.0;
    double avgFillPrice = 0.0;
    double lastFillPrice = 0.0;
    bool triggered = false;  // a stop whose price was touched
    // A limit that was not marketable when it began working rests in the book: when the market
    // later trades through it, it fills at its limit, not at the market's new price.
    bool resting = false;
    std::string whyHeld;
    std::optional<SysTime> nextFillAt;  // partial fills: when the next part may fill
    std::optional<FillParts> parts;
    // Done before the order ids started again: its id may be used by a new order, and nothing
    // reaches it by id any more (it stays in the day's executions and the control API's list).
    bool forgotten = false;
    double commissionPaid = 0.0;

    double remaining() const { return std::max(0.0, order.totalQuantity - filled); }
    bool held() const { return status.empty(); }
    bool done() const {
        return status == "Filled" || status == "Cancelled" || status == "Inactive" ||
               status == "ApiCancelled";
    }
    bool working() const { return status == "Submitted"; }
};

struct Execution {
    std::string execId;
    int orderId = 0;
    int clientId = 0;
    std::int64_t permId = 0;
    Contract contract;
    SysTime time;
    std::string account;
    std::string exchange;
    std::string side;  // "BOT" or "SLD"
    double shares = 0.0;
    double price = 0.0;
    double cumQty = 0.0;
    double avgPrice = 0.0;
    std::string orderRef;
    int lastLiquidity = 0;
};

struct CommissionReport {
    std::string execId;
    double commission = 0.0;
    std::string currency = "USD";
    double realizedPNL = kUnsetDouble;
};

struct ExecutionRecord {
    Execution execution;
    CommissionReport commission;
};

struct Position {
    std::string account;
    Contract contract;
    double position = 0.0;
    double avgCost = 0.0;   // per unit, multiplier and commissions included (as IB reports it)
    double avgPrice = 0.0;  // per unit, price only
    double realizedPnl = 0.0;
};

struct PortfolioItem {
    Position position;
    double marketPrice = 0.0;
    double marketValue = 0.0;
    double unrealizedPnl = 0.0;
};

struct AccountValues {
    std::string account;
    double netLiquidation = 0.0;
    double totalCash = 0.0;
    double grossPositionValue = 0.0;
    double unrealizedPnl = 0.0;
    double realizedPnl = 0.0;
    double maintMargin = 0.0;
    double initMargin = 0.0;
    double availableFunds = 0.0;
    double excessLiquidity = 0.0;
    double buyingPower = 0.0;
    double equityWithLoan = 0.0;
};

// Events, in the order the real gateway sends the matching messages.
struct OpenOrderEvent {
    OrderRecord record;
};
struct OrderStatusEvent {
    OrderRecord record;
};
struct ExecutionEvent {
    Execution execution;
};
struct CommissionEvent {
    int clientId;
    CommissionReport report;
};
struct OrderErrorEvent {
    int clientId;
    int orderId;
    int code;
    std::string text;
};
struct PositionEvent {
    Position position;
};
struct AccountEvent {
    std::string account;
};
using EngineEvent = std::variant<OpenOrderEvent, OrderStatusEvent, ExecutionEvent, CommissionEvent,
                                 OrderErrorEvent, PositionEvent, AccountEvent>;

struct EngineTiming {
    std::chrono::milliseconds commissionDelay{300};
    std::chrono::milliseconds partialFillInterval{1000};
};

// The next `left` commission reports come `delay` late, or never (no delay).
struct CommissionFault {
    int left = 0;
    std::optional<std::chrono::milliseconds> delay;
};

struct AccountSetup {
    std::vector<std::string> accounts{"DU1234567"};
    double startingCash = 1000000.0;
    int firstOrderId = 1;
};

class Engine {
  public:
    Engine(Market& market, AccountSetup setup, EngineTiming timing = {});

    void set_observer(std::function<void(const EngineEvent&)> observer) {
        observer_ = std::move(observer);
    }

    // placeOrder: a new id places, a known one modifies. The contract is what the client sent.
    void place(int clientId, Order order, const Contract& contract);
    void cancel(int clientId, int orderId);
    // After prices moved: limit and stop orders that the move crossed fill.
    void on_prices();
    // Releases what has come due: commission reports, the next part of partial fills.
    void poll();

    // Faults and scripted trades.
    void reject_next(std::string reason, std::string status = "Inactive");
    // The next order transmitted fills at the market, but its client is told only that it
    // ended (202, then `status`) with nothing filled, as when a cancel races the fill: the
    // position and the account move, no execution reaches the client.
    void dead_after_fill_next(std::string status = "Cancelled");
    // A market order by another client (a manual trade in TWS), filled at once.
    std::optional<std::int64_t> manual_trade(const Instrument& inst, const std::string& action,
                                             double quantity, int clientId = 0,
                                             const std::string& account = "");
    // Fills a working (or held-back child) order now, whole, at `price` or the market.
    bool force_fill(std::int64_t permId, std::optional<double> price = std::nullopt);

    // What changes the account besides this client's own requests (engine_outside.cpp).
    // REQ_GLOBAL_CANCEL, or "cancel all" in TWS: every order not yet done, held ones too,
    // whoever placed it; each owner hears 202 and orderStatus Cancelled.
    void global_cancel();
    // An order of another client (0: TWS itself) through the API's own place path, so it works
    // and fills as any other. orderId 0 draws one: the next valid id, or for TWS the next
    // negative id, as TWS numbers its own orders. Gives the permId; nullopt when the id is
    // taken or the order is refused (the refusal goes to that client).
    std::optional<std::int64_t> place_for_client(int clientId, Order order,
                                                 const Contract& contract);
    // The trader edits an order in TWS: a new size and/or price (the limit of a LMT, the stop
    // of a STP); the owner hears openOrder and orderStatus with the new values. False for an
    // unknown or finished order, a price on a MKT, a price not above 0, or a size not above
    // what has filled.
    bool modify(std::int64_t permId, std::optional<double> quantity, std::optional<double> price);
    // TWS de-activates a working order (the trader's "deactivate", or a day's end): it stays
    // in TWS as "Inactive" and never fills until it is transmitted again. False for an unknown
    // or finished order.
    bool deactivate(std::int64_t permId);
    // The order with this permId, or the next one placed when none is named, fills in parts.
    // False for an unknown or finished order, or a part not above 0.
    bool fill_in_parts(std::optional<std::int64_t> permId, FillParts parts);
    // count 0 ends the fault. A lost report still travels with its execution in a listing.
    void commission_fault(int count, std::optional<std::chrono::milliseconds> delay);
    const CommissionFault& commission_fault() const { return commission_fault_; }
    // As a fresh gateway process of the same account: the ids of finished orders are
    // forgotten and may be used again, and ids start again at `firstId`, above any order still
    // open (those live on at IB, so their ids stay taken). The day's executions stay listed.
    void restart_order_ids(int firstId);

    // State.
    int next_order_id() const;
    void note_order_id(int id);
    const std::vector<std::string>& accounts() const { return setup_.accounts; }
    const std::string& default_account() const { return setup_.accounts.front(); }
    std::vector<const OrderRecord*> orders() const;
    const OrderRecord* find_order(int clientId, int orderId) const;
    const OrderRecord* find_perm(std::int64_t permId) const;
    const std::vector<ExecutionRecord>& executions() const { return executions_; }
    std::vector<Position> positions(const std::string& account = "") const;
    std::vector<PortfolioItem> portfolio(const std::string& account);
    AccountValues account_values(const std::string& account);
    const EngineTiming& timing() const { return timing_; }
    void set_timing(EngineTiming t) { timing_ = t; }

  private:
    struct Book {
        double cash = 0.0;
        double realized = 0.0;
    };
    struct PendingCommission {
        SysTime due;
        int clientId;
        CommissionReport report;
    };

    OrderRecord* find(int clientId, int orderId);
    void emit(EngineEvent e) {
        if (observer_) observer_(e);
    }
    void announce(const OrderRecord& rec);  // openOrder then orderStatus
    void transmit(OrderRecord& rec, std::vector<OrderRecord*>& released);
    void reject(OrderRecord& rec, const std::string& reason, const std::string& status);
    void cancel_record(OrderRecord& rec, const std::string& reason);
    void try_fill(OrderRecord& rec);
    std::optional<double> marketable_price(OrderRecord& rec, const Quote& q);
    void fill(OrderRecord& rec, double qty, double price, int liquidity);
    void after_fill(OrderRecord& rec, double qty);
    double commission_for(const Instrument& inst, const OrderRecord& rec, double qty,
                          double price) const;
    double apply_to_position(const std::string& account, const Instrument& inst, double signed_qty,
                             double price, double commission);
    std::vector<OrderRecord*> children_of(const OrderRecord& parent);
    std::string new_exec_id();

    Market& market_;
    AccountSetup setup_;
    EngineTiming timing_;
    std::function<void(const EngineEvent&)> observer_;
    std::map<std::int64_t, OrderRecord> orders_;       // by permId, so in placement order
    std::map<std::pair<int, int>, std::int64_t> ids_;  // (clientId, orderId) -> permId
    std::int64_t next_perm_ = 1304875000;
    int highest_order_id_ = 0;
    std::vector<ExecutionRecord> executions_;
    std::vector<PendingCommission> pending_commissions_;
    std::map<std::pair<std::string, ConId>, Position> positions_;
    std::map<std::string, Book> books_;
    std::optional<std::pair<std::string, std::string>> reject_next_;
    std::optional<std::string> dead_after_fill_next_;
    std::optional<FillParts> next_parts_;
    CommissionFault commission_fault_;
    std::uint32_t exec_seq_ = 0;
    int manual_order_seq_ = 0;
    bool in_fill_ = false;
};

}  // namespace paper
