#include "tests/e2e/fixture.h"

#include <cmath>
#include <iostream>
#include <map>
#include <thread>

namespace orvane::e2e {

namespace {

// Expected contract terms of the front micro future; both the OPEN answer and the fill report are
// held to them.
constexpr double kMicroMultiplier = 5;
constexpr double kMicroTick = 0.25;
// The bridge holds a few contracts, lines and bar lists here: tens of MiB would mean a leak or a
// runaway buffer, whatever fault the scenario played.
// AddressSanitizer's shadow memory and quarantine count as resident too.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kSanitizerFactor = 4;
#else
constexpr long kSanitizerFactor = 1;
#endif
// In KiB: 96 * 1024 = 98304 KiB, or 96 MiB, in a plain build and 384 MiB under AddressSanitizer.
// The growth margin scales the same way, from 16 MiB to 64 MiB.
constexpr long kBridgeMemoryCeilingKib = 96 * 1024 * kSanitizerFactor;
constexpr long kBridgeMemoryGrowthKib = 16 * 1024 * kSanitizerFactor;

// Call it only while a test runs, because GoogleTest has no current test info outside one.
std::string test_label() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "-" + info->name();
}

}  // namespace

// The rig is assigned before the try, so TearDown can still keep and diagnose it when starting the
// processes throws. The fatal failure makes GoogleTest skip the test body but still run TearDown.
void BridgeE2E::SetUp() {
    rig_ = std::make_unique<Rig>(test_label());
    try {
        rig_->start_all(Json{{"seed", 11}}, initial_watch());
    } catch (const std::exception& e) {
        FAIL() << "the run did not start: " << e.what();
    }
}

// Keeping the run and printing its diagnosis both need the live rig, so they must come before the
// reset.
void BridgeE2E::TearDown() {
    if (HasFailure()) {
        rig_->keep();
        std::cerr << rig_->diagnosis() << std::endl;
    }
    rig_.reset();
}

// The report is matched by commandId alone, so give each command in a test its own id. On a
// time-out `answered_at` is left untouched.
Json BridgeE2E::command(const std::string& id, const std::string& name, Json params,
                        Seconds timeout, double* answered_at) {
    service().queue(Json{{"_id", id}, {"command", name}, {"params", std::move(params)}});
    const auto entry = service().wait_for(
        "/report", [&](const Json& e) { return field(field(e, "body"), "commandId") == id; },
        timeout);
    if (!entry) return Json();
    if (answered_at) *answered_at = record_time(*entry);
    return field(field(*entry, "body"), "result");
}

double BridgeE2E::last(const std::string& symbol) {
    return paper().quote(symbol).at("last").get<double>();
}

double BridgeE2E::on_tick(double price, double tick) {
    return std::round(price / tick) * tick;
}

// Fills `b` step by step, so after a fatal failure its later fields keep their old values. A fatal
// assertion leaves only this function; callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as
// well. With a last price of 5000.25 and a width of 20, the stop is 4980.25 and the target
// 5020.25.
void BridgeE2E::open_bracket(const std::string& id, double quantity, Bracket& b, double width) {
    const double px = last(kFrontMicro);
    b.commandId = id;
    b.quantity = quantity;
    b.stopPrice = on_tick(px - width);
    b.targetPrice = on_tick(px + width);
    b.conId = paper().quote(kFrontMicro).at("conId").get<std::int64_t>();
    b.result = command(id, "OPEN",
                       Json{{"symbol", kFrontMicro},
                            {"side", "BUY"},
                            {"quantity", quantity},
                            {"stopPrice", b.stopPrice},
                            {"targetPrice", b.targetPrice}},
                       kOpenAnswer);
    ASSERT_TRUE(b.result.is_object()) << "no report on " << id;
    ASSERT_FALSE(b.result.contains("error")) << b.result.dump();
    EXPECT_EQ(keys_of(b.result),
              (std::vector<std::string>{"orderId", "targetOrderId", "stopOrderId", "status",
                                        "conId", "symbol", "multiplier", "tickSize",
                                        "filledQuantity", "avgFillPrice", "commissionCents"}))
        << b.result.dump();
    ASSERT_TRUE(field(b.result, "orderId").is_number_integer()) << b.result.dump();
    b.parent = field(b.result, "orderId").get<std::int64_t>();
    // An absent exit id reads as 0 and then fails the comparisons below instead of throwing. The
    // three ids must be consecutive: parent 41 means target 42 and stop 43.
    b.target = b.result.value("targetOrderId", std::int64_t{0});
    b.stop = b.result.value("stopOrderId", std::int64_t{0});
    EXPECT_EQ(b.target, b.parent + 1);
    EXPECT_EQ(b.stop, b.parent + 2);

    // The fill price is taken from the gateway, so the bridge's answer is compared with an
    // independent source.
    const Json exec = gateway_execution(b.parent);
    ASSERT_FALSE(exec.is_null()) << "the gateway has no execution of the entry " << b.parent;
    b.fillPrice = exec.at("avgPrice").get<double>();
    EXPECT_EQ(field(b.result, "status"), "Filled");
    EXPECT_EQ(field(b.result, "filledQuantity"), quantity);
    EXPECT_DOUBLE_EQ(b.result.value("avgFillPrice", 0.0), b.fillPrice);
    // Without the check for a positive amount, a commission not yet charged would let a reported 0
    // pass as correct.
    const std::int64_t cents = gateway_commission_cents(b.parent);
    EXPECT_GT(cents, 0) << "the gateway had charged nothing yet";
    EXPECT_EQ(field(b.result, "commissionCents"), cents);
    EXPECT_EQ(field(b.result, "conId"), b.conId);
    EXPECT_EQ(field(b.result, "symbol"), kFrontMicro);
    EXPECT_EQ(field(b.result, "multiplier"), kMicroMultiplier);
    EXPECT_EQ(field(b.result, "tickSize"), kMicroTick);
}

