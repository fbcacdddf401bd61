#include "bridge/feeds/bar_upload.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "bridge/core/json_text.h"
#include "tws/codec/datetime.h"

namespace orvane {

namespace {

constexpr double kPowersOfTen[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};

// Room for any value the general writer gives ("-1.7976931348623157e+308", "-Infinity").
constexpr std::size_t kMaxValueChars = 32;
// Room for a row past its head: "t", five values and the keys between them.
constexpr std::size_t kMaxRowTailChars = 24 + 5 * kMaxValueChars + 40;

char* put(char* p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

// Prices move in ticks, so nearly every bar value has a decimal form of at most four places.
// When one reads back to the same double it is the shortest such form, and so exactly what the
// general writer gives (fixed notation, as Python's repr uses in this range); found here without
// the general writer's digit generation. Below 1e11 two decimals 1e-4 apart never read back to
// the same double, so the form found is the only one of its length. Null when there is none.
char* put_short_decimal(char* p, double value) {
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 1e-4 && magnitude < 1e11)) return nullptr;  // also NaN, zero and -0.0
    for (int places = 0; places <= 4; ++places) {
        // Within 0.1 of the decimal sought, if there is one: rounding half up finds it.
        const auto digits = static_cast<std::int64_t>(magnitude * kPowersOfTen[places] + 0.5);
        if (static_cast<double>(digits) / kPowersOfTen[places] != magnitude) continue;
        char text[24];
        const int n = static_cast<int>(std::to_chars(text, text + sizeof text, digits).ptr - text);
        if (value < 0) *p++ = '-';
        if (places == 0) {
            p = put(p, {text, static_cast<std::size_t>(n)});
            return put(p, ".0");
        }
        if (n > places) {
            p = put(p, {text, static_cast<std::size_t>(n - places)});
            *p++ = '.';
            return put(p, {text + n - places, static_cast<std::size_t>(places)});
        }
        p = put(p, "0.");
        for (int i = n; i < places; ++i) *p++ = '0';
        return put(p, {text, static_cast<std::size_t>(n)});
    }
    return nullptr;
}

char* put_value(char* p, double value, std::string& scratch) {
    if (char* end = put_short_decimal(p, value)) return end;
    scratch.clear();
    append_json_double(scratch, value);
    return put(p, scratch);
}

}  // namespace

std::optional<std::int64_t> bar_start_ms(const tws::BarData& bar) {
    static const tws::TimeZone utc = tws::TimeZone::utc();
    const auto start = tws::parse_bar_time(bar.date, utc);
    if (!start) return std::nullopt;
    return static_cast<std::int64_t>(start->time_since_epoch().count()) * 1000;
}

std::size_t BarUpload::add_symbol(const nlohmann::ordered_json& conId, const std::string& symbol,
                                  const nlohmann::ordered_json& product) {
    std::string head = "{\"conId\": ";
    append_json_text(head, conId);
    head += ", \"symbol\": ";
    append_json_string(head, symbol);
    head += ", \"product\": ";
    append_json_text(head, product);
    head += ", \"t\": ";
    heads_.push_back(std::move(head));
    givenUp_.push_back(0);
    return heads_.size() - 1;
}

