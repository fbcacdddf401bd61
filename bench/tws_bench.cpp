// Throughput of the client's inbound path: market-data frames through framing and decoding,
// and kept-up-to-date bar lists taking their updates.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "tws/codec/frame.h"
#include "tws/codec/messages.h"
#include "tws/codec/text_codec.h"
#include "tws/state/bars.h"
#include "tws/state/state.h"

namespace {

constexpr int kServerVersion = tws::MAX_SERVER_VERSION;
// What one socket read typically hands the reader.
constexpr std::size_t kReadChunk = 4096;

std::string encoded(const tws::Message& m) {
    tws::Encoded e = tws::encode(m, kServerVersion);
    if (!e.ok()) throw std::runtime_error(e.error);
    return e.frame;
}

// A line's steady traffic: bid, ask and last prices with their sizes, over a few tickers.
std::string market_data_stream(int frames) {
    std::string stream;
    double price = 6000.0;
    for (int i = 0; i < frames; ++i) {
        const int tickerId = 1 + i % 8;
        if (i % 2 == 0) {
            tws::TickPrice p;
            p.tickerId = tickerId;
            p.tickType = (i / 2) % 3 == 0 ? 1 : (i / 2) % 3 == 1 ? 2 : 4;  // bid, ask, last
            p.price = price + 0.25 * (i % 16);
            p.size = 1 + i % 40;
            stream += encoded(tws::Message{p});
        } else {
            tws::TickSize s;
            s.tickerId = tickerId;
            s.tickType = 8;  // volume
            s.size = 100000 + i;
            stream += encoded(tws::Message{s});
        }
    }
    return stream;
}

void BM_DecodeMarketDataFrames(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    const std::string stream = market_data_stream(frames);
    std::int64_t decoded = 0;
    for (auto _ : state) {
        tws::FrameReader reader;
        for (std::size_t at = 0; at < stream.size(); at += kReadChunk) {
            reader.feed(std::string_view(stream).substr(at, kReadChunk));
            for (;;) {
                const auto r = reader.next();
                if (r.status != tws::FrameReader::Status::frame) {
                    if (r.status == tws::FrameReader::Status::error) state.SkipWithError("frame");
                    break;
                }
                auto m = tws::decode_message(r.payload, kServerVersion);
                if (!std::holds_alternative<tws::Message>(m)) state.SkipWithError("decode");
                benchmark::DoNotOptimize(m);
                ++decoded;
            }
        }
    }
    if (decoded != static_cast<std::int64_t>(state.iterations()) * frames) {
        state.SkipWithError("frames lost");
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(decoded),
                                                    benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_DecodeMarketDataFrames)->Arg(10000);

constexpr int kBars = 6000;
constexpr int kBarReqId = 42;
constexpr long long kFirstBar = 1797260400;  // epoch seconds of the first minute

tws::Bar minute_bar(long long epoch, double close) {
    tws::Bar b;
    b.date = std::to_string(epoch);
    b.open = close - 0.5;
    b.high = close + 1.0;
    b.low = close - 1.0;
    b.close = close;
    b.volume = 120;
    b.wap = close;
    b.barCount = 30;
    return b;
}

// A state holding one kept-up-to-date list of kBars one-minute bars.
std::shared_ptr<tws::BarList> seeded_list(tws::State& st) {
    auto list = std::make_shared<tws::BarList>();
    list->reqId = kBarReqId;
    list->keepUpToDate = true;
    list->active = true;
    st.add_bars(kBarReqId, list);
    tws::HistoricalData full;
    full.reqId = kBarReqId;
    for (int i = 0; i < kBars; ++i) full.bars.push_back(minute_bar(kFirstBar + 60LL * i, 6000.0));
    st.apply(tws::Message{full}, std::chrono::system_clock::now());
    return list;
}

// The open bar changing in place: HISTORICAL_DATA_UPDATE with the newest bar's date, applied
// through the state as the connection does.
void BM_BarListUpdateOpenBar(benchmark::State& state) {
    tws::State st;
    auto list = seeded_list(st);
    const auto* storage = list->bars.data();
    tws::HistoricalDataUpdate u;
    u.reqId = kBarReqId;
    u.bar = minute_bar(kFirstBar + 60LL * (kBars - 1), 6000.0);
    const auto now = std::chrono::system_clock::now();
    std::int64_t n = 0;
    for (auto _ : state) {
        u.bar.close = 6000.0 + 0.25 * (n & 15);
        st.apply(tws::Message{u}, now);
        ++n;
    }
    // The list's storage never moved: the 6000 bars were not copied by any update.
    if (list->bars.data() != storage || list->bars.size() != kBars) {
        state.SkipWithError("bar list was reallocated or resized");
    }
    state.counters["updates/s"] = benchmark::Counter(static_cast<double>(n),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BarListUpdateOpenBar);

// The same from the wire: each update framed, decoded and applied.
void BM_BarListUpdateFromFrames(benchmark::State& state) {
    tws::State st;
    auto list = seeded_list(st);
    tws::HistoricalDataUpdate u;
    u.reqId = kBarReqId;
    u.bar = minute_bar(kFirstBar + 60LL * (kBars - 1), 6001.25);
    const std::string frame = encoded(tws::Message{u});
    const auto now = std::chrono::system_clock::now();
    tws::FrameReader reader;
    std::int64_t n = 0;
    for (auto _ : state) {
        reader.feed(frame);
        const auto r = reader.next();
        auto m = tws::decode_message(r.payload, kServerVersion);
        if (auto* msg = std::get_if<tws::Message>(&m)) st.apply(*msg, now);
        ++n;
    }
    if (list->bars.size() != kBars || list->bars.back().close != 6001.25 ||
        list->updates != n) {
        state.SkipWithError("updates not applied in place");
    }
    state.counters["updates/s"] = benchmark::Counter(static_cast<double>(n),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BarListUpdateFromFrames);

}  // namespace

BENCHMARK_MAIN();