// Rounding before summing matters: two executions at 0.625 each give 62.5, rounded to 62, so 124
// cents in total, where rounding the sum would give 125. An order without executions gives 0.
std::int64_t BridgeE2E::gateway_commission_cents(std::int64_t orderId, int clientId) {
    std::int64_t cents = 0;
    for (const Json& e : paper().executions_of(static_cast<int>(orderId), clientId)) {
        // Each commission is made whole cents by itself, halves to the even cent.
        cents += static_cast<std::int64_t>(std::nearbyint(e.at("commission").get<double>() * 100));
    }
    return cents;
}

Json BridgeE2E::gateway_execution(std::int64_t orderId, int clientId) {
    const auto all = paper().executions_of(static_cast<int>(orderId), clientId);
    return all.empty() ? Json() : all.back();
}

// Rows beyond those asked for are ignored, and an empty `held` is met by any heartbeat with a
// positions array.
void BridgeE2E::wait_for_positions(const std::vector<std::pair<std::string, double>>& held) {
    const auto lists_all = [&](const Json& entry) {
        const Json rows = field(field(entry, "body"), "positions");
        if (!rows.is_array()) return false;
        for (const auto& [symbol, quantity] : held) {
            bool found = false;
            for (const Json& row : rows) {
                found =
                    found || (field(row, "symbol") == symbol && field(row, "quantity") == quantity);
            }
            if (!found) return false;
        }
        return true;
    };
    // Starting from the next index rules out heartbeats already recorded. The limit is 2 * 15 + 5
    // = 35 s, room for a second heartbeat if the first was built too early.
    const auto beat =
        service().wait_for("/heartbeat", lists_all, kHeartbeat * 2 + 5s, service().next_index());
    ASSERT_TRUE(beat.has_value()) << "no heartbeat listed the positions traded in the account";
}

void BridgeE2E::let_a_sweep_pass() {
    const std::size_t since = service().next_index();
    const auto beat = service().wait_for(
        "/heartbeat", [](const Json&) { return true; }, kHeartbeat + 15s, since);
    ASSERT_TRUE(beat.has_value()) << "no heartbeat came";
    // A report the sweep scheduled goes out 1.5 s after it, plus its request.
    std::this_thread::sleep_for(4s);
}

// The check runs before the deadline is looked at, so it is tried at least once even with a zero
// timeout, and once more after the last sleep. The time spent inside `check` is not bounded here.
bool BridgeE2E::eventually(const std::function<bool()>& check, Seconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (check()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(100ms);
    }
}

// A record without an orderId reads as -1, which matches no real order.
bool BridgeE2E::state_file_lacks(const std::vector<std::int64_t>& orderIds) {
    for (const Json& record : rig().tracked()) {
        for (std::int64_t id : orderIds) {
            if (record.value("orderId", std::int64_t{-1}) == id) return false;
        }
    }
    return true;
}

bool BridgeE2E::taken(const Json& entry) {
    // A fault's 200 (a body of null, a page that is not JSON) is no answer to the bridge. A late
    // usual answer ("delay") counts: tests that delay past the bridge's time-out answer an error
    // status after the delay instead.
    const Json fault = field(entry, "fault");
    return entry.value("status", 0) == 200 && (fault.is_null() || fault == "delay");
}

std::vector<Json> BridgeE2E::accepted(const std::vector<Json>& entries) {
    std::vector<Json> out;
    for (const Json& e : entries) {
        if (taken(e)) out.push_back(e);
    }
    return out;
}

// Filtering by client id leaves out orders placed in the account by other clients.
std::vector<Json> BridgeE2E::bridge_orders() {
    std::vector<Json> out;
    for (const Json& o : paper().orders()) {
        if (field(o, "clientId") == kBridgeClientId) out.push_back(o);
    }
    return out;
}

// Each call replaces the baseline, so the latest one counts. A baseline of 0 turns the growth
// check off.
long BridgeE2E::bridge_resident_kib() {
    const auto m = rig().bridge().memory();
    baseline_kib_ = m ? m->resident_kib : 0;
    return baseline_kib_;
}

