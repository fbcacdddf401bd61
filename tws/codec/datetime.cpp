/*
 * Turns date-time text into UTC instants and back, using a small built-in zone table and computed
 * daylight-time windows. Parsers cut the text into fixed-width digit groups, build a local time,
 * and let a TimeZone turn it into UTC; formatters ask the zone for local time first and then share
 * one text builder. Bad input comes back as nullopt, passed up from the smallest helper to the
 * caller. There is no mutable shared state, and TimeZone methods leave the object unchanged, so
 * calls may come in any order.
 */
#include "tws/codec/datetime.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace tws {

using namespace std::chrono;

namespace {

// One row per accepted name, so aliases repeat the data. The offset is local minus UTC in whole
// hours (New York is -5). Rows with rule none give the same abbreviation twice.
struct ZoneEntry {
    const char* name;
    int stdOffsetHours;
    TimeZone::DstRule rule;
    const char* stdAbbr;
    const char* dstAbbr;
};

using R = TimeZone::DstRule;

// Names the gateway uses for its zone setting, and common aliases. Abbreviations name the
// whole zone (the gateway writes "EST" in its connection time all year in some builds).
constexpr std::array kZones{
    ZoneEntry{"UTC", 0, R::none, "UTC", "UTC"},
    ZoneEntry{"Etc/UTC", 0, R::none, "UTC", "UTC"},
    ZoneEntry{"GMT", 0, R::none, "GMT", "GMT"},
    ZoneEntry{"Etc/GMT", 0, R::none, "GMT", "GMT"},
    ZoneEntry{"Z", 0, R::none, "UTC", "UTC"},
    ZoneEntry{"America/New_York", -5, R::us, "EST", "EDT"},
    ZoneEntry{"US/Eastern", -5, R::us, "EST", "EDT"},
    ZoneEntry{"EST5EDT", -5, R::us, "EST", "EDT"},
    ZoneEntry{"EST", -5, R::us, "EST", "EDT"},
    ZoneEntry{"EDT", -5, R::us, "EST", "EDT"},
    ZoneEntry{"ET", -5, R::us, "EST", "EDT"},
    ZoneEntry{"America/Chicago", -6, R::us, "CST", "CDT"},
    ZoneEntry{"US/Central", -6, R::us, "CST", "CDT"},
    ZoneEntry{"CST6CDT", -6, R::us, "CST", "CDT"},
    ZoneEntry{"CST", -6, R::us, "CST", "CDT"},
    ZoneEntry{"CDT", -6, R::us, "CST", "CDT"},
    ZoneEntry{"CT", -6, R::us, "CST", "CDT"},
    ZoneEntry{"America/Denver", -7, R::us, "MST", "MDT"},
    ZoneEntry{"US/Mountain", -7, R::us, "MST", "MDT"},
    ZoneEntry{"MST7MDT", -7, R::us, "MST", "MDT"},
    ZoneEntry{"MDT", -7, R::us, "MST", "MDT"},
    ZoneEntry{"America/Phoenix", -7, R::none, "MST", "MST"},
    ZoneEntry{"US/Arizona", -7, R::none, "MST", "MST"},
    ZoneEntry{"MST", -7, R::none, "MST", "MST"},
    ZoneEntry{"America/Los_Angeles", -8, R::us, "PST", "PDT"},
    ZoneEntry{"US/Pacific", -8, R::us, "PST", "PDT"},
    ZoneEntry{"PST8PDT", -8, R::us, "PST", "PDT"},
    ZoneEntry{"PST", -8, R::us, "PST", "PDT"},
    ZoneEntry{"PDT", -8, R::us, "PST", "PDT"},
    ZoneEntry{"PT", -8, R::us, "PST", "PDT"},
    ZoneEntry{"Europe/London", 0, R::eu, "GMT", "BST"},
    ZoneEntry{"Europe/Dublin", 0, R::eu, "GMT", "IST"},
    ZoneEntry{"Europe/Berlin", 1, R::eu, "CET", "CEST"},
    ZoneEntry{"Europe/Paris", 1, R::eu, "CET", "CEST"},
    ZoneEntry{"Europe/Zurich", 1, R::eu, "CET", "CEST"},
    ZoneEntry{"Europe/Amsterdam", 1, R::eu, "CET", "CEST"},
    ZoneEntry{"Europe/Madrid", 1, R::eu, "CET", "CEST"},
    ZoneEntry{"Europe/Rome", 1, R::eu, "CET", "CEST"},
    ZoneEntry{"MET", 1, R::eu, "MET", "MEST"},
    ZoneEntry{"CET", 1, R::eu, "CET", "CEST"},
    ZoneEntry{"Asia/Hong_Kong", 8, R::none, "HKT", "HKT"},
    ZoneEntry{"Hongkong", 8, R::none, "HKT", "HKT"},
    ZoneEntry{"Asia/Singapore", 8, R::none, "SGT", "SGT"},
    ZoneEntry{"Asia/Shanghai", 8, R::none, "CST", "CST"},
    ZoneEntry{"Asia/Tokyo", 9, R::none, "JST", "JST"},
    ZoneEntry{"Japan", 9, R::none, "JST", "JST"},
};

// Daylight time in UTC: [start, end) of the given year.
std::pair<sys_seconds, sys_seconds> dst_window(R rule, int year, int stdOffsetHours) {
    // Both ends are UTC instants so is_dst can compare directly. For New York in 2024, start is
    // March 10 02:00 + 5h = 07:00 UTC, and end is November 3 02:00 + 4h = 06:00 UTC, since clocks
    // are still one hour ahead when daylight time ends. The EU branch ignores the offset because
    // its zones all switch at the same instant.
    const auto y = std::chrono::year{year};
    const hours stdOff{stdOffsetHours};
    if (rule == R::us) {
        // 02:00 local standard time on the second Sunday of March; 02:00 local daylight
        // time on the first Sunday of November.
        const sys_days start{y / March / Sunday[2]};
        const sys_days end{y / November / Sunday[1]};
        return {sys_seconds{start} + 2h - stdOff, sys_seconds{end} + 2h - (stdOff + 1h)};
    }
    // EU: 01:00 UTC on the last Sunday of March and of October.
    const sys_days start{y / March / Sunday[last]};
    const sys_days end{y / October / Sunday[last]};
    return {sys_seconds{start} + 1h, sys_seconds{end} + 1h};
}

// Empty text counts as not digits. Signs are refused too, which matters because from_chars would
// accept a leading minus.
bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool parse_fixed(std::string_view s, int& out) {
    if (!all_digits(s)) return false;
    // A digit run too large for int fails here through ec.
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc{} && ptr == s.data() + s.size();
}

// "hh:mm:ss".
std::optional<seconds> parse_time_of_day(std::string_view s) {
    int h = 0, m = 0, sec = 0;
    if (s.size() != 8 || s[2] != ':' || s[5] != ':' || !parse_fixed(s.substr(0, 2), h) ||
        !parse_fixed(s.substr(3, 2), m) || !parse_fixed(s.substr(6, 2), sec)) {
        return std::nullopt;
    }
    // Second 60 is let through for leap seconds; it simply adds up, so 23:59:60 becomes midnight
    // of the next day.
    if (h > 23 || m > 59 || sec > 60) return std::nullopt;
    return hours{h} + minutes{m} + seconds{sec};
}

std::string two(unsigned v) {
    // The modulo keeps the output to two digits, so it fits the buffer with its terminator.
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02u", v % 100);
    return buf;
}

std::string date_time_text(LocalSeconds local, char sep) {
    // floor rounds towards the past, so times before 1970 still get the right day and a time of
    // day that is not negative.
    const auto day = floor<days>(local);
    const year_month_day ymd{day};
    const hh_mm_ss tod{local - day};
    return format_date(ymd) + sep + two(static_cast<unsigned>(tod.hours().count())) + ":" +
           two(static_cast<unsigned>(tod.minutes().count())) + ":" +
           two(static_cast<unsigned>(tod.seconds().count()));
}

}  // namespace

