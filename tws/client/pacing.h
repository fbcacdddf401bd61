#pragma once
// The gateway's limits on what a client sends, kept on our side so the session never gets
// penalised: a message rate, and the historical-data pacing rules. Plain classes that are
// told the time, so the connection uses the steady clock and tests a clock of their own.
//
// Use: ask delay(now); when it is zero, record(now) and send at once (no suspension between
// the two); otherwise wait that long and ask again.

#include <chrono>
#include <deque>
#include <map>
#include <string>

#include "tws/codec/contract.h"

namespace tws {

using SteadyClock = std::chrono::steady_clock;
using SteadyTime = SteadyClock::time_point;
using SteadyDuration = SteadyClock::duration;

// The gateway disconnects clients that send more than 50 messages a second.
inline constexpr int MESSAGE_RATE_LIMIT = 50;
inline constexpr std::chrono::milliseconds MESSAGE_RATE_WINDOW{1000};

// Historical data of bars of 30 seconds or less: at most 60 requests in 10 minutes, no
// identical request within 15 s, at most 6 requests for the same contract within 2 s; a BID_ASK
// request counts twice. IB paces nothing of one-minute bars and larger.
inline constexpr int HISTORICAL_LIMIT = 60;
inline constexpr std::chrono::seconds HISTORICAL_WINDOW{600};
inline constexpr std::chrono::seconds HISTORICAL_IDENTICAL_GAP{15};
inline constexpr int HISTORICAL_SAME_CONTRACT_LIMIT = 6;
inline constexpr std::chrono::seconds HISTORICAL_SAME_CONTRACT_WINDOW{2};

struct PacingLimits {
    int messageLimit = MESSAGE_RATE_LIMIT;
    SteadyDuration messageWindow = MESSAGE_RATE_WINDOW;
    int historicalLimit = HISTORICAL_LIMIT;
    SteadyDuration historicalWindow = HISTORICAL_WINDOW;
    SteadyDuration identicalGap = HISTORICAL_IDENTICAL_GAP;
    int sameContractLimit = HISTORICAL_SAME_CONTRACT_LIMIT;
    SteadyDuration sameContractWindow = HISTORICAL_SAME_CONTRACT_WINDOW;
};

// At most `limit` messages in any window of `window` (a sliding window, so no burst at a
// window's edge doubles the rate).
class MessagePacer {
  public:
    explicit MessagePacer(int limit = MESSAGE_RATE_LIMIT,
                          SteadyDuration window = MESSAGE_RATE_WINDOW);
    SteadyDuration delay(SteadyTime now) const;
    void record(SteadyTime now);

  private:
    void forget_before(SteadyTime now);
    int limit_;
    SteadyDuration window_;
    std::deque<SteadyTime> sent_;
};

class HistoricalPacer {
  public:
    explicit HistoricalPacer(const PacingLimits& limits = {});

    // `request` names the whole request (contract and every parameter), `contract` the
    // contract alone (see the key functions below); `weight` is how many requests it counts as.
    SteadyDuration delay(const std::string& request, const std::string& contract, SteadyTime now,
                         int weight = 1) const;
    void record(const std::string& request, const std::string& contract, SteadyTime now,
                int weight = 1);

  private:
    void forget(SteadyTime now);
    PacingLimits limits_;
    std::deque<SteadyTime> all_;
    std::map<std::string, SteadyTime> lastIdentical_;
    std::map<std::string, std::deque<SteadyTime>> byContract_;
};

// Whether IB paces requests of this bar size ("1 secs" .. "30 secs").
bool paced_bar_size(const std::string& barSizeSetting);
// How many requests a historical request counts as against the pacing limits.
int historical_weight(const std::string& whatToShow);

// Keys for HistoricalPacer: the contract as the gateway tells contracts apart, and that plus
// the request's parameters.
std::string historical_contract_key(const Contract& c, const std::string& whatToShow);
std::string historical_request_key(const Contract& c, const std::string& endDateTime,
                                   const std::string& durationStr,
                                   const std::string& barSizeSetting, const std::string& whatToShow,
                                   bool useRTH, int formatDate, bool keepUpToDate);

}  // namespace tws
