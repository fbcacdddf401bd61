// Market-data lines and historical bars of a session.

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

#include "paper/convert.h"
#include "paper/farms.h"
#include "paper/session.h"

namespace paper {

namespace {

// Tick types, live and delayed.
struct TickIds {
    // The two tables below fill these fields by position, and all of them are ints, so the
    // compiler would not notice a swapped pair. A new field needs its value at the same place in
    // both tables.
    int bid, ask, last, bidSize, askSize, lastSize, high, low, volume, close, open, timestamp;
    int bidComp, askComp, lastComp, modelComp;
};
constexpr TickIds kLive{1, 2, 4, 0, 3, 5, 6, 7, 8, 9, 14, 45, 10, 11, 12, 13};
constexpr TickIds kDelayed{66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 88, 80, 81, 82, 83};
// This id and the next have no delayed twin; delayed lines send them unchanged.
constexpr int kHalted = 49;
constexpr int kOptionImpliedVol = 24;
constexpr const char* kCompeting = "No market data during competing live session";

std::string upper(std::string s) {
    // The cast to unsigned char matters: std::toupper is undefined for negative values, which a
    // plain char can hold.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> split_csv(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, ',')) {
        while (!part.empty() && part.front() == ' ') part.erase(part.begin());
        while (!part.empty() && part.back() == ' ') part.pop_back();
        if (!part.empty()) out.push_back(part);
    }
    return out;
}

// Zero and negative prices both become -1, the mark for "no price" on bid, ask and last.
double price_or_none(double p) {
    return p > 0 ? p : -1.0;
}

// "2 D" -> seconds; "1 Y" -> days for daily bars.
bool parse_duration(const std::string& text, std::int64_t& seconds) {
    std::istringstream in(text);
    long long n = 0;
    std::string unit;
    if (!(in >> n >> unit) || n <= 0) return false;
    const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(unit[0])));
    switch (u) {
        case 'S':
            seconds = n;
            break;
        case 'D':
            seconds = n * 86400;
            break;
        case 'W':
            seconds = n * 7 * 86400;
            break;
        case 'M':
            // Months and years count at their longest, 31 and 366 days, so the span never falls
            // short of the calendar period: "1 M" is 2678400 seconds.
            seconds = n * 31 * 86400;
            break;
        case 'Y':
            seconds = n * 366 * 86400;
            break;
        default:
            return false;
    }
    // The switch looked at the first letter only, so a longer word such as "days" is turned down
    // here. By then seconds has been written; callers must not use it after false.
    return unit.size() == 1;
}

// "5 secs", "1 min", "5 mins", "1 hour", "1 day" -> seconds.
bool parse_bar_size(const std::string& text, int& seconds) {
    std::istringstream in(text);
    int n = 0;
    std::string unit;
    if (!(in >> n >> unit) || n <= 0) return false;
    // The unit may come in either case, but the count must be one of the listed sizes: "5 mins"
    // gives 300, "7 mins" is refused. Seconds are accepted only with the plural "secs".
    unit = upper(unit);
    if (unit == "SECS") {
        static const std::set<int> ok{1, 5, 10, 15, 30};
        if (!ok.count(n)) return false;
        seconds = n;
    } else if (unit == "MIN" || unit == "MINS") {
        static const std::set<int> ok{1, 2, 3, 5, 10, 15, 20, 30};
        if (!ok.count(n)) return false;
        seconds = n * 60;
    } else if (unit == "HOUR" || unit == "HOURS") {
        static const std::set<int> ok{1, 2, 3, 4, 8};
        if (!ok.count(n)) return false;
        seconds = n * 3600;
    } else if (unit == "DAY" && n == 1) {
        seconds = 86400;
    } else {
        return false;
    }
    return true;
}

}  // namespace

