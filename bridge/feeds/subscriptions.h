#pragma once
// How the watch list's subscriptions stay within IB's limits over weeks of running: a budget of
// market-data lines and bar streams, symbols let go once the service stops naming them, and
// requests that keep failing (bars, contract look-ups, chains) tried again after a growing
// delay. Decisions only, told the time; the engine (feeds/watch.cpp) acts on them.

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "bridge/core/tables.h"

namespace orvane {

// IB allows 100 lines per session by default and the trader's own TWS windows count too.
inline constexpr std::size_t LINE_BUDGET = 90;
// IB allows 50 open historical requests; a kept-up-to-date stream stays open, and the context
// refresh needs room for its own requests.
inline constexpr std::size_t STREAM_BUDGET = 40;
// Watch answers in a row that must leave a symbol out before its line and stream are cancelled:
// one answer that misses a symbol by mistake costs no resubscription.
inline constexpr int ABSENT_ANSWERS_TO_RELEASE = 2;
// A failing request is tried again after 1, 2, 4... minutes, at most an hour apart.
inline constexpr double FIRST_RETRY_SECONDS = 60.0;
inline constexpr double LONGEST_RETRY_SECONDS = 3600.0;

// The requests of one kind for one symbol that failed in a row: its bars, its contract look-up
// (unknown, ambiguous or expired), its chain.
struct StreamFailures {
    int failures = 0;
    double nextTry = 0.0;  // seconds since the epoch
    std::string lastError;
};

// The wait before the next try after `failures` failures in a row.
double stream_retry_delay(int failures);

// Notes a failure at `now`; true when it is worth a WARNING: the first one, or one whose text
// differs from the failure before (a failure repeated every few minutes says nothing new).
bool note_stream_failure(StreamFailures& record, const std::string& text, double now);

// Whether a symbol with this record may be asked for now.
inline bool stream_due(const StreamFailures& record, double now) {
    return record.failures == 0 || now >= record.nextTry;
}

// The look-ups a watch step sends: of `symbols` in order, those not `settled` whose failure
// record (if any) is due, at most `most`; `waiting` counts the due ones left for a later step.
struct LookupSlice {
    std::vector<std::string> now;
    std::size_t waiting = 0;
};
LookupSlice lookup_slice(const std::vector<std::string>& symbols,
                         const std::function<bool(const std::string&)>& settled,
                         const Table<std::string, StreamFailures>& failures, double now,
                         std::size_t most);

// After a watch answer naming `named`: counts, for each of the `held` symbols, the answers in
// a row that left it out, and gives those to let go now, in `held`'s order. Symbols named again
// start afresh.
std::vector<std::string> symbols_to_release(Table<std::string, int>& absentAnswers,
                                            const std::set<std::string>& named,
                                            const std::vector<std::string>& held);

}  // namespace orvane
