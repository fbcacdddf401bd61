#pragma once
// Record types of the engine's per-symbol and per-order tables. Most records belong to later
// areas (contracts, market data, chains, context, tracked orders); until an area brings its own
// record type, its table holds JSON values. Change the alias here when the record arrives.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace orvane {

// Tables keep the order in which entries were added: the heartbeat and the state file list
// them in that order.
template <class Key, class Value>
using Table = nlohmann::ordered_map<Key, Value>;

using OrderId = std::int64_t;

using QualifiedContract = nlohmann::ordered_json;
using ContractSpec = nlohmann::ordered_json;
using MarketDataLine = nlohmann::ordered_json;
using BarStream = nlohmann::ordered_json;
using ChainRecord = nlohmann::ordered_json;
using ContextRecord = nlohmann::ordered_json;
using Tracked = nlohmann::ordered_json;

// One underlying of the watch answer, kept whole as the service sent it.
using Underlying = nlohmann::ordered_json;

// What the stale-bars test remembers of a symbol: its newest bar's time and when that bar was
// first seen (both seconds since the epoch).
struct BarSeen {
    double barTime = 0.0;
    double firstSeen = 0.0;
};

}  // namespace orvane