void Session::on_market_data(const tws::ReqMktData& m) {
    // Tested first, so that a repeated id cannot overwrite a running line and the quote it last
    // sent. Snapshots are not kept in lines_, so their ids can be used again.
    if (lines_.count(m.tickerId)) {
        notice(m.tickerId, 322, "Error processing request.-'bM' : cause - Duplicate ticker id");
        return;
    }
    const Instrument* inst = core_.market.resolve(from_wire(m.contract));
    if (!inst) {
        notice(m.tickerId, 200, "No security definition has been found for the request");
        return;
    }
    // The instrument decides the type: zero or less offers nothing, 1 and 2 are live, 3 and 4
    // delayed.
    const int offered = inst->marketDataType;
    if (offered <= 0) {
        notice(m.tickerId, 354, "Requested market data is not subscribed.");
        return;
    }
    // Delayed data goes only to a client whose requested type is above 2; otherwise it is told
    // that such data exists.
    if (offered >= 3 && requested_type_ <= 2) {
        notice(m.tickerId, 354,
               "Requested market data is not subscribed. Delayed market data is available.");
        return;
    }
    // Asked last, so requests that fail the checks above never reach the limit. refuse_line has
    // already answered when it returns true.
    if (refuse_line(m.tickerId)) return;
    MarketLine line;
    line.conId = inst->details.contract.conId;
    line.type = offered;
    line.delayed = offered >= 3;
    // A frozen line gets its whole quote here, but on_tick passes over it afterwards.
    line.frozen = offered == 2 || offered == 4;
    // Of the generic ticks only 106 has an effect, and only on a stock; the rest are ignored
    // without a notice.
    for (const std::string& t : split_csv(m.genericTickList))
        if (t == "106" && inst->isStock()) line.underlyingIv = true;

    if (line.delayed)
        notice(m.tickerId, 10167,
               "Requested market data is not subscribed. Displaying delayed market data.");
    send(tws::MarketDataType{m.tickerId, line.type});
    send(
        tws::TickReqParams{m.tickerId, inst->details.minTick, inst->isFuture() ? "" : "9c0001", 3});
    // In both silent cases the line is still registered below. That lets resume_lines or on_farm
    // find it and send the whole quote later.
    if (core_.competingSession)
        notice(m.tickerId, 10197, kCompeting);
    else if (!farm_down_for(line))  // the quote comes when the farm is back
        send_full_quote(m.tickerId, line, *inst);
    if (m.snapshot || m.regulatorySnapshot) {
        // A snapshot never enters lines_, but it counts toward the peak while it is served: with 4
        // lines open the peak becomes at least 5.
        peakLines_ = std::max(peakLines_, lines_.size() + 1);
        send(tws::TickSnapshotEnd{m.tickerId});
        return;
    }
    // Stored only after the quote went out, because send_full_quote fills in the sent quote and
    // model that later ticks are compared with.
    lines_[m.tickerId] = line;
    peakLines_ = std::max(peakLines_, lines_.size());
}

void Session::send_full_quote(int tickerId, MarketLine& line, const Instrument& inst) {
    const TickIds& t = line.delayed ? kDelayed : kLive;
    const Quote q = core_.market.quote(inst);
    send(tws::TickPrice{tickerId, t.bid, price_or_none(q.bid), q.bidSize, {true, false, false}});
    send(tws::TickPrice{tickerId, t.ask, price_or_none(q.ask), q.askSize, {true, false, false}});
    send(tws::TickPrice{tickerId, t.last, price_or_none(q.last), q.lastSize, {}});
    send(tws::TickSize{tickerId, t.volume, q.volume});
    // High, low, close and open go out as they are, without the -1 mark, and with size 0.
    send(tws::TickPrice{tickerId, t.high, q.high, 0, {}});
    send(tws::TickPrice{tickerId, t.low, q.low, 0, {}});
    send(tws::TickPrice{tickerId, t.close, q.close, 0, {}});
    send(tws::TickPrice{tickerId, t.open, q.open, 0, {}});
    send(tws::TickString{tickerId, t.timestamp, std::to_string(core_.market.now_seconds())});
    send(tws::TickGeneric{tickerId, kHalted, q.halted ? 1.0 : 0.0});
    // This becomes the baseline for send_changes and the values that flood repeats.
    line.sent = q;
    if (auto model = core_.market.option_model(inst)) {
        // The model must be recorded after this call: send_model takes an empty sentModel as the
        // sign that the line has had no computations yet.
        send_model(tickerId, line, *model, q);
        line.sentModel = model;
    }
    // Sent with whole quotes only; send_changes does not refresh it. A price group without history
    // gets no tick.
    if (line.underlyingIv) {
        if (GroupHistory* h = core_.market.history(inst.priceGroup))
            send(tws::TickGeneric{tickerId, kOptionImpliedVol,
                                  h->implied_vol_on(core_.market.today())});
    }
}

