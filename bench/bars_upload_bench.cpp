// The bar upload's own cost: choosing the rows and writing the bodies, without the posts. The
// forced first upload of a large watch list is the heaviest case (it runs on the engine's loop,
// which nothing else uses meanwhile); a single full batch is the unit of every later upload.
//
//   bridge_bench --benchmark_filter=Bars
//
// Goals on one core: the forced upload under 35 ms, one 2000-row body under 0.5 ms.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/feeds/bar_upload.h"

namespace {

using orvane::BarUpload;

// 2026-12-14 15:00:00 UTC, the open minute of every stream below.
constexpr std::int64_t kOpenMinute = 1797260400;

struct Stream {
    nlohmann::ordered_json conId;
    std::string symbol;
    nlohmann::ordered_json product;
    bool stock;
    tws::BarList bars;
};

// `count` closed one-minute bars ending just before the open minute, as the gateway sends them:
// epoch-second times, whole volumes, and prices on a grid of `perUnit` ticks to the point that
// read as the nearest double to their decimal text (as prices parsed off the wire do).
tws::BarList closed_bars(std::size_t count, double level, int perUnit, std::uint32_t seed) {
    tws::BarList list;
    list.bars.reserve(count);
    auto ticks = static_cast<std::int64_t>(level * perUnit);
    std::uint32_t x = seed;
    auto step = [&] {
        x = x * 1664525u + 1013904223u;
        return static_cast<int>((x >> 16) % 9) - 4;
    };
    auto price = [perUnit](std::int64_t t) { return static_cast<double>(t) / perUnit; };
    for (std::size_t i = 0; i < count; ++i) {
        tws::BarData b;
        b.date = std::to_string(kOpenMinute - static_cast<std::int64_t>(count - i) * 60);
        const std::int64_t open = ticks;
        ticks += step();
        b.open = price(open);
        b.close = price(ticks);
        b.high = price(std::max(open, ticks) + 2);
        b.low = price(std::min(open, ticks) - 3);
        b.volume = static_cast<double>(100 + (x >> 20) % 5000);
        list.bars.push_back(std::move(b));
    }
    return list;
}

std::vector<Stream> first_upload_streams() {
    std::vector<Stream> streams;
    const char* futures[] = {"ESZ6",  "MESZ6", "NQZ6", "MNQZ6", "YMZ6",
                             "M2KZ6", "ESH7",  "NQH7", "ZNH7",  "ZBH7"};
    std::uint32_t seed = 1;
    for (const char* f : futures) {
        const std::string local = f;
        streams.push_back({495512569 + static_cast<int>(seed), local,
                           local.substr(0, local.size() - 2), false,
                           closed_bars(orvane::BACKFILL_FUTURE_BARS, 6901.25, 4, seed++)});
    }
    for (int i = 0; i < 20; ++i) {
        const std::string ticker = "STK" + std::to_string(i);
        streams.push_back({756733 + i, ticker, ticker, true,
                           closed_bars(orvane::BACKFILL_STOCK_BARS, 578.37, 100, seed++)});
    }
    return streams;
}

// What send_bars does with `force`: collect every stream, then write each batch into one
// reused buffer (the post would follow each write).
void BM_BarsForcedFirstUpload(benchmark::State& state) {
    const auto streams = first_upload_streams();
    const std::int64_t nowMs = (kOpenMinute + 30) * 1000;
    std::string body;
    std::size_t rows = 0;
    std::size_t bodies = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        BarUpload upload;
        for (const Stream& s : streams) {
            const auto h = upload.add_symbol(s.conId, s.symbol, s.product);
            upload.collect(h, s.bars.bars, orvane::bars_looked_at(true, s.stock), 0, nowMs);
        }
        bytes = 0;
        for (std::size_t i = 0; i < upload.batches(); ++i) {
            body.clear();
            upload.write_batch(i, body);
            bytes += body.size();
            benchmark::DoNotOptimize(body.data());
        }
        rows = upload.rows();
        bodies = upload.batches();
    }
    if (rows != 124000 || bodies != 62) state.SkipWithError("not the upload this measures");
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["bodies"] = static_cast<double>(bodies);
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_BarsForcedFirstUpload)->Unit(benchmark::kMillisecond);

// Writing one full body of rows already chosen.
void BM_BarsOneBody(benchmark::State& state) {
    const auto streams = first_upload_streams();
    BarUpload upload;
    const Stream& s = streams.back();
    const auto h = upload.add_symbol(s.conId, s.symbol, s.product);
    upload.collect(h, s.bars.bars, orvane::BARS_PER_POST, 0, (kOpenMinute + 30) * 1000);
    std::string body;
    for (auto _ : state) {
        body.clear();
        upload.write_batch(0, body);
        benchmark::DoNotOptimize(body.data());
    }
    if (upload.rows() != orvane::BARS_PER_POST) state.SkipWithError("not a full body");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_BarsOneBody)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
