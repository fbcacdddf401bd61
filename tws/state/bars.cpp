#include "tws/state/bars.h"

#include "tws/state/time.h"

namespace tws {

BarData to_bar_data(const Bar& bar) {
    BarData b;
    b.date = bar.date;
    b.open = bar.open;
    b.high = bar.high;
    b.low = bar.low;
    b.close = bar.close;
    b.volume = is_unset(bar.volume) ? NaN : bar.volume;
    b.wap = is_unset(bar.wap) ? NaN : bar.wap;
    b.barCount = bar.barCount;
    return b;
}

void read_bars(FieldReader& r, std::vector<BarData>& bars) {
    const auto n = static_cast<std::size_t>(r.read_count(8));
    bars.reserve(n + update_room(n));
    bars.resize(n);
    for (std::size_t i = 0; i < n && r.ok(); ++i) {
        BarData& b = bars[i];
        r.read_text(b.date);
        b.open = r.read_double();
        b.high = r.read_double();
        b.low = r.read_double();
        b.close = r.read_double();
        const Decimal volume = r.read_decimal();
        const Decimal wap = r.read_decimal();
        b.volume = is_unset(volume) ? NaN : volume;
        b.wap = is_unset(wap) ? NaN : wap;
        b.barCount = r.read_int();
    }
}

void apply_bars(BarList& list, const HistoricalData& m) {
    list.bars.clear();
    list.bars.reserve(m.bars.size() + update_room(m.bars.size()));
    for (const Bar& bar : m.bars) list.bars.push_back(to_bar_data(bar));
    list.answered = m.bars.size();
    list.startDateStr = m.startDateStr;
    list.endDateStr = m.endDateStr;
    ++list.answers;
}

void apply_bar_update(BarList& list, const HistoricalDataUpdate& m) {
    BarData bar = to_bar_data(m.bar);
    if (!list.bars.empty() && list.bars.back().date == bar.date) {
        list.bars.back() = std::move(bar);
    } else {
        auto& bars = list.bars;
        // The room is counted from the answer, not read off the storage: how much storage a
        // list holds depends on its earlier answers and on the way this one came in (decoded, or
        // read straight from the wire into a buffer that served before), what it keeps must not.
        if (list.keepUpToDate && list.answered > 0 &&
            bars.size() >= list.answered + update_room(list.answered)) {
            bars.erase(bars.begin(),
                       bars.begin() + static_cast<std::ptrdiff_t>(bars.size() - list.answered));
        }
        bars.push_back(std::move(bar));
    }
    ++list.updates;
}

}  // namespace tws
