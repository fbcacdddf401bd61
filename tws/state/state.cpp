/*
 * Keeps the connection's picture of the gateway: account values, positions, orders with their
 * fills, and the market-data and bar subscriptions. Decoded messages enter through apply(), which
 * picks a handler by type; the handler changes the state and returns an Applied that tells the
 * caller what happened or that nothing matched. Trades, fills and account values live in a list
 * that keeps their order plus an index for look-ups, and the two must change together.
 * begin_session() drops what belonged to the old connection but keeps trades and fills, so that
 * the new session's listings find them again; settle_unlisted_trades() then closes open trades the
 * new session has not mentioned.
 */
#include "tws/state/state.h"

#include <algorithm>
#include <type_traits>

namespace tws {

namespace {

// Cuts at commas and trims blanks and tabs; a piece with nothing left is dropped, so "A1, ,A2,"
// gives "A1" and "A2".
std::vector<std::string> split_accounts(const std::string& list) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    // The test is <= so that a last piece starting right at the end is still read (and dropped as
    // empty); pos then becomes end + 1, past the size, which ends the loop.
    while (pos <= list.size()) {
        std::size_t end = list.find(',', pos);
        if (end == std::string::npos) end = list.size();
        std::string item = list.substr(pos, end - pos);
        const auto first = item.find_first_not_of(" \t");
        const auto last = item.find_last_not_of(" \t");
        if (first != std::string::npos) out.push_back(item.substr(first, last - first + 1));
        pos = end + 1;
    }
    return out;
}

// An empty account selects the items of all accounts. The result is a copy, so messages applied
// later do not change what a caller holds.
template <class Item>
std::vector<Item> of_account(const std::vector<Item>& items, const std::string& account) {
    if (account.empty()) return items;
    std::vector<Item> out;
    for (const auto& item : items) {
        if (item.account == account) out.push_back(item);
    }
    return out;
}

// Replaces the item of the same account and conId, appends a new one, drops a closed one.
template <class Item>
void upsert_holding(std::vector<Item>& items, Item item) {
    // Both parts must match: the same contract held in two accounts is two holdings.
    auto it = std::find_if(items.begin(), items.end(), [&](const Item& i) {
        return i.account == item.account && i.contract.conId == item.contract.conId;
    });
    // A zero for a holding that is not in the list adds nothing. Callers turn an unset position
    // into 0.0 first, so that closes a holding too.
    if (item.position == 0.0) {
        if (it != items.end()) items.erase(it);
    } else if (it != items.end()) {
        *it = std::move(item);
    } else {
        items.push_back(std::move(item));
    }
}

// The answer for a message whose request id has no subscription here, such as a tick still under
// way when its line was removed.
Applied unmatched_message() {
    Applied a;
    a.unmatched = true;
    return a;
}

// Executions name the side BOT or SLD where orders say BUY or SELL; any other text passes through
// unchanged.
std::string action_of_side(const std::string& side) {
    if (side == "BOT") return "BUY";
    if (side == "SLD") return "SELL";
    return side;
}

}  // namespace

State::State() = default;

// Called before the new connection's messages are applied, since it empties what they fill.
// Trades, fills and their indexes stay, and so does the accountMessages_ counter: fills kept from
// the last session still carry lower arrival numbers than the new session's positions.
void State::begin_session(int clientId) {
    clientId_ = clientId;
    // Only the flag is reset. nextId_ keeps its value, so order ids already handed out are not
    // repeated.
    haveNextId_ = false;
    haveAccounts_ = false;
    values_.clear();
    valueIndex_.clear();
    clear_account_summary();
    portfolio_.clear();
    positions_.clear();
    positionArrivals_.clear();
    // From here each trade counts as unseen until an order, status or placement touches it;
    // settle_unlisted_trades() relies on that.
    seenThisSession_.clear();
    executionRequests_.clear();
    earlyCommissions_.clear();
    // Lines and streams cancelled while no connection was up had no id to be cancelled by: they
    // are forgotten here, or they would stay in the lists for the life of the bridge.
    std::erase_if(tickers_, [](const auto& t) { return !t->active; });
    std::erase_if(barLists_, [](const auto& b) { return !b->active; });
    // Ids of the old connection mean nothing to the new one; the objects stay and are
    // requested again under new ids.
    for (auto& t : tickers_) t->tickerId = 0;
    // The zero also keeps add_ticker() and add_bars() from taking an old number out of the index,
    // where it may by then belong to another subscription.
    for (auto& b : barLists_) b->reqId = 0;
    tickerIds_.clear();
    barIds_.clear();
}

