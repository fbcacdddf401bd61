/*
 * Turns the inputs gathered for one heartbeat into the record that is sent, with no waiting and no
 * I/O. heartbeat_body fills in identity and login state, and calls account_part only when the
 * gateway is connected and account values are present. account_part narrows the values to one
 * account, builds position rows, and picks the first usable quote in watch order. Specs, chains
 * and context are passed as pointers into the caller's tables, so those tables must stay alive and
 * unchanged until the body has been written out. The inputs are consumed along the way: some of
 * their fields are moved from or shortened.
 */
#include "bridge/feeds/heartbeat_body.h"

#include <cmath>

#include "bridge/broker/contract_rules.h"
#include "bridge/core/gateway_number.h"
#include "bridge/core/text.h"

namespace orvane {

namespace {

// Zero, absent, unset and not-a-number all read as 0.0 in the rows.
double or_zero(double v) {
    return gateway_number_or(v, 0.0);
}

bool positive(double v) {
    return !std::isnan(v) && v > 0.0;
}

}  // namespace

// A row with no currency or with BASE wins at once; otherwise the first readable row stands in.
// Rows EUR 100 then BASE 250 give 250, while EUR 100 then USD 120 give 100. Unreadable numbers are
// skipped, and absent means no row could be read.
std::optional<double> _account_value(const std::vector<tws::AccountValue>& values,
                                     std::string_view tag) {
    std::optional<double> first;
    for (const auto& v : values) {
        if (v.tag != tag) continue;
        auto number = parse_double(v.value);
        if (!number) continue;
        if (v.currency.empty() || v.currency == "BASE") return number;
        if (!first) first = number;
    }
    return first;
}

std::optional<PositionRow> position_row(const tws::PortfolioItem& item) {
    const tws::Contract& c = item.contract;
    if (c.secType != "FUT" && c.secType != "OPT") return std::nullopt;
    PositionRow row;
    row.conId = c.conId;
    row.symbol = c.localSymbol;
    row.quantity = item.position;
    // The average cost includes the contract multiplier, so it is divided out to give a price:
    // 1250 with a multiplier of 50 becomes 25.
    row.avgCost = item.averageCost / multiplier_or(c.multiplier, 1.0);
    row.unrealizedPnl = or_zero(item.unrealizedPNL);
    row.marketPrice = or_zero(item.marketPrice);
    row.secType = c.secType == "OPT" ? SecType::Option : SecType::Future;
    if (row.secType == SecType::Option) {
        row.underlying = c.symbol;
        row.right = c.right.substr(0, 1);
        row.strike = or_zero(c.strike);
        row.expiry = expiry_text(c.lastTradeDateOrContractMonth);
        row.multiplier = multiplier_or(c.multiplier, 100.0);
    }
    return row;
}

double open_order_price(const tws::Order& o) {
    // A stop-limit order carries both prices; its trigger is the one reported, not its limit.
    const bool stop = o.orderType == "STP" || o.orderType == "STP LMT";
    return or_zero(stop ? o.auxPrice : o.lmtPrice);
}

std::optional<QuoteRow> quote_row(const std::string& symbol, const tws::Ticker& line,
                                  const ContractSpec* futureSpec) {
    // Both sides must be above zero, so a NaN, 0 or -1 on either gives no row at all. Missing
    // sizes merely become 0.
    if (!positive(line.bid) || !positive(line.ask)) return std::nullopt;
    QuoteRow q;
    if (futureSpec) q.conId = futureSpec->conId;
    q.symbol = symbol;
    q.bid = line.bid;
    q.ask = line.ask;
    q.bidSize = or_zero(line.bidSize);
    q.askSize = or_zero(line.askSize);
    q.kind = quote_kind(line.marketDataType);
    return q;
}

namespace {

template <class Record>
std::vector<const Record*> records_of(const Table<std::string, Record>* table) {
    std::vector<const Record*> all;
    if (!table) return all;
    all.reserve(table->size());
    for (const auto& [key, record] : *table) all.push_back(&record);
    return all;
}

// The account's own values when the summary holds some, else all of them.
std::vector<tws::AccountValue> own_values(std::vector<tws::AccountValue> values,
                                          const std::string& accountId) {
    if (accountId.empty()) return values;
    std::vector<tws::AccountValue> mine;
    for (const auto& v : values) {
        if (v.account == accountId) mine.push_back(v);
    }
    // With no row under this account id, the whole list is used rather than reporting nothing.
    return mine.empty() ? values : mine;
}

std::string currency_of(const std::vector<tws::AccountValue>& values) {
    for (const auto& v : values) {
        if (v.tag == "Currency" && !v.value.empty()) return v.value;
    }
    return "USD";
}

// Old values are never sent as a quote, whatever its kind would say: none while the gateway has
// lost IB, and none from a line refused or muted by a competing session or served by a farm
// that is down. A service that reads no kind would take them for the market of now.
std::optional<QuoteRow> first_quote(const HeartbeatInputs& in) {
    if (in.linkDown || !in.lines) return std::nullopt;
    for (const auto& symbol : in.watchSymbols) {
        auto line = in.lines->find(symbol);
        if (line == in.lines->end() || !line->second) continue;
        if (!line_live(*line->second, in.farmsDown)) continue;
        const ContractSpec* spec = nullptr;
        if (in.specs) {
            if (auto it = in.specs->find(symbol); it != in.specs->end()) spec = &it->second;
        }
        // A line without a two-sided price does not end the search; the next watched symbol is
        // tried.
        if (auto quote = quote_row(symbol, *line->second, spec)) return quote;
    }
    return std::nullopt;
}

AccountPart account_part(HeartbeatInputs& in) {
    const std::vector<tws::AccountValue> values = own_values(*in.accountValues, in.accountId);
    AccountPart part;
    part.net = _account_value(values, "NetLiquidation");
    part.buyingPower = _account_value(values, "BuyingPower");
    part.marginUsed = _account_value(values, "MaintMarginReq");
    part.currency = currency_of(values);
    part.marketData = std::move(in.marketData);
    for (const auto& item : in.portfolio) {
        if (auto row = position_row(item)) part.positions.push_back(std::move(*row));
    }
    part.contracts = records_of(in.specs);
    part.chains = records_of(in.chains);
    if (in.competingSession) {
        // The pointers set below aim into this vector, so it must not reallocate while it grows.
        // Each chain is copied first because the engine's own record has to keep its market data
        // kind.
        part.unlabelledChains.reserve(part.chains.size());
        for (const ChainRecord*& chain : part.chains) {
            part.unlabelledChains.push_back(*chain);
            part.unlabelledChains.back().marketData = MarketDataKind::None;
            chain = &part.unlabelledChains.back();
        }
    }
    part.context = records_of(in.context);
    if (in.openTrades.size() > MAX_OPEN_ORDER_ROWS) in.openTrades.resize(MAX_OPEN_ORDER_ROWS);
    part.openOrders = std::move(in.openTrades);
    part.quote = first_quote(in);
    return part;
}

}  // namespace

HeartbeatBody heartbeat_body(HeartbeatInputs inputs, std::string_view bridgeVersion) {
    HeartbeatBody body;
    body.accountId = inputs.accountId.empty() ? std::string("unknown") : inputs.accountId;
    body.paper = inputs.paper;
    body.bridgeVersion = bridgeVersion;
    body.needsLogin = !inputs.connected;
    // When connected but without values, the body carries no account part, hence no positions,
    // orders or quote either, though needsLogin stays false.
    if (inputs.connected && inputs.accountValues) body.account = account_part(inputs);
    return body;
}

}  // namespace orvane
