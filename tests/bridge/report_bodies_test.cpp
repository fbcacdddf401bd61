// The fill and close report bodies and the rules they are made of.

#include "bridge/reporting/report_bodies.h"

#include <gtest/gtest.h>

#include "bridge/core/json_text.h"

namespace orvane {
namespace {

using Json = nlohmann::ordered_json;

// 0.625 is the case that tells the rounding rule apart: 62.5 goes to the even 62, where half-up
// would give 63. 0.635 gives 64 under both rules. 1.005 has no exact double and lies just under
// the tie, hence 100. The unset marker and NaN count as no commission; neither could be converted
// to an integer meaningfully.
TEST(ReportBodies, CommissionCentsRoundEachReportHalfToEven) {
    struct Case {
        double commission;
        std::int64_t cents;
    };
    const Case cases[] = {
        {2.25, 225},
        {0.85, 85},
        {0.62, 62},
        {0.625, 62},
        {0.635, 64},
        {1.005, 100},
        {0.0, 0},
        {-1.5, -150},
        {tws::UNSET_DOUBLE, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(commission_cents(c.commission), c.cents) << c.commission;
    // Three reports of 0.85 add 255, not the 256 that rounding their sum could give.
    std::int64_t sum = 0;
    for (int i = 0; i < 3; ++i) sum += commission_cents(0.85);
    EXPECT_EQ(sum, 255);
}

// The match is exact and case-sensitive, so "STOP" falls to "manual" like an empty role or an
// entry's "parent".
TEST(ReportBodies, ReasonFollowsTheRole) {
    for (const char* own : {"stop", "target", "close", "flatten"})
        EXPECT_EQ(close_reason(own), own);
    for (const char* other : {"parent", "exit", "", "STOP"})
        EXPECT_EQ(close_reason(other), "manual");
}

// The text in execution.time and the parsed f.time name the same instant, 10:00:01 in New York
// being 15:00:01 UTC. Change them together, as the tests below expect one or the other in
// closedAt.
tws::Fill fill_of(int orderId, double cumQty, double avgPrice, double price) {
    tws::Fill f;
    f.execution.orderId = orderId;
    f.execution.cumQty = cumQty;
    f.execution.avgPrice = avgPrice;
    f.execution.price = price;
    f.execution.side = "SLD";
    f.execution.time = "20261214 10:00:01 US/Eastern";
    f.time = tws::WallTime{std::chrono::seconds{1797260401}};
    return f;
}

// The sign of the quantity gives the direction, negative for a sale. Symbol, conId and the 124
// cents are fixed here and reappear in the expected texts below.
Tracked record(OrderId id, std::string role, double quantity) {
    Tracked r;
    r.orderId = id;
    r.role = std::move(role);
    r.symbol = "MESZ6";
    r.conId = 4242;
    r.quantity = quantity;
    r.commissionCents = 124;
    return r;
}

TEST(ReportBodies, CloseReportKeysAndValues) {
    struct Case {
        const char* name;
        tws::Fill fill;
        std::optional<double> entry;
        const char* expected;
    };
    // The record holds -3 in both cases. The first fill has its own size and average, so 2.0 and
    // 6851.5 are reported over the record's size and the last price of 6851.25. The second has
    // zero for both, so the size becomes the record's 3 without its sign and the price falls back
    // to 6851.25. An unknown entry price is written as null, with its key kept.
    const Case cases[] = {
        {"average_price_wins", fill_of(12, 2, 6851.5, 6851.25), 6900.25,
         R"({"orderId": 12, "symbol": "MESZ6", "conId": 4242, "quantity": 2.0, )"
         R"("entryPrice": 6900.25, "exitPrice": 6851.5, "commissionCents": 124, )"
         R"("reason": "stop", "closedAt": "20261214 15:00:01 UTC"})"},
        {"price_when_no_average_and_size_from_the_record", fill_of(12, 0, 0, 6851.25), std::nullopt,
         R"({"orderId": 12, "symbol": "MESZ6", "conId": 4242, "quantity": 3.0, )"
         R"("entryPrice": null, "exitPrice": 6851.25, "commissionCents": 124, )"
         R"("reason": "stop", "closedAt": "20261214 15:00:01 UTC"})"},
    };
    for (const Case& c : cases) {
        // Comparing text and not JSON values also pins the key order and the decimal form of whole
        // quantities, such as 2.0.
        EXPECT_EQ(to_json_text(close_report_body(record(12, "stop", -3), c.fill, c.entry, "stop")),
                  c.expected)
            << c.name;
    }
}

// Three sources are tried in turn for closedAt: the parsed time as UTC text, then the gateway's
// own text unchanged, then null once that text is empty too.
TEST(ReportBodies, ClosedAtIsTheGatewayTextWhenItCouldNotBeRead) {
    tws::Fill f = fill_of(3, 1, 1, 1);
    f.time.reset();
    EXPECT_EQ(close_report_body(record(3, "target", 1), f, 1.0, "target")["closedAt"],
              "20261214 10:00:01 US/Eastern");
    f.execution.time.clear();
    EXPECT_TRUE(close_report_body(record(3, "target", 1), f, 1.0, "target")["closedAt"].is_null());
}

// The average price is 0 here, so avgFillPrice falls back to the execution's price, as in a close
// report. The filled quantity is the execution's 1, not the record's signed -1.
TEST(ReportBodies, FillReportWithAndWithoutSpec) {
    Tracked parent = record(20, "parent", -1);
    const tws::Fill f = fill_of(20, 1, 0, 6900.25);
    // The stop's id (22) is passed before the target's (21); swapped arguments would show up in
    // the expected text.
    EXPECT_EQ(to_json_text(fill_report_body(
                  parent, f.execution, 22, 21,
                  ContractSpec{.conId = 4242, .multiplier = 5.0, .tickSize = 0.25})),
              R"({"orderId": 20, "filledQuantity": 1.0, "avgFillPrice": 6900.25, )"
              R"("stopOrderId": 22, "targetOrderId": 21, "conId": 4242, "symbol": "MESZ6", )"
              R"("multiplier": 5.0, "tickSize": 0.25})");
    // Without exits or a spec the keys stay, with null values. The conId is still 4242, which
    // shows that it comes from the record and not from the spec.
    EXPECT_EQ(to_json_text(
                  fill_report_body(parent, f.execution, std::nullopt, std::nullopt, std::nullopt)),
              R"({"orderId": 20, "filledQuantity": 1.0, "avgFillPrice": 6900.25, )"
              R"("stopOrderId": null, "targetOrderId": null, "conId": 4242, "symbol": "MESZ6", )"
              R"("multiplier": null, "tickSize": null})");
}

}  // namespace
}  // namespace orvane
