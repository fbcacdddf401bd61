/*
 * Builds the prepared state that the direct and general ways are compared on, feeds frames to it,
 * and describes how two such states differ. Holdings keeps the shared pointers it registers with
 * its State, so the comparison can read lines and bar lists from outside. Lines, bar lists and
 * trades are paired by position, so two Holdings can be compared only after the same additions in
 * the same order. Each mismatch is gathered as one line of text in a Differences object, and no
 * text means no difference was found.
 */
#include "state_holdings.h"

#include <cmath>
#include <sstream>
#include <variant>

#include "tws/codec/text_codec.h"

namespace tws::test {

Contract resolved_future() {
    Contract c;
    c.conId = 730283085;
    c.symbol = "MES";
    c.secType = "FUT";
    c.localSymbol = "MESZ6";
    c.exchange = "CME";
    c.currency = "USD";
    return c;
}

Holdings::Holdings() {
    state.begin_session(CLIENT_ID);
    ticker = add_line(TICKER_ID);
    ticker->bid = 1.0;
    ticker->dataStopped = true;
    bars = add_bar_list(BARS_ID);
    // The bar is dated one minute before T0: 1797260400 - 60 = 1797260340.
    bars->bars = {BarData{"1797260340", 1, 2, 0.5, 1.5, 10, 1.25, 3}};
    bars->startDateStr = "older start";
    bars->keepUpToDate = true;
    bars->active = true;
    Order o;
    o.orderId = ORDER_ID;
    o.action = "BUY";
    o.totalQuantity = 1;
    o.orderType = "LMT";
    o.lmtPrice = 6000.25;
    o.transmit = true;
    o.orderRef = "ours";
    state.place_order(resolved_future(), o, T0);
    // The same order values are placed again under a second id, so the two orders differ in their
    // id and in whether the contract has a conId.
    o.orderId = UNRESOLVED_ORDER_ID;
    Contract unresolved = resolved_future();
    unresolved.conId = 0;
    state.place_order(unresolved, o, T0);
}

// The pointer given to the state is also kept in lines; a line added to the state directly would
// escape differences().
std::shared_ptr<Ticker> Holdings::add_line(int tickerId) {
    auto line = std::make_shared<Ticker>();
    state.add_ticker(tickerId, line);
    lines.push_back(line);
    return line;
}

std::shared_ptr<BarList> Holdings::add_bar_list(int reqId) {
    auto list = std::make_shared<BarList>();
    state.add_bars(reqId, list);
    barLists.push_back(list);
    return list;
}

Applied apply_general(State& state, std::string_view payload, int serverVersion, WallTime now) {
    auto decoded = decode_message(payload, serverVersion);
    if (auto* m = std::get_if<Message>(&decoded)) return state.apply(*m, now);
    return {};
}

// The returned kind tells which way the frame went: declined means the general way was tried, not
// that the frame was dropped or that it decoded.
FrameApplied::Kind apply_direct(State& state, std::string_view payload, int serverVersion,
                                WallTime now) {
    const FrameApplied applied = state.apply_frame(payload, serverVersion, now);
    if (applied.kind == FrameApplied::Kind::declined) {
        apply_general(state, payload, serverVersion, now);
    }
    return applied.kind;
}

namespace {

// Two NaNs count as the same, since both ways may have read "nan" from one field. Everything else
// is compared exactly, with no tolerance.
bool same_number(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// Times as clock ticks since the epoch (-1 for none), so a difference prints.
long long ticks_of(WallTime t) {
    return static_cast<long long>(t.time_since_epoch().count());
}

long long ticks_of(const std::optional<WallTime>& t) {
    return t ? ticks_of(*t) : -1;
}

class Differences {
  public:
    template <class A, class B>
    void add(const std::string& where, const A& a, const B& b) {
        out_ << where << ": " << a << " against " << b << '\n';
    }
    void note(const std::string& what) { out_ << what << '\n'; }
    void number(const std::string& where, double a, double b) {
        if (!same_number(a, b)) add(where, a, b);
    }
    // For values that are never NaN. Doubles go through number(), because a NaN here would be
    // reported as different from its own copy.
    template <class T>
    void equal(const std::string& where, const T& a, const T& b) {
        if (!(a == b)) add(where, a, b);
    }
    std::string text() const { return out_.str(); }

  private:
    std::ostringstream out_;
};

void compare_line(Differences& d, const std::string& where, const Ticker& a, const Ticker& b) {
    // The table pairs each printed name with a pointer to the member, so one new entry is enough
    // to have another double of Ticker compared.
    const std::pair<const char*, double Ticker::*> fields[] = {
        {"bid", &Ticker::bid},         {"ask", &Ticker::ask},      {"bidSize", &Ticker::bidSize},
        {"askSize", &Ticker::askSize}, {"last", &Ticker::last},    {"lastSize", &Ticker::lastSize},
        {"close", &Ticker::close},     {"open", &Ticker::open},    {"high", &Ticker::high},
        {"low", &Ticker::low},         {"volume", &Ticker::volume}};
    for (const auto& [name, field] : fields) d.number(where + name, a.*field, b.*field);
    d.equal(where + "time", ticks_of(a.time), ticks_of(b.time));
    d.equal(where + "marketDataType", a.marketDataType, b.marketDataType);
    d.equal(where + "dataStopped", a.dataStopped, b.dataStopped);
}

void compare_bars(Differences& d, const std::string& where, const BarList& a, const BarList& b) {
    d.equal(where + "bars", a.bars.size(), b.bars.size());
    d.equal(where + "answered", a.answered, b.answered);
    // Stops at the shorter list: a missing bar is already reported by the size above, and reading
    // on would run past the end.
    for (std::size_t i = 0; i < std::min(a.bars.size(), b.bars.size()); ++i) {
        const BarData& x = a.bars[i];
        const BarData& y = b.bars[i];
        const std::string bar = where + "bar " + std::to_string(i) + " ";
        d.equal(bar + "date", x.date, y.date);
        d.number(bar + "open", x.open, y.open);
        d.number(bar + "high", x.high, y.high);
        d.number(bar + "low", x.low, y.low);
        d.number(bar + "close", x.close, y.close);
        d.number(bar + "volume", x.volume, y.volume);
        d.number(bar + "wap", x.wap, y.wap);
        d.equal(bar + "barCount", x.barCount, y.barCount);
    }
    d.equal(where + "startDateStr", a.startDateStr, b.startDateStr);
    d.equal(where + "endDateStr", a.endDateStr, b.endDateStr);
    d.equal(where + "answers", a.answers, b.answers);
}

// The working values an openOrder brings to a followed trade, numbers compared as numbers.
void compare_working_values(Differences& d, const std::string& where, const Order& a,
                            const Order& b) {
    d.equal(where + "permId", a.permId, b.permId);
    d.equal(where + "clientId", a.clientId, b.clientId);
    d.equal(where + "action", a.action, b.action);
    d.number(where + "totalQuantity", a.totalQuantity, b.totalQuantity);
    d.equal(where + "orderType", a.orderType, b.orderType);
    d.number(where + "lmtPrice", a.lmtPrice, b.lmtPrice);
    d.number(where + "auxPrice", a.auxPrice, b.auxPrice);
    d.equal(where + "tif", a.tif, b.tif);
    d.equal(where + "ocaGroup", a.ocaGroup, b.ocaGroup);
    d.equal(where + "ocaType", a.ocaType, b.ocaType);
    d.equal(where + "parentId", a.parentId, b.parentId);
    d.equal(where + "outsideRth", a.outsideRth, b.outsideRth);
    d.equal(where + "account", a.account, b.account);
}

// Writes the contract and order as the text of an openOrder message. As text, two NaNs written
// alike compare equal, which their doubles never do.
std::string as_report(const Contract& c, const Order& o) {
    OpenOrder m;
    m.contract = c;
    m.order = o;
    return encode(Message{std::move(m)}, MAX_SERVER_VERSION).frame;
}

// The rest of an order and its contract come from the general path alone (placing it, or the
// report that made the trade) and must be equal. A NaN the gateway wrote ("nan" reads as one) is
// unequal to itself even in two copies of one value, so a pair holding one compares as the report
// it would make, plus what no report carries.
bool same_rest(const Trade& x, const Trade& y) {
    Order a = x.order;
    // These three are zeroed in both copies because compare_working_values has already compared
    // them as numbers; a NaN left in one would make the orders unequal here.
    a.lmtPrice = a.auxPrice = a.totalQuantity = 0;
    Order b = y.order;
    b.lmtPrice = b.auxPrice = b.totalQuantity = 0;
    if (x.contract == y.contract && a == b) return true;
    // A value unequal to itself must hold a NaN. Without one in x, the inequality just found is a
    // real difference and the slower comparison by report is skipped.
    const bool holdsNan = !(x.contract == x.contract && a == a);
    if (!holdsNan) return false;
    const std::string report = as_report(x.contract, a);
    // An empty report counts as a difference, so two orders that yield no text do not pass as
    // equal.
    return !report.empty() && report == as_report(y.contract, b) && a.transmit == b.transmit &&
           a.orderRef == b.orderRef;
}

// Trades are paired by their place in trades(), so a trade one state made in a different order
// shows up as differences in its values. The label takes the order id from the first state.
void compare_trades(Differences& d, const State& a, const State& b) {
    const auto x = a.trades();
    const auto y = b.trades();
    d.equal("trades", x.size(), y.size());
    for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
        const std::string where = "trade " + std::to_string(x[i]->order.orderId) + " ";
        compare_working_values(d, where, x[i]->order, y[i]->order);
        if (!same_rest(*x[i], *y[i]))
            d.note(where + "contract or order differ beyond the working values");
        d.equal(where + "status", x[i]->orderStatus.status, y[i]->orderStatus.status);
        d.equal(where + "status permId", x[i]->orderStatus.permId, y[i]->orderStatus.permId);
        d.equal(where + "log entries", x[i]->log.size(), y[i]->log.size());
        // Of a log entry, the status and time are compared. Entries beyond the shorter log show in
        // the count above.
        for (std::size_t k = 0; k < std::min(x[i]->log.size(), y[i]->log.size()); ++k) {
            const TradeLogEntry& e = x[i]->log[k];
            const TradeLogEntry& f = y[i]->log[k];
            const std::string entry = where + "log " + std::to_string(k) + " ";
            d.equal(entry + "status", e.status, f.status);
            d.equal(entry + "time", ticks_of(e.time), ticks_of(f.time));
        }
    }
}

}  // namespace

// The pointers in both Holdings are followed without a check, so none of the lines or bar lists
// may be null. A difference in one part does not stop the rest from being compared.
std::string differences(const Holdings& a, const Holdings& b) {
    Differences d;
    d.equal("lines", a.lines.size(), b.lines.size());
    for (std::size_t i = 0; i < std::min(a.lines.size(), b.lines.size()); ++i) {
        compare_line(d, "line " + std::to_string(a.lines[i]->tickerId) + " ", *a.lines[i],
                     *b.lines[i]);
    }
    d.equal("bar lists", a.barLists.size(), b.barLists.size());
    for (std::size_t i = 0; i < std::min(a.barLists.size(), b.barLists.size()); ++i) {
        compare_bars(d, "bar list " + std::to_string(a.barLists[i]->reqId) + " ", *a.barLists[i],
                     *b.barLists[i]);
    }
    compare_trades(d, a.state, b.state);
    return d.text();
}

}  // namespace tws::test