void Session::send_model(int tickerId, const MarketLine& line, const OptionModel& model,
                         const Quote& q) {
    const TickIds& t = line.delayed ? kDelayed : kLive;
    // The computations for one option differ only in tick type and price. Implied volatility,
    // greeks and underlying price all come from the same model.
    auto comp = [&](int type, double price) {
        tws::TickOptionComputation c;
        c.tickerId = tickerId;
        c.tickType = type;
        c.tickAttrib = 1;
        c.impliedVol = model.impliedVol;
        c.delta = model.greeks.delta;
        c.optPrice = price;
        c.pvDividend = 0.0;
        c.gamma = model.greeks.gamma;
        c.vega = model.greeks.vega;
        c.theta = model.greeks.theta;
        c.undPrice = model.underlyingPrice;
        send(c);
    };
    // Bid, ask and last computations go out only with the first model after a start or a reset;
    // later calls send the model tick alone. A missing price is marked -1.
    if (!line.sentModel) {
        comp(t.bidComp, q.bid > 0 ? q.bid : -1.0);
        comp(t.askComp, q.ask > 0 ? q.ask : -1.0);
        comp(t.lastComp, q.last > 0 ? q.last : -1.0);
    }
    comp(t.modelComp, model.greeks.price);
}

void Session::send_changes(int tickerId, MarketLine& line, const Instrument& inst) {
    const TickIds& t = line.delayed ? kDelayed : kLive;
    const Quote q = core_.market.quote(inst);
    Quote& s = line.sent;
    // A price tick carries the size with it, so a size tick is needed only when the price stood
    // still. From 10.00 x 5 to 10.00 x 7 sends one size tick; from there to 10.05 x 9 sends one
    // price tick. The ask works the same way.
    if (q.bid != s.bid)
        send(
            tws::TickPrice{tickerId, t.bid, price_or_none(q.bid), q.bidSize, {true, false, false}});
    else if (q.bidSize != s.bidSize)
        send(tws::TickSize{tickerId, t.bidSize, q.bidSize});
    if (q.ask != s.ask)
        send(
            tws::TickPrice{tickerId, t.ask, price_or_none(q.ask), q.askSize, {true, false, false}});
    else if (q.askSize != s.askSize)
        send(tws::TickSize{tickerId, t.askSize, q.askSize});
    if (q.last != s.last) {
        send(tws::TickPrice{tickerId, t.last, price_or_none(q.last), q.lastSize, {}});
        send(tws::TickString{tickerId, t.timestamp, std::to_string(core_.market.now_seconds())});
    }
    if (q.volume != s.volume) send(tws::TickSize{tickerId, t.volume, q.volume});
    if (q.high != s.high) send(tws::TickPrice{tickerId, t.high, q.high, 0, {}});
    if (q.low != s.low) send(tws::TickPrice{tickerId, t.low, q.low, 0, {}});
    if (q.halted != s.halted) send(tws::TickGeneric{tickerId, kHalted, q.halted ? 1.0 : 0.0});
    // s refers to line.sent, so this moves the baseline. It has to follow the last comparison, or
    // changes would be lost.
    s = q;
    if (auto model = core_.market.option_model(inst)) {
        // Small moves are held back, but the baseline is the model last sent, so slow drift still
        // gets through. Two price steps of 0.0006 send nothing at first, then a model at a
        // difference of 0.0012.
        const bool moved = !line.sentModel ||
                           std::abs(model->greeks.delta - line.sentModel->greeks.delta) > 1e-4 ||
                           std::abs(model->greeks.price - line.sentModel->greeks.price) > 1e-3;
        if (moved) {
            send_model(tickerId, line, *model, q);
            line.sentModel = model;
        }
    }
}

