#pragma once
// Two states held alike, one fed frames straight in and one the general way (decode the
// message, then apply it), and what tells them apart: shared by the table of hand-made frames
// and the fuzz target that feeds them arbitrary ones.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tws/state/state.h"

namespace tws::test {

inline const WallTime T0 = WallTime(std::chrono::seconds(1797260400));
inline constexpr int CLIENT_ID = 7;
inline constexpr int TICKER_ID = 5;
inline constexpr int BARS_ID = 9;
inline constexpr int ORDER_ID = 12;             // followed, its contract resolved
inline constexpr int UNRESOLVED_ORDER_ID = 13;  // followed, placed without a conId

Contract resolved_future();

// A client's state with one line, one bar list (a stream holding an older answer) and two followed
// orders, as a bridge holds them mid-session. More lines and lists may be added; all of them
// are compared.
struct Holdings {
    State state;
    std::shared_ptr<Ticker> ticker;
    std::shared_ptr<BarList> bars;
    std::vector<std::shared_ptr<Ticker>> lines;      // ticker among them
    std::vector<std::shared_ptr<BarList>> barLists;  // bars among them

    Holdings();
    std::shared_ptr<Ticker> add_line(int tickerId);
    std::shared_ptr<BarList> add_bar_list(int reqId);
};

// The general way: a frame that does not decode changes nothing.
Applied apply_general(State& state, std::string_view payload, int serverVersion, WallTime now);

// What the connection does with a frame: straight in when taken, else the general way.
FrameApplied::Kind apply_direct(State& state, std::string_view payload, int serverVersion,
                                WallTime now);

// Every difference between the two in what the direct path writes (lines' values and times,
// bar lists' answers, trades' orders, statuses and logs), one per line; empty when alike.
std::string differences(const Holdings& a, const Holdings& b);

}  // namespace tws::test
