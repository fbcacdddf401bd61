#pragma once
// Price history of one price group: minute bars reaching days back from the moment the gateway
// started (generated backwards from the starting level, so history joins the live walk without
// a jump), the live minutes recorded from the walk since then, daily bars, and a daily
// implied-volatility series.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "paper/dates.h"
#include "paper/trading_hours.h"

namespace paper {

struct Bar {
    std::int64_t time =
        0;  // start of the bar, seconds since the epoch (days: 00:00 UTC of the date)
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
    double volume = 0.0;  // relative activity, about 1 on an ordinary minute
    int count = 0;

    friend bool operator==(const Bar&, const Bar&) = default;
};

class GroupHistory {
  public:
    // Minutes of history the generator reaches back; older requests are cut there.
    static constexpr std::int64_t kMaxPastMinutes = 45 * 24 * 60;

    GroupHistory(std::uint64_t seed, const std::string& name, double level, double annual_vol,
                 double implied_vol, std::int64_t start_epoch_seconds);

    // The calendar the group trades on. Closed minutes have no bars, and the generated past
    // stands still through them, so a reopen starts where the close left off. Set before the
    // first request: the generated past is kept once made. Unset: always open.
    void set_session(std::shared_ptr<const TradingHours> hours, Venue venue);
    bool open_at(std::int64_t epochSeconds) const;

    // A live level from the walk at a moment (not before the last one recorded).
    void record(std::int64_t epoch_seconds, double level, double activity = 1.0);

    // Minute bars whose start lies in [from, to] (epoch seconds, any alignment). Minutes after the
    // last live tick, minutes without ticks since the start, and closed minutes are absent.
    std::vector<Bar> minutes(std::int64_t from, std::int64_t to);

    // One bar per US business day in [from, to]; today's bar is built from the live minutes.
    std::vector<Bar> days(Date from, Date to, Date today);

    // Daily implied volatility (a mean-reverting series around the group's level).
    double implied_vol_on(Date d);
    // Realised volatility quoted for a date.
    double historical_vol_on(Date d);

    double level() const { return last_level_; }
    double previous_close();
    std::int64_t start() const { return start_; }
    double annual_vol() const { return vol_; }
    double base_implied_vol() const { return iv_; }
    void set_base_implied_vol(double iv) { iv_ = iv; }

  private:
    double past_close(std::int64_t minute);  // minute < start minute
    Bar past_minute(std::int64_t minute);
    double daily_close(Date d);  // business day before today

    std::shared_ptr<const TradingHours> hours_;
    Venue venue_ = Venue::Stocks;
    std::uint64_t seed_;
    std::uint64_t stream_;
    double anchor_;
    double vol_;
    double iv_;
    double minute_sigma_;
    std::int64_t start_;
    std::int64_t start_minute_;
    double last_level_;
    std::int64_t last_time_;
    std::vector<double> past_closes_;   // [k] = close of minute start_minute_-1-k
    std::map<std::int64_t, Bar> live_;  // by minute index
    std::map<std::int64_t, double> daily_closes_;
    std::map<std::int64_t, double> iv_series_;
    std::map<std::int64_t, double> hv_series_;
};

}  // namespace paper
