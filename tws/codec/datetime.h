#pragma once
// The gateway's date-time texts, read and written in one place.
//
// - intraday bars asked with formatDate 2: epoch seconds ("1704465000")
// - daily bars: "yyyymmdd"
// - execution times: "yyyymmdd hh:mm:ss" with an optional zone suffix (" US/Eastern",
//   " UTC", " America/New_York", " EST"...), or the UTC form "yyyymmdd-hh:mm:ss"
// - the connection time of the handshake: "yyyymmdd hh:mm:ss EST"
//
// g++ 12's <chrono> has no time-zone database, so zones are built in: UTC/GMT, the US
// Eastern, Central, Mountain and Pacific zones with the US daylight-saving rules in force
// since 2007 (second Sunday of March 02:00 to first Sunday of November 02:00, local), a few
// European zones with the EU rules (last Sunday of March to last Sunday of October, 01:00
// UTC) and some fixed-offset Asian zones. Dates before 2007 get the same rules.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tws {

using SysSeconds = std::chrono::sys_seconds;
using LocalSeconds = std::chrono::local_seconds;

class TimeZone {
  public:
    // Accepts IANA names (America/New_York, America/Chicago, America/Denver,
    // America/Los_Angeles, UTC, Etc/UTC, GMT), the old US/... names, EST5EDT-style names and
    // the abbreviations EST/EDT/CST/CDT/MST/MDT/PST/PDT/ET/CT. Unknown names give nullopt.
    static std::optional<TimeZone> find(std::string_view name);
    static TimeZone utc();

    SysSeconds to_sys(LocalSeconds local) const;  // ambiguous/skipped local times: see .cpp
    LocalSeconds to_local(SysSeconds t) const;
    std::chrono::seconds offset(SysSeconds t) const;
    bool is_dst(SysSeconds t) const;
    std::string abbreviation(SysSeconds t) const;  // "EST", "EDT", "UTC"...
    const std::string& name() const { return name_; }

    enum class DstRule { none, us, eu };

  private:
    TimeZone(std::string name, int stdOffsetHours, DstRule rule, std::string stdAbbr,
             std::string dstAbbr);
    std::string name_;
    int stdOffsetHours_ = 0;
    DstRule rule_ = DstRule::none;
    std::string stdAbbr_;
    std::string dstAbbr_;
};

// "1704465000" -> instant.
std::optional<SysSeconds> parse_epoch_seconds(std::string_view text);
std::string format_epoch_seconds(SysSeconds t);

// "20240105" -> date.
std::optional<std::chrono::year_month_day> parse_date(std::string_view text);
std::string format_date(std::chrono::year_month_day date);

// Execution-style date-time text, with or without zone suffix. Text without a zone is
// read in `defaultZone` (the gateway's login zone); an unknown zone name fails.
std::optional<SysSeconds> parse_datetime(std::string_view text,
                                         const TimeZone& defaultZone = TimeZone::utc());
// "yyyymmdd hh:mm:ss <zone name>" in that zone's local time.
std::string format_datetime(SysSeconds t, const TimeZone& zone);
// "yyyymmdd-hh:mm:ss" (UTC).
std::string format_datetime_utc(SysSeconds t);
// "yyyymmdd hh:mm:ss <abbreviation>", the handshake's connection time.
std::string format_connection_time(SysSeconds t, const TimeZone& zone);

// Bar "date" field: epoch seconds, "yyyymmdd" (midnight in `zone`) or date-time text.
std::optional<SysSeconds> parse_bar_time(std::string_view text,
                                         const TimeZone& zone = TimeZone::utc());

}  // namespace tws
