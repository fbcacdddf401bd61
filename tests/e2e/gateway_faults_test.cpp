// The gateway misbehaving while the bridge trades: dropped or restarted under an open entry or
// bracket, its link to IB lost and restored, bytes that are no protocol, and a gateway that stops
// answering. After each: no order placed twice, fills reported at most once, closes reported
// exactly once, and the bridge still running.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/fixture.h"

namespace orvane::e2e {
namespace {

constexpr const char* kConnectedLine = "Connected to IB Gateway";
// Once the gateway takes connections again, the next pass (2 s apart, plus its heartbeat and
// bar upload) connects.
constexpr Seconds kReconnect{20};
// The gateway's refusal in the restart scenarios: longer than the fill wait, as the real daily
// restart is.
constexpr double kOutageSeconds = 30;

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_utf8(const std::string& text) {
    std::size_t i = 0;
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    while (i < text.size()) {
        const unsigned char b = byte(i);
        std::size_t n = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF)
            n = 1;
        else if (b == 0xE0)
            n = 2, lo = 0xA0;
        else if (b == 0xED)
            n = 2, hi = 0x9F;
        else if (b >= 0xE1 && b <= 0xEF)
            n = 2;
        else if (b == 0xF0)
            n = 3, lo = 0x90;
        else if (b == 0xF4)
            n = 3, hi = 0x8F;
        else if (b >= 0xF1 && b <= 0xF3)
            n = 3;
        else
            return false;
        if (i + n >= text.size()) return false;
        if (byte(i + 1) < lo || byte(i + 1) > hi) return false;
        for (std::size_t k = 2; k <= n; ++k) {
            if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return false;
        }
        i += n + 1;
    }
    return true;
}

// The paper gateway's clock in seconds since the epoch, from its state's "yyyymmdd hh:mm:ss
// US/Eastern". Bar times are on this clock, which the scenario pins to a day in December, when New
// York is five hours behind UTC.
double gateway_now(PaperControl& paper) {
    const std::string text = paper.state().at("time").get<std::string>();
    std::tm tm{};
    char zone[32] = {};
    if (std::sscanf(text.c_str(), "%4d%2d%2d %d:%d:%d %31s", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, zone) != 7 ||
        std::string(zone) != "US/Eastern" || tm.tm_mon != 12) {
        throw std::runtime_error("gateway time not understood: " + text);
    }
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<double>(::timegm(&tm)) + 5 * 3600;
}

// Start times (ms) of the front micro's bar rows among /bars record entries.
std::set<std::int64_t> micro_bar_times(const std::vector<Json>& entries) {
    std::set<std::int64_t> times;
    for (const Json& e : entries) {
        const Json rows = field(field(e, "body"), "bars");
        if (!rows.is_array()) continue;
        for (const Json& row : rows) {
            if (field(row, "symbol") == kFrontMicro) times.insert(row.at("t").get<std::int64_t>());
        }
    }
    return times;
}

class GatewayFaults : public BridgeE2E {
  protected:
    // Every case watches the front micro: its line feeds the heartbeat's quote, its bar stream
    // the uploads, and both must come through the faults.
    Json initial_watch() const override { return Json{{"symbols", Json::array({kFrontMicro})}}; }

    // How many times the bridge has connected to the gateway since it started.
    std::size_t connections() { return count_of(rig().bridge().err_since_start(), kConnectedLine); }
    bool wait_connections(std::size_t n, Seconds timeout) {
        return eventually([&] { return connections() >= n; }, timeout);
    }

    // The command reports of one command id.
    std::vector<Json> reports_of(const std::string& commandId) {
        std::vector<Json> out;
        for (const Json& e : service().entries("/report")) {
            if (field(field(e, "body"), "commandId") == commandId) out.push_back(e);
        }
        return out;
    }

    std::string order_status(std::int64_t orderId) {
        return field(paper().order(static_cast<int>(orderId), kBridgeClientId), "status")
            .get<std::string>();
    }

    // How many requests of a kind ("REQ_MKT_DATA"...) the gateway has received.
    int requests(const std::string& kind) {
        return field(field(paper().state(), "requests"), kind).is_number()
                   ? field(field(paper().state(), "requests"), kind).get<int>()
                   : 0;
    }

