#pragma once
// Whether what a market-data line or a bar stream shows is the market of now: the kind of data
// a line carries, the lines a data farm that went down leaves without updates, and the test
// that finds a bar stream stopped while its line goes on ticking, which must not take a market
// that was closed (a weekend, a holiday, the daily break) for a stopped stream. Pure functions.

#include <optional>
#include <string_view>
#include <vector>

#include "bridge/core/records.h"
#include "bridge/core/tables.h"
#include "tws/client/farms.h"
#include "tws/codec/contract.h"
#include "tws/state/ticker.h"

namespace orvane {

// Whether a farm that went down leaves this contract's line without updates. Only market-data
// farms serve quotes (history and sec-def farms never do). A US futures farm serves futures, a
// US options farm options, "cashfarm" currencies, "usfarm" every other US line; a farm this
// table does not know is taken to serve every line.
bool farm_serves(const tws::FarmDown& farm, const tws::Contract& contract);

// Whether the line's values are the market's now: neither refused nor muted by the gateway,
// nor served by a farm that is down. (The gateway's own link to IB is the caller's to check.)
bool line_live(const tws::Ticker& line, const std::vector<tws::FarmDown>& farmsDown);

// The kind of data a quote comes from, by its line's market-data type: 1 realtime, 3 or 4
// delayed, 2 frozen (the last values of a closed market), 0 unknown (the gateway named none).
enum class QuoteKind { Realtime, Delayed, Frozen, Unknown };
QuoteKind quote_kind(int marketDataType);
std::string_view quote_kind_text(QuoteKind kind);

// What a chain's record says of its data: "realtime" only when the stock line and every option
// line that showed a value were live lines of real-time data; delayed when any of them was
// delayed; none when one was frozen, muted or on a farm that is down, or the stock line is none.
MarketDataKind chain_data_kind(const tws::Ticker* stockLine,
                               const std::vector<std::shared_ptr<tws::Ticker>>& optionLines,
                               const std::vector<tws::FarmDown>& farmsDown);

// One stale test of a bar stream. The stream is stale when its newest bar has stood still for
// longer than `age` while its line ticked all that time: ticking now (a tick less than `age`
// ago), and no quiet stretch seen since the bar was first met. A test that finds the line
// quiet remembers it; the line ticking again starts the wait afresh, so at a reopen the stream
// gets the whole age to bring its first new bar. Tests more than two ages apart cannot tell
// whether the line went quiet in between: the wait starts afresh too.
struct StaleVerdict {
    bool stale = false;
    BarSeen remembered;  // what the next test starts from
};
StaleVerdict stale_verdict(const std::optional<BarSeen>& remembered, double newestBar,
                           double lineUpdated, double now, double age);

}  // namespace orvane