// Forgets finished trades, with their fills, once neither a log entry nor a timed fill falls
// within `keep`. With keep at 24 hours, a trade last logged 30 hours ago but filled 23 hours ago
// stays. Open trades stay whatever their age.
void State::prune(WallTime now, std::chrono::hours keep) {
    const WallTime cutoff = now - keep;
    // What goes is collected first and then removed from the lists and indexes by object; the
    // pointers are only compared in those passes, not followed.
    std::set<const Fill*> droppedFills;
    std::set<const Trade*> droppedTrades;
    for (const auto& trade : trades_) {
        if (!trade->isDone()) continue;
        bool recent = false;
        for (const auto& entry : trade->log) recent = recent || entry.time >= cutoff;
        for (const auto& fill : trade->fills)
            recent = recent || (fill->time && *fill->time >= cutoff);
        if (recent) continue;
        droppedTrades.insert(trade.get());
        for (const auto& fill : trade->fills) droppedFills.insert(fill.get());
    }
    std::erase_if(trades_, [&](const auto& t) { return droppedTrades.count(t.get()) != 0; });
    // By object and not by key, because a trade can be indexed twice: under its order id and under
    // its permanent id.
    std::erase_if(tradeIndex_,
                  [&](const auto& entry) { return droppedTrades.count(entry.second.get()) != 0; });
    std::erase_if(fills_, [&](const auto& f) { return droppedFills.count(f.get()) != 0; });
    std::erase_if(fillIndex_,
                  [&](const auto& entry) { return droppedFills.count(entry.second.get()) != 0; });
    for (const auto& trade : trades_) {
        auto& log = trade->log;
        // Trades that stay keep only their newest log entries; the oldest are cut from the front.
        if (log.size() > TRADE_LOG_ENTRIES) {
            log.erase(log.begin(), log.end() - static_cast<std::ptrdiff_t>(TRADE_LOG_ENTRIES));
        }
    }
}

void State::clear_account_summary() {
    summaryValues_.clear();
    summaryIndex_.clear();
}

// Hands out the current id and moves on, so two calls never give the same one.
int State::next_order_id() {
    return nextId_++;
}

Applied State::apply(const Message& message, WallTime now) {
    return std::visit(
        [&](const auto& m) -> Applied {
            using T = std::decay_t<decltype(m)>;
            // The five tick types share one template. Other types reach their on() overload if one
            // accepts (m, now). The test is made at compile time, so an overload with different
            // parameters is not reported as an error: its messages simply fall to the last branch.
            if constexpr (std::is_same_v<T, TickPrice> || std::is_same_v<T, TickSize> ||
                          std::is_same_v<T, TickGeneric> || std::is_same_v<T, TickString> ||
                          std::is_same_v<T, TickOptionComputation>) {
                return on_tick(m, now);
            } else if constexpr (requires { on(m, now); }) {
                return on(m, now);
            } else {
                return {};  // answers to requests: matched by the connection, not kept here
            }
        },
        message);
}

// --- session start --------------------------------------------------------------------

Applied State::on(const NextValidId& m, WallTime) {
    haveNextId_ = true;
    // The id only moves forward: with nextId_ at 120, a gateway that says 100 leaves 120 and one
    // that says 150 gives 150.
    nextId_ = std::max(nextId_, m.orderId);
    return {};
}