    // A connected heartbeat after `since` that quotes the front micro.
    std::optional<Json> quoting_heartbeat(std::size_t since, Seconds timeout) {
        return service().wait_for(
            "/heartbeat",
            [](const Json& e) {
                return field(field(field(e, "body"), "quote"), "symbol") == kFrontMicro;
            },
            timeout, since);
    }
};

TEST_F(GatewayFaults, DroppedDuringTheFillWaitTheEntryFillsOnceAndIsReportedOnceAfterReconnecting) {
    // The entry works until the test fills it, with the bridge cut off by then.
    paper().set_fill_mode(kFrontMicro, "never");
    const double px = last(kFrontMicro);
    Bracket b;
    b.commandId = "open-dropped";
    b.quantity = 1;
    b.stopPrice = on_tick(px - 20);
    b.targetPrice = on_tick(px + 20);
    b.conId = paper().quote(kFrontMicro).at("conId").get<std::int64_t>();
    bridge_resident_kib();
    service().queue(Json{{"_id", b.commandId},
                         {"command", "OPEN"},
                         {"params", Json{{"symbol", kFrontMicro},
                                         {"side", "BUY"},
                                         {"quantity", 1},
                                         {"stopPrice", b.stopPrice},
                                         {"targetPrice", b.targetPrice}}}});
    std::vector<Json> placed;
    ASSERT_TRUE(eventually(
        [&] {
            placed = bridge_orders();
            return placed.size() == 3;
        },
        kQuickAnswer))
        << paper().orders().dump();
    b.parent = placed.front().at("orderId").get<std::int64_t>();
    b.target = b.parent + 1;
    b.stop = b.parent + 2;
    ASSERT_EQ(order_status(b.parent), "Submitted");

    paper().fault("/fault/restart", Json{{"seconds", kOutageSeconds}});
    const double dropped_at = wall_now();
    paper().fill(static_cast<int>(b.parent), kBridgeClientId);
    paper().set_fill_mode(kFrontMicro, "immediate");
    ASSERT_EQ(paper().position(kFrontMicro), 1);

    // The wait ends while the gateway is still away: the bridge cannot know of the fill, so the
    // entry is answered as still working.
    const auto answer = service().wait_for(
        "/report",
        [&](const Json& e) { return field(field(e, "body"), "commandId") == b.commandId; },
        kOpenAnswer);
    ASSERT_TRUE(answer.has_value()) << "the OPEN was never answered";
    const Json r = field(field(*answer, "body"), "result");
    EXPECT_LT(record_time(*answer) - dropped_at, kOutageSeconds) << r.dump();
    EXPECT_EQ(field(r, "orderId"), b.parent) << r.dump();
    EXPECT_EQ(field(r, "targetOrderId"), b.target);
    EXPECT_EQ(field(r, "stopOrderId"), b.stop);
    EXPECT_EQ(field(r, "pending"), true) << r.dump();
    EXPECT_FALSE(r.contains("error")) << r.dump();

    ASSERT_TRUE(wait_connections(2, Seconds(kOutageSeconds) + kReconnect))
        << rig().bridge().err_since_start();
    // The fill made while the bridge was cut off reaches the service once it is back.
    const auto fill = service().wait_for("/fill", body_names_order(b.parent), kHeartbeat + 15s);
    ASSERT_TRUE(fill.has_value()) << "the entry's fill was never reported";
    const Json exec = gateway_execution(b.parent);
    ASSERT_TRUE(exec.is_object());
    b.fillPrice = exec.at("avgPrice").get<double>();
    expect_fill_report(field(*fill, "body"), b);
    EXPECT_TRUE(eventually(
        [&] {
            const Json parent = rig().tracked_order(b.parent);
            return field(parent, "reportedFill") == true &&
                   field(parent, "entryPrice") == b.fillPrice;
        },
        5s))
        << rig().tracked().dump();

    // One entry, filled once; its exits working; nothing placed again on reconnecting.
    EXPECT_EQ(paper().executions_of(static_cast<int>(b.parent), kBridgeClientId).size(), 1u);
    EXPECT_EQ(bridge_orders().size(), 3u) << paper().orders().dump();
    EXPECT_EQ(order_status(b.target), "Submitted");
    EXPECT_EQ(order_status(b.stop), "Submitted");

    // The stop closes it: one close report carrying the entry price the fill report gave.
    paper().move_price(kFrontMicro, b.stopPrice - 2);
    const auto report = service().wait_for("/close-report", body_names_order(b.stop), kCloseReport);
    ASSERT_TRUE(report.has_value()) << "no close report for the stop " << b.stop;
    const Json stopExec = gateway_execution(b.stop);
    ASSERT_TRUE(stopExec.is_object());
    expect_close_report(field(*report, "body"), {b.stop, kFrontMicro, b.conId, 1, b.fillPrice,
                                                 stopExec.at("avgPrice").get<double>(),
                                                 gateway_commission_cents(b.stop), "stop"});
    EXPECT_TRUE(eventually(
        [&] {
            return state_file_lacks({b.parent, b.target, b.stop});
        },
        5s))
        << rig().tracked().dump();

    ASSERT_NO_FATAL_FAILURE(let_a_sweep_pass());
    EXPECT_EQ(reports_of(b.commandId).size(), 1u) << "the OPEN got more than one answer";
    EXPECT_EQ(service().fill_reports(b.parent).size(), 1u);
    EXPECT_EQ(accepted(service().close_reports(b.stop)).size(), 1u);
    EXPECT_TRUE(service().close_reports(b.target).empty());
    EXPECT_EQ(bridge_orders().size(), 3u);
    EXPECT_EQ(paper().position(kFrontMicro), 0);
    expect_sound_run();
}

TEST_F(GatewayFaults, DroppedDuringACloseFillWaitTheCloseIsReportedOnceAndNothingIsSentTwice) {
    Bracket b;
    ASSERT_NO_FATAL_FAILURE(open_bracket("open-then-close", 1, b));
    // The close order works until the test fills it, with the bridge cut off by then.
    paper().set_fill_mode(kFrontMicro, "never");
    bridge_resident_kib();
    service().queue(Json{{"_id", "close-dropped"},
                         {"command", "CLOSE"},
                         {"params", Json{{"symbol", kFrontMicro},
                                         {"parentOrderId", b.parent},
                                         {"stopOrderId", b.stop},
                                         {"targetOrderId", b.target}}}});
    std::vector<Json> placed;
    ASSERT_TRUE(eventually(
        [&] {
            placed = bridge_orders();
            return placed.size() == 4 && field(placed.back(), "status") == "Submitted";
        },
        kQuickAnswer))
        << paper().orders().dump();
    const auto close = placed.back().at("orderId").get<std::int64_t>();
    ASSERT_TRUE(eventually([&] { return order_status(b.stop) == "Cancelled"; }, 5s))
        << "the CLOSE did not cancel the bracket's exits: " << paper().orders().dump();
    EXPECT_EQ(order_status(b.target), "Cancelled");

    paper().fault("/fault/restart", Json{{"seconds", kOutageSeconds}});
    paper().fill(static_cast<int>(close), kBridgeClientId);
    paper().set_fill_mode(kFrontMicro, "immediate");
    ASSERT_EQ(paper().position(kFrontMicro), 0);

    // No pending form: the close is answered with the status the bridge last heard.
    const auto answer = service().report("close-dropped", kOpenAnswer);
    ASSERT_TRUE(answer.has_value()) << "the CLOSE was never answered";
    EXPECT_EQ(field(*answer, "orderId"), close) << answer->dump();
    EXPECT_EQ(field(*answer, "filledQuantity"), 0) << answer->dump();
    EXPECT_FALSE(answer->contains("error")) << answer->dump();

    ASSERT_TRUE(wait_connections(2, Seconds(kOutageSeconds) + kReconnect))
        << rig().bridge().err_since_start();
    const auto report =
        service().wait_for("/close-report", body_names_order(close), kHeartbeat + kCloseReport);
    ASSERT_TRUE(report.has_value()) << "the close filled while away was never reported";
    const Json exec = gateway_execution(close);
    ASSERT_TRUE(exec.is_object());
    expect_close_report(field(*report, "body"), {close, kFrontMicro, b.conId, 1, b.fillPrice,
                                                 exec.at("avgPrice").get<double>(),
                                                 gateway_commission_cents(close), "close"});
    // The close takes its whole bracket out of the store.
    EXPECT_TRUE(eventually(
        [&] {
            return state_file_lacks({b.parent, b.target, b.stop, close});
        },
        5s))
        << rig().tracked().dump();

    ASSERT_NO_FATAL_FAILURE(let_a_sweep_pass());
    EXPECT_EQ(reports_of("close-dropped").size(), 1u);
    EXPECT_EQ(accepted(service().close_reports(close)).size(), 1u);
    EXPECT_TRUE(service().close_reports(b.stop).empty());
    EXPECT_TRUE(service().close_reports(b.target).empty());
    EXPECT_LE(service().fill_reports(b.parent).size(), 1u);
    EXPECT_EQ(paper().executions_of(static_cast<int>(close), kBridgeClientId).size(), 1u);
    EXPECT_EQ(bridge_orders().size(), 4u)
        << "an order was placed again: " << paper().orders().dump();
    EXPECT_EQ(paper().position(kFrontMicro), 0);
    expect_sound_run();
}

TEST_F(GatewayFaults, DailyRestartWhileTheMarketMovesReportsTheTargetOnceAndKeepsTheOtherExits) {
    const auto backfill = service().wait_for(
        "/bars", [](const Json& e) { return !micro_bar_times({e}).empty(); }, 60s);
    ASSERT_TRUE(backfill.has_value()) << "no bars before the restart";

    Bracket near, far;
    ASSERT_NO_FATAL_FAILURE(open_bracket("open-near", 1, near));
    // Exits far off, which the market will not reach: they must come through the restart as
    // they were.
    ASSERT_NO_FATAL_FAILURE(open_bracket("open-far", 1, far, 80));
    ASSERT_TRUE(eventually([&] { return rig().tracked().size() == 6; }, 5s))
        << rig().tracked().dump();
    bridge_resident_kib();
    const std::size_t ordersBefore = bridge_orders().size();

    // The restart: connections dropped and refused, and the bar streams stop updating while
    // the market goes on.
    paper().fault("/fault/freeze-bars", Json{{"symbol", kFrontMicro}, {"frozen", true}});
    paper().fault("/fault/restart", Json{{"seconds", kOutageSeconds}});
    paper().move_price(kFrontMicro, near.targetPrice + 2);
    ASSERT_TRUE(eventually([&] { return order_status(near.target) == "Filled"; }, 5s))
        << paper().orders().dump();
    EXPECT_EQ(order_status(near.stop), "Cancelled");

    ASSERT_TRUE(wait_connections(2, Seconds(kOutageSeconds) + kReconnect))
        << rig().bridge().err_since_start();
    const double back_at = gateway_now(paper());
    paper().fault("/fault/freeze-bars", Json{{"symbol", kFrontMicro}, {"frozen", false}});

    const auto report = service().wait_for("/close-report", body_names_order(near.target),
                                           kHeartbeat + kCloseReport + 10s);
    ASSERT_TRUE(report.has_value()) << "the target filled during the restart was never reported";
    const Json exec = gateway_execution(near.target);
    ASSERT_TRUE(exec.is_object());
    expect_close_report(field(*report, "body"), {near.target, kFrontMicro, near.conId, 1,
                                                 near.fillPrice, exec.at("avgPrice").get<double>(),
                                                 gateway_commission_cents(near.target), "target"});
    EXPECT_TRUE(eventually(
        [&] {
            return state_file_lacks({near.parent, near.target, near.stop});
        },
        5s))
        << rig().tracked().dump();

    // The far bracket is as it was: its exits work at the gateway, once each, and its records
    // stay; the bridge placed nothing on reconnecting.
    EXPECT_EQ(bridge_orders().size(), ordersBefore) << paper().orders().dump();
    EXPECT_EQ(order_status(far.target), "Submitted");
    EXPECT_EQ(order_status(far.stop), "Submitted");
    for (const std::int64_t id : {far.parent, far.target, far.stop}) {
        EXPECT_TRUE(rig().tracked_order(id).is_object()) << id << " left the state file";
    }
    EXPECT_EQ(paper().position(kFrontMicro), 1);
    // And the bridge's own view of the open orders, rebuilt on the new connection, is the same:
    // the far exits, each once, and nothing of the closed bracket.
    const auto listed = service().wait_for(
        "/heartbeat",
        [](const Json& e) { return field(field(e, "body"), "openOrders").is_array(); },
        kHeartbeat + 5s, service().next_index());
    ASSERT_TRUE(listed.has_value()) << "no connected heartbeat after the restart";
    std::multiset<std::int64_t> open;
    for (const Json& row : field(field(*listed, "body"), "openOrders")) {
        open.insert(field(row, "orderId").get<std::int64_t>());
    }
    EXPECT_EQ(open, (std::multiset<std::int64_t>{far.target, far.stop}))
        << field(field(*listed, "body"), "openOrders").dump();

    // Bars flow again: an upload carries a minute that began (on the gateway's clock) after the
    // gateway came back, and no minute from the backfill on is missing, the outage's included.
    const auto after = service().wait_for(
        "/bars",
        [&](const Json& e) {
            const auto times = micro_bar_times({e});
            return !times.empty() && static_cast<double>(*times.rbegin()) / 1000.0 >= back_at;
        },
        100s);
    ASSERT_TRUE(after.has_value()) << "no bar of a minute after the restart was uploaded";
    const auto times = micro_bar_times(service().entries("/bars"));
    for (auto it = std::next(times.begin()); it != times.end(); ++it) {
        EXPECT_EQ(*it - *std::prev(it), 60000) << "minutes missing after bar " << *std::prev(it);
    }

    ASSERT_NO_FATAL_FAILURE(let_a_sweep_pass());
    EXPECT_EQ(accepted(service().close_reports(near.target)).size(), 1u);
    EXPECT_TRUE(service().close_reports(near.stop).empty());
    EXPECT_TRUE(service().close_reports(far.stop).empty());
    EXPECT_TRUE(service().close_reports(far.target).empty());
    EXPECT_LE(service().fill_reports(near.parent).size(), 1u);
    EXPECT_LE(service().fill_reports(far.parent).size(), 1u);
    expect_sound_run();
}

TEST_F(GatewayFaults, LinkNoticesKeepHeartbeatsGoingResubscribeOnlyAfterDataLostAndPlaceNothing) {
    ASSERT_TRUE(quoting_heartbeat(0, 40s).has_value()) << "the line never quoted";
    Bracket b;
    ASSERT_NO_FATAL_FAILURE(open_bracket("open-link", 1, b, 60));
    bridge_resident_kib();
    const int lines = requests("REQ_MKT_DATA");
    const int streams = requests("REQ_HISTORICAL_DATA");
    ASSERT_GE(lines, 1);
    ASSERT_GE(streams, 1);

    // 1100: the gateway's own link is down, the socket stays. The bridge stays connected and
    // says so: heartbeats go on, not asking for a login, and nothing is asked for again.
    paper().fault("/fault/connectivity", Json{{"code", 1100}});
    EXPECT_TRUE(rig().bridge().wait_for_err("gateway lost its connection to IB (1100)", 5s))
        << rig().bridge().err_since_start();
    const auto during = service().wait_for(
        "/heartbeat", [](const Json&) { return true; }, kHeartbeat + 5s, service().next_index());
    ASSERT_TRUE(during.has_value()) << "the heartbeats stopped after 1100";
    const Json beat = field(*during, "body");
    EXPECT_EQ(field(beat, "needsLogin"), false) << beat.dump();
    EXPECT_EQ(field(beat, "accountId"), "DU1234567") << beat.dump();
    EXPECT_TRUE(field(beat, "netLiquidation").get<double>() > 0) << beat.dump();
    // What the lines hold is the market of before the loss: not sent as live.
    EXPECT_EQ(field(beat, "marketData"), "none") << beat.dump();
    EXPECT_FALSE(beat.contains("quote")) << beat.dump();
    EXPECT_EQ(requests("REQ_MKT_DATA"), lines);
    EXPECT_EQ(requests("REQ_HISTORICAL_DATA"), streams);

    // 1101: restored with every line and stream gone at the gateway; each is asked for again,
    // once, and quotes again.
    paper().fault("/fault/connectivity", Json{{"code", 1101}});
    const double restored_at = gateway_now(paper());
    EXPECT_TRUE(rig().bridge().wait_for_err("data lost (1101)", 5s))
        << rig().bridge().err_since_start();
    EXPECT_TRUE(eventually(
        [&] {
            return requests("REQ_MKT_DATA") == lines + 1 &&
                   requests("REQ_HISTORICAL_DATA") == streams + 1;
        },
        10s))
        << paper().state().at("requests").dump();
    const double moved = on_tick(last(kFrontMicro) + 15);
    paper().move_price(kFrontMicro, moved);
    const auto requoted = service().wait_for(
        "/heartbeat",
        [&](const Json& e) {
            const Json q = field(field(e, "body"), "quote");
            if (!field(q, "bid").is_number() || !field(q, "ask").is_number()) return false;
            const double mid = (q.at("bid").get<double>() + q.at("ask").get<double>()) / 2;
            return std::abs(mid - moved) < 6;
        },
        kHeartbeat * 2 + 5s, service().next_index());
    EXPECT_TRUE(requoted.has_value()) << "the line was not live again after 1101";

    // 1102: restored with everything kept; asking again would double every line.
    const int linesAfter = requests("REQ_MKT_DATA");
    const int streamsAfter = requests("REQ_HISTORICAL_DATA");
    paper().fault("/fault/connectivity", Json{{"code", 1102}});
    EXPECT_TRUE(rig().bridge().wait_for_err("data kept (1102)", 5s))
        << rig().bridge().err_since_start();
    const auto kept = service().wait_for(
        "/heartbeat", [](const Json& e) { return field(field(e, "body"), "needsLogin") == false; },
        kHeartbeat + 5s, service().next_index());
    EXPECT_TRUE(kept.has_value()) << "no heartbeat after 1102";
    EXPECT_EQ(requests("REQ_MKT_DATA"), linesAfter);
    EXPECT_EQ(requests("REQ_HISTORICAL_DATA"), streamsAfter);

    // None of it touched the orders: the bracket's exits work, once each, and its stop closes it
    // with one report.
    EXPECT_EQ(connections(), 1u) << "the notices are no reason to reconnect";
    EXPECT_EQ(bridge_orders().size(), 3u) << paper().orders().dump();
    EXPECT_EQ(order_status(b.stop), "Submitted");
    paper().move_price(kFrontMicro, b.stopPrice - 2);
    const auto report = service().wait_for("/close-report", body_names_order(b.stop), kCloseReport);
    ASSERT_TRUE(report.has_value()) << "no close report for the stop " << b.stop;

    // The bar stream asked for again gains minutes that began after 1101.
    const auto bars = service().wait_for(
        "/bars",
        [&](const Json& e) {
            const auto times = micro_bar_times({e});
            return !times.empty() && static_cast<double>(*times.rbegin()) / 1000.0 >= restored_at;
        },
        100s);
    EXPECT_TRUE(bars.has_value()) << "no bar of a minute after 1101 was uploaded";

    EXPECT_EQ(accepted(service().close_reports(b.stop)).size(), 1u);
    EXPECT_LE(service().fill_reports(b.parent).size(), 1u);
    EXPECT_EQ(bridge_orders().size(), 3u);
    expect_sound_run();
}

struct MalformedCase {
    const char* name;
    // Whether the bridge must end the connection and connect again.
    bool reconnects;
    // A line the bridge logs on meeting it; null when it says nothing above DEBUG.
    const char* logged;
};

TEST_F(GatewayFaults, MalformedBytesNeverCrashTheBridgeAndALaterOpenIsPlacedOnce) {
    const std::vector<MalformedCase> cases{
        // No frame can be read after a length like this: the stream is lost.
        {"huge-length", true, "bad frame from the gateway: bad message length"},
        // Whole frames keep the stream in step: skipped, the connection stays.
        {"unknown-id", false, nullptr},
        {"garbage-fields", false, "skipping a message from the gateway that cannot be read"},
        {"non-utf8", false, "gateway warning 2103: Market data farm connection is broken:"},
        // Half a frame, then the end of the connection.
        {"truncated", true, "the gateway closed the connection"},
    };
    bridge_resident_kib();
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = connections();
        const std::size_t lost = count_of(rig().bridge().err_since_start(), " lost: ");
        const std::size_t orders = bridge_orders().size();
        paper().fault("/fault/malformed", Json{{"kind", c.name}});
        if (c.reconnects) {
            ASSERT_TRUE(wait_connections(before + 1, kReconnect))
                << rig().bridge().err_since_start();
        } else {
            std::this_thread::sleep_for(3s);
            EXPECT_EQ(connections(), before);
            EXPECT_EQ(count_of(rig().bridge().err_since_start(), " lost: "), lost)
                << rig().bridge().err_since_start();
        }
        if (c.logged) {
            EXPECT_TRUE(rig().bridge().wait_for_err(c.logged, 5s))
                << rig().bridge().err_since_start();
        }
        ASSERT_TRUE(rig().bridge().running()) << rig().bridge().describe();
        // Text the gateway got wrong is not passed on as it came.
        EXPECT_TRUE(is_utf8(rig().bridge().err_since_start()));

        Bracket b;
        ASSERT_NO_FATAL_FAILURE(open_bracket(std::string("open-after-") + c.name, 1, b, 60));
        EXPECT_EQ(bridge_orders().size(), orders + 3) << paper().orders().dump();
        EXPECT_EQ(paper().executions_of(static_cast<int>(b.parent), kBridgeClientId).size(), 1u);
        EXPECT_EQ(reports_of(b.commandId).size(), 1u);
        EXPECT_LE(service().fill_reports(b.parent).size(), 1u);
    }
    EXPECT_EQ(paper().position(kFrontMicro), static_cast<double>(cases.size()));
    ASSERT_NO_FATAL_FAILURE(let_a_sweep_pass());
    expect_sound_run();
}

