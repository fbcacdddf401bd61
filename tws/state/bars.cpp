/*
 * Turns the gateway's bars into BarData and folds them into a BarList: a full answer refills the
 * list, an update touches its newest end, and both count what they applied.
 */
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

void apply_bars(BarList& list, const HistoricalData& m) {
    list.bars.clear();
    list.bars.reserve(m.bars.size());
    for (const Bar& bar : m.bars) list.bars.push_back(to_bar_data(bar));
    list.startDateStr = m.startDateStr;
    list.endDateStr = m.endDateStr;
    ++list.answers;
}

void apply_bar_update(BarList& list, const HistoricalDataUpdate& m) {
    BarData bar = to_bar_data(m.bar);
    // Only the newest bar is compared, so updates must come in date order: after 09:30, another
    // 09:30 replaces it and 09:31 is appended.
    if (!list.bars.empty() && list.bars.back().date == bar.date) {
        list.bars.back() = std::move(bar);
    } else {
        list.bars.push_back(std::move(bar));
    }
    ++list.updates;
}

}  // namespace tws
