#include "bridge/feeds/bar_upload.h"

#include <charconv>
#include <cmath>

#include "bridge/core/json_text.h"
#include "tws/codec/datetime.h"

namespace orvane {

std::optional<std::int64_t> bar_start_ms(const tws::BarData& bar) {
    const auto start = tws::parse_bar_time(bar.date);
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
    return heads_.size() - 1;
}

std::optional<std::int64_t> BarUpload::collect(std::size_t symbol,
                                               const std::vector<tws::BarData>& bars,
                                               std::size_t lookBack, std::int64_t mark,
                                               std::int64_t nowMs) {
    std::size_t first = bars.size() > lookBack ? bars.size() - lookBack : 0;
    if (mark > 0) {
        // Bars that closed while the gateway was away can lie behind the last few; the service
        // would never see them otherwise.
        while (first > 0) {
            const auto t = bar_start_ms(bars[first - 1]);
            if (!t || *t <= mark) break;
            --first;
        }
    }
    const std::int64_t oldestResent = mark - RESEND_WINDOW_MS;
    std::optional<std::int64_t> newest;
    for (std::size_t i = first; i < bars.size(); ++i) {
        const tws::BarData& bar = bars[i];
        const auto t = bar_start_ms(bar);
        if (!t) continue;
        if (*t + BAR_MINUTE_MS > nowMs) continue;  // its minute is still open
        if (*t < oldestResent) continue;
        const double volume = std::isnan(bar.volume) ? 0.0 : bar.volume;
        rows_.push_back({symbol, *t, bar.open, bar.high, bar.low, bar.close, volume});
        if (!newest || *t > *newest) newest = *t;
    }
    return newest;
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
    out += "{\"bars\": [";
    for (std::size_t i = begin; i < end; ++i) {
        const Row& r = rows_[i];
        if (i != begin) out += ", ";
        out += heads_[r.symbol];
        char digits[24];
        const auto written = std::to_chars(digits, digits + sizeof digits, r.t);
        out.append(digits, written.ptr);
        out += ", \"o\": ";
        append_json_double(out, r.o);
        out += ", \"h\": ";
        append_json_double(out, r.h);
        out += ", \"l\": ";
        append_json_double(out, r.l);
        out += ", \"c\": ";
        append_json_double(out, r.c);
        out += ", \"v\": ";
        append_json_double(out, r.v);
        out += '}';
    }
    out += "]}";
}

std::string BarUpload::batch(std::size_t index) const {
    std::string out;
    write_batch(index, out);
    return out;
}

}  // namespace orvane
