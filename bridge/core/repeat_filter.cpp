#include "bridge/core/repeat_filter.h"

#include <algorithm>

namespace orvane::logging {

std::string repeated_text(std::string_view text, long count) {
    std::string out(text);
    out += " \u2026 repeated ";
    out += std::to_string(count);
    out += count == 1 ? " time" : " times";
    return out;
}

void RepeatFilter::settle(std::vector<Seen>& seen, std::vector<Line>& out) {
    for (Seen& s : seen) {
        if (s.unwritten == 0) continue;
        out.push_back({s.level, repeated_text(s.text, s.unwritten)});
        s.unwritten = 0;
    }
}

RepeatFilter::Decision RepeatFilter::offer(std::string_view logger, spdlog::level::level_enum level,
                                           std::string_view text, Clock::time_point now) {
    Decision decision;
    if (level < spdlog::level::info || level == spdlog::level::off) return decision;

    auto found_logger = by_logger_.find(logger);
    if (found_logger == by_logger_.end()) {
        found_logger = by_logger_.emplace(std::string(logger), std::vector<Seen>{}).first;
    }
    std::vector<Seen>& seen = found_logger->second;

    if (level >= spdlog::level::err) {
        // Something went wrong: the counts so far come first, so the log reads in order.
        settle(seen, decision.before);
        return decision;
    }

    const auto same = std::find_if(seen.begin(), seen.end(), [&](const Seen& s) {
        return s.level == level && s.text == text;
    });
    if (same != seen.end()) {
        same->last_seen = now;
        if (now - same->since < REPEAT_SUMMARY_EVERY) {
            ++same->unwritten;
            decision.write = false;
            return decision;
        }
        same->since = now;
        if (same->unwritten == 0) return decision;  // quiet for a while: written as new
        // Still repeating after all this time: one line with the count, this one included.
        decision.before.push_back({level, repeated_text(text, same->unwritten + 1)});
        same->unwritten = 0;
        decision.write = false;
        return decision;
    }

    // A line not seen lately: what repeated before it is told first.
    settle(seen, decision.before);
    if (seen.size() >= REPEAT_LINES_KEPT) {
        seen.erase(std::min_element(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) {
            return a.last_seen < b.last_seen;
        }));
    }
    seen.push_back({level, std::string(text), now, now, 0});
    return decision;
}

}  // namespace orvane::logging
