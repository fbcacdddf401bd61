#pragma once
// The order book's rules, as pure functions of plain values: which of our records an execution
// belongs to, what exits a position may keep after it changed, and which records leave the
// store once a close report is taken. The engine asks these and does the I/O around them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/core/tables.h"
#include "bridge/reporting/tracked.h"

namespace orvane {

// ---- Identity ----------------------------------------------------------------------------

// What an execution (or an open order) says about the order it belongs to.
struct OrderIdentity {
    OrderId orderId = 0;
    int clientId = 0;
    std::int64_t permId = 0;  // 0: not given
    std::string orderRef;     // empty: not given
};

}  // namespace orvane
namespace tws {
struct Execution;
}
namespace orvane {

// What an execution says of its order.
OrderIdentity identity_of(const tws::Execution& execution);

// The text our orders carry in `orderRef`: the command that placed them, so that TWS's order
// window, the gateway's lists after a crash and a later gateway all tie the order to it.
std::string order_ref_of(std::string_view commandId);

// Whether `identity` is of the order `record` was made for. The order id alone is not enough:
// ids restart with a new gateway, and another client's order may carry one of ours.
bool same_order(const Tracked& record, const OrderIdentity& identity, int ourClientId);

// The entry that another client's execution on `symbol` (side "BOT" or "SLD") closes: the
// first in store order of the entries told to the service whose side is the other one, that
// their own exits and earlier trades by hand (reported or waiting to be) have not closed
// already (`closedByExits`: per entry, what its exits have filled). Absent when there is none.
std::optional<OrderId> manual_close_entry(const TrackedStore& store, std::string_view symbol,
                                          std::string_view side,
                                          const std::map<OrderId, double>& closedByExits);

// ---- Exits that fit the position ----------------------------------------------------------

enum class ExitKind { Stop, Target };

// One of our working (or held) exit orders on a contract.
struct WorkingExit {
    OrderId orderId = 0;
    ExitKind kind = ExitKind::Stop;
    bool sells = true;  // its action is SELL
    double total = 0.0;
    double filled = 0.0;
    // Its entry has not finished filling: it stays with its parent, whatever is held now, but
    // never larger than that entry (`entryTotal`, its whole size).
    bool parentWorking = false;
    double entryTotal = 0.0;

    double remaining() const { return total > filled ? total - filled : 0.0; }
};

// A change that makes an exit fit: a new total size, or a cancel.
struct ExitChange {
    OrderId orderId = 0;
    bool cancel = false;
    double newTotal = 0.0;  // when not cancelled: the order's new total size (filled included)
    std::string reason;

    bool operator==(const ExitChange&) const = default;
};

// What the exits of one contract must become so that no stop and no target is larger than the
// position they protect, given the account's signed size now. Exits on the side that would
// open a position (all of them when flat) are cancelled; of each kind, the newest keep their
// size and the oldest are cut or cancelled first. Children of a working entry are left with it,
// only cut back to the entry's size when something (the trader's hand in TWS) made them larger.
std::vector<ExitChange> fit_exits(double position, const std::vector<WorkingExit>& exits);

// An exit the reconciling step cancelled because it stood on the side that would add to the
// position, or had nothing to protect (the account net the other way or flat: another bot's
// entry, the trader's own position).
struct StrippedExit {
    OrderId orderId = 0;
    ExitKind kind = ExitKind::Stop;
    bool sells = true;
    double remaining = 0.0;
};

// A stripped exit to place again, and for how much.
struct ExitRestore {
    OrderId orderId = 0;
    double quantity = 0.0;

    bool operator==(const ExitRestore&) const = default;
};

// Once the position stands on a stripped exit's closing side again, it is placed again for what
// the working exits of its kind leave uncovered (the newest first), never for more than it was.
std::vector<ExitRestore> exits_to_restore(double position, const std::vector<WorkingExit>& working,
                                          const std::vector<StrippedExit>& stripped);

// ---- What leaves the store ----------------------------------------------------------------

// The records that leave the store once the close report of `reported` is taken, given which
// of our orders still work at the gateway and which exits have executions the service has not
// been told of yet (`owed`). An exit still working (the rest of a partial fill) keeps its
// record, and so does its bracket; an owed exit keeps its record and its bracket's. An entry
// that still holds part of what it filled (`holding`: its exits were made smaller or cancelled
// in TWS) keeps its record when its exits are done, so that a later trade by hand against it is
// reported; only a CLOSE or FLATTEN_ALL takes it then.
std::vector<OrderId> leaving_after_close(const TrackedStore& store, const Tracked& reported,
                                         const std::vector<OrderId>& stillWorking,
                                         const std::vector<OrderId>& owed = {},
                                         const std::vector<OrderId>& holding = {});

// What the gateway said last of one of our orders in this connection's life.
struct OrderState {
    bool done = false;  // Filled, Cancelled, ApiCancelled or Inactive
    double filled = 0.0;
};

// Records whose orders ended at the gateway with nothing to report: an exit that ended
// unfilled, an entry that ended unfilled (with its children). Orders the gateway
// said nothing of in this session (a restart) are never pruned.
std::vector<OrderId> records_to_prune(const TrackedStore& store,
                                      const Table<OrderId, OrderState>& states);

}  // namespace orvane
