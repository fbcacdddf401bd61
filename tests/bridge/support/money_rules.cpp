/*
 * Audits a picture of the broker's books against what the service was told, and returns each
 * breach as a readable sentence. The checks are free functions that change nothing and don't
 * depend on one another, so they can run in any order on one snapshot. Two of them look at working
 * orders against positions, the others match reports with orders and executions. They share the
 * small helpers below, which decide when an order is an exit, which side closes a position and
 * whether an entry is still filling. Protection is the one piece with state: its caller keeps it
 * up to date between snapshots and hands it to the stop check.
 */
#include "tests/bridge/support/money_rules.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace orvane::money_rules {
namespace {

// Quantities are doubles that get added and subtracted, so a difference up to this size counts as
// equal and a size below it as zero.
constexpr double kEps = 1e-9;

// An empty status prints as "held", since such an order is waiting on transmit=false. Group and
// parent appear only when the order has them.
std::string describe(const OrderView& o) {
    std::ostringstream out;
    out << "order " << o.orderId << " (" << o.orderType << " " << o.action << " " << o.quantity
        << " " << o.symbol << ", filled " << o.filled << ", "
        << (o.status.empty() ? "held" : o.status);
    if (!o.ocaGroup.empty()) out << ", group " << o.ocaGroup;
    if (o.parentId) out << ", parent " << o.parentId;
    out << ")";
    return out.str();
}

// A position of zero would give "BUY", so callers rule out a flat position before they ask.
std::string closing_side(double position) {
    return position > 0 ? "SELL" : "BUY";
}

std::string opposite(const std::string& action) {
    return action == "BUY" ? "SELL" : "BUY";
}

// The entry an exit hangs under while that entry has not completely filled; null otherwise.
const OrderView* working_parent(const Snapshot& books, const OrderView& exit) {
    // A parentId of 0 means no parent. A parent that is done or absent from the books also gives
    // null, and the exit is then judged against the position alone.
    if (!exit.parentId) return nullptr;
    const OrderView* parent = books.order(exit.clientId, exit.parentId);
    if (!parent || parent->done()) return nullptr;
    return parent;
}

// The OCA group is what marks an exit here, so an entry without one is passed over. A held order
// has an empty status, is therefore not done, and counts.
bool is_exit(const OrderView& o, int clientId) {
    return o.clientId == clientId && !o.done() && !o.ocaGroup.empty();
}

}  // namespace

// A symbol missing from the map reads as flat, and the lookup adds no entry for it.
double Snapshot::position(const std::string& symbol) const {
    const auto it = positions.find(symbol);
    return it == positions.end() ? 0.0 : it->second;
}

// Looks for both ids because order ids are unique only within one client. The pointer leads into
// `orders`, so it holds only as long as that vector is left unchanged.
const OrderView* Snapshot::order(int clientId, int orderId) const {
    for (const OrderView& o : orders) {
        if (o.clientId == clientId && o.orderId == orderId) return &o;
    }
    return nullptr;
}

// The first pass checks the side of each exit and adds up sizes, the second compares the sums with
// what may be closed. Kinds are summed apart because a stop and a limit in one OCA group cover the
// same shares: with a position of 2, a STP of 2 and a LMT of 2 pass, while two STPs of 2 total 4
// and break the rule.
std::vector<std::string> exits_within_positions(const Snapshot& books, int clientId) {
    struct Tally {
        double total = 0.0;
        // A set, so that an entry with several exits of one kind adds its unfilled rest only once.
        std::set<int> parents;  // working entries whose rest this kind may also cover
    };
    std::map<std::pair<std::string, std::string>, Tally> tallies;  // (symbol, kind)
    std::vector<std::string> out;
    for (const OrderView& exit : books.orders) {
        if (!is_exit(exit, clientId)) continue;
        const double held = books.position(exit.symbol);
        Tally& tally = tallies[{exit.symbol, exit.orderType}];
        tally.total += exit.remaining();
        if (const OrderView* parent = working_parent(books, exit)) {
            tally.parents.insert(parent->orderId);
            if (exit.action == parent->action) {
                out.push_back(describe(exit) + " is on the side of its own entry " +
                              describe(*parent));
            }
            // The position says nothing yet about the side of such an exit: it may be flat, or
            // held the other way, until the entry fills. Its size still counts in the tally above.
            continue;
        }
        // Must come before the side test, because closing_side has no meaningful answer for a flat
        // position.
        if (std::abs(held) < kEps) {
            out.push_back(describe(exit) + " works while " + exit.symbol + " is flat");
        } else if (exit.action != closing_side(held)) {
            std::ostringstream why;
            why << describe(exit) << " would add to the position of " << held << " " << exit.symbol;
            out.push_back(why.str());
        }
    }
    for (const auto& [key, tally] : tallies) {
        const auto& [symbol, kind] = key;
        double allowed = std::abs(books.position(symbol));
        // An entry of 5 with 2 filled and a position of 2 allows 2 + 3 = 5, so its full-size stop
        // passes. The lookup can't give null: the id came from a parent found in these same books
        // under this client.
        for (int id : tally.parents) allowed += books.order(clientId, id)->remaining();
        if (tally.total > allowed + kEps) {
            std::ostringstream why;
            why << kind << " exits of " << symbol << " total " << tally.total << ", above the "
                << allowed << " they may close (position " << books.position(symbol) << ")";
            out.push_back(why.str());
        }
    }
    return out;
}

