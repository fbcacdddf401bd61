// The heartbeat's text, written straight from the records and rows: it goes out every 15 s with
// hundreds of rows, and building it as JSON values first cost more than writing it.

#include <string>

#include "bridge/core/json_text.h"
#include "bridge/core/record_text.h"
#include "bridge/feeds/heartbeat_body.h"
#include "bridge/options/chain_rules.h"

namespace orvane {

namespace {

// The object stays open until the kind of position is known: a future closes right after its
// secType, an option goes on with five more fields. A field both kinds need goes before that
// branch. Each key but the first carries its own leading comma.
void append_position(std::string& out, const PositionRow& row) {
    append_raw(out, "{\"conId\": ");
    append_json_int(out, row.conId);
    append_raw(out, ", \"symbol\": ");
    append_json_string(out, row.symbol);
    append_raw(out, ", \"quantity\": ");
    append_json_double(out, row.quantity);
    append_raw(out, ", \"avgCost\": ");
    append_json_double(out, row.avgCost);
    append_raw(out, ", \"unrealizedPnl\": ");
    append_json_double(out, row.unrealizedPnl);
    append_raw(out, ", \"marketPrice\": ");
    append_json_double(out, row.marketPrice);
    // Whatever is not an option goes out as FUT, so another kind of position would need its own
    // branch here.
    if (row.secType != SecType::Option) {
        append_raw(out, ", \"secType\": \"FUT\"}");
        return;
    }
    append_raw(out, ", \"secType\": \"OPT\", \"underlying\": ");
    append_json_string(out, row.underlying);
    append_raw(out, ", \"right\": ");
    append_json_string(out, row.right);
    append_raw(out, ", \"strike\": ");
    append_json_double(out, row.strike);
    append_raw(out, ", \"expiry\": ");
    append_json_string(out, row.expiry);
    append_raw(out, ", \"multiplier\": ");
    append_json_double(out, row.multiplier);
    out += '}';
}

// The contract gives conId and symbol (its local symbol), orderStatus the status, and the order
// itself the rest.
void append_open_order(std::string& out, const tws::Trade& trade) {
    const tws::Order& o = trade.order;
    append_raw(out, "{\"orderId\": ");
    append_json_int(out, o.orderId);
    append_raw(out, ", \"conId\": ");
    append_json_int(out, trade.contract.conId);
    append_raw(out, ", \"symbol\": ");
    append_json_string(out, trade.contract.localSymbol);
    append_raw(out, ", \"action\": ");
    append_json_string(out, o.action);
    append_raw(out, ", \"type\": ");
    append_json_string(out, o.orderType);
    append_raw(out, ", \"price\": ");
    append_json_double(out, open_order_price(o));
    append_raw(out, ", \"status\": ");
    append_json_string(out, trade.orderStatus.status);
    append_raw(out, ", \"parentId\": ");
    append_json_int(out, o.parentId);
    append_raw(out, ", \"tif\": ");
    append_json_string(out, o.tif);
    out += '}';
}

void append_quote(std::string& out, const QuoteRow& q) {
    append_raw(out, "{\"conId\": ");
    // The id may be absent here, unlike in the other rows; the key is sent all the same.
    append_json_number(out, q.conId);
    append_raw(out, ", \"symbol\": ");
    append_json_string(out, q.symbol);
    append_raw(out, ", \"bid\": ");
    append_json_double(out, q.bid);
    append_raw(out, ", \"ask\": ");
    append_json_double(out, q.ask);
    append_raw(out, ", \"bidSize\": ");
    append_json_double(out, q.bidSize);
    append_raw(out, ", \"askSize\": ");
    append_json_double(out, q.askSize);
    append_raw(out, ", \"marketDataKind\": ");
    append_json_string(out, quote_kind_text(q.kind));
    out += '}';
}

// The separator goes before each item but the first, so no items give [], one gives [a] and two
// give [a, b]. `write` must append exactly one JSON value and no comma of its own.
template <class Item, class Write>
void append_list(std::string& out, const std::vector<Item>& items, Write write) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) append_raw(out, ", ");
        write(out, items[i]);
    }
    out += ']';
}

// Continues the object heartbeat_text has open: each piece begins with a comma, so a field must
// already stand before it, and the closing brace is left to the caller.
void append_account(std::string& out, const AccountPart& a) {
    // An absent figure leaves its key out rather than sending 0, which would read as a real
    // amount.
    if (a.buyingPower) {
        append_raw(out, ", \"buyingPower\": ");
        append_json_double(out, *a.buyingPower);
    }
    if (a.marginUsed) {
        append_raw(out, ", \"marginUsed\": ");
        append_json_double(out, *a.marginUsed);
    }
    append_raw(out, ", \"currency\": ");
    append_json_string(out, a.currency);
    // Contracts, chains and context lose their key when empty, while openOrders below is sent even
    // as [].
    if (!a.contracts.empty()) {
        append_raw(out, ", \"contracts\": ");
        // The entries are bare pointers: they must be non-null, and their records must stay alive
        // until the text is written.
        append_list(out, a.contracts,
                    [](std::string& o, const ContractSpec* spec) { append_spec_text(o, *spec); });
    }
    if (!a.chains.empty()) {
        append_raw(out, ", \"chains\": ");
        append_list(out, a.chains, [](std::string& o, const ChainRecord* chain) {
            append_chain_text(o, *chain, COMPACT_CHAIN_ROWS);
        });
    }
    if (!a.context.empty()) {
        append_raw(out, ", \"context\": ");
        append_list(out, a.context, [](std::string& o, const ContextRecord* record) {
            append_context_text(o, *record);
        });
    }
    append_raw(out, ", \"openOrders\": ");
    append_list(out, a.openOrders, [](std::string& o, const std::shared_ptr<tws::Trade>& trade) {
        append_open_order(o, *trade);
    });
    if (a.quote) {
        append_raw(out, ", \"quote\": ");
        append_quote(out, *a.quote);
    }
}

}  // namespace

// Without an account part the heartbeat still has its frame: netLiquidation 0, marketData "none"
// and an empty positions list. The keys append_account writes are then missing.
std::string heartbeat_text(const HeartbeatBody& body) {
    std::string out;
    // 96 KiB (98304 bytes) up front spares the string repeated growth while rows are appended; a
    // longer text still grows past it.
    out.reserve(body.account ? 1024 * 96 : 256);
    append_raw(out, "{\"accountId\": ");
    append_json_string(out, body.accountId);
    append_raw(out, ", \"paper\": ");
    append_json_bool(out, body.paper);
    append_raw(out, ", \"bridgeVersion\": ");
    append_json_string(out, body.bridgeVersion);
    append_raw(out, ", \"netLiquidation\": ");
    const AccountPart* a = body.account ? &*body.account : nullptr;
    // An absent net and a zero one both go out as 0.0; so does a negative zero, which compares
    // equal to 0.0.
    append_json_double(out, a && a->net && *a->net != 0.0 ? *a->net : 0.0);
    append_raw(out, ", \"marketData\": ");
    append_json_string(out, a ? a->marketData : std::string("none"));
    append_raw(out, ", \"needsLogin\": ");
    append_json_bool(out, body.needsLogin);
    append_raw(out, ", \"positions\": ");
    if (a) {
        append_list(out, a->positions, append_position);
        append_account(out, *a);
    } else {
        append_raw(out, "[]");
    }
    out += '}';
    return out;
}

}  // namespace orvane