Applied State::on(const ManagedAccts& m, WallTime) {
    haveAccounts_ = true;
    // The new list replaces the old one whole, so an account no longer named disappears.
    accounts_ = split_accounts(m.accountsList);
    return {};
}

// --- accounts -------------------------------------------------------------------------

void State::upsert(std::vector<AccountValue>& values, std::map<ValueKey, std::size_t>& index,
                   AccountValue value) {
    // The currency is part of the key: one tag reported in two currencies is two values.
    ValueKey key{value.account, value.tag, value.currency};
    auto it = index.find(key);
    if (it != index.end()) {
        // The index holds positions in the vector, so single values must not be erased or
        // reordered; the two containers are only cleared together.
        values[it->second] = std::move(value);
    } else {
        // The size is read before the push, so it is the place the new value is about to take.
        index.emplace(std::move(key), values.size());
        values.push_back(std::move(value));
    }
}

Applied State::on(const AcctValue& m, WallTime) {
    upsert(values_, valueIndex_, AccountValue{m.accountName, m.key, m.val, m.currency});
    return {};
}

Applied State::on(const AccountSummary& m, WallTime) {
    upsert(summaryValues_, summaryIndex_, AccountValue{m.account, m.tag, m.value, m.currency});
    return {};
}

Applied State::on(const PortfolioValue& m, WallTime) {
    PortfolioItem item;
    item.account = m.accountName;
    item.contract = m.contract;
    // Unset counts as no holding, so the marker for "not set" never shows up as a huge position.
    item.position = is_unset(m.position) ? 0.0 : m.position;
    item.marketPrice = m.marketPrice;
    item.marketValue = m.marketValue;
    item.averageCost = m.averageCost;
    item.unrealizedPNL = m.unrealizedPNL;
    item.realizedPNL = m.realizedPNL;
    upsert_holding(portfolio_, std::move(item));
    return {};
}

// Stores the position and numbers it, and reports the contract and account it was for, also when
// the position is closed.
Applied State::on(const Position& m, WallTime) {
    PositionItem item;
    item.account = m.account;
    item.contract = m.contract;
    item.position = is_unset(m.position) ? 0.0 : m.position;
    item.avgCost = m.avgCost;
    // Positions and live executions draw from one counter, so their numbers tell which came first:
    // an execution numbered 8 is not yet counted in a position numbered 7.
    item.arrival = ++accountMessages_;
    // Kept apart from positions_, because a closed holding leaves that list while the arrival of
    // its zero must still be known.
    positionArrivals_[{item.account, item.contract.conId}] = item.arrival;
    Applied applied;
    // A contract without an id is reported as -1, so positionConId is not 0 once a position has
    // come.
    applied.positionConId = item.contract.conId != 0 ? item.contract.conId : -1;
    applied.positionAccount = item.account;
    // Last, because it moves item away and the lines above still read it.
    upsert_holding(positions_, std::move(item));
    return applied;
}

std::vector<AccountValue> State::accountValues(const std::string& account) const {
    return of_account(values_, account);
}

std::vector<AccountValue> State::accountSummary(const std::string& account) const {
    return of_account(summaryValues_, account);
}

std::vector<PortfolioItem> State::portfolio(const std::string& account) const {
    return of_account(portfolio_, account);
}

std::vector<PositionItem> State::positions(const std::string& account) const {
    return of_account(positions_, account);
}

// The newest arrival for the contract, over all accounts when `account` is empty. Numbers start at
// 1, so 0 means that no position message for it has come this session.
std::uint64_t State::positionArrival(const std::string& account, long long conId) const {
    std::uint64_t newest = 0;
    for (const auto& [key, arrival] : positionArrivals_) {
        if (key.second == conId && (account.empty() || key.first == account)) {
            newest = std::max(newest, arrival);
        }
    }
    return newest;
}

