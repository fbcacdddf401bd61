/*
 * Simulates order handling against the market's quotes. An order enters through place, is stored,
 * and goes through transmit, which rejects it, parks it behind its parent or submits it. A
 * submitted order is tried at once and again on later price steps and polls, and a fill updates
 * the position and cash before the events go out. Filling can then cancel or shrink orders of the
 * same OCA group and wake child orders. Records live in orders_ by permanent id, and ids_ maps a
 * client's own order id to it.
 */
#include "paper/engine.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <utility>

namespace paper {

namespace {

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Tells a real price or quantity from an unset one, which arrives as a huge number. NaN fails the
// comparison and negative infinity fails isfinite.
bool is_set(double v) {
    return v < 1e300 && std::isfinite(v);
}

std::string validation_error(const std::string& cause) {
    return "Error validating request.-'bW' : cause - " + cause;
}

}  // namespace

Engine::Engine(Market& market, AccountSetup setup, EngineTiming timing)
    : market_(market), setup_(std::move(setup)), timing_(timing) {
    if (setup_.accounts.empty()) setup_.accounts.push_back("DU1234567");
    // The starting cash is given to each account in full, not divided among them.
    for (const auto& a : setup_.accounts) books_[a].cash = setup_.startingCash;
    // One below the first id to hand out, so next_order_id returns firstOrderId. A setting of 0 or
    // less still starts at 1.
    highest_order_id_ = std::max(0, setup_.firstOrderId - 1);
}

int Engine::next_order_id() const {
    return highest_order_id_ + 1;
}

// The highest id is shared by all clients and only moves up, so a low id used late does not make
// next_order_id repeat itself.
void Engine::note_order_id(int id) {
    highest_order_id_ = std::max(highest_order_id_, id);
}

// Looks up in two steps, from client and order id to permanent id and then to the record. The same
// order id from two clients therefore names two orders. Trades made by manual_trade are not
// entered in ids_ and cannot be found this way.
OrderRecord* Engine::find(int clientId, int orderId) {
    auto it = ids_.find({clientId, orderId});
    if (it == ids_.end()) return nullptr;
    auto rec = orders_.find(it->second);
    return rec == orders_.end() ? nullptr : &rec->second;
}

const OrderRecord* Engine::find_order(int clientId, int orderId) const {
    return const_cast<Engine*>(this)->find(clientId, orderId);
}

const OrderRecord* Engine::find_perm(std::int64_t permId) const {
    auto it = orders_.find(permId);
    return it == orders_.end() ? nullptr : &it->second;
}

std::vector<const OrderRecord*> Engine::orders() const {
    std::vector<const OrderRecord*> out;
    for (const auto& [perm, rec] : orders_) out.push_back(&rec);
    return out;
}

void Engine::announce(const OrderRecord& rec) {
    emit(OpenOrderEvent{rec});
    emit(OrderStatusEvent{rec});
}

// Lists the child orders of one parent, lowest order id first, so that brackets are handled in a
// fixed order. The test for a parentId other than 0 matters for manual trades, whose own order id
// is 0: without it, the client's orders that have no parent would count as their children.
std::vector<OrderRecord*> Engine::children_of(const OrderRecord& parent) {
    std::vector<OrderRecord*> out;
    for (auto& [perm, rec] : orders_)
        if (!rec.forgotten && rec.order.parentId != 0 &&
            rec.order.parentId == parent.order.orderId &&
            rec.order.clientId == parent.order.clientId && &rec != &parent)
            out.push_back(&rec);
    std::sort(out.begin(), out.end(), [](const OrderRecord* a, const OrderRecord* b) {
        return a->order.orderId < b->order.orderId;
    });
    return out;
}

// Handles both a new order and a change to an existing one, told apart by whether this client
// already used the id. The checks on a new order come before anything is stored, so a refused
// order leaves an error event but no record, and its id can be sent again.
void Engine::place(int clientId, Order order, const Contract& contract) {
    order.clientId = clientId;
    order.action = upper(order.action);
    order.orderType = upper(order.orderType);
    order.tif = upper(order.tif);
    // Noted before any check, so even a refused order moves the next id forward.
    note_order_id(order.orderId);
    const int id = order.orderId;

    if (OrderRecord* existing = find(clientId, id)) {
        if (existing->status == "Filled") {
            emit(OrderErrorEvent{clientId, id, 104, "Can't modify a filled order."});
            return;
        }
        if (existing->done()) {
            emit(OrderErrorEvent{clientId, id, 103, "Duplicate order id"});
            return;
        }
        // Modify: prices, size, time in force and flags change; the contract may not.
        const bool was_held = existing->held();
        Order& o = existing->order;
        // A quantity of 0 keeps the old one. Unset quantities arrive here as 0 from the
        // conversion.
        o.totalQuantity = order.totalQuantity > 0 ? order.totalQuantity : o.totalQuantity;
        o.lmtPrice = order.lmtPrice;
        o.auxPrice = order.auxPrice;
        o.tif = order.tif;
        o.outsideRth = order.outsideRth;
        o.orderRef = order.orderRef;
        o.transmit = order.transmit;
        if (!order.orderType.empty()) o.orderType = order.orderType;
        // A new limit is judged afresh: marketable now, it takes the market's price.
        existing->resting = false;
        // Changing an order that is still held reports nothing until transmit is set. Then the
        // order goes out first, followed by its held children, just as for a new bracket.
        if (was_held) {
            if (!order.transmit) return;
            std::vector<OrderRecord*> released;
            transmit(*existing, released);
            for (OrderRecord* child : children_of(*existing))
                if (child->held() && !child->done()) transmit(*child, released);
            for (OrderRecord* r : released) try_fill(*r);
            return;
        }
        if (existing->filled >= o.totalQuantity) o.totalQuantity = existing->filled;
        announce(*existing);
        try_fill(*existing);
        return;
    }

    const Instrument* inst = market_.resolve(contract);
    if (!inst) {
        emit(OrderErrorEvent{clientId, id, 200,
                             "No security definition has been found for the request"});
        return;
    }
    if (order.action != "BUY" && order.action != "SELL") {
        emit(OrderErrorEvent{clientId, id, 321, validation_error("Invalid side")});
        return;
    }
    if (!(order.totalQuantity > 0) || !is_set(order.totalQuantity)) {
        emit(OrderErrorEvent{clientId, id, 321,
                             validation_error("Order quantity must be greater than zero")});
        return;
    }
    if (order.orderType != "MKT" && order.orderType != "LMT" && order.orderType != "STP") {
        emit(OrderErrorEvent{clientId, id, 387,
                             "Unsupported order type for this exchange and security type."});
        return;
    }
    if (order.orderType == "LMT" && !is_set(order.lmtPrice)) {
        emit(OrderErrorEvent{clientId, id, 321, validation_error("The limit price is required")});
        return;
    }
    if (order.orderType == "STP" && !is_set(order.auxPrice)) {
        emit(OrderErrorEvent{clientId, id, 321, validation_error("The stop price is required")});
        return;
    }
    // The default has to be filled in before the check below, which would refuse an empty account.
    if (order.account.empty()) order.account = default_account();
    if (std::find(setup_.accounts.begin(), setup_.accounts.end(), order.account) ==
        setup_.accounts.end()) {
        emit(OrderErrorEvent{clientId, id, 321, validation_error("Invalid account code")});
        return;
    }
    OrderRecord* parent = nullptr;
    if (order.parentId != 0) {
        // The lookup uses the same client id, so a parent must already have been placed by this
        // client. Children sent ahead of their parent are refused.
        parent = find(clientId, order.parentId);
        if (!parent) {
            emit(OrderErrorEvent{clientId, id, 135,
                                 "Can't find order with id =" + std::to_string(order.parentId)});
            return;
        }
    }

    OrderRecord rec;
    order.permId = next_perm_++;
    rec.order = order;
    // The fill parts prepared for the next order are used up by the first order that passes the
    // checks. Refused orders and changes to existing ones leave them in place.
    rec.parts = std::exchange(next_parts_, std::nullopt);
    rec.contract = market_.describe(*inst, contract).contract;
    const std::int64_t perm = order.permId;
    orders_.emplace(perm, rec);
    ids_[{clientId, id}] = perm;
    // Work goes on with the stored record, not the local copy, because transmit changes it and
    // keeps its address in released.
    OrderRecord& placed = orders_.at(perm);

    if (!order.transmit) return;  // held until a later order of its bracket transmits

    // Fills wait until the whole bracket has been transmitted. A parent that fills at once then
    // finds its children already announced as PreSubmitted, the status from which after_fill wakes
    // them.
    std::vector<OrderRecord*> released;
    if (parent) {
        // Transmitting a child sends the whole bracket: the parent, then its held children.
        if (parent->held()) transmit(*parent, released);
        for (OrderRecord* child : children_of(*parent))
            if (child->held() && !child->done()) transmit(*child, released);
    } else {
        transmit(placed, released);
        for (OrderRecord* child : children_of(placed))
            if (child->held() && !child->done()) transmit(*child, released);
    }
    for (OrderRecord* r : released) try_fill(*r);
}

// Decides what becomes of an order on its way to the market. It does not fill: an order that may
// trade is added to released, and the caller tries it later. The checks run in a fixed order, so a
// child of a dead parent is cancelled without using up a one-time fault.
void Engine::transmit(OrderRecord& rec, std::vector<OrderRecord*>& released) {
    const Instrument* inst = market_.find(rec.contract.conId);
    if (rec.order.parentId != 0) {
        const OrderRecord* parent = find(rec.order.clientId, rec.order.parentId);
        if (parent && parent->done() && parent->status != "Filled") {
            cancel_record(rec, "Parent order is being cancelled.");
            return;
        }
    }
    if (reject_next_) {
        // The pair is copied before the reset, which would otherwise destroy the strings passed to
        // reject. This one-time rejection also comes before the instrument's own policy, so it is
        // spent even on an instrument that rejects anyway.
        auto [reason, status] = *reject_next_;
        reject_next_.reset();
        reject(rec, reason, status);
        return;
    }
    if (inst && inst->fill.mode == FillPolicy::Mode::Reject) {
        reject(rec, inst->fill.reason, inst->fill.rejectStatus);
        return;
    }
    // Plays an order reported dead although it traded. Position and cash change by the full
    // quantity, yet the record's filled amount stays as it was and no execution or commission
    // report is made. A client can notice the trade only through the position and account events.
    if (dead_after_fill_next_ && inst) {
        const std::string status = *dead_after_fill_next_;
        dead_after_fill_next_.reset();
        const auto quote = market_.quote(*inst);
        const double price = rec.order.action == "BUY" ? quote.ask : quote.bid;
        const double qty = rec.order.totalQuantity;
        apply_to_position(rec.order.account, *inst, rec.order.action == "BUY" ? qty : -qty, price,
                          commission_for(*inst, rec, qty, price));
        emit(PositionEvent{positions_.at({rec.order.account, inst->details.contract.conId})});
        emit(AccountEvent{rec.order.account});
        rec.status = status;
        emit(OrderErrorEvent{rec.order.clientId, rec.order.orderId, 202,
                             "Order Canceled - reason:"});
        emit(OrderStatusEvent{rec});
        for (OrderRecord* child : children_of(rec))
            if (!child->done()) cancel_record(*child, "Parent order is being cancelled.");
        return;
    }
    const OrderRecord* parent =
        rec.order.parentId ? find(rec.order.clientId, rec.order.parentId) : nullptr;
    // A child waits as PreSubmitted until its parent is filled completely. It is not added to
    // released, so it is not tried yet.
    if (parent && parent->status != "Filled") {
        rec.status = "PreSubmitted";
        announce(rec);
        return;
    }
    rec.status = "Submitted";
    announce(rec);
    released.push_back(&rec);
}

void Engine::reject(OrderRecord& rec, const std::string& reason, const std::string& status) {
    // Without a given status the order ends as Inactive. The status is set before the events go
    // out, so they show the final state.
    rec.status = status.empty() ? "Inactive" : status;
    emit(OrderErrorEvent{rec.order.clientId, rec.order.orderId, 201,
                         "Order rejected - reason:" + reason});
    emit(OrderStatusEvent{rec});
    for (OrderRecord* child : children_of(rec))
        if (!child->done()) cancel_record(*child, "Parent order is being cancelled.");
}

// Ends an order together with its unfinished children, and their children in turn. Marking the
// record before the recursion keeps it from being cancelled twice. Quantities already filled stay
// in the record and in the position.
void Engine::cancel_record(OrderRecord& rec, const std::string& reason) {
    rec.status = "Cancelled";
    rec.nextFillAt.reset();
    emit(OrderErrorEvent{rec.order.clientId, rec.order.orderId, 202,
                         "Order Canceled - reason:" + reason});
    emit(OrderStatusEvent{rec});
    for (OrderRecord* child : children_of(rec))
        if (!child->done()) cancel_record(*child, reason);
}

void Engine::cancel(int clientId, int orderId) {
    OrderRecord* rec = find(clientId, orderId);
    // An id this client never placed and an order that is already finished give different error
    // codes, so the client can tell a wrong id from a cancel that came too late.
    if (!rec) {
        emit(OrderErrorEvent{
            clientId, orderId, 10147,
            "OrderId " + std::to_string(orderId) + " that needs to be cancelled is not found."});
        return;
    }
    if (rec->done()) {
        emit(OrderErrorEvent{
            clientId, orderId, 10148,
            "OrderId " + std::to_string(orderId) +
                " that needs to be cancelled cannot be cancelled, state: " + rec->status + "."});
        return;
    }
    cancel_record(*rec, "");
}

// Applies to the next order that reaches this check in transmit, whichever client sends it. A
// second call before then replaces the first.
void Engine::reject_next(std::string reason, std::string status) {
    reject_next_ = std::make_pair(std::move(reason), std::move(status));
}

void Engine::dead_after_fill_next(std::string status) {
    dead_after_fill_next_ = std::move(status);
}

// Returns the price at which the order could trade now, or nothing. It may also mark a stop order
// as triggered, so calling it is not a pure query.
std::optional<double> Engine::marketable_price(OrderRecord& rec, const Quote& q) {
    const bool buy = rec.order.action == "BUY";
    const double tick = 0.01;
    // When one side has no quote the last price stands in, and at least one cent, so a market
    // order gets a price above 0 even in an empty market.
    const double ask = q.ask > 0 ? q.ask : std::max(q.last, tick);
    const double bid = q.bid > 0 ? q.bid : std::max(q.last, tick);
    const double at_market = buy ? ask : bid;
    const std::string& type = rec.order.orderType;
    if (type == "MKT") return at_market;
    if (type == "LMT") {
        const double lmt = rec.order.lmtPrice;
        // The small tolerance keeps rounding noise in a double from turning away a price equal to
        // the limit.
        if (buy && ask <= lmt + 1e-9) return ask;
        if (!buy && bid >= lmt - 1e-9) return bid;
        return std::nullopt;
    }
    if (type == "STP") {
        // Stops watch the last price, not bid or ask, and stay triggered. A sell stop at 95 fires
        // when last reaches 94.90 and from then on trades at the bid, even if last is back at 96
        // on the next look.
        if (!rec.triggered) {
            const double stop = rec.order.auxPrice;
            const double last = q.last;
            if ((buy && last >= stop - 1e-9) || (!buy && last <= stop + 1e-9)) rec.triggered = true;
        }
        if (rec.triggered) return at_market;
    }
    return std::nullopt;
}

// Makes at most one fill of this order per call, and may be called at any time: an order that is
// not working, is waiting for its next part or meets a halted market is left alone. The price
// steps, the polls, place and after_fill all come through here.
void Engine::try_fill(OrderRecord& rec) {
    if (!rec.working()) return;
    const Instrument* inst = market_.find(rec.contract.conId);
    if (!inst) return;
    const FillPolicy& policy = inst->fill;
    // An order with fill parts of its own still trades when the instrument's policy is never to
    // fill.
    if (policy.mode == FillPolicy::Mode::Never && !rec.parts) return;
    const SysTime now = market_.now();
    if (rec.nextFillAt && now < *rec.nextFillAt) return;
    const Quote q = market_.quote(*inst);
    if (q.halted) return;
    auto price = marketable_price(rec, q);
    const bool limit = rec.order.orderType == "LMT";
    if (!price) {
        // Remembers that the limit was out of reach on this look, which decides the price of a
        // later fill. A buy at 10.00 that first saw an ask of 10.05 fills at 10.00 when the ask
        // drops to 9.90, whereas one that saw 9.90 on its first look pays 9.90.
        if (limit) rec.resting = true;
        return;
    }
    if (limit && rec.resting) price = rec.order.lmtPrice;
    double qty = rec.remaining();
    // The order's own parts take precedence over the instrument's partial policy.
    std::optional<FillParts> parts = rec.parts;
    if (!parts && policy.mode == FillPolicy::Mode::Partial)
        parts = FillParts{policy.chunk > 0 ? policy.chunk : 1.0, timing_.partialFillInterval};
    if (parts) {
        qty = std::min(qty, parts->chunk);
        // With 5 left and parts of 2 the fills are 2, 2 and 1. The first two set the time of the
        // next part, and the last clears it.
        if (rec.remaining() > qty)
            rec.nextFillAt = now + parts->interval;
        else
            rec.nextFillAt.reset();
    }
    if (qty <= 0) return;
    fill(rec, qty, *price, rec.order.orderType == "LMT" ? 1 : 2);
}

// Expects rec.filled to include qty already, as fill arranges. The rate cap comes after the
// minimum and so can push the charge below it: 10 units at 2.00, a multiplier of 1, a minimum of
// 1.00 and a cap rate of 0.01 cost 0.20. The result is rounded to four decimals.
double Engine::commission_for(const Instrument& inst, const OrderRecord& rec, double qty,
                              double price) const {
    double c = inst.commissionPerUnit * qty;
    // The per-order minimum is charged once, on the order's first execution.
    if (rec.filled - qty <= 1e-9) c = std::max(c, inst.minCommission);
    if (inst.maxCommissionRate > 0)
        c = std::min(c, inst.maxCommissionRate * qty * price * inst.multiplier());
    return std::round(c * 10000.0) / 10000.0;
}

// Books one trade on the account's cash and position and returns the realized profit, or
// kUnsetDouble if nothing was closed. avgCost contains multiplier and commission, while avgPrice
// is the bare price. Buying 2 at 10 with multiplier 100 and commission 2 gives an avgCost of 1001.
// Selling 1 of them at 11 with commission 1 then realizes 1100 - 1001 - 1 = 98.
double Engine::apply_to_position(const std::string& account, const Instrument& inst,
                                 double signed_qty, double price, double commission) {
    const Contract& c = inst.details.contract;
    Position& p = positions_[{account, c.conId}];
    if (p.account.empty()) {
        p.account = account;
        p.contract = c;
    }
    Book& book = books_[account];
    const double mult = inst.multiplier();
    const bool future = inst.isFuture();
    double realized = kUnsetDouble;
    const double qty = std::abs(signed_qty);
    // Stocks and options are paid for in full. A future moves cash only by its commission and, on
    // closing, by the price difference.
    if (!future) book.cash -= signed_qty * price * mult;
    book.cash -= commission;

    if (p.position == 0 || (p.position > 0) == (signed_qty > 0)) {
        const double held = std::abs(p.position);
        const double now_held = held + qty;
        p.avgCost = (held * p.avgCost + qty * price * mult + commission) / now_held;
        p.avgPrice = (held * p.avgPrice + qty * price) / now_held;
        p.position += signed_qty;
        return realized;
    }
    const double dir = p.position > 0 ? 1.0 : -1.0;
    const double closing = std::min(qty, std::abs(p.position));
    // A trade larger than the position closes it and opens the other way, so its commission is
    // split by quantity. Trading 3 against 2 held with commission 3 puts 2 on the closing part and
    // 1 on the new position.
    const double close_commission = commission * closing / qty;
    realized = (price * mult - p.avgCost) * closing * dir - close_commission;
    // Uses avgPrice rather than avgCost, because commissions were already taken from cash with
    // each trade and would be counted twice.
    if (future) book.cash += (price - p.avgPrice) * mult * closing * dir;
    book.realized += realized;
    p.realizedPnl += realized;
    p.position -= dir * closing;
    // Clears the rounding residue of fractional quantities. The entry itself stays, at zero, so
    // its realized profit is kept.
    if (std::abs(p.position) < 1e-9) {
        p.position = 0;
        p.avgCost = 0;
        p.avgPrice = 0;
    }
    const double rest = qty - closing;
    if (rest > 1e-9) {
        p.position = signed_qty > 0 ? rest : -rest;
        p.avgCost = (rest * price * mult + (commission - close_commission)) / rest;
        p.avgPrice = price;
    }
    return realized;
}

// The counter is added to the clock's seconds, so two fills within the same second still get
// different ids.
std::string Engine::new_exec_id() {
    const auto secs =
        std::chrono::duration_cast<std::chrono::seconds>(market_.now().time_since_epoch()).count();
    char buf[40];
    std::snprintf(buf, sizeof buf, "0000e0d5.%08x.%02x.01", static_cast<unsigned>(secs) + exec_seq_,
                  (exec_seq_ % 250) + 1);
    ++exec_seq_;
    return buf;
}

// Records one fill. The record is updated first, since commission_for relies on the new filled
// quantity, then position and cash, and only then do events go out, so whoever receives them finds
// the engine's books already up to date.
void Engine::fill(OrderRecord& rec, double qty, double price, int liquidity) {
    const Instrument* inst = market_.find(rec.contract.conId);
    if (!inst) return;
    const double before = rec.filled;
    rec.filled += qty;
    // The average is weighted by quantity: 4 at 10 followed by 6 at 11 gives (40 + 66) / 10 =
    // 10.6.
    rec.avgFillPrice = (rec.avgFillPrice * before + price * qty) / rec.filled;
    rec.lastFillPrice = price;
    const double commission = commission_for(*inst, rec, qty, price);
    rec.commissionPaid += commission;
    const bool buy = rec.order.action == "BUY";
    const double realized =
        apply_to_position(rec.order.account, *inst, buy ? qty : -qty, price, commission);
    if (rec.remaining() <= 1e-9) {
        rec.status = "Filled";
        rec.nextFillAt.reset();
    }

    Execution e;
    e.execId = new_exec_id();
    e.orderId = rec.order.orderId;
    e.clientId = rec.order.clientId;
    e.permId = rec.order.permId;
    e.contract = rec.contract;
    if (inst->isStock())
        e.exchange = inst->details.contract.primaryExchange == "NASDAQ" ? "ISLAND" : "ARCA";
    else if (inst->isOption())
        e.exchange = "CBOE";
    else
        e.exchange = inst->details.contract.exchange;
    // Only the execution's copy of the contract gets this venue. The order's record keeps the
    // exchange it had.
    e.contract.exchange = e.exchange;
    e.time = market_.now();
    e.account = rec.order.account;
    e.side = buy ? "BOT" : "SLD";
    e.shares = qty;
    e.price = price;
    e.cumQty = rec.filled;
    e.avgPrice = rec.avgFillPrice;
    e.orderRef = rec.order.orderRef;
    e.lastLiquidity = liquidity;
    CommissionReport report;
    report.execId = e.execId;
    report.commission = commission;
    report.realizedPNL = realized;
    executions_.push_back({e, report});
    std::optional<std::chrono::milliseconds> delay = timing_.commissionDelay;
    // A commission fault replaces the normal delay for a set number of fills. If the delay is
    // empty no report is queued, though the commission is still charged and stored with the
    // execution.
    if (commission_fault_.left > 0) {
        --commission_fault_.left;
        delay = commission_fault_.delay;
    }
    if (delay) pending_commissions_.push_back({market_.now() + *delay, e.clientId, report});

    emit(ExecutionEvent{e});
    announce(rec);
    emit(PositionEvent{positions_.at({rec.order.account, inst->details.contract.conId})});
    emit(AccountEvent{rec.order.account});
    // Comes last, so the events of this fill precede the ones it causes in other orders.
    after_fill(rec, qty);
}

void Engine::after_fill(OrderRecord& rec, double qty) {
    if (!rec.order.ocaGroup.empty()) {
        for (auto& [perm, other] : orders_) {
            if (&other == &rec || other.done() || other.order.ocaGroup != rec.order.ocaGroup ||
                other.order.account != rec.order.account)
                continue;
            // This runs after partial fills too, so with type 1 the first part already cancels the
            // rest of the group. With types 2 and 3 the others shrink by the filled quantity: an
            // order for 10 drops to 6 after a fill of 4, and is cancelled when nothing beyond its
            // own fills is left.
            if (rec.order.ocaType == 1) {
                cancel_record(other, "");
            } else if (rec.order.ocaType == 2 || rec.order.ocaType == 3) {
                other.order.totalQuantity -= qty;
                if (other.order.totalQuantity <= other.filled + 1e-9) {
                    other.order.totalQuantity = std::max(other.filled, 0.0);
                    cancel_record(other, "");
                } else {
                    announce(other);
                }
            }
        }
    }
    if (rec.status == "Filled") {
        for (OrderRecord* child : children_of(rec)) {
            if (child->status != "PreSubmitted") continue;
            child->status = "Submitted";
            announce(*child);
        }
        // A second pass, so that all children are announced as Submitted before one of them
        // trades. If that fill cancels a sibling through the OCA group, try_fill skips it.
        for (OrderRecord* child : children_of(rec)) try_fill(*child);
    }
}

void Engine::on_prices() {
    // The ids are collected first because a fill can change the state of other orders. One that
    // has been cancelled by the time its turn comes is skipped in try_fill.
    std::vector<std::int64_t> working;
    for (const auto& [perm, rec] : orders_)
        if (rec.working()) working.push_back(perm);
    for (std::int64_t perm : working) {
        auto it = orders_.find(perm);
        if (it != orders_.end()) try_fill(it->second);
    }
}

void Engine::poll() {
    const SysTime now = market_.now();
    std::vector<PendingCommission> due;
    // Due reports are taken out of the queue before they are sent, so an event handler that leads
    // to another fill can add to the queue without disturbing this loop.
    std::erase_if(pending_commissions_, [&](const PendingCommission& p) {
        if (p.due > now) return false;
        due.push_back(p);
        return true;
    });
    for (const auto& p : due) emit(CommissionEvent{p.clientId, p.report});
    std::vector<std::int64_t> partial;
    for (const auto& [perm, rec] : orders_)
        if (rec.working() && rec.nextFillAt && *rec.nextFillAt <= now) partial.push_back(perm);
    for (std::int64_t perm : partial) try_fill(orders_.at(perm));
}

// Books a trade as a market order with order id 0 and fills it whole at once, bypassing try_fill
// and with it the fill policy, parts and halts. It returns the permanent id, or nothing for an
// unknown side or a quantity that is not above 0.
std::optional<std::int64_t> Engine::manual_trade(const Instrument& inst, const std::string& action,
                                                 double quantity, int clientId,
                                                 const std::string& account) {
    const std::string side = upper(action);
    if ((side != "BUY" && side != "SELL") || !(quantity > 0)) return std::nullopt;
    Order o;
    o.orderId = 0;
    o.clientId = clientId;
    o.action = side;
    o.totalQuantity = quantity;
    o.orderType = "MKT";
    o.account = account.empty() ? default_account() : account;
    o.permId = next_perm_++;
    OrderRecord rec;
    rec.order = o;
    rec.contract = inst.details.contract;
    rec.status = "Submitted";
    auto& placed = orders_.emplace(o.permId, rec).first->second;
    announce(placed);
    const Quote q = market_.quote(inst);
    auto price = marketable_price(placed, q);
    fill(placed, quantity, price.value_or(q.last), 2);
    return o.permId;
}

// Fills the rest of an unfinished order at once, whatever the policy, a halt or the market price
// says, even if it is still waiting for its parent. Without a given price it uses the order's own
// limit or stop price, or the quote for a market order. Returns false if the order is unknown or
// finished.
bool Engine::force_fill(std::int64_t permId, std::optional<double> price) {
    auto it = orders_.find(permId);
    if (it == orders_.end() || it->second.done()) return false;
    OrderRecord& rec = it->second;
    const Instrument* inst = market_.find(rec.contract.conId);
    if (!inst) return false;
    if (rec.status != "Submitted") {
        // Announced as Submitted first, so clients do not see an order go straight from waiting to
        // filled.
        rec.status = "Submitted";
        announce(rec);
    }
    double px = 0;
    if (price) {
        px = *price;
    } else {
        const Quote q = market_.quote(*inst);
        px = rec.order.action == "BUY" ? q.ask : q.bid;
        if (rec.order.orderType == "LMT") px = rec.order.lmtPrice;
        if (rec.order.orderType == "STP") px = rec.order.auxPrice;
    }
    rec.nextFillAt.reset();
    fill(rec, rec.remaining(), market_.round_to_tick(*inst, px), 2);
    return true;
}

// An empty account name selects all accounts. Closed positions are listed too, with a quantity of
// 0.
std::vector<Position> Engine::positions(const std::string& account) const {
    std::vector<Position> out;
    for (const auto& [key, p] : positions_)
        if (account.empty() || p.account == account) out.push_back(p);
    return out;
}

std::vector<PortfolioItem> Engine::portfolio(const std::string& account) {
    std::vector<PortfolioItem> out;
    for (const auto& [key, p] : positions_) {
        if (!account.empty() && p.account != account) continue;
        const Instrument* inst = market_.find(p.contract.conId);
        if (!inst) continue;
        PortfolioItem item;
        item.position = p;
        item.marketPrice = market_.mark(*inst);
        item.marketValue = p.position * item.marketPrice * inst->multiplier();
        // avgCost already contains the multiplier, so it is not applied again. For 2 at a cost of
        // 1001 and a mark of 11 with multiplier 100 this is 2200 - 2002 = 198.
        item.unrealizedPnl = p.position == 0 ? 0.0 : item.marketValue - p.position * p.avgCost;
        out.push_back(item);
    }
    return out;
}

// Works out the account figures afresh from cash and the current marks. The instrument lookup in
// the loop needs no check, because portfolio leaves out positions whose instrument is not found.
AccountValues Engine::account_values(const std::string& account) {
    AccountValues v;
    v.account = account;
    const Book& book = books_[account];
    v.totalCash = book.cash;
    v.realizedPnl = book.realized;
    double net = book.cash;
    for (const PortfolioItem& item : portfolio(account)) {
        const Instrument* inst = market_.find(item.position.contract.conId);
        const Position& p = item.position;
        v.unrealizedPnl += item.unrealizedPnl;
        if (inst->isFuture()) {
            // A future's full value was never taken from cash, so only its gain or loss since
            // opening counts toward the net value.
            net += (item.marketPrice - p.avgPrice) * p.position * inst->multiplier();
            v.maintMargin += std::abs(p.position) * inst->maintMarginPerUnit;
            v.initMargin += std::abs(p.position) * inst->maintMarginPerUnit * 1.1;
        } else {
            net += item.marketValue;
            v.grossPositionValue += std::abs(item.marketValue);
            if (inst->isStock()) {
                // A long stock position worth 10,000 needs 2,500 to maintain and 5,000 to open.
                // The same position short needs 3,000 to maintain.
                v.maintMargin += std::abs(item.marketValue) * (p.position > 0 ? 0.25 : 0.30);
                v.initMargin += std::abs(item.marketValue) * 0.5;
            } else if (p.position < 0) {
                // Only options sold short need margin. With a market value of 500 and a strike
                // value of 10,000, maintenance is 1,500 and initial margin 2,000.
                const double notional =
                    inst->details.contract.strike * inst->multiplier() * std::abs(p.position);
                v.maintMargin += std::abs(item.marketValue) + 0.1 * notional;
                v.initMargin += std::abs(item.marketValue) + 0.15 * notional;
            }
        }
    }
    v.netLiquidation = net;
    v.equityWithLoan = net;
    v.availableFunds = v.equityWithLoan - v.initMargin;
    v.excessLiquidity = v.netLiquidation - v.maintMargin;
    // Available funds may be negative, but buying power stops at 0.
    v.buyingPower = std::max(0.0, v.availableFunds) * 4.0;
    return v;
}

}  // namespace paper
