/*
 * Decides for each log line whether it is written, held back and counted, or replaced by a
 * summary. Every logger has its own list of recent lines, and counts still owed are handed back in
 * `before`, to be written ahead of the line in hand. Time comes in with the call, so the filter
 * reads no clock.
 */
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

void RepeatFilter::settle(std::vector<Seen>& seen, std::string_view logger,
                          std::vector<Line>& out) {
    for (Seen& s : seen) {
        if (s.unwritten == 0) continue;
        // Only the count is cleared; the entry stays, so a later repeat is still recognised.
        out.push_back({s.level, repeated_text(s.text, s.unwritten), std::string(logger)});
        s.unwritten = 0;
    }
}

void RepeatFilter::settle_others(std::string_view logger, std::vector<Line>& out) {
    for (auto& [name, state] : by_logger_) {
        if (name != logger) settle(state.seen, name, out);
    }
}

RepeatFilter::Decision RepeatFilter::offer(std::string_view logger, spdlog::level::level_enum level,
                                           std::string_view text, Clock::time_point now) {
    Decision decision;
    // Such lines leave the counters alone, so they don't interrupt a run of repeats.
    if (level < spdlog::level::info || level == spdlog::level::off) return decision;

    auto found_logger = by_logger_.find(logger);
    if (found_logger == by_logger_.end()) {
        found_logger = by_logger_.emplace(std::string(logger), LoggerState{}).first;
    }
    LoggerState& state = found_logger->second;
    // The old number marks the line just before this one, which the repeat test below relies on.
    const long previous_seq = state.seq++;
    if (level != spdlog::level::warn) ++state.news;

    if (level >= spdlog::level::err) {
        // Something went wrong: the counts so far come first, so the log reads in order.
        settle(state.seen, logger, decision.before);
        settle_others(logger, decision.before);
        return decision;
    }

    const auto same = std::find_if(state.seen.begin(), state.seen.end(), [&](const Seen& s) {
        return s.level == level && s.text == text;
    });
    if (same != state.seen.end()) {
        // A warning repeats as long as no other level came between, so A, B, A, B holds back the
        // second pair. Other levels must follow themselves directly.
        const bool repeat =
            level == spdlog::level::warn ? same->news == state.news : same->seq == previous_seq;
        same->seq = state.seq;
        same->news = state.news;
        // `since` doesn't move while lines are held, so the period runs from the last one written.
        // With three held, the next one after the period gives "repeated 4 times".
        if (repeat && now - same->since < REPEAT_SUMMARY_EVERY) {
            ++same->unwritten;
            decision.write = false;
            return decision;
        }
        if (repeat && same->unwritten > 0) {
            // Still repeating after all this time: one line with the count, this one included.
            decision.before.push_back(
                {level, repeated_text(text, same->unwritten + 1), std::string(logger)});
            same->unwritten = 0;
            same->since = now;
            decision.write = false;
            return decision;
        }
        // News again, or quiet for a while: written as it is, after the counts owed.
        settle(state.seen, logger, decision.before);
        settle_others(logger, decision.before);
        same->since = now;
        return decision;
    }

    // A line not seen lately: what repeated before it is told first.
    settle(state.seen, logger, decision.before);
    settle_others(logger, decision.before);
    // The line offered longest ago goes. Counts were settled just above, so none is lost with it.
    if (state.seen.size() >= REPEAT_LINES_KEPT) {
        state.seen.erase(
            std::min_element(state.seen.begin(), state.seen.end(),
                             [](const Seen& a, const Seen& b) { return a.seq < b.seq; }));
    }
    state.seen.push_back({level, std::string(text), now, 0, state.seq, state.news});
    return decision;
}

}  // namespace orvane::logging
