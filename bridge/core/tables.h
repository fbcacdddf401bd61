#pragma once
// Record types of the engine's per-symbol and per-order tables.

#include <cstdint>
#include <memory>
#include <string>

#include "bridge/core/ordered_table.h"
#include "bridge/core/records.h"
#include "tws/codec/contract.h"
#include "tws/state/bars.h"
#include "tws/state/ticker.h"

namespace orvane {

// Tables keep the order in which entries were added: the heartbeat and the state file list
// them in that order. Lookups are hashed: option chains put hundreds of contracts in a table.
template <class Key, class Value>
using Table = OrderedTable<Key, Value>;

using OrderId = std::int64_t;

using QualifiedContract = tws::Contract;
// Lines and bar streams are the broker layer's objects, updated in place as data arrives.
using MarketDataLine = std::shared_ptr<tws::Ticker>;
using BarStream = std::shared_ptr<tws::BarList>;

// What the stale-bars test remembers of a symbol: its newest bar's time and when that bar was
// first seen, and what it saw of the line (all seconds since the epoch).
struct BarSeen {
    double barTime = 0.0;
    double firstSeen = 0.0;
    // When the test last ran (0: not known), whether it found the line quiet then, and since
    // when the line has ticked with no quiet stretch in between (0: since firstSeen).
    double testedAt = 0.0;
    bool lineQuiet = false;
    double tickingSince = 0.0;

    bool operator==(const BarSeen&) const = default;
};

}  // namespace orvane
