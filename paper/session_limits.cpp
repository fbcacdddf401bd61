// IB's limits on a session's market-data lines and historical requests, and the faults that
// refuse history for a contract.

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>

#include "paper/session.h"

namespace paper {

namespace {

// The texts below are appended straight after this colon, with no space between.
const std::string kHmds = "Historical Market Data Service error message:";

// The cast to unsigned char matters: std::toupper is undefined for negative values other than EOF.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// True means the client has its notice and the caller must stop. The new line must not be in
// lines_ yet: with maxLines 3, two held lines pass and three refuse.
bool Session::refuse_line(int tickerId) {
    if (static_cast<int>(lines_.size()) < core_.limits.maxLines) return false;
    ++refusedLines_;
    notice(tickerId, 101, "Max number of tickers has been reached");
    return true;
}

// Checks run from the contract's fault to open streams to pacing, and the first that fails sends
// the one notice. True means refused and already answered.
bool Session::refuse_history(const tws::ReqHistoricalData& m, const Instrument& inst,
                             const std::string& whatToShow, int barSeconds) {
    const Contract& c = inst.details.contract;
    // The symbol is upper-cased before the lookup, so only upper-case keys in refusedHistory can
    // match.
    if (auto it = core_.refusedHistory.find(upper(c.localSymbol));
        it != core_.refusedHistory.end()) {
        if (it->second == HistoryRefusal::NoData)
            notice(m.reqId, 162,
                   kHmds + "HMDS query returned no data: " + c.localSymbol + "@" + c.exchange +
                       " " + whatToShow);
        else
            notice(m.reqId, 162,
                   kHmds + "No market data permissions for " + c.exchange + " " + c.secType);
        // A contract fault leaves refusedHistory_ alone; that counter covers the stream limit and
        // pacing.
        return true;
    }
    const int maxOpen = core_.limits.maxOpenHistorical;
    if (static_cast<int>(streams_.size()) >= maxOpen) {
        ++refusedHistory_;
        notice(m.reqId, 162,
               kHmds + "Only " + std::to_string(maxOpen) +
                   " simultaneous API historical data requests allowed.");
        return true;
    }
    if (!core_.limits.pacing || !HistoryPacing::paced(barSeconds)) return false;
    // A request that names no exchange takes the resolved contract's, so the series key never has
    // a blank there.
    const std::string exchange =
        m.contract.exchange.empty() ? c.exchange : upper(m.contract.exchange);
    PacedRequest r;
    r.series = std::to_string(c.conId) + "|" + exchange + "|" + whatToShow;
    // Upper-casing the duration makes "1 d" and "1 D" the same request.
    r.identity = r.series + "|" + m.endDateTime + "|" + upper(m.durationStr) + "|" +
                 std::to_string(barSeconds) + "|" + std::to_string(m.useRTH) + "|" +
                 (m.keepUpToDate ? "1" : "0");
    r.bidAsk = whatToShow == "BID_ASK";
    // Admission comes last, so requests refused above never reach pacing_.
    const PacingViolation v = pacing_.admit(r, core_.market.now());
    if (v == PacingViolation::none) return false;
    ++refusedHistory_;
    spdlog::info("paper: client {} paced: request {} for {} ({})", client_id_, m.reqId,
                 c.localSymbol, to_string(v));
    notice(m.reqId, 162, kHmds + "Historical data request pacing violation");
    return true;
}

SessionLoad Session::load() const {
    SessionLoad l;
    l.clientId = client_id_;
    l.lines = lines_.size();
    l.streams = streams_.size();
    l.peakLines = peakLines_;
    l.peakStreams = peakStreams_;
    l.refusedLines = refusedLines_;
    l.refusedHistory = refusedHistory_;
    return l;
}

}  // namespace paper
