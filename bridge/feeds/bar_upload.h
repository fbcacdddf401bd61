#pragma once
// Which closed one-minute bars an upload carries, and the text of its bodies. Apart from the
// engine so the rules can be checked case by case, and so the forced first upload (well over a
// hundred thousand rows) can be measured: rows are written straight to JSON text, in exactly the
// form to_json_text gives, instead of being built as JSON values first.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tws/state/bars.h"

namespace orvane {

// Bars looked at per stream: the last few in steady state, a long stretch on the first upload.
inline constexpr std::size_t RECENT_BARS = 5;
inline constexpr std::size_t BACKFILL_FUTURE_BARS = 400;
inline constexpr std::size_t BACKFILL_STOCK_BARS = 6000;
// Rows per POST "/bars".
inline constexpr std::size_t BARS_PER_POST = 2000;
// Rows a symbol may owe the service: bars from its high-water mark on go again after refused
// posts until it takes them, but never more than a day of minutes (nor fewer than the upload
// looks at anyway); what lies further back is given up.
inline constexpr std::size_t OWED_BARS_LIMIT = 1440;
// A bar is closed once its minute is over, or once a later bar has begun.
inline constexpr std::int64_t BAR_MINUTE_MS = 60000;
// Bars this far below a symbol's high-water mark are still sent again: the service takes the
// stream's latest values of bars it already holds.
inline constexpr std::int64_t RESEND_WINDOW_MS = 120000;

// A bar's start in whole milliseconds since the epoch; absent when its time text is unreadable.
std::optional<std::int64_t> bar_start_ms(const tws::BarData& bar);

// How many of a stream's newest bars are looked at.
inline std::size_t bars_looked_at(bool force, bool stock) {
    if (!force) return RECENT_BARS;
    return stock ? BACKFILL_STOCK_BARS : BACKFILL_FUTURE_BARS;
}

class BarUpload {
  public:
    // Registers a symbol whose rows carry these values; gives the handle `collect` takes.
    std::size_t add_symbol(const nlohmann::ordered_json& conId, const std::string& symbol,
                           const nlohmann::ordered_json& product);

    // Appends the rows of `bars` (oldest first) that this upload carries: of the last
    // `lookBack` bars, and of the bars from a non-zero `mark` on (at most OWED_BARS_LIMIT back),
    // those that have closed (their minute over by `nowMs`, or a later bar begun) and that start
    // no more than RESEND_WINDOW_MS below `mark`. Gives the newest start appended, if any.
    std::optional<std::int64_t> collect(std::size_t symbol, const std::vector<tws::BarData>& bars,
                                        std::size_t lookBack, std::int64_t mark,
                                        std::int64_t nowMs);

    std::size_t rows() const noexcept { return rows_.size(); }
    std::size_t batches() const noexcept {
        return (rows_.size() + BARS_PER_POST - 1) / BARS_PER_POST;
    }
    // The start of each row, in the order collected.
    std::vector<std::int64_t> starts() const;
    // Per symbol handle, the newest start among the rows of the first `batches` batches.
    std::vector<std::optional<std::int64_t>> newest_in(std::size_t batches) const;
    // Per symbol handle, the bars from its mark on that lay beyond OWED_BARS_LIMIT.
    std::size_t given_up(std::size_t symbol) const { return givenUp_.at(symbol); }

    // The body of batch `index` ({"bars": [...]}), appended to `out`.
    void write_batch(std::size_t index, std::string& out) const;
    std::string batch(std::size_t index) const;

  private:
    struct Row {
        std::size_t symbol;
        std::int64_t t;
        double o, h, l, c, v;
    };
    // Per symbol, the row's text up to the value of "t", written once.
    std::vector<std::string> heads_;
    std::vector<std::size_t> givenUp_;
    std::vector<Row> rows_;
};

}  // namespace orvane
