/*
 * Decides whether a historical request may be served by walking the record of those served in the
 * last ten minutes. Only a request that passes each limit joins the record.
 */
#include "paper/limits.h"

namespace paper {

PacingViolation HistoryPacing::admit(const PacedRequest& request, SysTime now) {
    while (!served_.empty() && now - served_.front().at >= kLongWindow) served_.pop_front();
    const int weight = request.bidAsk ? 2 : 1;
    // Both sums start at the new request's own weight, so they describe the state after it: five
    // single requests within two seconds leave no room for a sixth, since 5 + 1 reaches
    // kBurstLimit.
    int burst = weight;
    int total = weight;
    for (const Served& s : served_) {
        const auto age = now - s.at;
        if (age < kIdenticalWindow && s.identity == request.identity)
            return PacingViolation::identical;
        if (age < kBurstWindow && s.series == request.series) burst += s.weight;
        total += s.weight;
    }
    if (burst >= kBurstLimit) return PacingViolation::burst;
    if (total > kLongLimit) return PacingViolation::tenMinutes;
    served_.push_back({now, request.identity, request.series, weight});
    return PacingViolation::none;
}

const char* to_string(PacingViolation v) {
    switch (v) {
        case PacingViolation::none:
            return "none";
        case PacingViolation::identical:
            return "an identical request within 15 s";
        case PacingViolation::burst:
            return "six or more requests for one series within 2 s";
        case PacingViolation::tenMinutes:
            return "more than 60 requests in ten minutes";
    }
    return "?";
}

}  // namespace paper
