#pragma once
// The connection core driven as the client drives it, with no socket and no event loop:
// frames and messages in, actions out, on a clock that moves only when a test moves it.
// Actions read back as short texts ("> REQ_POSITIONS", "wake 504", "error 1101"), so a case
// states the sequence it expects in one line.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tws/client/connection_core.h"
#include "tws/codec/frame.h"
#include "tws/codec/handshake.h"
#include "tws/codec/text_codec.h"

namespace tws::testing {

inline constexpr int CORE_SERVER_VERSION = 178;
inline constexpr int CORE_CLIENT_ID = 7;
inline constexpr int CORE_NEXT_VALID_ID = 100;
inline constexpr const char* CORE_ACCOUNT = "DU1234567";
inline constexpr const char* CORE_PEER = "127.0.0.1:4002";

// The request a written frame carries (the frames are the core's own encoding).
inline Request request_of(const WriteFrame& w) {
    auto decoded =
        decode_request(std::string_view(w.frame).substr(FRAME_HEADER_SIZE), CORE_SERVER_VERSION);
    if (auto* r = std::get_if<Request>(&decoded)) return *r;
    ADD_FAILURE() << "the core wrote a frame it cannot read back";
    return StartApi{};
}

inline std::string describe(const Action& action) {
    return std::visit(
        [](const auto& a) -> std::string {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, WriteFrame>) {
                return std::string("> ") + request_name(id_of(request_of(a)));
            } else if constexpr (std::is_same_v<A, WakeRequest>) {
                return a.request->error ? "wake " + std::to_string(a.request->error->code())
                                        : std::string("wake");
            } else if constexpr (std::is_same_v<A, CloseSession>) {
                return "close " + std::to_string(a.code);
            } else if constexpr (std::is_same_v<A, OrderStatusChanged>) {
                return "order status";
            } else if constexpr (std::is_same_v<A, ExecutionArrived>) {
                return "execution";
            } else if constexpr (std::is_same_v<A, CommissionArrived>) {
                return "commission";
            } else if constexpr (std::is_same_v<A, PositionChanged>) {
                return "position " + std::to_string(a.conId);
            } else if constexpr (std::is_same_v<A, GatewayError>) {
                return "error " + std::to_string(a.code);
            } else if constexpr (std::is_same_v<A, SessionUp>) {
                return "up";
            } else {
                return "down: " + a.reason;
            }
        },
        action);
}

inline std::vector<std::string> describe(const Actions& actions) {
    std::vector<std::string> out;
    for (const auto& a : actions) out.push_back(describe(a));
    return out;
}

template <class T>
std::vector<T> written_of(const Actions& actions) {
    std::vector<T> out;
    for (const auto& a : actions) {
        if (const auto* w = std::get_if<WriteFrame>(&a)) {
            const Request r = request_of(*w);
            if (const T* m = std::get_if<T>(&r)) out.push_back(*m);
        }
    }
    return out;
}

inline std::string hello_frame(int serverVersion = CORE_SERVER_VERSION) {
    return encode_server_hello(ServerHello{serverVersion, "20240105 09:30:00 EST"});
}

inline std::string message_frame(const Message& m) {
    return encode(m, CORE_SERVER_VERSION).frame;
}

class CoreTest : public ::testing::Test {
  protected:
    ConnectionCore core{PacingLimits{}};
    // A fixed clock: 2024-01-05 14:30 UTC, and a steady reading well past zero.
    Moment now{WallTime{} + std::chrono::seconds(1704465000), SteadyTime{} + std::chrono::hours(1)};
    Actions out;  // what the core listed since the last take()

    Actions take() { return std::exchange(out, {}); }
    std::vector<std::string> take_described() { return describe(take()); }

    void deliver(const Message& m) { core.on_message(m, now, out); }
    // Feeds the bytes and handles every whole frame, as the reader does after a read.
    void receive(std::string_view bytes) {
        core.feed(bytes);
        auto step = ConnectionCore::Frame::handled;
        while (step == ConnectionCore::Frame::handled) step = core.next_frame(now, false, out);
    }
    void advance(std::chrono::milliseconds d) { now = Moment(now.wall + d, now.steady() + d); }

    void begin_and_hello() {
        core.begin_session(CORE_PEER, CORE_CLIENT_ID, now.wall);
        core.feed(hello_frame());
        ASSERT_TRUE(core.take_hello().ready);
    }

    // The whole connect with an account that holds nothing: hello, session start, load, up.
    void connect_up() {
        begin_and_hello();
        auto start = core.start_api(out);
        deliver(ManagedAccts{CORE_ACCOUNT});
        deliver(NextValidId{CORE_NEXT_VALID_ID});
        ASSERT_TRUE(start->done);
        auto loads = core.load_account(out);
        const auto executions = written_of<ReqExecutions>(out);
        ASSERT_EQ(executions.size(), 1u);
        deliver(PositionEnd{});
        deliver(OpenOrderEnd{});
        deliver(AcctDownloadEnd{CORE_ACCOUNT});
        deliver(ExecutionDataEnd{executions[0].reqId});
        for (const auto& l : loads) ASSERT_TRUE(l->done && !l->error);
        core.finish_load(now.wall);
        core.session_up(now, out);
        ASSERT_TRUE(core.up());
        take();
    }

    // A kept-up-to-date stream of one-minute bars, answered.
    std::shared_ptr<BarList> stream(int conId = 11, const std::string& barSize = "1 min") {
        auto bars = std::make_shared<BarList>();
        bars->contract.conId = conId;
        bars->contract.symbol = "ES";
        bars->contract.secType = "FUT";
        bars->contract.exchange = "CME";
        bars->durationStr = "2 D";
        bars->barSizeSetting = barSize;
        bars->whatToShow = "TRADES";
        bars->keepUpToDate = true;
        auto p = core.historical_data(bars, now.steady(), out);
        deliver(HistoricalData{p->reqId, "", "", {}});
        core.history_answered(bars, p->reqId);
        take();
        return bars;
    }

    std::shared_ptr<Ticker> line(int conId = 11) {
        Contract c;
        c.conId = conId;
        c.symbol = "ES";
        c.secType = "FUT";
        c.exchange = "CME";
        auto ticker = core.market_data(c, {}, false, out);
        take();
        return ticker;
    }
};

}  // namespace tws::testing
