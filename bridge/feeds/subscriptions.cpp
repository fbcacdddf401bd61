/*
 * Works out when failing requests are due, which look-ups go now and which symbols are let go. The
 * tables belong to the caller: failures are noted in place, and the caller erases a record once
 * its request succeeds, which resets the delay.
 */
#include "bridge/feeds/subscriptions.h"

#include <algorithm>
#include <cmath>

namespace orvane {

double stream_retry_delay(int failures) {
    if (failures <= 0) return 0.0;
    // Failure 1 waits 60 s, failure 3 waits 240 s, and failure 7 would wait 3840 s but is held to
    // 3600. The capped exponent keeps the product bounded however long the failures go on.
    const double doubled = FIRST_RETRY_SECONDS * std::ldexp(1.0, std::min(failures - 1, 16));
    return std::min(doubled, LONGEST_RETRY_SECONDS);
}

bool note_stream_failure(StreamFailures& record, const std::string& text, double now) {
    // Compared before the count and the text are overwritten below.
    const bool news = record.failures == 0 || text != record.lastError;
    ++record.failures;
    record.nextTry = now + stream_retry_delay(record.failures);
    record.lastError = text;
    return news;
}

LookupSlice lookup_slice(const std::vector<std::string>& symbols,
                         const std::function<bool(const std::string&)>& settled,
                         const Table<std::string, StreamFailures>& failures, double now,
                         std::size_t most) {
    LookupSlice slice;
    for (const std::string& symbol : symbols) {
        if (settled(symbol)) continue;
        if (auto it = failures.find(symbol); it != failures.end() && !stream_due(it->second, now)) {
            continue;
        }
        if (slice.now.size() < most) {
            slice.now.push_back(symbol);
        } else {
            ++slice.waiting;
        }
    }
    return slice;
}

std::vector<std::string> symbols_to_release(Table<std::string, int>& absentAnswers,
                                            const std::set<std::string>& named,
                                            const std::vector<std::string>& held) {
    std::vector<std::string> release;
    for (const std::string& symbol : held) {
        if (named.count(symbol) != 0) {
            absentAnswers.erase(symbol);
            continue;
        }
        // A new entry starts at 0, so the first miss makes 1 and the second releases.
        if (++absentAnswers[symbol] >= ABSENT_ANSWERS_TO_RELEASE) release.push_back(symbol);
    }
    for (const std::string& symbol : release) absentAnswers.erase(symbol);
    return release;
}

}  // namespace orvane