void Session::on_connectivity(int code) {
    // Remembered before the flag changes: code 1102 clears link_down_ but must still know whether
    // there was an outage.
    const bool wasDown = link_down_;
    if (code == 1100) link_down_ = true;
    if (code == 1101 || code == 1102) link_down_ = false;
    if (code == 1101) {
        lines_.clear();
        streams_.clear();
        // With the lines gone there is nothing left to quote again.
        requote_ = false;
    }
    // Without an outage before it, a 1102 leaves the bar streams alone.
    if (code == 1102 && wasDown) {
        // IB keeps the lines across the blip but not the live updates of bar streams: each
        // stream's id is dead and the client must ask again.
        for (const auto& [reqId, stream] : streams_)
            notice(reqId, 10182, "Failed to request live updates (disconnected).");
        streams_.clear();
        // If the competing session has started again, requote_ stays set and the quotes wait until
        // it ends.
        if (requote_ && !core_.competingSession) resume_lines();
    }
}

void Session::on_competing_session(bool on) {
    if (!started_ || closing()) return;
    if (on) {
        // The lines stay registered, so the client need not subscribe again when data resumes.
        for (const auto& [tickerId, line] : lines_) notice(tickerId, 10197, kCompeting);
        return;
    }
    // Nothing can be quoted while the link is down, so the duty passes to on_connectivity, which
    // meets it on 1102.
    if (link_down_)
        requote_ = true;
    else
        resume_lines();
}

void Session::resume_lines() {
    requote_ = false;
    // Frozen lines are included; on_tick would not bring them up to date.
    for (auto& [tickerId, line] : lines_) {
        const Instrument* inst = core_.market.find(line.conId);
        if (!inst) continue;
        line.sentModel.reset();  // the option computations go out whole again too
        send_full_quote(tickerId, line, *inst);
    }
}

void Session::flood(int ticks) {
    // The test for no lines also protects the loop, which dereferences lines_.begin() when it
    // wraps around.
    if (!started_ || closing() || link_down_ || core_.competingSession || lines_.empty()) return;
    for (int i = 0; i < ticks; ++i) {
        auto it = lines_.upper_bound(floodNext_);
        if (it == lines_.end()) it = lines_.begin();
        floodNext_ = it->first;
        const MarketLine& line = it->second;
        const TickIds& t = line.delayed ? kDelayed : kLive;
        // Reads the stored quote and leaves it unchanged, so the next on_tick still sees exactly
        // the changes it would have seen.
        const Quote& q = line.sent;
        // The kind of tick starts over with bid on each call, while the choice of line carries on
        // from the call before.
        switch (i % 3) {
            case 0:
                send(tws::TickPrice{
                    it->first, t.bid, price_or_none(q.bid), q.bidSize, {true, false, false}});
                break;
            case 1:
                send(tws::TickPrice{
                    it->first, t.ask, price_or_none(q.ask), q.askSize, {true, false, false}});
                break;
            default:
                send(tws::TickSize{it->first, t.volume, q.volume});
                break;
        }
    }
}

void Session::on_tick() {
    if (!started_ || closing() || link_down_ || core_.competingSession) return;
    for (auto& [tickerId, line] : lines_) {
        // A skipped line keeps its old baseline. Lines of a farm that was down get a whole quote
        // from on_farm.
        if (line.frozen || farm_down_for(line)) continue;
        const Instrument* inst = core_.market.find(line.conId);
        if (inst) send_changes(tickerId, line, *inst);
    }
}

bool Session::farm_down_for(const MarketLine& line) const {
    // The usual case is answered without looking up an instrument, which counts because on_tick
    // asks for each line that is not frozen.
    if (core_.farmsDown.empty()) return false;
    const Instrument* inst = core_.market.find(line.conId);
    // An instrument that cannot be found counts as not down.
    return inst && core_.farmsDown.count(quote_farm_of(*inst)) != 0;
}

