// The JSON text of the bridge's two largest regular bodies besides the bars: a heartbeat with 200
// open orders and three chains cut to 40 rows, written from the records, and the state file with
// 500 tracked orders.
//
//   taskset -c 0 build-bench/bin/bridge_bench --benchmark_filter='Heartbeat|Tracked'
//
// Goal on one core: the heartbeat's text under 60 us.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bridge/broker/contract_rules.h"
#include "bridge/core/records.h"
#include "bridge/feeds/heartbeat_body.h"
#include "bridge/reporting/tracked.h"

namespace {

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
orvane::ChainRecord chain_record(const std::string& symbol, std::int64_t conId, double price) {
    orvane::ChainRecord record;
    const char* expiries[] = {"2027-01-15", "2027-02-19"};
    for (int e = 0; e < 2; ++e) {
        for (int k = 0; k < 12; ++k) {
            for (auto right : {orvane::OptionRight::Call, orvane::OptionRight::Put}) {
                const bool call = right == orvane::OptionRight::Call;
                const double strike = price - 30 + 5 * k;
                orvane::ChainRow row;
                row.conId = 600000000 + e * 1000 + k * 2 + (call ? 0 : 1);
                row.localSymbol = symbol + "  27011" + std::to_string(5 + e) + (call ? "C" : "P") +
                                  std::to_string(static_cast<int>(strike * 1000));
                row.expiry = expiries[e];
                row.days = 32 + 35 * e;
                row.strike = strike;
                row.right = right;
                row.bid = 4.15 + 0.35 * k;
                row.ask = 4.35 + 0.35 * k;
                row.last = 4.25 + 0.35 * k;
                row.iv = 0.2134 + 0.0011 * k;
                row.delta = call ? 0.61 - 0.04 * k : -0.39 - 0.04 * k;
                row.theta = -0.0412 - 0.001 * k;
                row.gamma = 0.0132 + 0.0004 * k;
                row.multiplier = 100.0;
                record.rows.push_back(std::move(row));
            }
        }
        record.expiries.push_back({expiries[e], 32 + 35 * e});
    }
    record.symbol = symbol;
    record.conId = conId;
    record.price = price;
    record.minDays = 30;
    record.maxDays = 60;
    record.strikesEachSide = 6;
    record.marketData = orvane::MarketDataKind::Realtime;
    record.at = "2026-12-14T15:00:00+00:00";
    return record;
}

// The engine's tables of a connected bridge watching ten futures and three underlyings.
struct Tables {
    orvane::Table<std::string, orvane::ContractSpec> specs;
    orvane::Table<std::string, orvane::ChainRecord> chains;
    orvane::Table<std::string, orvane::ContextRecord> context;
    orvane::Table<std::string, orvane::MarketDataLine> lines;
    std::vector<std::shared_ptr<tws::Trade>> trades = open_trades(200);

    Tables() {
        const char* futures[] = {"ESZ6",  "MESZ6", "NQZ6", "MNQZ6", "YMZ6",
                                 "M2KZ6", "ZNH7",  "ZBH7", "ESH7",  "NQH7"};
        for (int i = 0; i < 10; ++i) {
            orvane::ContractSpec spec;
            spec.conId = 495512569 + i;
            spec.product = orvane::future_product(futures[i]);
            spec.symbol = futures[i];
            spec.exchange = "CME";
            spec.currency = "USD";
            spec.expiry = "2026-12-18";
            spec.multiplier = 50.0;
            spec.tickSize = 0.25;
            specs[futures[i]] = spec;
        }
        chains["SPY"] = chain_record("SPY", 756733, 578.37);
        chains["AAPL"] = chain_record("AAPL", 265598, 241.06);
        chains["QQQ"] = chain_record("QQQ", 320227571, 512.88);
        for (const char* s : {"SPY", "AAPL", "QQQ"}) {
            orvane::ContextRecord record;
            record.symbol = s;
            record.iv = orvane::IvStats{0.2134, 0.1512, 0.3327, 41, 55, 252};
            record.earnings.next = "2027-01-28";
            record.at = "2026-12-14T09:00:00+00:00";
            context[s] = record;
        }
        auto line = std::make_shared<tws::Ticker>();
        line->bid = 6901.25;
        line->ask = 6901.5;
        line->bidSize = 14;
        line->askSize = 9;
        lines["MESZ6"] = line;
    }

    orvane::HeartbeatInputs inputs() const {
        orvane::HeartbeatInputs in;
        in.accountId = "DU1234567";
        in.paper = true;
        in.connected = true;
        in.accountValues =
            std::vector<tws::AccountValue>{{"DU1234567", "NetLiquidation", "1003124.37", "BASE"},
                                           {"DU1234567", "BuyingPower", "4012497.48", "BASE"},
                                           {"DU1234567", "MaintMarginReq", "24126.5", "BASE"},
                                           {"DU1234567", "Currency", "USD", ""}};
        in.marketData = "realtime";
        for (int i = 0; i < 4; ++i) {
            tws::PortfolioItem item;
            item.contract.secType = "FUT";
            item.contract.conId = 730283085 + i;
            item.contract.localSymbol = i % 2 ? "MNQZ6" : "MESZ6";
            item.contract.multiplier = i % 2 ? "2" : "5";
            item.position = i + 1;
            item.averageCost = 34512.5 + i;
            item.unrealizedPNL = -12.5 * i;
            item.marketPrice = 6902.25;
            in.portfolio.push_back(item);
        }
        in.openTrades = trades;
        in.watchSymbols = {"MESZ6"};
        in.lines = &lines;
        in.specs = &specs;
        in.chains = &chains;
        in.context = &context;
        return in;
    }
};

// The writer alone: the body the heartbeat step decided, into its text.
void BM_JsonHeartbeat(benchmark::State& state) {
    const Tables tables;
    const orvane::HeartbeatBody body = orvane::heartbeat_body(tables.inputs(), "1.3.8");
    std::string text;
    for (auto _ : state) {
        text = orvane::heartbeat_text(body);
        benchmark::DoNotOptimize(text.data());
    }
    if (!body.account || body.account->openOrders.size() != 200 ||
        body.account->chains.size() != 3 || body.account->chains[2]->rows.size() != 48) {
        state.SkipWithError("not the heartbeat this measures");
    }
    state.counters["bytes"] = static_cast<double>(text.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonHeartbeat)->Unit(benchmark::kMicrosecond);

// The whole body of one heartbeat: decided from the tables and the broker's lists, then written.
void BM_JsonHeartbeatBuildAndWrite(benchmark::State& state) {
    const Tables tables;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text =
            orvane::heartbeat_text(orvane::heartbeat_body(tables.inputs(), "1.3.8"));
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