void BridgeE2E::expect_sound_run() {
    EXPECT_TRUE(rig().bridge().running()) << "the bridge " << rig().bridge().describe();

    // Every fill request counts here, whatever answer it got: a repeated post fails the run even
    // if the first was refused.
    std::map<std::int64_t, int> fills;
    for (const Json& e : service().entries("/fill")) {
        ++fills[field(field(e, "body"), "orderId").get<std::int64_t>()];
    }
    for (const auto& [orderId, count] : fills) {
        EXPECT_EQ(count, 1) << "order " << orderId << " has " << count << " fill reports";
    }

    std::map<std::int64_t, int> closes;
    for (const Json& e : service().entries("/close-report")) {
        const std::int64_t orderId = field(field(e, "body"), "orderId").get<std::int64_t>();
        // Adding 0 still creates the order's entry, so an order whose reports were all refused
        // shows up with count 0 and fails. Posts answered 500, 500 and 200 give 1 and pass; two
        // answered 200 give 2 and fail.
        closes[orderId] += taken(e) ? 1 : 0;
    }
    for (const auto& [orderId, count] : closes) {
        EXPECT_EQ(count, 1) << "order " << orderId << " has " << count << " accepted close reports";
    }

    const auto m = rig().bridge().memory();
    if (m) {
        EXPECT_LT(m->peak_kib, kBridgeMemoryCeilingKib) << "peak resident memory";
        if (baseline_kib_ > 0) {
            EXPECT_LT(m->resident_kib - baseline_kib_, kBridgeMemoryGrowthKib)
                << "resident memory grew from " << baseline_kib_ << " KiB";
        }
    }
}

// A fatal assertion here ends only this function, so the values after it go unchecked while the
// calling test carries on.
void expect_close_report(const Json& body, const ExpectedClose& want) {
    SCOPED_TRACE("close report " + body.dump());
    EXPECT_EQ(keys_of(body),
              (std::vector<std::string>{"orderId", "symbol", "conId", "quantity", "entryPrice",
                                        "exitPrice", "commissionCents", "reason", "closedAt"}));
    EXPECT_EQ(body.value("orderId", std::int64_t{-1}), want.orderId);
    EXPECT_EQ(field(body, "symbol"), want.symbol);
    EXPECT_EQ(field(body, "conId"), want.conId);
    EXPECT_EQ(field(body, "quantity"), want.quantity);
    if (want.entryPrice) {
        ASSERT_TRUE(field(body, "entryPrice").is_number());
        EXPECT_DOUBLE_EQ(field(body, "entryPrice").get<double>(), *want.entryPrice);
    } else {
        EXPECT_TRUE(field(body, "entryPrice").is_null());
    }
    ASSERT_TRUE(field(body, "exitPrice").is_number());
    EXPECT_DOUBLE_EQ(field(body, "exitPrice").get<double>(), want.exitPrice);
    // This tests the expectation, not the body: an amount read from the gateway before it charged
    // would be 0 and prove nothing.
    EXPECT_GT(want.commissionCents, 0) << "the gateway had charged nothing yet";
    EXPECT_TRUE(field(body, "commissionCents").is_number_integer());
    EXPECT_EQ(field(body, "commissionCents"), want.commissionCents);
    EXPECT_EQ(field(body, "reason"), want.reason);
    EXPECT_TRUE(field(body, "closedAt").is_string() &&
                !field(body, "closedAt").get<std::string>().empty());
}

// The bracket's `fillPrice` must already hold the gateway's execution price. The symbol,
// multiplier and tick are fixed, so this fits front micro brackets only.
void expect_fill_report(const Json& body, const Bracket& b) {
    SCOPED_TRACE("fill report " + body.dump());
    EXPECT_EQ(keys_of(body),
              (std::vector<std::string>{"orderId", "filledQuantity", "avgFillPrice", "stopOrderId",
                                        "targetOrderId", "conId", "symbol", "multiplier",
                                        "tickSize", "commissionCents"}));
    EXPECT_EQ(field(body, "orderId"), b.parent);
    EXPECT_EQ(field(body, "filledQuantity"), b.quantity);
    ASSERT_TRUE(field(body, "avgFillPrice").is_number());
    EXPECT_DOUBLE_EQ(field(body, "avgFillPrice").get<double>(), b.fillPrice);
    EXPECT_EQ(field(body, "stopOrderId"), b.stop);
    EXPECT_EQ(field(body, "targetOrderId"), b.target);
    EXPECT_EQ(field(body, "conId"), b.conId);
    EXPECT_EQ(field(body, "symbol"), kFrontMicro);
    EXPECT_EQ(field(body, "multiplier"), kMicroMultiplier);
    EXPECT_EQ(field(body, "tickSize"), kMicroTick);
}

}  // namespace orvane::e2e