void Session::on_farm(const std::string& farm, bool down, int code, const std::string& text) {
    if (!started_ || closing()) return;
    // The notice carries -1 because it belongs to no single request. It goes out even when the
    // next check holds back the quotes.
    notice(-1, code, text);
    if (down || link_down_ || core_.competingSession) return;
    for (auto& [tickerId, line] : lines_) {
        const Instrument* inst = core_.market.find(line.conId);
        if (!inst || quote_farm_of(*inst) != farm) continue;
        // Without the reset, send_model would leave out the bid, ask and last computations.
        line.sentModel.reset();
        send_full_quote(tickerId, line, *inst);
    }
}

tws::Bar Session::wire_bar(const Bar& b, int barSeconds, int formatDate,
                           const std::string& whatToShow) const {
    tws::Bar w;
    // Daily bars carry a plain date even when the client asked for epoch seconds. The day is the
    // whole number of 86400-second days since 1970: a time of 259200 is day 3, 19700104.
    if (barSeconds >= 86400) {
        w.date = yyyymmdd(civil_from_days(b.time / 86400));
    } else if (formatDate == 2) {
        w.date = std::to_string(b.time);
    } else {
        w.date = tws::format_datetime(tws::SysSeconds{std::chrono::seconds{b.time}}, core_.zone());
    }
    w.open = b.open;
    w.high = b.high;
    w.low = b.low;
    w.close = b.close;
    const bool trades = upper(whatToShow) == "TRADES";
    w.volume = trades ? b.volume : -1;
    // The mean of high, low and close, rounded to six decimals, stands in for a weighted average:
    // 10, 9 and 9 give 9.333333. Other kinds of bars carry -1 here and in volume and count.
    w.wap = trades ? std::round((b.high + b.low + b.close) / 3.0 * 1e6) / 1e6 : -1;
    w.barCount = trades ? b.count : -1;
    return w;
}