std::optional<std::int64_t> BarUpload::collect(std::size_t symbol,
                                               const std::vector<tws::BarData>& bars,
                                               std::size_t lookBack, std::int64_t mark,
                                               std::int64_t nowMs) {
    std::size_t first = bars.size() > lookBack ? bars.size() - lookBack : 0;
    if (mark > 0) {
        // Bars that closed while the gateway was away, or that the service refused, can lie
        // behind the last few; the service would never see them otherwise. The mark bar itself
        // goes again too: it may have left with the partial values of a stream stopped
        // mid-minute, and the refilled stream now holds its real ones.
        const std::size_t owedFrom = bars.size() > std::max(lookBack, OWED_BARS_LIMIT)
                                         ? bars.size() - std::max(lookBack, OWED_BARS_LIMIT)
                                         : 0;
        while (first > 0) {
            const auto t = bar_start_ms(bars[first - 1]);
            if (!t || *t < mark) break;
            if (first == owedFrom) {
                // Counted, not sent: the bars from the mark on further back than the limit.
                for (std::size_t i = first; i > 0; --i) {
                    const auto older = bar_start_ms(bars[i - 1]);
                    if (!older || *older < mark) break;
                    ++givenUp_.at(symbol);
                }
                break;
            }
            --first;
        }
    }
    const std::int64_t oldestResent = mark - RESEND_WINDOW_MS;
    std::optional<std::int64_t> newest;
    for (std::size_t i = first; i < bars.size(); ++i) {
        const tws::BarData& bar = bars[i];
        const auto t = bar_start_ms(bar);
        if (!t) continue;
        // A bar whose successor has begun is closed whatever this machine's wall clock says: a
        // clock stepped back would hold every bar until it caught up.
        const auto next = i + 1 < bars.size() ? bar_start_ms(bars[i + 1]) : std::nullopt;
        const bool followed = next && *next > *t;
        if (!followed && *t + BAR_MINUTE_MS > nowMs) continue;  // its minute is still open
        if (*t < oldestResent) continue;
        const double volume = std::isnan(bar.volume) ? 0.0 : bar.volume;
        rows_.push_back({symbol, *t, bar.open, bar.high, bar.low, bar.close, volume});
        if (!newest || *t > *newest) newest = *t;
    }
    return newest;
}

std::vector<std::optional<std::int64_t>> BarUpload::newest_in(std::size_t batches) const {
    std::vector<std::optional<std::int64_t>> out(heads_.size());
    const std::size_t end = std::min(rows_.size(), batches * BARS_PER_POST);
    for (std::size_t i = 0; i < end; ++i) {
        auto& newest = out[rows_[i].symbol];
        if (!newest || rows_[i].t > *newest) newest = rows_[i].t;
    }
    return out;
}

std::vector<std::int64_t> BarUpload::starts() const {
    std::vector<std::int64_t> out;
    out.reserve(rows_.size());
    for (const Row& r : rows_) out.push_back(r.t);
    return out;
}

void BarUpload::write_batch(std::size_t index, std::string& out) const {
    const std::size_t begin = index * BARS_PER_POST;
    const std::size_t end = std::min(rows_.size(), begin + BARS_PER_POST);
    // Written through a pointer into room made once: a body is hundreds of kilobytes, and
    // growing a string piece by piece costs more than the digits.
    std::size_t room = 16;
    for (std::size_t i = begin; i < end; ++i)
        room += heads_[rows_[i].symbol].size() + kMaxRowTailChars;
    const std::size_t start = out.size();
    out.resize(start + room);
    char* p = out.data() + start;
    std::string scratch;
    p = put(p, "{\"bars\": [");
    for (std::size_t i = begin; i < end; ++i) {
        const Row& r = rows_[i];
        if (i != begin) p = put(p, ", ");
        p = put(p, heads_[r.symbol]);
        p = std::to_chars(p, p + 24, r.t).ptr;
        p = put(p, ", \"o\": ");
        p = put_value(p, r.o, scratch);
        p = put(p, ", \"h\": ");
        p = put_value(p, r.h, scratch);
        p = put(p, ", \"l\": ");
        p = put_value(p, r.l, scratch);
        p = put(p, ", \"c\": ");
        p = put_value(p, r.c, scratch);
        p = put(p, ", \"v\": ");
        p = put_value(p, r.v, scratch);
        *p++ = '}';
    }
    p = put(p, "]}");
    out.resize(static_cast<std::size_t>(p - out.data()));
}

std::string BarUpload::batch(std::size_t index) const {
    std::string out;
    write_batch(index, out);
    return out;
}

}  // namespace orvane
