/*
 * Sliding-window rate limits for outgoing messages and historical requests. Each pacer keeps the
 * times of past sends: delay() says how long to wait and changes nothing, while record() notes a
 * send and drops times that have aged out. A caller therefore asks first and records when it
 * sends, with times that never go backwards, since the oldest is taken to be at the front. The
 * free functions build the keys and the weight that the historical pacer takes.
 */
#include "tws/client/pacing.h"

#include <algorithm>

namespace tws {

// A limit below 1 is raised to 1: with 0, delay() would index one past the newest entry.
MessagePacer::MessagePacer(int limit, SteadyDuration window)
    : limit_(std::max(1, limit)), window_(window) {}

void MessagePacer::forget_before(SteadyTime now) {
    while (!sent_.empty() && sent_.front() + window_ <= now) sent_.pop_front();
}

SteadyDuration MessagePacer::delay(SteadyTime now) const {
    // The message that would be the (limit+1)-th within a window waits until the oldest of
    // the last `limit` leaves it.
    if (static_cast<int>(sent_.size()) < limit_) return SteadyDuration::zero();
    // Counted from the back, because more than limit_ times may be held. With limit 3, a window of
    // 1 s and sends at 0, 0.2 and 0.5 s, a call at 0.6 s waits 0.4 s.
    const SteadyTime oldest = sent_[sent_.size() - static_cast<std::size_t>(limit_)];
    const SteadyTime free = oldest + window_;
    return free > now ? free - now : SteadyDuration::zero();
}

void MessagePacer::record(SteadyTime now) {
    forget_before(now);
    sent_.push_back(now);
}

HistoricalPacer::HistoricalPacer(const PacingLimits& limits) : limits_(limits) {}

void HistoricalPacer::forget(SteadyTime now) {
    while (!all_.empty() && all_.front() + limits_.historicalWindow <= now) all_.pop_front();
    for (auto it = lastIdentical_.begin(); it != lastIdentical_.end();) {
        // erase() returns the next iterator, so the loop must not advance again after it.
        it = it->second + limits_.identicalGap <= now ? lastIdentical_.erase(it) : std::next(it);
    }
    for (auto it = byContract_.begin(); it != byContract_.end();) {
        auto& times = it->second;
        while (!times.empty() && times.front() + limits_.sameContractWindow <= now) {
            times.pop_front();
        }
        // Emptied contracts are dropped, so the map holds just those with a recent request.
        it = times.empty() ? byContract_.erase(it) : std::next(it);
    }
}

SteadyDuration HistoricalPacer::delay(const std::string& request, const std::string& contract,
                                      SteadyTime now, int weight) const {
    // Starts at now and only moves later, so the strictest rule wins and the result is never
    // negative.
    SteadyTime free = now;
    auto later = [&](SteadyTime t) { free = std::max(free, t); };
    // A request of weight w fits once the window holds at most limit - w: it waits for the
    // (limit - w + 1)-th newest to leave.
    const int room = limits_.historicalLimit - std::max(1, weight) + 1;
    // The weight alone exceeds the limit: wait until the window is empty.
    if (room <= 0) {
        later(all_.empty() ? now : all_.back() + limits_.historicalWindow);
    } else if (static_cast<int>(all_.size()) >= room) {
        // With limit 60 and weight 2, room is 59: at 59 held times the oldest must leave, and 58 +
        // 2 makes 60.
        later(all_[all_.size() - static_cast<std::size_t>(room)] + limits_.historicalWindow);
    }
    if (auto it = lastIdentical_.find(request); it != lastIdentical_.end()) {
        later(it->second + limits_.identicalGap);
    }
    if (auto it = byContract_.find(contract); it != byContract_.end()) {
        const auto& times = it->second;
        const int contractRoom = limits_.sameContractLimit - std::max(1, weight) + 1;
        if (contractRoom > 0 && static_cast<int>(times.size()) >= contractRoom) {
            later(times[times.size() - static_cast<std::size_t>(contractRoom)] +
                  limits_.sameContractWindow);
        }
    }
    return free - now;
}

void HistoricalPacer::record(const std::string& request, const std::string& contract,
                             SteadyTime now, int weight) {
    forget(now);
    // One entry per unit of weight, so that delay() can count entries alone.
    for (int i = 0; i < std::max(1, weight); ++i) {
        all_.push_back(now);
        byContract_[contract].push_back(now);
    }
    lastIdentical_[request] = now;
}

bool paced_bar_size(const std::string& barSizeSetting) {
    // "1 secs", "5 secs", "30 secs" (IB's spelling; "sec" accepted): anything of a minute or
    // more is not paced.
    int n = 0;
    const char* p = barSizeSetting.c_str();
    while (*p == ' ') ++p;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') n = n * 10 + (*p++ - '0');
    while (*p == ' ') ++p;
    // The whole rest must match, so "30 secs" is paced, but "1 min" is not.
    const std::string unit(p);
    return (unit == "sec" || unit == "secs") && n > 0 && n <= 30;
}

int historical_weight(const std::string& whatToShow) {
    return whatToShow == "BID_ASK" ? 2 : 1;
}

std::string historical_contract_key(const Contract& c, const std::string& whatToShow) {
    std::string key;
    // A conId of 0 counts as unset, and the descriptive fields identify the contract instead.
    if (c.conId != 0) {
        key = std::to_string(c.conId);
    } else {
        key = c.symbol + "|" + c.secType + "|" + c.lastTradeDateOrContractMonth + "|" +
              std::to_string(c.strike) + "|" + c.right + "|" + c.localSymbol + "|" + c.currency;
    }
    return key + "|" + c.exchange + "|" + whatToShow;
}

std::string historical_request_key(const Contract& c, const std::string& endDateTime,
                                   const std::string& durationStr,
                                   const std::string& barSizeSetting, const std::string& whatToShow,
                                   bool useRTH, int formatDate, bool keepUpToDate) {
    return historical_contract_key(c, whatToShow) + "|" + endDateTime + "|" + durationStr + "|" +
           barSizeSetting + "|" + (useRTH ? "1" : "0") + "|" + std::to_string(formatDate) + "|" +
           (keepUpToDate ? "1" : "0");
}

}  // namespace tws