// Only ever lowers protection. With longQty 5, a position of 3 leaves 3, and a turn to -2 leaves
// no long protection and at most 2 short. A position that grows gains nothing until add is called.
void Protection::follow(double position) {
    longQty = position > 0 ? std::min(longQty, position) : 0.0;
    shortQty = position < 0 ? std::min(shortQty, -position) : 0.0;
}

// The sign picks the side, and both sides are stored as positive sizes: add(-3) raises shortQty by
// 3. Zero changes nothing.
void Protection::add(double signedQty) {
    if (signedQty > 0) longQty += signedQty;
    if (signedQty < 0) shortQty -= signedQty;
}

// Takes the same signs as add and stops at zero, so removing more than is left does not carry over
// to the other side.
void Protection::remove(double signedQty) {
    if (signedQty > 0) longQty = std::max(0.0, longQty - signedQty);
    if (signedQty < 0) shortQty = std::max(0.0, shortQty + signedQty);
}

std::vector<std::string> positions_keep_their_stops(
    const Snapshot& books, int clientId, const std::map<std::string, Protection>& protection) {
    std::vector<std::string> out;
    for (const auto& [symbol, held] : books.positions) {
        if (std::abs(held) < kEps) continue;
        const auto it = protection.find(symbol);
        if (it == protection.end()) continue;
        const double given = held > 0 ? it->second.longQty : it->second.shortQty;
        // Asks for no more than was protected and no more than is held: a position of 5 with stops
        // given for 3 needs 3, and one of 2 needs 2.
        const double needed = std::min(std::abs(held), given);
        if (needed < kEps) continue;
        double stops = 0.0;
        for (const OrderView& o : books.orders) {
            if (o.clientId != clientId || o.symbol != symbol || o.orderType != "STP" || o.done() ||
                o.action != closing_side(held)) {
                continue;
            }
            if (const OrderView* parent = working_parent(books, o)) {
                // Under an entry of 5 with 2 filled, a stop of 5 counts as 2, because the rest
                // belongs to shares not yet held. This applies whether or not the stop has a
                // status yet.
                stops += std::min(o.remaining(), parent->filled);
            } else if (!o.status.empty()) {
                // With no working entry above it, a stop still held back protects nothing and is
                // left out of the sum.
                stops += o.remaining();
            }
        }
        if (stops + kEps < needed) {
            std::ostringstream why;
            why << symbol << " holds " << held << " with working stops for " << stops
                << ", below the " << needed << " the bridge's stops were given for";
            out.push_back(why.str());
        }
    }
    return out;
}

// Rounds each execution before adding, so the result can differ from rounding the sum: two
// commissions of 0.125 give 12 + 12 = 24 cents, not 25.
std::int64_t commission_cents(const std::vector<ExecutionView>& executions, int clientId,
                              int orderId) {
    std::int64_t cents = 0;
    for (const ExecutionView& e : executions) {
        // nearbyint rounds halves to the even neighbour in the default rounding mode.
        if (e.clientId == clientId && e.orderId == orderId) {
            cents += static_cast<std::int64_t>(std::nearbyint(e.commission * 100.0));
        }
    }
    return cents;
}

