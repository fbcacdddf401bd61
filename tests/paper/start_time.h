#pragma once
// The instant the paper gateway's own tests start their market at.

#include "paper/clock.h"

namespace paper::test_time {

// 2026-12-01 15:00 UTC: a Tuesday, markets open, ESZ6 the front month.
inline const SysTime kStart = SysTime{std::chrono::seconds{1796137200}};

}  // namespace paper::test_time
