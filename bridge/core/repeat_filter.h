#pragma once
// The rule that keeps a line repeated by the main loop (the gateway down, the service failing, a
// gateway notice sent again and again) from filling the log: the first one is written, the
// repeats are counted, and one line with the count stands for them when something else is logged
// or every REPEAT_SUMMARY_EVERY. Pure: the caller gives the time.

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

        bool operator==(const Line&) const = default;
    };

    struct Decision {
        // Counts owed for earlier lines, to be written first.
        std::vector<Line> before;
        // Whether the line offered is written itself.
        bool write = true;
    };

    // What to write for `text`, logged by `logger` at `level` at `now`. INFO and WARNING lines
    // are counted when they repeat the exact text of one seen before by the same logger at the
    // same level (numbers in the text included, so "3 orders" and "4 orders" differ). ERROR
    // lines are always written, after the counts owed. DEBUG lines pass untouched: they neither
    // count nor settle counts, so --verbose shows the same counts.
    Decision offer(std::string_view logger, spdlog::level::level_enum level, std::string_view text,
                   Clock::time_point now);

  private:
    struct Seen {
        spdlog::level::level_enum level;
        std::string text;
        Clock::time_point since;      // when it was last written or summed up
        Clock::time_point last_seen;  // for forgetting the stalest first
        long unwritten = 0;           // repeats since then
    };

    static void settle(std::vector<Seen>& seen, std::vector<Line>& out);

    std::map<std::string, std::vector<Seen>, std::less<>> by_logger_;
};

}  // namespace orvane::logging
