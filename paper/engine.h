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
    std::uint32_t exec_seq_ = 0;
    int manual_order_seq_ = 0;
    bool in_fill_ = false;
};

}  // namespace paper