// --- trades ---------------------------------------------------------------------------

// Orders of API clients are known by (client id, order id); orders entered in TWS by hand
// carry no usable order id and are known by their permanent id.
State::TradeKey State::key_of(int clientId, int orderId, long long permId) {
    // The permanent id is left out here, so an order is found under the same key before and after
    // it gets one: (3, 12, 900) gives {3, 12, 0}, while (3, 0, 900) gives {0, 0, 900}.
    if (orderId > 0) return TradeKey{clientId, orderId, 0};
    return TradeKey{0, 0, permId};
}

std::shared_ptr<Trade> State::find_trade(const TradeKey& key) const {
    auto it = tradeIndex_.find(key);
    return it == tradeIndex_.end() ? nullptr : it->second;
}

// An order id alone is read as one of this connection's own client id; the same number used by
// another client does not match.
std::shared_ptr<Trade> State::find_trade(int orderId) const {
    return find_trade(key_of(clientId_, orderId, 0));
}

// Enters the trade under one key only; note_open_order() adds the second, by permanent id, once
// that is known.
std::shared_ptr<Trade> State::add_trade(const TradeKey& key, std::shared_ptr<Trade> trade) {
    tradeIndex_[key] = trade;
    trades_.push_back(trade);
    return trade;
}

// An empty or repeated status changes nothing, so the log records changes of status and not every
// message that repeats one.
void State::set_status(Trade& trade, const std::string& status, WallTime now) {
    if (status.empty() || trade.orderStatus.status == status) return;
    trade.orderStatus.status = status;
    trade.log.push_back(TradeLogEntry{now, status, {}, 0});
}

std::vector<std::shared_ptr<Trade>> State::openTrades() const {
    std::vector<std::shared_ptr<Trade>> out;
    for (const auto& t : trades_) {
        if (!t->isDone()) out.push_back(t);
    }
    return out;
}

// An order id already known for this client is a modification: the same Trade object is updated,
// so those who hold it see the change. Otherwise a new trade starts as PendingSubmit.
std::shared_ptr<Trade> State::place_order(const Contract& contract, const Order& order,
                                          WallTime now) {
    const TradeKey key = key_of(clientId_, order.orderId, 0);
    if (auto trade = find_trade(key)) {
        trade->contract = contract;
        trade->order = order;
        trade->order.clientId = clientId_;
        // The status is left as it was; only the log notes the change.
        trade->log.push_back(TradeLogEntry{now, trade->orderStatus.status, "Modify", 0});
        // Marks the trade as belonging to this session, so settle_unlisted_trades() does not close
        // it for want of a gateway message.
        seenThisSession_.insert(trade.get());
        return trade;
    }
    auto trade = std::make_shared<Trade>();
    trade->contract = contract;
    trade->order = order;
    trade->order.clientId = clientId_;
    trade->orderStatus.clientId = clientId_;
    // With no quantity set, nothing is shown as remaining rather than the marker value.
    trade->orderStatus.remaining = is_unset(order.totalQuantity) ? 0.0 : order.totalQuantity;
    set_status(*trade, order_status::PendingSubmit, now);
    seenThisSession_.insert(trade.get());
    return add_trade(key, std::move(trade));
}

// Notes the cancel in the state and sends nothing. A finished trade keeps its status but is still
// returned; an unknown id gives nullptr.
std::shared_ptr<Trade> State::cancel_order(int orderId, WallTime now) {
    auto trade = find_trade(orderId);
    if (trade && !trade->isDone()) set_status(*trade, order_status::PendingCancel, now);
    return trade;
}

