#include "bridge/reporting/order_book.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace orvane {
namespace {

bool working(const std::vector<OrderId>& stillWorking, OrderId id) {
    return std::find(stillWorking.begin(), stillWorking.end(), id) != stillWorking.end();
}

std::string size_text(double size) {
    if (std::nearbyint(size) == size) return fmt::format("{}", static_cast<long long>(size));
    return fmt::format("{}", size);
}

const char* kind_text(ExitKind kind) {
    return kind == ExitKind::Stop ? "stop" : "target";
}

}  // namespace

std::string order_ref_of(std::string_view commandId) {
    return std::string(commandId);
}

bool same_order(const Tracked& record, const OrderIdentity& identity, int ourClientId) {
    if (record.orderId != identity.orderId) return false;
    // 0: the gateway names no client; TWS's own orders carry id 0 as well, never one of ours.
    if (identity.clientId != 0 && identity.clientId != ourClientId) return false;
    if (record.permId && identity.permId && *record.permId != identity.permId) return false;
    if (record.commandId && !identity.orderRef.empty() &&
        order_ref_of(*record.commandId) != identity.orderRef) {
        return false;
    }
    return true;
}

std::optional<OrderId> manual_close_entry(const TrackedStore& store, std::string_view symbol,
                                          std::string_view side,
                                          const std::map<OrderId, double>& closedByExits) {
    for (const auto& [id, r] : store) {
        if (r.role != "parent" || r.symbol != symbol || !r.reportedFill) continue;
        const std::string_view entrySide = r.quantity > 0 ? "BOT" : "SLD";
        if (side == entrySide) continue;
        // Its stop or target has taken it out already (their report may still be on its way).
        const auto closed = closedByExits.find(id);
        const double byExits = closed != closedByExits.end() ? closed->second : 0.0;
        // Trades by hand whose reports are still to be taken count as closing it already.
        double waiting = r.manualClose ? r.manualClose->quantity : 0.0;
        for (const ManualClose& m : r.moreManualCloses) waiting += m.quantity;
        if (byExits + r.closedByHand + waiting >= std::abs(r.quantity)) continue;
        return id;
    }
    return std::nullopt;
}

std::vector<ExitChange> fit_exits(double position, const std::vector<WorkingExit>& exits) {
    std::vector<ExitChange> changes;
    std::vector<const WorkingExit*> free;
    for (const WorkingExit& e : exits) {
        if (!e.parentWorking) {
            free.push_back(&e);
        } else if (e.entryTotal > 0.0 && e.total > e.entryTotal) {
            changes.push_back({e.orderId, false, e.entryTotal,
                               fmt::format("{} order {} is larger than its entry's {}: cut to {}",
                                           kind_text(e.kind), e.orderId, size_text(e.entryTotal),
                                           size_text(e.entryTotal))});
        }
    }
    // The newest keep their size: a trade of another client is set against the oldest entry
    // of the contract, and it is that entry's exits that have nothing left to protect.
    std::sort(free.begin(), free.end(),
              [](const WorkingExit* a, const WorkingExit* b) { return a->orderId > b->orderId; });

    const double held = std::abs(position);
    const bool closingSells = position > 0;
    double room[2] = {held, held};
    for (const WorkingExit* e : free) {
        if (e->remaining() <= 0.0) continue;
        if (position == 0.0) {
            changes.push_back({e->orderId, true, 0.0,
                               fmt::format("the account is flat: {} order {} protects nothing",
                                           kind_text(e->kind), e->orderId)});
            continue;
        }
        if (e->sells != closingSells) {
            changes.push_back({e->orderId, true, 0.0,
                               fmt::format("the position is now {} {}: {} order {} would add to it",
                                           position > 0 ? "long" : "short", size_text(held),
                                           kind_text(e->kind), e->orderId)});
            continue;
        }
        double& left = room[e->kind == ExitKind::Stop ? 0 : 1];
        const double keep = std::min(e->remaining(), left);
        left -= keep;
        if (keep >= e->remaining()) continue;
        if (keep <= 0.0) {
            changes.push_back({e->orderId, true, 0.0,
                               fmt::format("the position is {}, covered by newer exits: "
                                           "{} order {} would open a new one",
                                           size_text(held), kind_text(e->kind), e->orderId)});
            continue;
        }
        changes.push_back({e->orderId, false, e->filled + keep,
                           fmt::format("the position shrank to {}: {} order {} cut from {} to {}",
                                       size_text(held), kind_text(e->kind), e->orderId,
                                       size_text(e->remaining()), size_text(keep))});
    }
    std::sort(changes.begin(), changes.end(),
              [](const ExitChange& a, const ExitChange& b) { return a.orderId < b.orderId; });
    return changes;
}