TEST_F(GatewayFaults, StallDuringAnOpenIsAnsweredAfterTheFillWaitAndFilledOnceWhenItEnds) {
    // The contract is resolved by a first entry, so the stalled OPEN waits only for its fill.
    Bracket warm;
    ASSERT_NO_FATAL_FAILURE(open_bracket("open-before-stall", 1, warm, 60));
    bridge_resident_kib();
    const std::size_t ordersBefore = bridge_orders().size();

    constexpr double kStallSeconds = 40;
    paper().fault("/fault/stall", Json{{"seconds", kStallSeconds}});
    const double stalled_at = wall_now();
    double answered_at = 0;
    const Json r = command("open-stalled", "OPEN",
                           Json{{"symbol", kFrontMicro}, {"side", "BUY"}, {"quantity", 1}},
                           kOpenAnswer, &answered_at);
    ASSERT_TRUE(r.is_object()) << "the OPEN was never answered";
    // The fill wait bounds it: answered while the gateway still says nothing.
    EXPECT_LT(answered_at - stalled_at, kStallSeconds) << r.dump();
    EXPECT_EQ(field(r, "pending"), true) << r.dump();
    EXPECT_FALSE(r.contains("error")) << r.dump();
    ASSERT_TRUE(field(r, "orderId").is_number_integer()) << r.dump();
    const auto parent = field(r, "orderId").get<std::int64_t>();

    // The heartbeats go on meanwhile, from what the bridge holds.
    const auto beat = service().wait_for(
        "/heartbeat",
        [&](const Json& e) {
            return record_time(e) > answered_at && record_time(e) < stalled_at + kStallSeconds &&
                   field(field(e, "body"), "needsLogin") == false;
        },
        Seconds(kStallSeconds) + 5s);
    EXPECT_TRUE(beat.has_value()) << "no heartbeat while the gateway stalled";

    // When the gateway reads again it takes the order, once, and the fill is reported once.
    const auto fill =
        service().wait_for("/fill", body_names_order(parent), Seconds(kStallSeconds) + kHeartbeat);
    ASSERT_TRUE(fill.has_value()) << "the stalled entry's fill was never reported";
    EXPECT_EQ(paper().executions_of(static_cast<int>(parent), kBridgeClientId).size(), 1u);
    EXPECT_EQ(bridge_orders().size(), ordersBefore + 1) << paper().orders().dump();
    EXPECT_EQ(paper().position(kFrontMicro), 2);
    EXPECT_EQ(field(rig().tracked_order(parent), "reportedFill"), true) << rig().tracked().dump();
    EXPECT_EQ(connections(), 1u);

    ASSERT_NO_FATAL_FAILURE(let_a_sweep_pass());
    EXPECT_EQ(service().fill_reports(parent).size(), 1u);
    EXPECT_EQ(reports_of("open-stalled").size(), 1u);
    expect_sound_run();
}

