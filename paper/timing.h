#pragma once
// Every cadence and delay of the gateway, in one place. Production uses the defaults; tests
// pass a shortened copy to the Gateway constructor.

#include <chrono>

namespace paper {

using std::chrono::milliseconds;

// One step of the price walk, and how often market-data lines get their changes.
inline constexpr milliseconds kTickInterval{250};
// execDetails first, the commission report this much later, as the real gateway does.
inline constexpr milliseconds kCommissionDelay{350};
// Between the parts of a partially filled order.
inline constexpr milliseconds kPartialFillInterval{1500};
// keepUpToDate bar streams: an update of the open bar this often.
inline constexpr milliseconds kBarUpdateInterval{5000};
// Account updates re-send portfolio values this often (the real gateway: every 3 minutes).
inline constexpr milliseconds kAccountUpdateInterval{180000};

struct Timing {
    milliseconds tick = kTickInterval;
    milliseconds commissionDelay = kCommissionDelay;
    milliseconds partialFillInterval = kPartialFillInterval;
    milliseconds barUpdateInterval = kBarUpdateInterval;
    milliseconds accountUpdateInterval = kAccountUpdateInterval;
};

}  // namespace paper
