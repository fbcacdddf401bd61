#pragma once
// The rules the money path keeps, as pure checks over a plain picture of the broker's books:
// its orders, positions and executions, and what the service was told. Each check gives the
// violations it found, as readable lines; none means the rule holds. The simulation takes the
// picture from the paper gateway after every step; the unit cases build it by hand.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane::money_rules {

struct OrderView {
    int orderId = 0;
    int clientId = 0;
    std::int64_t permId = 0;
    std::string symbol;
    std::string action;     // "BUY" or "SELL"
    std::string orderType;  // "MKT", "LMT", "STP"
    std::string ocaGroup;
    int parentId = 0;
    std::string status;  // empty while held back by transmit=false
    double quantity = 0.0;
    double filled = 0.0;
    double price = 0.0;  // the limit of a LMT, the trigger of a STP

    double remaining() const { return quantity > filled ? quantity - filled : 0.0; }
    bool done() const {
        return status == "Filled" || status == "Cancelled" || status == "Inactive" ||
               status == "ApiCancelled";
    }
};

struct ExecutionView {
    int orderId = 0;
    int clientId = 0;
    std::int64_t permId = 0;
    std::string symbol;
    std::string side;  // "BOT" or "SLD"
    double shares = 0.0;
    double cumQty = 0.0;
    double price = 0.0;
    double commission = 0.0;
};

// The broker's books at one moment.
struct Snapshot {
    std::vector<OrderView> orders;
    std::map<std::string, double> positions;  // signed, by local symbol; flat ones may be absent
    std::vector<ExecutionView> executions;

    double position(const std::string& symbol) const;
    const OrderView* order(int clientId, int orderId) const;
};

// ---- Rule 1: no exit larger than the position -------------------------------------------
// The bridge's exits are its orders in an OCA group that are still working or held. Each is on
// the side that closes the position (children of a still-working entry: the side that closes
// what that entry opens), and per kind (STP, LMT) they total no more than the position plus
// the unfilled rest of the working entries they belong to.
std::vector<std::string> exits_within_positions(const Snapshot& books, int clientId);

// ---- Rule 2: no position left without the exits the bridge gave it ------------------------
// What the bridge's stops were given for, per symbol and direction. The harness adds to it as
// entries with stops fill and PLACE_EXITS places stops, takes from it what commands and the
// trader removed by name, and lets it follow the position down.
struct Protection {
    double longQty = 0.0;
    double shortQty = 0.0;

    // The position shrank, went flat or turned: protection never exceeds what is held.
    void follow(double position);
    void add(double signedQty);
    void remove(double signedQty);
};

// Where the position is not flat, the working STP exits on its closing side total at least
// min(|P|, protected quantity). A stop held back under a partly filled entry counts for the
// part of that entry which has filled.
std::vector<std::string> positions_keep_their_stops(
    const Snapshot& books, int clientId, const std::map<std::string, Protection>& protection);

// ---- Rule 3: at the end, every execution reported exactly once ----------------------------
struct CloseReportView {
    std::int64_t orderId = 0;
    std::string symbol;
    double quantity = 0.0;
    double exitPrice = 0.0;
    std::int64_t commissionCents = 0;
    std::string reason;
};

// What the service heard about entries: ids of "/fill" reports, and ids of OPEN answers with
// status "Filled" (one per command id, since a command handed out again is answered again).
// What the service was told of an entry: its order, the quantity told, and the commission
// in cents (absent where the body carries none).
struct EntryTold {
    std::int64_t orderId = 0;
    double quantity = 0.0;
    std::optional<std::int64_t> commissionCents;
};
struct EntryNews {
    std::vector<EntryTold> fillReports;
    std::vector<EntryTold> filledAnswers;
};

// Commissions as the service counts them: cents per execution, halves to even.
std::int64_t commission_cents(const std::vector<ExecutionView>& executions, int clientId,
                              int orderId);

// Every exit that executed (a bridge order not among `entryIds`) has close reports whose last
// quantity is its filled total, no two of the same quantity, and whose last commission is the
// gateway's.
std::vector<std::string> exits_reported_once(const Snapshot& books, int clientId,
                                             const std::set<std::int64_t>& entryIds,
                                             const std::vector<CloseReportView>& closes);

// Every entry that executed is told to the service: by its fill report, its OPEN's "Filled"
// answer or both (an entry that fills within OPEN's wait gets both), never by two fill reports
// of the same quantity; the largest quantity told is the gateway's filled size, and a fill
// report that tells it carries the gateway's commissions of the entry.
std::vector<std::string> entries_reported_once(const Snapshot& books, int clientId,
                                               const std::set<std::int64_t>& entryIds,
                                               const EntryNews& news);

// No fill report, "Filled" answer or (non-manual) close report names an order the gateway
// never executed for this client.
std::vector<std::string> no_report_without_execution(const Snapshot& books, int clientId,
                                                     const EntryNews& news,
                                                     const std::vector<CloseReportView>& closes);

// A "manual" close report for every other client's order that closed a position the bridge had
// opened: at least `expected` per symbol, as the harness counted such trades when it made them
// (an entry netted away by the trader's own position is closed for the service by such a trade
// too); each report is of another client's order on its symbol, and the reports of one order
// add up to no more than it executed (its parts may be reported one by one).
std::vector<std::string> manual_closes_once(const Snapshot& books, int clientId,
                                            const std::map<std::string, int>& expected,
                                            const std::vector<CloseReportView>& closes);

}  // namespace orvane::money_rules