TEST_F(GatewayFaults, StallDuringTheHeartbeatBuildHoldsItUntilTheGatewayAnswersThenAllGoesOn) {
    ASSERT_TRUE(quoting_heartbeat(0, 40s).has_value()) << "no connected heartbeat";
    bridge_resident_kib();
    // 1101 empties the account summary the heartbeat reads, so the next one asks the gateway.
    paper().fault("/fault/connectivity", Json{{"code", 1101}});
    ASSERT_TRUE(rig().bridge().wait_for_err("data lost (1101)", 5s));
    // At once: a heartbeat in between would fetch the summary before the stall.
    constexpr double kStallSeconds = 40;
    const std::size_t since = service().next_index();
    paper().fault("/fault/stall", Json{{"seconds", kStallSeconds}});
    const double stalled_at = wall_now();

    // The heartbeat due next waits for the gateway: none goes out while it stalls...
    std::this_thread::sleep_for(std::chrono::duration<double>(kHeartbeat.count() + 5));
    for (const Json& e : service().entries("/heartbeat")) {
        EXPECT_LT(record_time(e), stalled_at + 2)
            << "a heartbeat went out with the gateway stalled";
    }
    // ...and a command given meanwhile waits for the loop.
    service().queue(Json{{"_id", "open-after-stalled-beat"},
                         {"command", "OPEN"},
                         {"params", Json{{"symbol", kFrontMicro}, {"quantity", 1}}}});

    // The gateway answers again: the held heartbeat goes out with the account's values.
    const auto beat = service().wait_for(
        "/heartbeat", [&](const Json& e) { return record_time(e) > stalled_at + 2; },
        Seconds(kStallSeconds) + 10s, since);
    ASSERT_TRUE(beat.has_value()) << "no heartbeat after the stall";
    EXPECT_LT(record_time(*beat) - (stalled_at + kStallSeconds), 5.0);
    const Json body = field(*beat, "body");
    EXPECT_EQ(field(body, "needsLogin"), false) << body.dump();
    EXPECT_GT(field(body, "netLiquidation").get<double>(), 0.0) << body.dump();
    EXPECT_TRUE(body.contains("openOrders")) << "the build stopped half-way: " << body.dump();
    EXPECT_EQ(rig().bridge().err_since_start().find("heartbeat build failed"), std::string::npos)
        << rig().bridge().err_since_start();

    const auto answer = service().report("open-after-stalled-beat", kOpenAnswer);
    ASSERT_TRUE(answer.has_value()) << "the command given during the stall was never answered";
    EXPECT_EQ(field(*answer, "status"), "Filled") << answer->dump();
    ASSERT_TRUE(field(*answer, "orderId").is_number_integer()) << answer->dump();
    const auto parent = field(*answer, "orderId").get<std::int64_t>();
    EXPECT_EQ(paper().executions_of(static_cast<int>(parent), kBridgeClientId).size(), 1u);
    EXPECT_EQ(bridge_orders().size(), 1u) << paper().orders().dump();

    // Heartbeats keep their cadence afterwards.
    const auto next = service().wait_for(
        "/heartbeat", [&](const Json& e) { return record_time(e) > record_time(*beat) + 1; },
        kHeartbeat + 10s, since);
    EXPECT_TRUE(next.has_value()) << "the heartbeats did not go on after the stall";
    EXPECT_EQ(connections(), 1u);
    EXPECT_EQ(reports_of("open-after-stalled-beat").size(), 1u);
    expect_sound_run();
}