void Session::on_historical(const tws::ReqHistoricalData& m) {
    const Instrument* inst = core_.market.resolve(from_wire(m.contract));
    if (!inst) {
        notice(m.reqId, 200, "No security definition has been found for the request");
        return;
    }
    // Live updates continue from the present, so the end must be left open.
    if (m.keepUpToDate && !m.endDateTime.empty()) {
        notice(m.reqId, 321,
               "Error validating request.-'bP' : cause - End date not supported with live "
               "updates");
        return;
    }
    std::int64_t span = 0;
    int barSeconds = 0;
    if (!parse_duration(m.durationStr, span)) {
        notice(m.reqId, 321,
               "Error validating request.-'bP' : cause - Historical data request duration "
               "format is invalid");
        return;
    }
    if (!parse_bar_size(m.barSizeSetting, barSeconds)) {
        notice(m.reqId, 321,
               "Error validating request.-'bP' : cause - Historical data bar size setting is "
               "invalid.");
        return;
    }
    const std::string what = upper(m.whatToShow);
    static const std::set<std::string> kShows{"TRADES",
                                              "MIDPOINT",
                                              "BID",
                                              "ASK",
                                              "BID_ASK",
                                              "ADJUSTED_LAST",
                                              "OPTION_IMPLIED_VOLATILITY",
                                              "HISTORICAL_VOLATILITY"};
    if (!kShows.count(what)) {
        notice(m.reqId, 321,
               "Error validating request.-'bP' : cause - Historical data whatToShow is invalid");
        return;
    }
    if ((what == "OPTION_IMPLIED_VOLATILITY" || what == "HISTORICAL_VOLATILITY") &&
        inst->isOption()) {
        notice(m.reqId, 162,
               "Historical Market Data Service error message:No data of type " + what +
                   " is available for the exchange 'SMART' and the security type 'Option' and "
                   "'" +
                   m.durationStr + "' and '" + m.barSizeSetting + "'");
        return;
    }
    // One past the current second; the date strings below take that second off again. An explicit
    // end date replaces this value.
    std::int64_t end = core_.market.now_seconds() + 1;
    if (!m.endDateTime.empty()) {
        const auto parsed = tws::parse_datetime(m.endDateTime, core_.zone());
        if (!parsed) {
            notice(m.reqId, 321,
                   "Error validating request.-'bP' : cause - Historical data query end date/time "
                   "is invalid");
            return;
        }
        end = parsed->time_since_epoch().count();
    }
    // Comes after the checks on the request's form, so malformed requests never reach the limits.
    // It sends its own answer when it refuses.
    if (refuse_history(m, *inst, what, barSeconds)) return;

    BarQuery q;
    q.end = end;
    q.span = span;
    // Never less than one day: a span of 3600 seconds gives 1, "2 D" gives 2.
    q.days = static_cast<int>(std::max<std::int64_t>(1, span / 86400));
    q.barSeconds = barSeconds;
    // These two kinds are served from trade bars. wire_bar below gets the replaced name, so their
    // volume, average and count are filled in, not set to -1.
    q.whatToShow = what == "BID_ASK" || what == "ADJUSTED_LAST" ? "TRADES" : what;
    q.useRth = m.useRTH != 0;
    const auto bars = core_.market.bars(*inst, q);
    // Returning here also means that a request for live updates leaves no stream behind when there
    // is no history.
    if (bars.empty()) {
        notice(m.reqId, 162,
               "Historical Market Data Service error message:HMDS query returned no data: " +
                   inst->details.contract.localSymbol + "@" + inst->details.contract.exchange +
                   " " + what);
        return;
    }
    tws::HistoricalData out;
    out.reqId = m.reqId;
    out.startDateStr =
        tws::format_datetime(tws::SysSeconds{std::chrono::seconds{end - 1 - span}}, core_.zone());
    out.endDateStr =
        tws::format_datetime(tws::SysSeconds{std::chrono::seconds{end - 1}}, core_.zone());
    out.bars.reserve(bars.size());
    for (const Bar& b : bars)
        out.bars.push_back(wire_bar(b, barSeconds, m.formatDate, q.whatToShow));
    send(out);

    if (m.keepUpToDate) {
        BarStream s;
        s.conId = inst->details.contract.conId;
        // Upper case because on_bar_timer looks this name up in core_.frozenBars.
        s.localSymbol = upper(inst->details.contract.localSymbol);
        s.query = q;
        s.formatDate = m.formatDate;
        // Registered after the history was sent, so updates cannot come before it. A repeated
        // reqId replaces the earlier stream.
        streams_[m.reqId] = s;
        peakStreams_ = std::max(peakStreams_, streams_.size());
    }
}

void Session::on_bar_timer() {
    if (!started_ || closing() || link_down_ || core_.competingSession) return;
    // While the history farm is down the streams stay registered, and updates go on once it is
    // back.
    if (core_.farmsDown.count(kHistoryFarm) != 0) return;
    for (auto& [reqId, stream] : streams_) {
        if (core_.frozenBars.count(stream.localSymbol)) continue;
        const Instrument* inst = core_.market.find(stream.conId);
        if (!inst) continue;
        // Works on a copy, so the stored query keeps the span the client asked for.
        BarQuery q = stream.query;
        q.end = core_.market.now_seconds() + 1;
        // The window shrinks to the length of one bar, at most a day, since only the newest bar is
        // wanted: a stream of 5-minute bars looks back 300 seconds.
        q.span = q.barSeconds >= 86400 ? 86400 : q.barSeconds;
        q.days = 1;
        const auto bars = core_.market.bars(*inst, q);
        if (bars.empty()) continue;
        // Only the last bar goes out, and it does so on each timer call, whether or not it has
        // changed since the previous one.
        send(tws::HistoricalDataUpdate{
            reqId, wire_bar(bars.back(), q.barSeconds, stream.formatDate, q.whatToShow)});
    }
}

}  // namespace paper
