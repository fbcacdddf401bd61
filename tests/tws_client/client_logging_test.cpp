// What the connection logs, and at which level: the gateway's notices are part of its
// behaviour (a lost link must be visible, farm chatter must not be).

#include <spdlog/sinks/ringbuffer_sink.h>

#include "client_fixture.h"
#include "tests/tws_client/test_contracts.h"
#include "tws/codec/frame.h"

namespace tws::testing {
namespace {

Contract es_contract() {
    return es_future(11, "ESH4");
}

Order market_order(const std::string& action, double qty) {
    Order o;
    o.action = action;
    o.totalQuantity = qty;
    o.orderType = "MKT";
    return o;
}

OrderStatus order_status_msg(int orderId, const std::string& text, double remaining) {
    OrderStatus s;
    s.orderId = orderId;
    s.status = text;
    s.remaining = remaining;
    s.permId = 7000 + orderId;
    s.clientId = CLIENT_ID;
    return s;
}

class LoggingTest : public ClientTest {
  protected:
    void SetUp() override {
        sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1000);
        auto logger = std::make_shared<spdlog::logger>("tws", sink);
        logger->set_level(spdlog::level::trace);
        spdlog::register_logger(logger);
    }
    void TearDown() override { spdlog::drop("tws"); }

    // The highest level of the lines containing `text` (a received frame's trace line holds
    // the same text as the line about it); n_levels when none.
    spdlog::level::level_enum level_of(const std::string& text) const {
        int found = -1;
        for (const auto& m : sink->last_raw()) {
            if (std::string_view(m.payload.data(), m.payload.size()).find(text) !=
                std::string_view::npos) {
                found = std::max(found, static_cast<int>(m.level));
            }
        }
        return found < 0 ? spdlog::level::n_levels : static_cast<spdlog::level::level_enum>(found);
    }

    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink;
};

TEST_F(LoggingTest, GatewayNoticesAreLoggedAtTheirLevels) {
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        gateway.send(ErrMsg{-1, 2104, "Market data farm connection is OK:usfarm", ""});
        gateway.send(
            ErrMsg{-1, 1100, "Connectivity between IB and Trader Workstation has been lost.", ""});
        gateway.send(ErrMsg{-1, 1102, "Connectivity restored - data maintained.", ""});
        gateway.send(ErrMsg{-1, 399, "Order message: warning", ""});
        gateway.send(ErrMsg{-1, 1101, "Connectivity restored - data lost.", ""});
        co_await until([&] { return level_of("data lost") != spdlog::level::n_levels; });
    });
    EXPECT_EQ(level_of("usfarm"), spdlog::level::debug);
    EXPECT_EQ(level_of("has been lost"), spdlog::level::warn);
    EXPECT_EQ(level_of("data maintained"), spdlog::level::info);
    EXPECT_EQ(level_of("data lost"), spdlog::level::info);
    EXPECT_EQ(level_of("Order message: warning"), spdlog::level::info);
    // Frames are traced below DEBUG only.
    EXPECT_EQ(level_of("START_API(71)"), spdlog::level::trace);
    EXPECT_EQ(level_of("NEXT_VALID_ID(9)"), spdlog::level::trace);
}

// A cancel the client expects (its own, or the other order of an OCA group once one filled) is
// routine; one nobody asked for is a warning.
TEST_F(LoggingTest, ExpectedCancelsAreInfoOthersWarnings) {
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        Order own = market_order("SELL", 1);
        own.orderType = "STP";
        own.auxPrice = 4700;
        auto mine = client->placeOrder(es_contract(), own);
        Order sibling = market_order("SELL", 1);
        sibling.orderType = "LMT";
        sibling.lmtPrice = 4900;
        sibling.ocaGroup = "ov-x-1";
        auto exit = client->placeOrder(es_contract(), sibling);
        auto unasked = client->placeOrder(es_contract(), market_order("BUY", 1));
        co_await until([&] { return gateway.count_of<PlaceOrder>() == 3; });
        for (const auto& t : {mine, exit, unasked}) {
            gateway.send(order_status_msg(t->order.orderId, "Submitted", 1));
        }
        client->cancelOrder(mine->order);
        co_await until([&] { return gateway.count_of<CancelOrder>() == 1; });
        // The gateway's status comes before its error, as IB sends them.
        for (const auto& t : {mine, exit, unasked}) {
            gateway.send(order_status_msg(t->order.orderId, "Cancelled", 1));
            gateway.send(ErrMsg{t->order.orderId, 202,
                                "Order Canceled - reason:#" + std::to_string(t->order.orderId),
                                ""});
        }
        co_await until([&] { return unasked->log.back().errorCode == 202; });
    });
    auto line = [](const std::shared_ptr<Trade>& t) {
        return "(202): Order Canceled - reason:#" + std::to_string(t->order.orderId);
    };
    const auto trades = client->trades();
    ASSERT_EQ(trades.size(), 3u);
    EXPECT_EQ(level_of(line(trades[0])), spdlog::level::info);
    EXPECT_EQ(level_of(line(trades[1])), spdlog::level::info);
    EXPECT_EQ(level_of(line(trades[2])), spdlog::level::warn);
}

TEST_F(LoggingTest, ALostConnectionIsAWarning) {
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        gateway.drop_all();
        co_await until([&] { return !client->isConnected(); });
    });
    EXPECT_EQ(level_of("lost: the gateway closed the connection"), spdlog::level::warn);
}

// A message that cannot be read is named once per id and session, at WARNING: a gateway that
// sends it on every tick must not fill the log. Its text reaches the line with its line breaks
// escaped, so it cannot pass for a line of ours.
TEST_F(LoggingTest, AnUnreadableMessageIsNamedOncePerId) {
    auto frame = [](std::initializer_list<std::string_view> fields) {
        std::string payload;
        for (auto f : fields) {
            payload += f;
            payload += '\0';
        }
        return make_frame(payload);
    };
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        for (int i = 0; i < 3; ++i) {
            gateway.current()->send_raw(
                frame({"1", "6", "5", "1", "abc\n[info] forged", "1", "0"}));
            gateway.current()->send_raw(frame({"9", "1"}));
        }
        gateway.send(ErrMsg{-1, 399, "after the bad ones", ""});
        co_await until([&] { return level_of("after the bad ones") != spdlog::level::n_levels; });
    });
    int unreadable = 0;
    std::vector<std::string> lines;
    for (const auto& m : sink->last_raw()) {
        const std::string line(m.payload.data(), m.payload.size());
        if (m.level == spdlog::level::warn && line.find("cannot be read") != std::string::npos) {
            ++unreadable;
            lines.push_back(line);
        }
    }
    EXPECT_EQ(unreadable, 2) << ::testing::PrintToString(lines);
    for (const auto& line : lines) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_TRUE(client->isConnected());
}

}  // namespace
}  // namespace tws::testing
