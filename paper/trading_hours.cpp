#include "paper/trading_hours.h"

#include <chrono>

namespace paper {

namespace {

constexpr int kStockOpen = 9 * 60 + 30;
constexpr int kStockClose = 16 * 60;
constexpr int kGlobexClose = 17 * 60;
constexpr int kGlobexReopen = 18 * 60;
constexpr int kSunday = 0, kFriday = 5, kSaturday = 6;

}  // namespace

void TradingHours::add_holiday(Date d) {
    holidays_.insert(d);
}

void TradingHours::add_early_close(Date d, int minuteOfDay) {
    earlyCloses_[d] = minuteOfDay;
}

std::optional<int> TradingHours::close_of(Date tradingDay, int regularClose) const {
    const int wd = weekday(tradingDay);
    if (wd == kSaturday || wd == kSunday || holidays_.contains(tradingDay)) return std::nullopt;
    if (auto it = earlyCloses_.find(tradingDay); it != earlyCloses_.end())
        return std::min(it->second, regularClose);
    return regularClose;
}

bool TradingHours::open(Venue venue, std::int64_t epochSeconds) const {
    const LocalTime t = to_eastern(SysSeconds{std::chrono::seconds{epochSeconds}});
    const int minute = t.hour * 60 + t.minute;
    if (venue == Venue::Stocks) {
        const auto close = close_of(t.date, kStockClose);
        return close && minute >= kStockOpen && minute < *close;
    }
    // A Globex trading day opens at 18:00 the evening before (Sunday's for Monday) and ends at
    // 17:00. Friday's evening and Saturday belong to no trading day.
    if (minute >= kGlobexReopen) {
        const int wd = weekday(t.date);
        if (wd == kFriday || wd == kSaturday) return false;
        return close_of(add_days(t.date, 1), kGlobexClose).has_value();
    }
    const auto close = close_of(t.date, kGlobexClose);
    return close && minute < *close;
}

std::int64_t TradingHours::sessions_start(Venue venue, std::int64_t end, int days) const {
    auto open_of = [venue](Date d) {
        const LocalTime t =
            venue == Venue::Stocks ? LocalTime{d, 9, 30, 0} : LocalTime{add_days(d, -1), 18, 0, 0};
        return from_eastern(t).time_since_epoch().count();
    };
    const LocalTime last = to_eastern(SysSeconds{std::chrono::seconds{end - 1}});
    // The trading day `end` falls in, or a later one: the walk below skips what had not opened.
    Date d = add_days(last.date, 1);
    std::int64_t start = end;
    // A bounded walk: a month of closed days would be a scenario's mistake, not a calendar.
    for (int seen = 0, step = 0; seen < days && step < 31 * days + 31;
         ++step, d = add_days(d, -1)) {
        if (!close_of(d, kGlobexClose) || open_of(d) >= end) continue;
        start = open_of(d);
        ++seen;
    }
    return start;
}

}  // namespace paper
