// The connection's own costs: the inbound path as a live connection runs it, and the encoding of
// an order. Inbound benchmarks replay gateway traffic through tws::Client::receive, the very
// function the reader coroutine calls after each socket read: framing, decoding, and applying
// each message to the client's state (market-data lines, bar lists, trades), with the request
// table and the events as they are. The client is connected to an in-process paper gateway first,
// so its lines, bar lists and trades are the ones real requests made; the gateway's own traffic is
// not read while a benchmark runs (the client's event loop does not run then).
//
//   taskset -c 0 build-bench/bin/tws_bench
//
// Goals on one core: 20,000,000 market-data frames a second, 14,000,000 historical bars a second
// (frames of 100 bars), 650,000 openOrder frames a second (server version 178).

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "paper/clock.h"
#include "paper/gateway.h"
#include "tws/client/client.h"
#include "tws/codec/frame.h"
#include "tws/codec/messages.h"
#include "tws/codec/text_codec.h"

namespace {

constexpr int kServerVersion = tws::MAX_SERVER_VERSION;
// What one socket read hands the reader on a busy line (the reader asks for up to 64 KiB).
constexpr std::size_t kReadChunk = 4096;
// 2026-12-14 15:00:00 UTC (10:00 New York): the ES front month is ESZ6.
const paper::SysTime kPinnedStart{std::chrono::seconds{1797260400}};
constexpr long long kFirstBar = 1797260400;

std::string encoded(const tws::Message& m) {
    tws::Encoded e = tws::encode(m, kServerVersion);
    if (!e.ok()) throw std::runtime_error(e.error);
    return e.frame;
}

tws::Contract future(const std::string& localSymbol, const std::string& exchange = "CME") {
    tws::Contract c;
    c.secType = "FUT";
    c.localSymbol = localSymbol;
    c.exchange = exchange;
    c.currency = "USD";
    return c;
}

// A client connected to a paper gateway, with eight market-data lines, one bar list and the
// trades of 200 working orders, as a bridge watching a few futures holds them.
class LiveClient {
  public:
    static constexpr int kOrders = 200;

    LiveClient() {
        spdlog::set_level(spdlog::level::warn);
        paper::GatewayOptions o;
        o.clock = std::make_shared<paper::ShiftedClock>(kPinnedStart);
        gateway_ = std::make_unique<paper::Gateway>(std::move(o));
        gateway_->start();
        client_ = std::make_unique<tws::Client>(io_.get_executor());
        run([this]() -> asio::awaitable<void> {
            co_await client_->connect("127.0.0.1", gateway_->port(), 7);
            const char* symbols[] = {"ESZ6",  "MESZ6", "NQZ6", "MNQZ6",
                                     "M2KZ6", "ESH7",  "NQH7", "MESH7"};
            for (const char* s : symbols) {
                tws::Contract c = future(s);
                const tws::Contract qualified = co_await client_->qualifyContract(c);
                contracts_.push_back(qualified);
                tickers_.push_back(client_->reqMktData(qualified));
            }
            tws::Contract c = contracts_.front();
            bars_ = co_await client_->reqHistoricalData(c, "", "1 D", "1 min", "TRADES", false, 2,
                                                        true);
        });
        // Working orders of this client, known to its state as a placed bracket's are.
        for (int i = 0; i < kOrders; ++i) {
            tws::Order order;
            order.orderId = kFirstOrderId + i;
            order.action = i % 2 ? "SELL" : "BUY";
            order.totalQuantity = 1;
            order.orderType = "LMT";
            order.lmtPrice = 6000.0 - i;
            order.transmit = true;
            orders_.push_back(order);
        }
    }

    ~LiveClient() {
        client_->disconnect();
        io_.poll();
        client_.reset();
        gateway_->stop();
    }

    tws::Client& client() { return *client_; }
    const std::vector<std::shared_ptr<tws::Ticker>>& tickers() const { return tickers_; }
    const std::shared_ptr<tws::BarList>& bars() const { return bars_; }
    const std::vector<tws::Contract>& contracts() const { return contracts_; }
    const std::vector<tws::Order>& orders() const { return orders_; }
    int client_id() const { return client_->clientId(); }

    static constexpr int kFirstOrderId = 100000;