std::shared_ptr<Trade> State::apply_order_error(int orderId, int errorCode, const std::string& text,
                                                bool kills, WallTime now) {
    auto trade = find_trade(orderId);
    if (!trade) return nullptr;
    // Set directly and not through set_status(), so that the one log entry below carries the new
    // status together with the error. An error that does not kill the order is logged under the
    // status it has.
    if (kills && !trade->isDone()) trade->orderStatus.status = order_status::Cancelled;
    trade->log.push_back(TradeLogEntry{now, trade->orderStatus.status, text, errorCode});
    return trade;
}

// To be called only after the gateway has listed the session's open orders: before that, orders
// still working would be closed here as unseen.
void State::settle_unlisted_trades(WallTime now) {
    for (auto& trade : trades_) {
        if (trade->isDone() || seenThisSession_.count(trade.get()) != 0) continue;
        const double filled = trade->filled();
        const double total = trade->order.totalQuantity;
        // Fills decide between the two endings: of a total of 100, fills of 100 give Filled and
        // fills of 60 give Cancelled. An unset or zero total proves nothing and ends as Cancelled.
        const bool allFilled = !is_unset(total) && total > 0.0 && filled >= total;
        if (allFilled) {
            trade->orderStatus.filled = filled;
            trade->orderStatus.remaining = 0.0;
            if (!trade->fills.empty()) {
                trade->orderStatus.avgFillPrice = trade->fills.back()->execution.avgPrice;
            }
        }
        trade->orderStatus.status = allFilled ? order_status::Filled : order_status::Cancelled;
        trade->log.push_back(TradeLogEntry{now, trade->orderStatus.status,
                                           "no longer listed by the gateway after reconnecting",
                                           0});
    }
}

// The general way for an open order. open_order_frame() uses the same two helpers for trades it
// can update directly, so a step added here and not in them would be missed there.
Applied State::on(const OpenOrder& m, WallTime now) {
    const Order& o = m.order;
    const TradeKey key = key_of(o.clientId, o.orderId, o.permId);
    Applied out;
    auto trade = find_trade(key);
    if (!trade) {
        trade = std::make_shared<Trade>();
        trade->contract = m.contract;
        trade->order = o;
        trade->orderStatus.clientId = o.clientId;
        trade->orderStatus.permId = o.permId;
        trade->orderStatus.parentId = o.parentId;
        trade->orderStatus.remaining = is_unset(o.totalQuantity) ? 0.0 : o.totalQuantity;
        add_trade(key, trade);
    } else {
        follow_open_order(*trade, m);
        // Our own contract is kept once it has an id; without one, the gateway's resolved contract
        // replaces it.
        if (trade->contract.conId == 0) trade->contract = m.contract;
    }
    note_open_order(trade, m, now);
    out.trade = trade;
    return out;
}

void State::follow_open_order(Trade& trade, const OpenOrder& m) {
    // Our copy keeps what the gateway does not echo (transmit, our contract fields); the
    // working values follow the gateway, which may have had them changed elsewhere.
    const Order& o = m.order;
    // Field by field, not the whole order: `m` may be the message open_order_frame() reuses, whose
    // optional blocks can hold values of earlier frames. A field added here must be one that
    // decoding writes every time.
    Order& mine = trade.order;
    mine.permId = o.permId;
    mine.clientId = o.clientId;
    mine.action = o.action;
    mine.totalQuantity = o.totalQuantity;
    mine.orderType = o.orderType;
    mine.lmtPrice = o.lmtPrice;
    mine.auxPrice = o.auxPrice;
    mine.tif = o.tif;
    mine.ocaGroup = o.ocaGroup;
    mine.ocaType = o.ocaType;
    mine.parentId = o.parentId;
    mine.outsideRth = o.outsideRth;
    mine.account = o.account;
}

void State::note_open_order(const std::shared_ptr<Trade>& trade, const OpenOrder& m, WallTime now) {
    const Order& o = m.order;
    // The second key lets a status or execution that does not match by order id find the trade by
    // its permanent id. Without a positive order id, the trade is already under that key.
    if (o.permId != 0 && o.orderId > 0) tradeIndex_[TradeKey{0, 0, o.permId}] = trade;
    seenThisSession_.insert(trade.get());
    set_status(*trade, m.orderState.status, now);
}

