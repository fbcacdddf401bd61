// The answers of the order commands as the service reads them: key order and number forms are
// part of what it parses, so each case is the whole text.

#include "bridge/orders/order_answers.h"

#include <gtest/gtest.h>

#include "bridge/core/json_text.h"

namespace orvane {
namespace {

// Builds planned orders and outcomes by hand, passes them to the functions that answer open,
// exits, close and flatten commands, and compares the resulting JSON, mostly as whole text. This
// helper sets just a role and an id, which is what the answers need to name an order: the role
// picks the key and the id is its value. The bracket and the futures contract below are shared by
// several tests and never changed. No gateway takes part; its status and message are plain
// arguments.
PlannedOrder numbered(const char* role, int orderId) {
    PlannedOrder p;
    p.record.role = role;
    give_id(p, orderId);
    return p;
}

// The roles parent, target and stop come out as orderId, targetOrderId and stopOrderId. A role
// that is not in the list leaves its key out.
const std::vector<PlannedOrder> BRACKET = {numbered("parent", 41), numbered("target", 42),
                                           numbered("stop", 43)};

// The option flag is left unset, so answers for this contract carry no secType.
const OpenContract MESZ6 = {
    .symbol = "MESZ6", .conId = 7, .multiplier = 5.0, .tickSize = 0.25, .priceMultiplier = 5.0};

TEST(OrderAnswers, OpenSaysHowTheEntryEnded) {
    // Without a multiplier and tick size the answer writes both keys as null and does not drop
    // them.
    const OpenContract spy = {.symbol = "SPY   261218C00600000", .conId = 9, .option = true};
    struct Case {
        const char* name;
        std::vector<PlannedOrder> orders;
        OpenContract contract;
        const char* status;
        EntryOutcome outcome;
        std::optional<std::string> gatewayMessage;
        const char* text;
    };
    // The outcome can overrule the status passed in: Submitted with a Filled outcome is answered
    // as Filled. Pending and dead entries keep the given status and add a pending flag or an
    // error. The error joins the status and the gateway's message; with no message the status
    // takes its place.
    const Case cases[] = {
        {"filled_bracket",
         BRACKET,
         MESZ6,
         "Submitted",
         {.kind = EntryOutcome::Kind::Filled, .filled = 2, .avgPrice = 6800.25},
         std::nullopt,
         R"({"orderId": 41, "targetOrderId": 42, "stopOrderId": 43, "status": "Filled", )"
         R"("conId": 7, "symbol": "MESZ6", "multiplier": 5.0, "tickSize": 0.25, )"
         R"("filledQuantity": 2.0, "avgFillPrice": 6800.25, "commissionCents": 124})"},
        {"pending_option_without_a_spec",
         {numbered("parent", 41), numbered("stop", 42)},
         spy,
         "Submitted",
         {.kind = EntryOutcome::Kind::Pending},
         std::nullopt,
         R"({"orderId": 41, "stopOrderId": 42, "status": "Submitted", "conId": 9, )"
         R"("symbol": "SPY   261218C00600000", "multiplier": null, "tickSize": null, )"
         R"("secType": "OPT", "pending": true})"},
        {"dead_with_the_gateways_word",
         {numbered("parent", 41)},
         MESZ6,
         "Inactive",
         {.kind = EntryOutcome::Kind::Dead},
         "Available Funds are insufficient",
         R"({"orderId": 41, "status": "Inactive", "conId": 7, "symbol": "MESZ6", )"
         R"("multiplier": 5.0, "tickSize": 0.25, )"
         R"("error": "order Inactive: Available Funds are insufficient"})"},
        {"dead_without_a_word_names_its_status_twice",
         {numbered("parent", 41)},
         MESZ6,
         "Cancelled",
         {.kind = EntryOutcome::Kind::Dead},
         std::nullopt,
         R"({"orderId": 41, "status": "Cancelled", "conId": 7, "symbol": "MESZ6", )"
         R"("multiplier": 5.0, "tickSize": 0.25, "error": "order Cancelled: Cancelled"})"},
    };
    for (const Case& c : cases) {
        // Each case gets a commission of 124, but it shows only in the filled answer, next to the
        // quantity and price it belongs to.
        EXPECT_EQ(to_json_text(open_answer(c.orders, c.contract, c.status, c.outcome, 124,
                                           c.gatewayMessage)),
                  c.text)
            << c.name;
    }
}

TEST(OrderAnswers, ALongGatewayReasonIsCutToWhatTheServiceTakes) {
    const auto answer = open_answer({numbered("parent", 41)}, MESZ6, "Inactive",
                                    {.kind = EntryOutcome::Kind::Dead}, 0, std::string(400, 'x'));
    // The limit of 300 covers the whole error text, prefix included. "order Inactive: " takes 16
    // characters, so 284 of the 400 remain.
    EXPECT_EQ(answer["error"], "order Inactive: " + std::string(300 - 16, 'x'));
}

TEST(OrderAnswers, ExitsArePlacedOrRejectedWithTheirIds) {
    const std::vector<PlannedOrder> pair = {numbered("target", 51), numbered("stop", 52)};
    EXPECT_EQ(to_json_text(exits_answer(pair, 7, "MESZ6", std::nullopt)),
              R"({"targetOrderId": 51, "stopOrderId": 52, "status": "placed", "conId": 7, )"
              R"("symbol": "MESZ6"})");
    // A rejection still names the ids but leaves out status, conId and symbol, so the error key is
    // what tells the two answers apart.
    EXPECT_EQ(to_json_text(exits_answer({numbered("stop", 52)}, 7, "MESZ6", "margin")),
              R"({"stopOrderId": 52, "error": "exits rejected: margin"})");
}

TEST(OrderAnswers, CloseCarriesItsFill) {
    EXPECT_EQ(to_json_text(close_answer({.orderId = 60,
                                         .status = "Filled",
                                         .filled = 3,
                                         .avgFillPrice = 6790.5,
                                         .commissionCents = 186})),
              R"({"orderId": 60, "status": "Filled", "filledQuantity": 3.0, )"
              R"("avgFillPrice": 6790.5, "commissionCents": 186})");
    // Unlike a pending open, an unfilled close still writes its fill fields, as zeros. Quantity
    // and price keep their decimal form, while the commission is a whole number of cents.
    EXPECT_EQ(to_json_text(close_answer({.orderId = 60, .status = "Submitted"})),
              R"({"orderId": 60, "status": "Submitted", "filledQuantity": 0.0, )"
              R"("avgFillPrice": 0.0, "commissionCents": 0})");
}

TEST(OrderAnswers, FlattenNamesWhatItCouldNotClose) {
    EXPECT_EQ(to_json_text(flatten_answer(2, {})), R"({"status": "flattening 2"})");
    // The count and the error stand side by side, since some positions can be closing while others
    // could not be. Reasons are joined by a semicolon in the order given.
    EXPECT_EQ(to_json_text(flatten_answer(1, {"ESZ6: not connected", "NQZ6: not connected"})),
              R"({"status": "flattening 1", )"
              R"("error": "not flattened: ESZ6: not connected; NQZ6: not connected"})");
}

}  // namespace
}  // namespace orvane
