#pragma once
// IB's limits on one API session: how many market-data lines and open historical requests it
// may hold, and the pacing of historical requests for short bars. The bookkeeping is told the
// time by its caller, so it can be checked without a socket or a running clock.

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>

#include "paper/clock.h"

namespace paper {

// IB's defaults; tests lower them to reach a limit with a few requests.
struct Limits {
    int maxLines = 100;          // market-data lines at once; beyond: error 101
    int maxOpenHistorical = 50;  // historical requests open at once; beyond: error 162
    bool pacing = true;          // pace requests for bars of 30 seconds or less
};

// What one client session holds and was refused, so tests can tell whether a client kept
// within its budgets.
struct SessionLoad {
    int clientId = -1;
    std::size_t lines = 0;        // market-data lines open now
    std::size_t streams = 0;      // keepUpToDate bar streams open now
    std::size_t peakLines = 0;    // most lines at once (a snapshot holds one while it is taken)
    std::size_t peakStreams = 0;  // most streams at once
    int refusedLines = 0;         // count of 101 sent
    int refusedHistory = 0;       // 162 sent for the open-request limit or pacing
};

// One historical request as pacing sees it.
struct PacedRequest {
    std::string identity;  // every parameter that shapes the answer: equal means identical
    std::string series;    // contract, exchange and whatToShow
    bool bidAsk = false;   // BID_ASK weighs two requests
};

enum class PacingViolation { none, identical, burst, tenMinutes };

// IB's pacing of historical requests for bars of 30 seconds or less (larger bars are never
// paced): no identical request within 15 s, no six or more for one series within 2 s, no
// more than 60 in any ten minutes. A refused request is not remembered, so a client that
// backs off is served again once the window has passed.
class HistoryPacing {
  public:
    static constexpr int kPacedBarSeconds = 30;
    static constexpr std::chrono::seconds kIdenticalWindow{15};
    static constexpr std::chrono::seconds kBurstWindow{2};
    static constexpr int kBurstLimit = 6;  // this many in the burst window is a violation
    static constexpr std::chrono::seconds kLongWindow{600};
    static constexpr int kLongLimit = 60;  // more than this many in the long window

    static bool paced(int barSeconds) { return barSeconds <= kPacedBarSeconds; }

    // Whether the request may be served at `now`; a request served is counted from then on.
    PacingViolation admit(const PacedRequest& request, SysTime now);

  private:
    struct Served {
        SysTime at;
        std::string identity;
        std::string series;
        int weight = 1;
    };
    std::deque<Served> served_;  // the last ten minutes, oldest first
};

const char* to_string(PacingViolation v);

}  // namespace paper