Applied State::on(const OrderStatus& m, WallTime now) {
    Applied out;
    auto trade = find_trade(key_of(m.clientId, m.orderId, m.permId));
    // Matters when the message carries an order id we do not know; otherwise the first look-up has
    // already used the permanent id.
    if (!trade && m.permId != 0) trade = find_trade(TradeKey{0, 0, m.permId});
    if (!trade) {
        // Unlike an open order or an execution, a status does not create a trade.
        out.unmatched = true;
        return out;
    }
    TradeStatus& s = trade->orderStatus;
    // An unset quantity keeps the last known figure.
    s.filled = is_unset(m.filled) ? s.filled : m.filled;
    s.remaining = is_unset(m.remaining) ? s.remaining : m.remaining;
    s.avgFillPrice = m.avgFillPrice;
    s.permId = m.permId;
    s.parentId = m.parentId;
    s.lastFillPrice = m.lastFillPrice;
    s.clientId = m.clientId;
    s.whyHeld = m.whyHeld;
    s.mktCapPrice = m.mktCapPrice;
    if (m.permId != 0) trade->order.permId = m.permId;
    seenThisSession_.insert(trade.get());
    set_status(*trade, m.status, now);
    out.trade = trade;
    return out;
}

// Files an execution as a fill of its trade, building the trade if none is known. The execution id
// decides whether it is new; a new one joins the trade, the list of fills and the index, and picks
// up a commission report that came before it.
Applied State::on(const ExecutionData& m, WallTime now) {
    Applied out;
    const Execution& e = m.execution;
    // An execution whose request id is registered belongs to a listing we asked for; the others
    // are happening now.
    const bool live = executionRequests_.count(m.reqId) == 0;

    auto known = fillIndex_.find(e.execId);
    // Without this check a listing after a reconnection would add each fill a second time.
    if (known != fillIndex_.end()) {
        // Listed again (a reconnection's listing) or corrected: same fill, no new event.
        known->second->contract = m.contract;
        known->second->execution = e;
        return out;
    }

    auto trade = find_trade(key_of(e.clientId, e.orderId, e.permId));
    if (!trade && e.permId != 0) trade = find_trade(TradeKey{0, 0, e.permId});
    if (!trade) {
        // An order known only from its executions (placed elsewhere, or finished before we
        // connected): a finished trade built from what the execution says.
        trade = std::make_shared<Trade>();
        trade->contract = m.contract;
        trade->order.orderId = e.orderId;
        trade->order.clientId = e.clientId;
        trade->order.permId = e.permId;
        trade->order.action = action_of_side(e.side);
        trade->order.totalQuantity = e.cumQty;
        trade->order.account = e.acctNumber;
        trade->orderStatus.clientId = e.clientId;
        trade->orderStatus.permId = e.permId;
        trade->orderStatus.status = order_status::Filled;
        trade->log.push_back(TradeLogEntry{now, order_status::Filled, {}, 0});
        add_trade(key_of(e.clientId, e.orderId, e.permId), trade);
    }
    // An empty order type marks a trade built from executions. Once an open order message fills
    // the type in, the figures come from the gateway's order messages instead.
    if (trade->orderStatus.status == order_status::Filled && trade->order.orderType.empty()) {
        // Built from executions: its figures follow them.
        trade->order.totalQuantity = std::max(trade->order.totalQuantity, e.cumQty);
        // The larger value wins, so executions that come out of order do not lower it: cumulative
        // quantities of 300 and then 100 leave 300.
        trade->orderStatus.filled = std::max(trade->orderStatus.filled, e.cumQty);
        trade->orderStatus.avgFillPrice = e.avgPrice;
    }

    auto fill = std::make_shared<Fill>();
    // A listed execution happened before the listing was asked for, with the positions the
    // gateway sends on the same connection: those count it already.
    fill->arrival = live ? ++accountMessages_ : 0;
    fill->contract = m.contract;
    fill->execution = e;
    // A time that does not parse leaves the fill without one; prune() then judges the trade by its
    // log and its other fills.
    if (auto t = parse_datetime(e.time, zone_)) fill->time = WallTime(*t);
    // One Fill object is shared by all three places, so a later correction or commission shows in
    // each of them.
    trade->fills.push_back(fill);
    fills_.push_back(fill);
    fillIndex_.emplace(e.execId, fill);
    // Listed executions are stored without an execution event, so old fills are not announced as
    // new.
    if (live) out.execution = ExecutionEvent{trade, fill};

    auto early = earlyCommissions_.find(e.execId);
    if (early != earlyCommissions_.end()) {
        // The report is copied into the fill and the event before the erase, which ends the life
        // of early->second.
        fill->commissionReport = early->second;
        out.commission = CommissionEvent{trade, fill, early->second};
        earlyCommissions_.erase(early);
    }
    out.trade = trade;
    return out;
}