// Private, so a TimeZone starts out from find() or utc() and its rule and offset always belong
// together.
TimeZone::TimeZone(std::string name, int stdOffsetHours, DstRule rule, std::string stdAbbr,
                   std::string dstAbbr)
    : name_(std::move(name)),
      stdOffsetHours_(stdOffsetHours),
      rule_(rule),
      stdAbbr_(std::move(stdAbbr)),
      dstAbbr_(std::move(dstAbbr)) {}

std::optional<TimeZone> TimeZone::find(std::string_view name) {
    for (const auto& z : kZones) {
        // The match is exact and case-sensitive. The alias asked for is kept as the name, so
        // find("ET") later prints "ET".
        if (name == z.name) return TimeZone(z.name, z.stdOffsetHours, z.rule, z.stdAbbr, z.dstAbbr);
    }
    return std::nullopt;
}

TimeZone TimeZone::utc() {
    return TimeZone("UTC", 0, DstRule::none, "UTC", "UTC");
}

// The window is half-open: the start instant is already daylight time, the end instant is standard
// time again.
bool TimeZone::is_dst(SysSeconds t) const {
    if (rule_ == DstRule::none) return false;
    // The year in standard local time decides which year's window applies; the windows
    // never straddle a year end.
    const auto local = t + hours{stdOffsetHours_};
    const int y = static_cast<int>(year_month_day{floor<days>(local)}.year());
    const auto [start, end] = dst_window(rule_, y, stdOffsetHours_);
    return t >= start && t < end;
}

seconds TimeZone::offset(SysSeconds t) const {
    return hours{stdOffsetHours_} + (is_dst(t) ? hours{1} : hours{0});
}

LocalSeconds TimeZone::to_local(SysSeconds t) const {
    return LocalSeconds{(t + offset(t)).time_since_epoch()};
}

