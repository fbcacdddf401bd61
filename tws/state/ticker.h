#pragma once
// A market-data line: one streaming reqMktData subscription, updated in place by its ticks.
// The engine holds it through a shared pointer for as long as it wants; the connection keeps
// feeding the same object, across reconnections too.

#include <optional>
#include <string>

#include "tws/codec/contract.h"
#include "tws/codec/messages.h"
#include "tws/state/time.h"

namespace tws {

// One option computation with "not computed" values turned into NaN.
struct OptionComputation {
    double impliedVol = NaN;
    double delta = NaN;
    double optPrice = NaN;
    double pvDividend = NaN;
    double gamma = NaN;
    double vega = NaN;
    double theta = NaN;
    double undPrice = NaN;
};

OptionComputation to_option_computation(const TickOptionComputation& m);

struct Ticker {
    Contract contract;

    // Prices and sizes; NaN while the gateway has sent none (or sent "no price", -1).
    double bid = NaN;
    double ask = NaN;
    double bidSize = NaN;
    double askSize = NaN;
    double last = NaN;
    double lastSize = NaN;
    double close = NaN;
    double open = NaN;
    double high = NaN;
    double low = NaN;
    double volume = NaN;
    bool halted = false;
    std::string lastTimestamp;  // tick 45/88 as sent (epoch seconds text)

    // When any tick of this line last arrived; empty before the first.
    std::optional<WallTime> time;
    // 1 live, 2 frozen, 3 delayed, 4 delayed-frozen; 0 until the gateway says (or a delayed
    // tick shows it).
    int marketDataType = 0;

    // Greeks by tick type (13/83 model, 10/80 bid, 11/81 ask, 12/82 last); empty until one
    // arrives.
    std::optional<OptionComputation> modelGreeks;
    std::optional<OptionComputation> bidGreeks;
    std::optional<OptionComputation> askGreeks;
    std::optional<OptionComputation> lastGreeks;

    double minTick = NaN;  // from TICK_REQ_PARAMS

    // Subscription bookkeeping, kept by the connection.
    int tickerId = 0;             // id of the current request; 0 when not subscribed
    std::string genericTickList;  // as requested, used again when re-requesting
    bool snapshot = false;
    bool active = false;        // false after cancelMktData
    bool snapshotDone = false;  // snapshot requests: TICK_SNAPSHOT_END arrived
    std::string lastError;      // text of the last error the gateway sent for this line
    // The gateway refused the line or stopped its data (a competing session), and no tick has
    // come since: its values are not the market's.
    bool dataStopped = false;
};

// Tick appliers: change only the line they are given. Tick types follow the gateway's
// numbering; delayed types (66-76, 80-83, 88) land on the same fields as live ones.
void apply_tick(Ticker& t, const TickPrice& m, WallTime now);
void apply_tick(Ticker& t, const TickSize& m, WallTime now);
void apply_tick(Ticker& t, const TickGeneric& m, WallTime now);
void apply_tick(Ticker& t, const TickString& m, WallTime now);
void apply_tick(Ticker& t, const TickOptionComputation& m, WallTime now);

// True for the delayed tick types (66-76, 80-83, 88).
bool is_delayed_tick(int tickType);

}  // namespace tws