Applied State::on(const ExecutionDataEnd& m, WallTime) {
    // From now on an execution with this request id counts as live, so the call belongs after the
    // listing's last execution.
    end_executions_request(m.reqId);
    return {};
}

// Attaches the report to its fill. Only the first report for a fill raises a commission event; a
// repeated one updates the fill silently.
Applied State::on(const CommissionReport& m, WallTime) {
    Applied out;
    auto it = fillIndex_.find(m.execId);
    if (it == fillIndex_.end()) {
        // The execution has not come yet: the report waits here under its execution id, the latest
        // one winning, until the execution claims it or a new session begins.
        earlyCommissions_[m.execId] = m;
        return out;
    }
    const auto& fill = it->second;
    const bool first = !fill->commissionReport.has_value();
    fill->commissionReport = m;
    if (first) {
        const Execution& e = fill->execution;
        auto trade = find_trade(key_of(e.clientId, e.orderId, e.permId));
        if (!trade && e.permId != 0) trade = find_trade(TradeKey{0, 0, e.permId});
        out.commission = CommissionEvent{trade, fill, m};
        out.trade = trade;
    }
    return out;
}

// --- market data ----------------------------------------------------------------------

void State::add_ticker(int tickerId, std::shared_ptr<Ticker> ticker) {
    // When a line is requested again under a new id, the old id leaves the index, so late ticks
    // for it count as unmatched.
    if (ticker->tickerId != 0 && ticker->tickerId != tickerId) tickerIds_.take(ticker->tickerId);
    ticker->tickerId = tickerId;
    tickerIds_.set(tickerId, ticker);
    // The list holds an object once, however many times it is requested again.
    if (std::find(tickers_.begin(), tickers_.end(), ticker) == tickers_.end()) {
        tickers_.push_back(std::move(ticker));
    }
}

// Drops the line from the index and the list; an id that is not known is ignored. Others may still
// hold the Ticker, whose id of 0 shows it has no request.
void State::remove_ticker(int tickerId) {
    auto ticker = tickerIds_.take(tickerId);
    if (!ticker) return;
    ticker->tickerId = 0;
    tickers_.erase(std::remove(tickers_.begin(), tickers_.end(), ticker), tickers_.end());
}

std::shared_ptr<Ticker> State::ticker(int tickerId) const {
    return tickerIds_.get(tickerId);
}

void State::add_bars(int reqId, std::shared_ptr<BarList> bars) {
    // As with tickers: one object, one current id, so late bars for the earlier request do not
    // land in the list.
    if (bars->reqId != 0 && bars->reqId != reqId) barIds_.take(bars->reqId);
    bars->reqId = reqId;
    barIds_.set(reqId, bars);
    if (std::find(barLists_.begin(), barLists_.end(), bars) == barLists_.end()) {
        barLists_.push_back(std::move(bars));
    }
}

