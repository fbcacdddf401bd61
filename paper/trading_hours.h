#pragma once
// When the simulated exchanges trade: CME Globex from Sunday 18:00 to Friday 17:00 New York time
// with a break from 17:00 to 18:00 on the evenings between, and US stocks from 09:30 to 16:00 on
// weekdays, less the holidays and early closes a scenario names. New York time follows US
// daylight saving (paper/dates.h). Pure: the market asks it about instants it already knows.

#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "paper/dates.h"

namespace paper {

// Which calendar a price group follows.
enum class Venue { Stocks, Globex };

class TradingHours {
  public:
    // A closed day. At Globex it closes the session that would end that day at 17:00 (from the
    // evening before); it reopens at 18:00 that day if the next day trades.
    void add_holiday(Date d);
    // The day's trading ends at `minuteOfDay` New York time (780 = 13:00), at both venues; Globex
    // reopens at 18:00 as usual.
    void add_early_close(Date d, int minuteOfDay);

    // A minute trades when its first second does.
    bool open(Venue venue, std::int64_t epochSeconds) const;

    // Where `days` sessions of history end at `end` begin: the open of the earliest of the last
    // `days` trading days that had opened by then (IB counts a duration in days in sessions, so
    // "2 D" asked on a Sunday evening or a Monday morning reaches back into the week before).
    std::int64_t sessions_start(Venue venue, std::int64_t end, int days) const;

    const std::set<Date>& holidays() const { return holidays_; }
    const std::map<Date, int>& early_closes() const { return earlyCloses_; }

  private:
    // The close of a trading day in minutes after New York midnight, or nullopt when it does
    // not trade at all.
    std::optional<int> close_of(Date tradingDay, int regularClose) const;

    std::set<Date> holidays_;
    std::map<Date, int> earlyCloses_;
};

}  // namespace paper