// Close reports carry running totals, so an exit filled in parts may be reported as 2 and then 5,
// while 2, 5, 5 is a repeat. `closes` must be in the order the reports were taken, because the
// last one is held to the final size and commission.
std::vector<std::string> exits_reported_once(const Snapshot& books, int clientId,
                                             const std::set<std::int64_t>& entryIds,
                                             const std::vector<CloseReportView>& closes) {
    std::vector<std::string> out;
    for (const OrderView& o : books.orders) {
        if (o.clientId != clientId || o.filled < kEps || entryIds.contains(o.orderId)) continue;
        std::vector<const CloseReportView*> reports;
        for (const CloseReportView& c : closes) {
            // Manual reports concern other clients' orders, whose ids could equal one of this
            // client's; manual_closes_once judges them.
            if (c.orderId == o.orderId && c.reason != "manual") reports.push_back(&c);
        }
        if (reports.empty()) {
            out.push_back(describe(o) + " executed but no close report of it was taken");
            continue;
        }
        std::set<double> quantities;
        for (const CloseReportView* c : reports) {
            if (!quantities.insert(c->quantity).second) {
                std::ostringstream why;
                why << describe(o) << " was reported twice with quantity " << c->quantity;
                out.push_back(why.str());
            }
        }
        const CloseReportView& last = *reports.back();
        if (std::abs(last.quantity - o.filled) > kEps) {
            std::ostringstream why;
            why << describe(o) << ": its last close report says " << last.quantity
                << ", the gateway filled " << o.filled;
            out.push_back(why.str());
        }
        const std::int64_t cents = commission_cents(books.executions, clientId, o.orderId);
        if (last.commissionCents != cents) {
            std::ostringstream why;
            why << describe(o) << ": its last close report carries " << last.commissionCents
                << " commission cents, the gateway charged " << cents;
            out.push_back(why.str());
        }
    }
    return out;
}

std::vector<std::string> entries_reported_once(const Snapshot& books, int clientId,
                                               const std::set<std::int64_t>& entryIds,
                                               const EntryNews& news) {
    std::vector<std::string> out;
    for (const std::int64_t id : entryIds) {
        const OrderView* o = books.order(clientId, static_cast<int>(id));
        // An entry that never executed needs no report. If one was told all the same,
        // no_report_without_execution finds it.
        if (!o || o->filled < kEps) continue;
        std::vector<const EntryTold*> fills;
        double told = 0.0;
        for (const EntryTold& f : news.fillReports) {
            if (f.orderId != id) continue;
            // Compares with each earlier fill report of this entry, so a third report of one
            // quantity adds two more violations.
            for (const EntryTold* earlier : fills) {
                if (std::abs(earlier->quantity - f.quantity) < kEps) {
                    out.push_back("entry " + describe(*o) + " got two fill reports of " +
                                  std::to_string(f.quantity));
                }
            }
            fills.push_back(&f);
            // Told quantities are running totals, so the largest one counts, not their sum, and
            // the order of the reports doesn't matter.
            told = std::max(told, f.quantity);
        }
        // Answers raise the told quantity but stay out of `fills`: an answer and a fill report of
        // the same size are allowed together.
        for (const EntryTold& a : news.filledAnswers) {
            if (a.orderId == id) told = std::max(told, a.quantity);
        }
        if (told < kEps) {
            out.push_back("entry " + describe(*o) + " was never told to the service");
            continue;
        }
        if (std::abs(told - o->filled) > kEps) {
            std::ostringstream why;
            why << "entry " << describe(*o) << " was told as " << told << " of its " << o->filled;
            out.push_back(why.str());
        }
        const std::int64_t cents = commission_cents(books.executions, clientId, o->orderId);
        for (const EntryTold* f : fills) {
            // Only a report of the full size can be held to the whole commission. One sent at 2 of
            // 5 is skipped, and so is one that carries no commission.
            if (std::abs(f->quantity - o->filled) > kEps || !f->commissionCents) continue;
            if (*f->commissionCents != cents) {
                std::ostringstream why;
                why << "entry " << describe(*o) << " was reported with " << *f->commissionCents
                    << " cents of commission, the gateway charged " << cents;
                out.push_back(why.str());
            }
        }
    }
    return out;
}