  private:
    template <class Body>
    void run(Body body) {
        bool done = false;
        std::exception_ptr error;
        asio::co_spawn(io_, std::move(body), [&](std::exception_ptr e) {
            done = true;
            error = e;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            io_.run_one_for(std::chrono::milliseconds(50));
        }
        if (error) std::rethrow_exception(error);
        if (!done) throw std::runtime_error("the paper gateway did not answer in 30 s");
    }

    asio::io_context io_;
    std::unique_ptr<paper::Gateway> gateway_;
    std::unique_ptr<tws::Client> client_;
    std::vector<tws::Contract> contracts_;
    std::vector<std::shared_ptr<tws::Ticker>> tickers_;
    std::shared_ptr<tws::BarList> bars_;
    std::vector<tws::Order> orders_;
};

LiveClient& live() {
    static LiveClient client;
    return client;
}

// Feeds the stream to the client in socket-read-sized pieces.
void replay(tws::Client& client, std::string_view stream) {
    for (std::size_t at = 0; at < stream.size(); at += kReadChunk) {
        client.receive(stream.substr(at, kReadChunk));
    }
}

// A line's steady traffic over eight lines, as the gateway sends a price change: bid, ask and
// last prices with their sizes, the last trade's time, the volume.
std::string market_data_stream(const std::vector<std::shared_ptr<tws::Ticker>>& tickers,
                               int frames) {
    std::string stream;
    for (int i = 0; i < frames; ++i) {
        const int tickerId = tickers[static_cast<std::size_t>(i) % tickers.size()]->tickerId;
        const double price = 6000.0 + 0.25 * (i % 16);
        switch (i % 6) {
            case 0:
                stream += encoded(
                    tws::TickPrice{tickerId, 1, price, 10.0 + i % 40, {true, false, false}});
                break;
            case 1:
                stream += encoded(
                    tws::TickPrice{tickerId, 2, price + 0.25, 12.0 + i % 30, {true, false, false}});
                break;
            case 2:
                stream += encoded(tws::TickPrice{tickerId, 4, price, 1.0 + i % 5, {}});
                break;
            case 3:
                stream += encoded(tws::TickSize{tickerId, 0, 11.0 + i % 40});
                break;
            case 4:
                stream += encoded(tws::TickSize{tickerId, 3, 9.0 + i % 40});
                break;
            default:
                stream += encoded(tws::TickSize{tickerId, 8, 100000.0 + i});
                break;
        }
    }
    return stream;
}

void BM_InboundMarketData(benchmark::State& state) {
    LiveClient& lc = live();
    const int frames = static_cast<int>(state.range(0));
    const std::string stream = market_data_stream(lc.tickers(), frames);
    for (auto _ : state) replay(lc.client(), stream);
    // The lines took the ticks: the last frame of the stream is a volume of its line.
    const auto& last = lc.tickers()[static_cast<std::size_t>(frames - 1) % lc.tickers().size()];
    if (!lc.client().isConnected() || last->volume != 100000.0 + (frames - 1)) {
        state.SkipWithError("ticks not applied");
    }
    state.counters["frames/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * frames, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_InboundMarketData)->Arg(12000);

tws::Bar minute_bar(long long epoch, double close) {
    tws::Bar b;
    b.date = std::to_string(epoch);
    b.open = close - 0.5;
    b.high = close + 1.0;
    b.low = close - 1.0;
    b.close = close;
    b.volume = 120 + epoch % 977;
    b.wap = close - 0.125;
    b.barCount = 30 + static_cast<int>(epoch % 17);
    return b;
}

// Historical data in frames of 100 one-minute bars, each a whole answer into the same list.
void BM_InboundHistoricalBars(benchmark::State& state) {
    LiveClient& lc = live();
    constexpr int kBarsPerFrame = 100;
    const int frames = static_cast<int>(state.range(0));
    std::string stream;
    for (int f = 0; f < frames; ++f) {
        tws::HistoricalData m;
        m.reqId = lc.bars()->reqId;
        m.startDateStr = "20261213 15:00:00 US/Eastern";
        m.endDateStr = "20261214 10:00:00 US/Eastern";
        for (int i = 0; i < kBarsPerFrame; ++i) {
            const long long t = kFirstBar + 60LL * (f * kBarsPerFrame + i);
            m.bars.push_back(minute_bar(t, 6000.0 + 0.25 * ((f + i) % 40)));
        }
        stream += encoded(m);
    }
    const int answersBefore = lc.bars()->answers;
    std::int64_t runs = 0;
    for (auto _ : state) {
        replay(lc.client(), stream);
        ++runs;
    }
    if (lc.bars()->answers - answersBefore != runs * frames ||
        lc.bars()->bars.size() != kBarsPerFrame) {
        state.SkipWithError("bars not applied");
    }
    state.counters["bars/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frames * kBarsPerFrame,
                           benchmark::Counter::kIsRate);
    state.counters["frames/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * frames, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_InboundHistoricalBars)->Arg(200);

// What the gateway sends for a working order of this client: the open order at version 178.
tws::OpenOrder open_order(const tws::Contract& contract, const tws::Order& placed, int clientId) {
    tws::OpenOrder m;
    m.contract = contract;
    m.order = placed;
    m.order.clientId = clientId;
    m.order.permId = 900000000LL + placed.orderId;
    m.order.account = "DU1234567";
    m.order.tif = "GTC";
    m.order.ocaGroup = "ov-" + std::to_string(placed.orderId - placed.orderId % 3);
    m.order.ocaType = 1;
    m.orderState.status = "Submitted";
    m.orderState.commissionCurrency = "USD";
    return m;
}

void BM_InboundOpenOrder(benchmark::State& state) {
    LiveClient& lc = live();
    std::string stream;
    const auto& orders = lc.orders();
    for (std::size_t i = 0; i < orders.size(); ++i) {
        stream += encoded(
            open_order(lc.contracts()[i % lc.contracts().size()], orders[i], lc.client_id()));
    }
    const auto frames = static_cast<std::int64_t>(orders.size());
    for (auto _ : state) replay(lc.client(), stream);
    const auto trade = lc.client().state().find_trade(LiveClient::kFirstOrderId);
    if (!trade || trade->orderStatus.status != "Submitted" || trade->order.account != "DU1234567") {
        state.SkipWithError("open orders not applied");
    }
    state.counters["frames/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * frames), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_InboundOpenOrder);

// The open bar changing in place: one HISTORICAL_DATA_UPDATE from the wire into a kept-up-to-date
// list of a day's bars.
void BM_InboundBarUpdate(benchmark::State& state) {
    LiveClient& lc = live();
    auto& list = *lc.bars();
    tws::HistoricalData day;
    day.reqId = list.reqId;
    for (int i = 0; i < 1380; ++i) day.bars.push_back(minute_bar(kFirstBar + 60LL * i, 6000.0));
    lc.client().receive(encoded(day));
    tws::HistoricalDataUpdate u;
    u.reqId = list.reqId;
    u.bar = minute_bar(kFirstBar + 60LL * 1379, 6001.25);
    const std::string frame = encoded(u);
    const auto* storage = list.bars.data();
    for (auto _ : state) lc.client().receive(frame);
    if (list.bars.data() != storage || list.bars.size() != 1380 ||
        list.bars.back().close != 6001.25) {
        state.SkipWithError("updates not applied in place");
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InboundBarUpdate);

// A bracket child as the bridge places it, encoded into its frame.
void BM_EncodePlaceOrder(benchmark::State& state) {
    tws::PlaceOrder m;
    m.contract = future("MESZ6");
    m.contract.conId = 730283085;
    m.contract.symbol = "MES";
    m.contract.lastTradeDateOrContractMonth = "20261218";
    m.contract.multiplier = "5";
    m.contract.tradingClass = "MES";
    m.order.orderId = 1234;
    m.order.action = "SELL";
    m.order.totalQuantity = 1;
    m.order.orderType = "STP";
    m.order.auxPrice = 6890.25;
    m.order.parentId = 1233;
    m.order.ocaGroup = "ov-1233";
    m.order.ocaType = 1;
    m.order.transmit = true;
    const tws::Request request{m};
    std::size_t bytes = 0;
    for (auto _ : state) {
        tws::Encoded e = tws::encode(request, kServerVersion);
        bytes = e.frame.size();
        benchmark::DoNotOptimize(e.frame.data());
    }
    if (bytes == 0) state.SkipWithError("not encoded");
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodePlaceOrder);

}  // namespace

BENCHMARK_MAIN();
