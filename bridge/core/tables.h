#pragma once
// Record types of the engine's per-symbol and per-order tables. Most records belong to later
// areas (contracts, market data, chains, context, tracked orders); until an area brings its own
// record type, its table holds JSON values. Change the alias here when the record arrives.

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "bridge/core/ordered_table.h"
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
using ContractSpec = nlohmann::ordered_json;
// Lines and bar streams are the broker layer's objects, updated in place as data arrives.
using MarketDataLine = std::shared_ptr<tws::Ticker>;
using BarStream = std::shared_ptr<tws::BarList>;
using ChainRecord = nlohmann::ordered_json;
using ContextRecord = nlohmann::ordered_json;

// One underlying of the watch answer, kept whole as the service sent it.
using Underlying = nlohmann::ordered_json;

// What the stale-bars test remembers of a symbol: its newest bar's time and when that bar was
// first seen (both seconds since the epoch).
struct BarSeen {
    double barTime = 0.0;
    double firstSeen = 0.0;
};

}  // namespace orvane