TEST_F(GatewayFaults, StallPastTheRequestTimeLimitEndsTheHeartbeatBuildAndThePostStillGoesOut) {
    ASSERT_TRUE(quoting_heartbeat(0, 40s).has_value()) << "no connected heartbeat";
    bridge_resident_kib();
    paper().fault("/fault/connectivity", Json{{"code", 1101}});
    ASSERT_TRUE(rig().bridge().wait_for_err("data lost (1101)", 5s));
    // Longer than the next heartbeat (up to 16 s away) plus the time the broker layer gives any
    // request (120 s): that heartbeat's build must give up before the gateway answers.
    constexpr double kStallSeconds = 150;
    const std::size_t since = service().next_index();
    paper().fault("/fault/stall", Json{{"seconds", kStallSeconds}});
    const double stalled_at = wall_now();

    const auto partial = service().wait_for(
        "/heartbeat", [&](const Json& e) { return record_time(e) > stalled_at + 2; },
        Seconds(kStallSeconds), since);
    ASSERT_TRUE(partial.has_value()) << "the heartbeat waited for the stalled gateway for good";
    EXPECT_LT(record_time(*partial), stalled_at + kStallSeconds) << "it only went out afterwards";
    EXPECT_TRUE(rig().bridge().wait_for_err("heartbeat build failed: ", 5s))
        << rig().bridge().err_since_start();
    // The seven fields, as far as the build got: connected, but no account values.
    const Json body = field(*partial, "body");
    EXPECT_EQ(keys_of(body),
              (std::vector<std::string>{"accountId", "paper", "bridgeVersion", "netLiquidation",
                                        "marketData", "needsLogin", "positions"}))
        << body.dump();
    EXPECT_EQ(field(body, "needsLogin"), false);
    EXPECT_EQ(field(body, "netLiquidation"), 0.0);
    EXPECT_EQ(field(body, "marketData"), "none");

    // Once the gateway answers again, a whole heartbeat follows.
    const auto whole = service().wait_for(
        "/heartbeat",
        [](const Json& e) { return field(field(e, "body"), "netLiquidation").get<double>() > 0; },
        Seconds(kStallSeconds) + kHeartbeat, since);
    ASSERT_TRUE(whole.has_value()) << "no heartbeat with the account's values after the stall";
    EXPECT_GE(record_time(*whole), stalled_at + kStallSeconds - 1);
    EXPECT_EQ(connections(), 1u);
    expect_sound_run();
}

}  // namespace
}  // namespace orvane::e2e
