/*
 * Serves bars and volatilities for one price group from two sources that meet at start_minute_.
 * Before that minute, prices are generated on demand, walking backwards from the starting level
 * with draws fixed by seed, stream and index; from it on, they come from the bars that record()
 * builds. Daily closes read the minute chain as far back as it reaches and then step a business
 * day at a time. The two volatility series run forwards instead. Queries fill the caches as they
 * go, which is why they are not const and why the session has to be set before the first one.
 */
#include "paper/history.h"

#include <algorithm>
#include <cmath>

#include "paper/rng.h"

namespace paper {

namespace {

constexpr double kSecondsPerYear = 365.25 * 86400.0;
// XORed into the group's name hash, so that draws for different quantities at the same minute or
// day come from different streams. Changing a value changes the generated past.
constexpr std::uint64_t kCloseStream = 1, kHighStream = 2, kLowStream = 3, kVolumeStream = 4,
                        kDailyStream = 5, kIvStream = 6, kHvStream = 7;

// C++ division truncates towards zero, which would put second -1 in minute 0; here -1 / 60 gives
// -1, so minutes before the epoch are indexed properly too.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Midnight US/Eastern at the start of a date, as epoch seconds.
std::int64_t eastern_midnight(Date d) {
    return from_eastern(LocalTime{d, 0, 0, 0}).time_since_epoch().count();
}

// Expects the bars in time order, since open comes from the first and close from the last. An
// empty list yields zero prices, so callers must check for it.
Bar aggregate(const std::vector<Bar>& bars, std::int64_t time) {
    Bar out;
    out.time = time;
    bool first = true;
    for (const auto& b : bars) {
        if (first) {
            out.open = b.open;
            out.high = b.high;
            out.low = b.low;
            first = false;
        }
        out.high = std::max(out.high, b.high);
        out.low = std::min(out.low, b.low);
        out.close = b.close;
        out.volume += b.volume;
        out.count += b.count;
    }
    return out;
}

}  // namespace

GroupHistory::GroupHistory(std::uint64_t seed, const std::string& name, double level,
                           double annual_vol, double implied_vol, std::int64_t start_epoch_seconds)
    : seed_(seed),
      stream_(hash_name(name)),
      anchor_(level),
      vol_(annual_vol),
      iv_(implied_vol),
      minute_sigma_(annual_vol * std::sqrt(60.0 / kSecondsPerYear)),
      start_(start_epoch_seconds),
      start_minute_(floor_div(start_epoch_seconds, 60)),
      last_level_(level),
      last_time_(start_epoch_seconds) {
    // Entry 0 is the close of the minute just before the start. Recording the same level at the
    // start, with no activity, opens the first live bar exactly where the generated past ends.
    past_closes_.push_back(level);
    record(start_epoch_seconds, level, 0.0);
}

void GroupHistory::set_session(std::shared_ptr<const TradingHours> hours, Venue venue) {
    hours_ = std::move(hours);
    venue_ = venue;
}

bool GroupHistory::open_at(std::int64_t epochSeconds) const {
    return !hours_ || hours_->open(venue_, epochSeconds);
}

void GroupHistory::record(std::int64_t t, double level, double activity) {
    // A late timestamp is moved up to the last one, so it cannot alter an earlier bar.
    t = std::max(t, last_time_);
    const std::int64_t m = floor_div(t, 60);
    auto it = live_.find(m);
    if (it == live_.end()) {
        Bar b;
        b.time = m * 60;
        // A new minute opens at the previous level, not at its first tick, so consecutive bars
        // join even when minutes between them had no ticks.
        b.open = last_level_;
        b.high = std::max(last_level_, level);
        b.low = std::min(last_level_, level);
        b.close = level;
        it = live_.emplace(m, b).first;
    }
    Bar& b = it->second;
    b.high = std::max(b.high, level);
    b.low = std::min(b.low, level);
    b.close = level;
    b.volume += activity;
    if (activity > 0) ++b.count;
    last_level_ = level;
    last_time_ = t;
}

double GroupHistory::past_close(std::int64_t minute) {
    const std::int64_t k = start_minute_ - 1 - minute;
    if (k < 0) return anchor_;
    while (static_cast<std::int64_t>(past_closes_.size()) <= k) {
        // With start_minute_ 1000 and one entry stored, the loop adds the close of minute 998. The
        // move from there to the close of 999 happens in 999, so that minute's opening hours
        // decide whether there is one, while the draw is indexed by 1000. Going backwards, the
        // return is divided out: close(998) = close(999) * exp(-ret).
        const std::int64_t later =
            start_minute_ - static_cast<std::int64_t>(past_closes_.size()) + 1;
        // The move from the close of one minute to the close of the next happens in the next.
        const std::int64_t moving = later - 1;
        const double ret = open_at(moving * 60)
                               ? minute_sigma_ * normal(seed_, stream_ ^ kCloseStream, later)
                               : 0.0;
        past_closes_.push_back(past_closes_.back() * std::exp(-ret));
    }
    return past_closes_[k];
}

// Depends only on the minute index and the close chain, so repeated requests return the same bar.
// The open is the previous minute's close, and the high and low are stretched outwards from the
// body, so they always enclose it.
Bar GroupHistory::past_minute(std::int64_t minute) {
    Bar b;
    b.time = minute * 60;
    b.open = past_close(minute - 1);
    b.close = past_close(minute);
    const double up = std::abs(normal(seed_, stream_ ^ kHighStream, minute)) * minute_sigma_ * 0.4;
    const double down = std::abs(normal(seed_, stream_ ^ kLowStream, minute)) * minute_sigma_ * 0.4;
    b.high = std::max(b.open, b.close) * std::exp(up);
    b.low = std::min(b.open, b.close) * std::exp(-down);
    b.volume = std::exp(0.5 * normal(seed_, stream_ ^ kVolumeStream, minute));
    b.count = 1 + static_cast<int>(b.volume * 40);
    return b;
}

std::vector<Bar> GroupHistory::minutes(std::int64_t from, std::int64_t to) {
    std::vector<Bar> out;
    // Rounds up, as only bars starting at or after `from` count: 60 gives minute 1, 61 gives
    // minute 2.
    std::int64_t first = floor_div(from + 59, 60);
    const std::int64_t last = floor_div(to, 60);
    first = std::max(first, start_minute_ - kMaxPastMinutes);
    for (std::int64_t m = first; m <= last && m < start_minute_; ++m)
        if (open_at(m * 60)) out.push_back(past_minute(m));
    for (auto it = live_.lower_bound(std::max(first, start_minute_));
         it != live_.end() && it->first <= last; ++it)
        if (open_at(it->first * 60)) out.push_back(it->second);
    return out;
}

double GroupHistory::daily_close(Date d) {
    const std::int64_t key = days_from_civil(d);
    if (auto it = daily_closes_.find(key); it != daily_closes_.end()) return it->second;
    const std::int64_t day_end = eastern_midnight(add_days(d, 1));
    double close;
    // The last minute of the day must lie within the minute horizon. Its close equals the last
    // traded one, because the chain stands still through closed minutes.
    if (day_end - 60 >= (start_minute_ - kMaxPastMinutes) * 60) {
        close = past_close(floor_div(day_end, 60) - 1);
    } else {
        // Beyond the minute horizon: step back a day at a time from the next business day.
        Date next = add_days(d, 1);
        while (!is_business_day(next)) next = add_days(next, 1);
        const double sigma = vol_ / std::sqrt(252.0);
        // Indexed by the later day, the one in which the move happens, as in past_close.
        const double ret = sigma * normal(seed_, stream_ ^ kDailyStream, days_from_civil(next));
        close = daily_close(next) * std::exp(-ret);
    }
    daily_closes_.emplace(key, close);
    return close;
}

// Relative to the day the gateway started, not to the current time: a start on a Monday gives
// Friday's close, or an earlier one if Friday was a holiday.
double GroupHistory::previous_close() {
    Date d = add_days(eastern_date(SysSeconds{std::chrono::seconds{start_}}), -1);
    d = business_day_on_or_before(d);
    return daily_close(d);
}

std::vector<Bar> GroupHistory::days(Date from, Date to, Date today) {
    std::vector<Bar> out;
    const std::int64_t horizon = (start_minute_ - kMaxPastMinutes) * 60;
    // Walk from the newest day back first so that the backward daily chain is filled in order
    // and a one-year request does not recurse a year deep.
    for (Date d = to; d >= from; d = add_days(d, -1)) {
        if (d > today || !is_business_day(d)) continue;
        if (eastern_midnight(add_days(d, 1)) - 60 < horizon) daily_close(d);
    }
    for (Date d = from; d <= to && d <= today; d = add_days(d, 1)) {
        if (!is_business_day(d)) continue;
        const std::int64_t begin = eastern_midnight(d);
        const std::int64_t end = eastern_midnight(add_days(d, 1)) - 1;
        Bar bar;
        // A day that straddles the horizon is generated as a whole, since its minutes would be
        // incomplete; daily_close may still take its close from the minute chain.
        if (begin >= horizon) {
            const auto mins = minutes(begin, end);
            if (mins.empty()) continue;
            bar = aggregate(mins, days_from_civil(d) * 86400);
        } else {
            bar.time = days_from_civil(d) * 86400;
            Date prev = business_day_on_or_before(add_days(d, -1));
            const double sigma = vol_ / std::sqrt(252.0);
            const std::int64_t key = days_from_civil(d);
            // The negated key keeps these draws apart from those that daily_close and past_minute
            // take from the same streams with positive indices.
            bar.open = daily_close(prev) *
                       std::exp(0.2 * sigma * normal(seed_, stream_ ^ kDailyStream, -key));
            bar.close = daily_close(d);
            bar.high = std::max(bar.open, bar.close) *
                       std::exp(0.5 * sigma * std::abs(normal(seed_, stream_ ^ kHighStream, -key)));
            bar.low = std::min(bar.open, bar.close) *
                      std::exp(-0.5 * sigma * std::abs(normal(seed_, stream_ ^ kLowStream, -key)));
            bar.volume = 1380.0 * std::exp(0.3 * normal(seed_, stream_ ^ kVolumeStream, -key));
            bar.count = static_cast<int>(bar.volume * 40);
        }
        out.push_back(bar);
    }
    return out;
}

namespace {

// A mean-reverting series over business days, started at a fixed date so any window of it is
// the same on every request.
double ar_series(std::map<std::int64_t, double>& memo, std::uint64_t seed, std::uint64_t stream,
                 Date d) {
    const std::int64_t key = days_from_civil(d);
    if (auto it = memo.find(key); it != memo.end()) return it->second;
    Date cursor{2020, 1, 2};
    double x = 0.0;
    // Resume from the nearest stored day before d. Each day passed is stored as well, so a request
    // inside a walked range is a plain lookup. With an empty memo the walk starts from 0 at 2
    // January 2020.
    if (!memo.empty() && memo.rbegin()->first < key) {
        cursor = civil_from_days(memo.rbegin()->first);
        x = memo.rbegin()->second;
    } else if (!memo.empty() && memo.begin()->first < key) {
        auto it = std::prev(memo.lower_bound(key));
        cursor = civil_from_days(it->first);
        x = it->second;
    }
    while (cursor < d) {
        cursor = add_days(cursor, 1);
        // Each calendar day keeps 93% of the deviation and adds a shock of 0.09, which settles at
        // a spread of 0.09 / sqrt(1 - 0.93^2), about 0.245.
        x = 0.93 * x + 0.09 * normal(seed, stream, days_from_civil(cursor));
        memo[days_from_civil(cursor)] = x;
    }
    memo[key] = x;
    return x;
}

}  // namespace

// The memo holds only the exponent, so set_base_implied_vol rescales every date without clearing
// it. One spread up, 0.245, turns a base of 0.30 into about 0.38.
double GroupHistory::implied_vol_on(Date d) {
    return iv_ * std::exp(ar_series(iv_series_, seed_, stream_ ^ kIvStream, d));
}

double GroupHistory::historical_vol_on(Date d) {
    // The factor 0.4 damps the swings: the same spread gives about 10% instead of 28%.
    return vol_ * std::exp(0.4 * ar_series(hv_series_, seed_, stream_ ^ kHvStream, d));
}

}  // namespace paper
