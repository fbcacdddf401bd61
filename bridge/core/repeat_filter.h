#pragma once
// The rule that keeps a line repeated by the main loop (the gateway down, the service failing, a
// gateway notice sent again and again) from filling the log: the first one is written, the
// repeats are counted, and one line with the count stands for them when something else is
// written or every REPEAT_SUMMARY_EVERY. Pure: the caller gives the time.
//
// What counts as a repeat differs by level, because the two kinds of line repeat differently:
// - WARNING: a line seen before by the same logger, when nothing but warnings came between. A
//   pass of the main loop can warn about several failing steps in turn, and each is counted on
//   its own; an INFO or ERROR line between (the gateway connected again) is news, after which
//   the warning is news again too.
// - INFO: the very line the logger wrote last (a notice the gateway sends again and again). An
//   INFO line is an event (a start, a connection), worth its own line each time it comes back
//   after others.
// ERROR lines are always written; DEBUG lines pass untouched. Counts owed are written before
// the next line that is written itself, whichever logger writes it.

#include <spdlog/common.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::logging {

// How long repeats of a line go uncounted in the log at most: a trader reading it learns at least
// this often that the fault is still there.
inline constexpr std::chrono::minutes REPEAT_SUMMARY_EVERY{5};
// The distinct lines each logger remembers. A main-loop pass logs a handful of lines at most;
// the oldest is forgotten first.
inline constexpr std::size_t REPEAT_LINES_KEPT = 8;

// "{text} … repeated {count} times".
std::string repeated_text(std::string_view text, long count);

class RepeatFilter {
  public:
    using Clock = std::chrono::steady_clock;

    struct Line {
        spdlog::level::level_enum level;
        std::string text;
        std::string logger;  // whose line it is: counts of other loggers come before a line too

        bool operator==(const Line&) const = default;
    };

    struct Decision {
        // Counts owed for earlier lines, to be written first.
        std::vector<Line> before;
        // Whether the line offered is written itself.
        bool write = true;
    };

    // What to write for `text`, logged by `logger` at `level` at `now`. "The same" line is the
    // same level and the exact text, numbers in it included ("3 orders" and "4 orders" differ).
    Decision offer(std::string_view logger, spdlog::level::level_enum level, std::string_view text,
                   Clock::time_point now);

  private:
    struct Seen {
        spdlog::level::level_enum level;
        std::string text;
        Clock::time_point since;  // when it was last written or summed up
        long unwritten = 0;       // repeats since then
        long seq = 0;             // the logger's line number when last seen
        long news = 0;            // the logger's count of lines other than warnings, then
    };
    struct LoggerState {
        std::vector<Seen> seen;
        long seq = 0;   // lines offered, DEBUG aside
        long news = 0;  // INFO and ERROR lines offered
    };

    static void settle(std::vector<Seen>& seen, std::string_view logger, std::vector<Line>& out);
    // The counts every logger but `logger` owes, for a line about to be written: a flood of
    // one logger's notices is told before the next line of any other, not held back until its
    // own logger writes again.
    void settle_others(std::string_view logger, std::vector<Line>& out);

    std::map<std::string, LoggerState, std::less<>> by_logger_;
};

}  // namespace orvane::logging
