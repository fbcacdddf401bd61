// The JSON text writer on the bridge's two largest regular bodies besides the bars: a heartbeat
// with 200 open orders and three 40-row chains, and the state file with 500 tracked orders.
//
//   taskset -c 0 build-bench/bin/bridge_bench --benchmark_filter='Heartbeat|Tracked'
//
// Goal on one core: the heartbeat's text under 60 us.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bridge/core/json_text.h"
#include "bridge/feeds/heartbeat_body.h"
#include "bridge/options/chain_rules.h"
#include "bridge/reporting/tracked.h"

namespace {

using Json = nlohmann::ordered_json;

// Working orders as the gateway lists them: brackets of an entry, a target and a stop.
std::vector<std::shared_ptr<tws::Trade>> open_trades(int count) {
    std::vector<std::shared_ptr<tws::Trade>> trades;
    const char* symbols[] = {"MESZ6", "MNQZ6", "ESZ6", "NQZ6", "M2KZ6"};
    for (int i = 0; i < count; ++i) {
        auto t = std::make_shared<tws::Trade>();
        // The id and the symbol use the same i % 5, so each id stays with one symbol; 200 orders
        // give 40 to each contract.
        t->contract.conId = 730283085 + i % 5;
        t->contract.localSymbol = symbols[i % 5];
        t->order.orderId = 1000 + i;
        const int role = i % 3;
        t->order.action = role == 0 ? "BUY" : "SELL";
        t->order.orderType = role == 0 ? "LMT" : role == 1 ? "LMT" : "STP";
        // Both prices are set whatever the order type. They run over 40 steps and then repeat:
        // 6901.25 up to 6911.00 here, 6881.25 down to 6871.50 below.
        t->order.lmtPrice = 6901.25 + 0.25 * (i % 40);
        t->order.auxPrice = 6881.25 - 0.25 * (i % 40);
        // Subtracting the role leads back to the entry of the same group of three: i = 5 has role
        // 2, so order 1005 gets parent 1003. An entry has parent 0.
        t->order.parentId = role == 0 ? 0 : 1000 + i - role;
        // Seven and three share no factor, so over a long list entries, targets and stops all get
        // both the "GTC" and the empty form.
        t->order.tif = i % 7 == 0 ? "GTC" : "";
        t->orderStatus.status = role == 0 ? "Submitted" : "PreSubmitted";
        trades.push_back(std::move(t));
    }
    return trades;
}

// A chain as the refresh keeps it: 48 rows of two expiries, 12 strikes, both rights.
Json chain_record(const std::string& symbol, std::int64_t conId, double price) {
    Json rows = Json::array();
    const char* expiries[] = {"20270115", "20270219"};
    for (int e = 0; e < 2; ++e) {
        for (int k = 0; k < 12; ++k) {
            for (const char* right : {"C", "P"}) {
                // Strikes run from 30 below the price to 25 above it, so a price of 578.37 gives
                // 548.37 to 603.37.
                const double strike = price - 30 + 5 * k;
                Json row;
                // The strike and right add at most 23, well under the 1000 between expiries, so
                // ids are unique within a chain: e = 1, k = 3 and "P" give 600001007. The three
                // chains repeat the same ids.
                row["conId"] = 600000000 + e * 1000 + k * 2 + (right[0] == 'P');
                row["localSymbol"] = symbol + "  27011" + std::to_string(5 + e) + right +
                                     std::to_string(static_cast<int>(strike * 1000));
                // Cuts "20270115" into "2027-01-15", the form the record's own list of expiries
                // uses.
                row["expiry"] = std::string(expiries[e]).substr(0, 4) + "-" +
                                std::string(expiries[e]).substr(4, 2) + "-" +
                                std::string(expiries[e]).substr(6, 2);
                row["days"] = 32 + 35 * e;
                row["strike"] = strike;
                row["right"] = right;
                // Bid and ask stay 0.20 apart at every strike, and the last price below is their
                // midpoint.
                row["bid"] = 4.15 + 0.35 * k;
                row["ask"] = 4.35 + 0.35 * k;
                row["last"] = 4.25 + 0.35 * k;
                row["iv"] = 0.2134 + 0.0011 * k;
                // A put's delta is the call's at the same strike minus one: k = 0 gives 0.61 and
                // -0.39, k = 11 gives 0.17 and -0.83.
                row["delta"] = right[0] == 'C' ? 0.61 - 0.04 * k : -0.39 - 0.04 * k;
                row["theta"] = -0.0412 - 0.001 * k;
                row["gamma"] = 0.0132 + 0.0004 * k;
                row["multiplier"] = 100.0;
                rows.push_back(std::move(row));
            }
        }
    }
    Json record;
    record["underlying"] = Json{{"symbol", symbol}, {"conId", conId}, {"price", price}};
    record["minDays"] = 30;
    record["maxDays"] = 60;
    record["strikesEachSide"] = 6;
    record["expiries"] = Json::array({"2027-01-15", "2027-02-19"});
    // Moved, so the 48 row objects are not copied; rows must not be read after this.
    record["rows"] = std::move(rows);
    record["marketData"] = "live";
    record["at"] = "2026-12-14T15:00:00Z";
    return record;
}

// The heartbeat of a connected bridge watching ten futures and three underlyings, built as the
// heartbeat step builds it.
Json heartbeat_body(const std::vector<std::shared_ptr<tws::Trade>>& trades,
                    const std::vector<Json>& chains) {
    // An ordered_json object keeps its keys in insertion order, so the order of the assignments
    // below is the order of the keys in the text.
    Json body;
    body["accountId"] = "DU1234567";
    body["paper"] = true;
    body["bridgeVersion"] = "1.3.8";
    body["netLiquidation"] = 1003124.37;
    body["marketData"] = "live";
    body["needsLogin"] = false;
    body["buyingPower"] = 4012497.48;
    body["marginUsed"] = 24126.5;
    body["currency"] = "USD";
    Json positions = Json::array();
    for (int i = 0; i < 4; ++i) {
        tws::PortfolioItem item;
        item.contract.secType = "FUT";
        item.contract.conId = 730283085 + i;
        item.contract.localSymbol = i % 2 ? "MNQZ6" : "MESZ6";
        item.contract.multiplier = i % 2 ? "2" : "5";
        item.position = i + 1;
        item.averageCost = 34512.5 + i;
        // For i = 0 this is negative zero, since -12.5 times zero keeps its sign as a double.
        item.unrealizedPNL = -12.5 * i;
        item.marketPrice = 6902.25;
        // A row is added only when position_row returns one. The size checks after the timing loop
        // do not cover positions, so an item that yields no row would go unnoticed there.
        if (auto row = orvane::position_row(item)) positions.push_back(std::move(*row));
    }
    body["positions"] = std::move(positions);
    Json contracts = Json::array();
    const char* futures[] = {"ESZ6",  "MESZ6", "NQZ6", "MNQZ6", "YMZ6",
                             "M2KZ6", "ZNH7",  "ZBH7", "ESH7",  "NQH7"};
    for (int i = 0; i < 10; ++i) {
        contracts.push_back(Json{{"symbol", futures[i]},
                                 {"conId", 495512569 + i},
                                 {"secType", "FUT"},
                                 {"exchange", "CME"},
                                 {"currency", "USD"},
                                 {"multiplier", 50.0},
                                 {"tickSize", 0.25},
                                 {"localSymbol", futures[i]}});
    }
    body["contracts"] = std::move(contracts);
    Json compacted = Json::array();
    // The source chains are only read, so the same three can be compacted again for every
    // heartbeat built.
    for (const Json& chain : chains) compacted.push_back(orvane::_compact_chain(chain));
    body["chains"] = std::move(compacted);
    Json context = Json::array();
    for (const char* s : {"SPY", "AAPL", "QQQ"}) {
        context.push_back(Json{{"symbol", s},
                               {"ivRank", 41.2},
                               {"ivPercentile", 55.0},
                               {"iv", 0.2134},
                               {"nextEarnings", "2027-01-28"},
                               {"at", "2026-12-14T09:00:00Z"}});
    }
    body["context"] = std::move(context);
    Json orders = Json::array();
    for (const auto& t : trades) orders.push_back(orvane::open_order_row(*t));
    body["openOrders"] = std::move(orders);
    // The quoted id is that of the second contract above, MESZ6: 495512569 + 1.
    body["quote"] = Json{{"conId", 495512570}, {"symbol", "MESZ6"}, {"bid", 6901.25},
                         {"ask", 6901.5},      {"bidSize", 14.0},   {"askSize", 9.0}};
    return body;
}

std::vector<Json> three_chains() {
    // A vector copies its elements out of a braced list, so each record is copied once here. Both
    // callers do this before their timing loop.
    return {chain_record("SPY", 756733, 578.37), chain_record("AAPL", 265598, 241.06),
            chain_record("QQQ", 320227571, 512.88)};
}

// The writer alone: the body as the heartbeat posts it, into its text.
void BM_JsonHeartbeat(benchmark::State& state) {
    // Built once before the loop, so reading the trades and cutting the chains stay out of the
    // measured time.
    const Json body = heartbeat_body(open_trades(200), three_chains());
    std::string text;
    for (auto _ : state) {
        // The writer appends, so without this the text would grow with every pass and the byte
        // counts below would be wrong. Clearing a string normally keeps its storage, so later
        // passes reuse the buffer.
        text.clear();
        orvane::append_json_text(text, body);
        benchmark::DoNotOptimize(text.data());
    }
    // Checks the last of the three chains: it starts with 48 rows and must have come out with 40.
    // A mismatch reports an error in place of a timing.
    if (body["openOrders"].size() != 200 || body["chains"][2]["rows"].size() != 40) {
        state.SkipWithError("not the heartbeat this measures");
    }
    state.counters["bytes"] = static_cast<double>(text.size());
    // The text holds just the last pass, so its size times the number of passes is the total
    // written.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonHeartbeat)->Unit(benchmark::kMicrosecond);

// The whole body of one heartbeat: rows from the trades, chains cut to 40 rows, then its text.
void BM_JsonHeartbeatBuildAndWrite(benchmark::State& state) {
    // The inputs are made once; each pass below pays for building the body, for a new string and
    // for freeing both.
    const auto trades = open_trades(200);
    const auto chains = three_chains();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = orvane::to_json_text(heartbeat_body(trades, chains));
        // The text dies at the end of each pass, so its size is kept outside the loop for the
        // counter.
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_JsonHeartbeatBuildAndWrite)->Unit(benchmark::kMicrosecond);

// The state file's text with 500 records (the write itself, flushed and renamed, is a disk's
// business and not measured here).
void BM_JsonTrackedSave(benchmark::State& state) {
    orvane::TrackedStore store;
    for (int i = 0; i < 500; ++i) {
        orvane::Tracked r;
        r.orderId = 1000 + i;
        const int role = i % 3;
        r.role = role == 0 ? "parent" : role == 1 ? "target" : "stop";
        r.symbol = i % 2 ? "MNQZ6" : "MESZ6";
        r.conId = 730283085 + i % 2;
        // The condition reads as (role == 0 && i % 2), so only entries at an odd i are short: i =
        // 3 gives -1, while i = 4 and i = 6 give 1.
        r.quantity = role == 0 && i % 2 ? -1.0 : 1.0;
        // Integer division gives the three orders of a group one command id: i = 3, 4 and 5 all
        // end in 100001. Starting at 100000 keeps the suffix at six digits.
        r.commandId = "65f1c0a2e4b0" + std::to_string(100000 + i / 3);
        if (role != 0) r.parentOrderId = 1000 + i - role;
        // Both conditions hold only when i is a multiple of 12, so 42 of the 500 records carry an
        // entry price.
        if (role == 0 && i % 4 == 0) r.entryPrice = 6901.25;
        r.reportedFill = role == 0;
        r.commissionCents = role == 0 ? 62 : 0;
        store.emplace(r.orderId, r);
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = orvane::tracked_file_text(store);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    // Order ids are distinct, so every insertion should add a record; a smaller store would make
    // the timing meaningless.
    if (store.size() != 500) state.SkipWithError("not 500 records");
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_JsonTrackedSave)->Unit(benchmark::kMicrosecond);

}  // namespace