std::vector<std::string> no_report_without_execution(const Snapshot& books, int clientId,
                                                     const EntryNews& news,
                                                     const std::vector<CloseReportView>& closes) {
    std::vector<std::string> out;
    const auto executed = [&](std::int64_t id) {
        const OrderView* o = books.order(clientId, static_cast<int>(id));
        // An id that is not in the books under this client counts as not executed, just like an
        // order with no fill.
        return o && o->filled > kEps;
    };
    for (const EntryTold& f : news.fillReports) {
        if (!executed(f.orderId))
            out.push_back("a fill report names order " + std::to_string(f.orderId) +
                          ", which the gateway never executed");
    }
    for (const EntryTold& a : news.filledAnswers) {
        if (!executed(a.orderId))
            out.push_back("a \"Filled\" answer names order " + std::to_string(a.orderId) +
                          ", which the gateway never executed");
    }
    for (const CloseReportView& c : closes) {
        if (c.reason == "manual" || executed(c.orderId)) continue;
        out.push_back("a \"" + c.reason + "\" close report names order " +
                      std::to_string(c.orderId) + ", which the gateway never executed");
    }
    return out;
}

// First sums up what other clients' orders executed, then lets each manual report claim its
// quantity from one of them, and last compares the number of reports per symbol with `expected`.
std::vector<std::string> manual_closes_once(const Snapshot& books, int clientId,
                                            const std::map<std::string, int>& expected,
                                            const std::vector<CloseReportView>& closes) {
    // Other clients' orders by permId: symbol and the size they executed.
    std::map<std::int64_t, std::pair<std::string, double>> foreign;
    for (const ExecutionView& e : books.executions) {
        if (e.clientId == clientId) continue;
        auto& [symbol, size] = foreign[e.permId];
        symbol = e.symbol;
        // cumQty grows with each execution of an order, so its maximum is the order's total,
        // whatever order the executions are listed in.
        size = std::max(size, e.cumQty);
    }
    // What of each order the reports have not claimed yet: the parts of one order may be
    // reported one by one, never more than it executed in all.
    std::map<std::int64_t, double> unclaimed;
    for (const auto& [permId, order] : foreign) unclaimed[permId] = order.second;
    std::map<std::string, int> seen;
    std::vector<std::string> out;
    for (const CloseReportView& c : closes) {
        if (c.reason != "manual") continue;
        // Counted before the matching, so a report that fits no order still counts towards the
        // expected number and is flagged on its own.
        ++seen[c.symbol];
        // The order this report is of: one whose unclaimed size it is, else the one it fits
        // most closely, so that a smaller report never takes a part of a larger one's order.
        auto order = foreign.end();
        for (auto f = foreign.begin(); f != foreign.end(); ++f) {
            const double left = unclaimed[f->first];
            if (f->second.first != c.symbol || left + kEps < c.quantity) continue;
            // Keeps the tightest fit. With orders of 5 and 2 open, a report of 2 takes the order
            // of 2; taking the 5 would leave a later report of 5 without a match. On a tie the
            // lower permId stays, as the map is sorted by it.
            if (order == foreign.end() || left < unclaimed[order->first]) order = f;
        }
        if (order == foreign.end()) {
            std::ostringstream why;
            why << "a manual close report of " << c.quantity << " " << c.symbol
                << " matches no other client's order not already reported";
            out.push_back(why.str());
        } else {
            // An order of 5 reported as 2 and then 3 goes from 5 to 3 to 0, after which a further
            // report finds nothing left in it.
            unclaimed[order->first] -= c.quantity;
        }
    }
    std::set<std::string> symbols;
    for (const auto& [s, n] : expected) symbols.insert(s);
    for (const auto& [s, n] : seen) symbols.insert(s);
    for (const std::string& s : symbols) {
        const int want = expected.contains(s) ? expected.at(s) : 0;
        const int got = seen.contains(s) ? seen.at(s) : 0;
        // More may come: a trade by hand against an entry whose size was netted away by the
        // trader's own position still closes that entry for the service.
        if (got < want) {
            out.push_back(std::to_string(got) + " manual close reports of " + s + ", " +
                          std::to_string(want) +
                          " other clients' orders closed what the bridge held");
        }
    }
    return out;
}

}  // namespace orvane::money_rules