// A local time that occurs twice (the hour after daylight time ends) maps to its first
// occurrence; one that never occurs (the hour skipped when it starts) is read with the
// standard offset, i.e. one hour later in daylight time.
SysSeconds TimeZone::to_sys(LocalSeconds local) const {
    // Try the daylight reading first and keep it only if that instant really is in daylight time.
    // New York 2024: 01:30 on November 3 gives 05:30 UTC, before the 06:00 end, so it is kept;
    // 02:30 on March 10 gives 06:30 UTC, before the 07:00 start, so the standard reading 07:30 UTC
    // is used.
    const SysSeconds asStd{local.time_since_epoch() - hours{stdOffsetHours_}};
    if (rule_ == DstRule::none) return asStd;
    const SysSeconds asDst = asStd - hours{1};
    return is_dst(asDst) ? asDst : asStd;
}

std::string TimeZone::abbreviation(SysSeconds t) const {
    return is_dst(t) ? dstAbbr_ : stdAbbr_;
}

std::optional<SysSeconds> parse_epoch_seconds(std::string_view text) {
    // One leading minus is allowed for instants before 1970; a plus sign, spaces, a lone minus and
    // empty text fail.
    if (!all_digits(text) && !(text.size() > 1 && text[0] == '-' && all_digits(text.substr(1)))) {
        return std::nullopt;
    }
    long long v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    return SysSeconds{seconds{v}};
}

std::string format_epoch_seconds(SysSeconds t) {
    return std::to_string(t.time_since_epoch().count());
}

std::optional<year_month_day> parse_date(std::string_view text) {
    int y = 0, m = 0, d = 0;
    if (text.size() != 8 || !parse_fixed(text.substr(0, 4), y) ||
        !parse_fixed(text.substr(4, 2), m) || !parse_fixed(text.substr(6, 2), d)) {
        return std::nullopt;
    }
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(m)},
                             day{static_cast<unsigned>(d)}};
    // Digits alone are not enough: 20230229 is refused because that day does not exist.
    if (!ymd.ok()) return std::nullopt;
    return ymd;
}

std::string format_date(year_month_day date) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02u%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return buf;
}

std::optional<SysSeconds> parse_datetime(std::string_view text, const TimeZone& defaultZone) {
    if (text.size() < 8) return std::nullopt;
    const auto date = parse_date(text.substr(0, 8));
    if (!date) return std::nullopt;
    std::string_view rest = text.substr(8);
    const LocalSeconds midnight{sys_days{*date}.time_since_epoch()};
    if (rest.empty()) return defaultZone.to_sys(midnight);

    // "yyyymmdd-hh:mm:ss" is UTC.
    if (rest.front() == '-') {
        const auto tod = parse_time_of_day(rest.substr(1));
        if (!tod) return std::nullopt;
        // The default zone plays no part in this form, and a zone suffix after the time makes it
        // fail.
        return SysSeconds{sys_days{*date}} + *tod;
    }
    if (rest.front() != ' ') return std::nullopt;
    // Extra spaces before the time are skipped. If nothing but spaces follows, rest becomes empty
    // and the time parse fails.
    rest.remove_prefix(rest.find_first_not_of(' ') == std::string_view::npos
                           ? rest.size()
                           : rest.find_first_not_of(' '));
    const std::size_t space = rest.find(' ');
    const auto tod = parse_time_of_day(rest.substr(0, space));
    if (!tod) return std::nullopt;
    std::optional<TimeZone> zone = defaultZone;
    if (space != std::string_view::npos) {
        std::string_view name = rest.substr(space);
        const std::size_t b = name.find_first_not_of(' ');
        name = b == std::string_view::npos ? std::string_view{} : name.substr(b);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        // Trailing spaces without a name keep the default zone, while an unknown name clears it
        // and fails instead of falling back.
        if (!name.empty()) zone = TimeZone::find(name);
        if (!zone) return std::nullopt;
    }
    // Add the time before converting, as the offset can change during the day. Noon on 20240310 in
    // US/Eastern is 16:00 UTC, but converting midnight first and adding 12h would give 17:00.
    return zone->to_sys(midnight + *tod);
}

std::string format_datetime(SysSeconds t, const TimeZone& zone) {
    // Writes the zone's name, which parse_datetime can look up again. An abbreviation could
    // mislead: Asia/Shanghai has CST, which the table lists as US Central.
    return date_time_text(zone.to_local(t), ' ') + " " + zone.name();
}

std::string format_datetime_utc(SysSeconds t) {
    return date_time_text(LocalSeconds{t.time_since_epoch()}, '-');
}

std::string format_connection_time(SysSeconds t, const TimeZone& zone) {
    return date_time_text(zone.to_local(t), ' ') + " " + zone.abbreviation(t);
}

std::optional<SysSeconds> parse_bar_time(std::string_view text, const TimeZone& zone) {
    // Length decides between the two all-digit forms: 20240105 is a date, 1704465000 is epoch
    // seconds, for which the zone is ignored.
    if (all_digits(text) && text.size() != 8) return parse_epoch_seconds(text);
    return parse_datetime(text, zone);
}

}  // namespace tws