void State::remove_bars(int reqId) {
    auto list = barIds_.take(reqId);
    if (!list) return;
    list->reqId = 0;
    barLists_.erase(std::remove(barLists_.begin(), barLists_.end(), list), barLists_.end());
}

std::shared_ptr<BarList> State::bars(int reqId) const {
    return barIds_.get(reqId);
}

// Goes through the list and not the id index, so lines whose id begin_session() reset to 0 are
// included. Snapshots are left out, as they do not stream.
std::vector<std::shared_ptr<Ticker>> State::streaming_tickers() const {
    std::vector<std::shared_ptr<Ticker>> out;
    for (const auto& t : tickers_) {
        if (t->active && !t->snapshot) out.push_back(t);
    }
    return out;
}

std::vector<std::shared_ptr<BarList>> State::streaming_bars() const {
    std::vector<std::shared_ptr<BarList>> out;
    for (const auto& b : barLists_) {
        // A list asked for once, without keepUpToDate, has no stream and is left out.
        if (b->active && b->keepUpToDate) out.push_back(b);
    }
    return out;
}

template <class Tick>
Applied State::on_tick(const Tick& m, WallTime now) {
    return take_tick(m, now) ? Applied{} : unmatched_message();
}

// The busiest path of all: the line is found once, without taking a share of it.
template <class Tick>
Ticker* State::take_tick(const Tick& m, WallTime now) {
    // A bare pointer without ownership: good for use at once, not for keeping past a change to the
    // subscriptions.
    Ticker* t = tickerIds_.find(m.tickerId);
    if (!t) return nullptr;
    apply_tick(*t, m, now);
    // A tick that arrives shows the line is being fed again.
    t->dataStopped = false;
    return t;
}

Applied State::on(const MarketDataType& m, WallTime) {
    auto t = ticker(m.reqId);
    if (!t) return unmatched_message();
    t->marketDataType = m.marketDataType;
    return {};
}

Applied State::on(const TickReqParams& m, WallTime) {
    auto t = ticker(m.tickerId);
    if (!t) return unmatched_message();
    // An unset value does not overwrite a tick size already known.
    if (!is_unset(m.minTick)) t->minTick = m.minTick;
    return {};
}

Applied State::on(const TickSnapshotEnd& m, WallTime) {
    auto t = ticker(m.reqId);
    if (!t) return unmatched_message();
    // Only the flag is set; the line stays listed until remove_ticker().
    t->snapshotDone = true;
    return {};
}

Applied State::on(const HistoricalData& m, WallTime) {
    BarList* list = barIds_.find(m.reqId);
    if (!list) return unmatched_message();
    // bars_frame() makes the same change straight from the wire, so what an answer does to a list
    // has to be kept alike in both.
    apply_bars(*list, m);
    return {};
}

Applied State::on(const HistoricalDataUpdate& m, WallTime) {
    BarList* list = barIds_.find(m.reqId);
    if (!list) return unmatched_message();
    apply_bar_update(*list, m);
    return {};
}

// The frames read straight into their line (frames.cpp) take their ticks here too.
template Ticker* State::take_tick(const TickPrice& m, WallTime now);
template Ticker* State::take_tick(const TickSize& m, WallTime now);
// apply() reaches these through std::visit above their definition; clang does not emit them
// unless asked.
template Applied State::on_tick(const TickPrice& m, WallTime now);
template Applied State::on_tick(const TickSize& m, WallTime now);
// A tick type added to the on_tick() branch of apply() needs its own line in this group.
template Applied State::on_tick(const TickGeneric& m, WallTime now);
template Applied State::on_tick(const TickString& m, WallTime now);
template Applied State::on_tick(const TickOptionComputation& m, WallTime now);

}  // namespace tws