std::vector<ExitRestore> exits_to_restore(double position, const std::vector<WorkingExit>& working,
                                          const std::vector<StrippedExit>& stripped) {
    std::vector<ExitRestore> out;
    if (position == 0.0) return out;
    const bool closingSells = position > 0;
    double room[2] = {std::abs(position), std::abs(position)};
    for (const WorkingExit& e : working) {
        if (e.sells == closingSells) room[e.kind == ExitKind::Stop ? 0 : 1] -= e.remaining();
    }
    std::vector<const StrippedExit*> newestFirst;
    for (const StrippedExit& e : stripped) newestFirst.push_back(&e);
    std::sort(newestFirst.begin(), newestFirst.end(),
              [](const StrippedExit* a, const StrippedExit* b) { return a->orderId > b->orderId; });
    for (const StrippedExit* e : newestFirst) {
        if (e->sells != closingSells || e->remaining <= 0.0) continue;
        double& left = room[e->kind == ExitKind::Stop ? 0 : 1];
        const double give = std::min(left, e->remaining);
        if (give <= 0.0) continue;
        left -= give;
        out.push_back({e->orderId, give});
    }
    std::sort(out.begin(), out.end(),
              [](const ExitRestore& a, const ExitRestore& b) { return a.orderId < b.orderId; });
    return out;
}

std::vector<OrderId> leaving_after_close(const TrackedStore& store, const Tracked& reported,
                                         const std::vector<OrderId>& stillWorking,
                                         const std::vector<OrderId>& owed,
                                         const std::vector<OrderId>& holding) {
    std::vector<OrderId> leaving;
    // An order still working keeps its record whatever else leaves: without it the reconciling
    // step could neither fit nor cancel it.
    auto leave = [&](OrderId id) {
        if (working(stillWorking, id)) return;
        if (std::find(leaving.begin(), leaving.end(), id) == leaving.end()) leaving.push_back(id);
    };
    // The rest of a partly filled exit keeps working: its record stays for its next report.
    if (working(stillWorking, reported.orderId)) return leaving;

    // A bracket leaves whole once none of its exits works any more.
    auto bracket_done = [&](OrderId parent) {
        if (working(stillWorking, parent)) return false;
        for (const char* role : {"stop", "target"}) {
            if (const auto child = child_id(store, parent, role);
                child && *child != reported.orderId && working(stillWorking, *child)) {
                return false;
            }
        }
        return true;
    };
    // A bracket with an exit whose execution is still to be reported stays whole: that
    // report needs the entry's price, and takes the bracket when it is accepted.
    auto leave_bracket = [&](OrderId parent) {
        // A manual close still to be told keeps its entry: that report takes it when accepted.
        if (const auto p = store.find(parent); p != store.end() && p->second.manualClose) return;
        const auto stop = child_id(store, parent, "stop");
        const auto target = child_id(store, parent, "target");
        for (const auto& child : {stop, target}) {
            if (child && *child != reported.orderId && working(owed, *child)) return;
        }
        leave(parent);
        if (stop) leave(*stop);
        if (target) leave(*target);
    };

    if (reported.parentOrderId && bracket_done(*reported.parentOrderId) &&
        !working(holding, *reported.parentOrderId)) {
        leave_bracket(*reported.parentOrderId);
    }
    leave(reported.orderId);
    // CLOSE and FLATTEN_ALL sell the whole position of the contract: every entry filled before
    // them is closed with it, and its record must not be taken for the open one by a later
    // manual trade.
    if (reported.role == "close" || reported.role == "flatten") {
        for (const auto& [otherId, other] : store) {
            if (otherId >= reported.orderId || other.conId != reported.conId) continue;
            // Their exits still working are cancelled by the reconciling step, the account
            // being flat.
            if (other.role == "parent" && other.reportedFill) leave_bracket(otherId);
        }
    }
    return leaving;
}

std::vector<OrderId> records_to_prune(const TrackedStore& store,
                                      const Table<OrderId, OrderState>& states) {
    auto dead_unfilled = [&](OrderId id) {
        const auto it = states.find(id);
        return it != states.end() && it->second.done && it->second.filled <= 0.0;
    };
    auto settled = [&](OrderId id) {
        const auto it = states.find(id);
        return it != states.end() && it->second.done;
    };
    std::vector<OrderId> out;
    for (const auto& [id, record] : store) {
        if (record.role == "parent") {
            // An entry that ended with nothing filled: its bracket can never work.
            if (!dead_unfilled(id) || record.reportedFill) continue;
            bool childWorking = false;
            for (const auto& [childId, child] : store) {
                if (child.parentOrderId == id && !settled(childId)) childWorking = true;
            }
            if (!childWorking) out.push_back(id);
            continue;
        }
        // An exit that ended unfilled (the other of a pair, cut away, cancelled in TWS) has
        // nothing left to report, and must not be found as its bracket's stop or target.
        if ((record.role == "stop" || record.role == "target") && dead_unfilled(id)) {
            out.push_back(id);
        }
    }
    // A dead entry takes its exits with it; a close that names it reports on its own.
    for (const auto& [id, record] : store) {
        if ((record.role == "stop" || record.role == "target") && record.parentOrderId &&
            std::find(out.begin(), out.end(), *record.parentOrderId) != out.end() &&
            std::find(out.begin(), out.end(), id) == out.end() && settled(id)) {
            out.push_back(id);
        }
    }
    return out;
}

}  // namespace orvane
