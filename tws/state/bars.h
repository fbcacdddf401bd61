#pragma once
// A bar list: the answer to one reqHistoricalData, and for keepUpToDate requests a stream
// whose newest bar changes in place while its period lasts and which moves on by one bar per
// new period, keeping the span it was asked for. Held through a shared pointer; re-requests
// (after a reconnection or a restored gateway link) refill the same object.

#include <cstddef>
#include <string>
#include <vector>

#include "tws/codec/contract.h"
#include "tws/codec/fields.h"
#include "tws/codec/messages.h"

namespace tws {

// One bar. `date` is the gateway's text: epoch seconds (formatDate 2), "yyyymmdd" for daily
// bars, else "yyyymmdd hh:mm:ss" (parse with parse_bar_time). A volume or WAP the gateway
// left out is NaN.
struct BarData {
    std::string date;
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
    double volume = 0.0;
    double wap = 0.0;
    int barCount = 0;
};

BarData to_bar_data(const Bar& bar);

struct BarList {
    // The request, kept so it can be made again into this same list.
    int reqId = 0;
    Contract contract;
    std::string endDateTime;
    std::string durationStr;
    std::string barSizeSetting;
    std::string whatToShow;
    bool useRTH = false;
    int formatDate = 2;
    bool keepUpToDate = false;
    TagValueList chartOptions;

    std::vector<BarData> bars;  // oldest first
    std::size_t answered = 0;   // bars the last full answer brought: the span a stream keeps
    std::string startDateStr;   // range of the last full answer
    std::string endDateStr;

    bool active = false;  // a keepUpToDate stream the gateway is feeding (until cancelled)
    int answers = 0;      // full answers received into this list
    int updates = 0;      // HISTORICAL_DATA_UPDATE messages applied
};

// Room an answer's list keeps beyond its bars for the stream's new periods. Without it the first
// new minute would double the list's storage; once it is used up, the oldest bars make way.
inline std::size_t update_room(std::size_t answered) {
    return answered / 16 > 16 ? answered / 16 : 16;
}

// The bars of a historical-data answer, read off the wire after its date range into `bars` in
// place, so its elements' strings serve again: what apply_bars makes of the decoded answer.
// When the frame does not read (r.ok() false) `bars` holds part of it.
void read_bars(FieldReader& r, std::vector<BarData>& bars);

// A full answer replaces the bars (oldest first).
void apply_bars(BarList& list, const HistoricalData& m);
// An update replaces the newest bar when it has the same date, else appends. A stream whose
// room is used up first drops its oldest bars down to the span of its answer, so a list that runs
// for days holds what it was asked for and no more.
void apply_bar_update(BarList& list, const HistoricalDataUpdate& m);

}  // namespace tws
