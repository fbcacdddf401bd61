// How order commands read what the service sends: sizes, sides, order types, prices and ids.

#include "bridge/orders/order_params.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/case_names.h"

namespace orvane {
namespace {

// Pins down how order commands turn loosely typed JSON into sizes, sides, prices, ids and text,
// and when a bracket or a size is turned down. The readers take the whole parameter object,
// because a missing key and a null can mean different things. A size, price or id that cannot be
// read throws std::invalid_argument, while bracket_problem and quantity_problem return their
// message, or nullopt when there is nothing to object to. The cases share no state, so they can
// run in any order.
ORVANE_PRINT_CASES_BY_NAME

using Json = nlohmann::ordered_json;

struct QuantityCase {
    const char* name;
    Json params;
    double expected;
};

class Quantity : public ::testing::TestWithParam<QuantityCase> {};

TEST_P(Quantity, RoundsHalvesToEvenWithAFloorOfOne) {
    EXPECT_EQ(order_quantity(GetParam().params, "quantity", 1.0), GetParam().expected);
}

// A tie goes to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, while 2.5000001 is no tie and
// gives 3. The floor applies after rounding: 0.25 rounds to 0 and is raised to 1. A negative size
// is raised to 1 too; its sign is not dropped to make 3.
INSTANTIATE_TEST_SUITE_P(
    OrderParams, Quantity,
    ::testing::Values(QuantityCase{"absent", Json::object(), 1},
                      QuantityCase{"null", Json{{"quantity", nullptr}}, 1},
                      QuantityCase{"zero", Json{{"quantity", 0}}, 1},
                      QuantityCase{"two_and_a_half", Json{{"quantity", 2.5}}, 2},
                      QuantityCase{"three_and_a_half", Json{{"quantity", 3.5}}, 4},
                      QuantityCase{"just_above_a_half", Json{{"quantity", 2.5000001}}, 3},
                      QuantityCase{"minus_three", Json{{"quantity", -3}}, 1},
                      QuantityCase{"a_quarter", Json{{"quantity", 0.25}}, 1},
                      QuantityCase{"text_of_a_number", Json{{"quantity", "4"}}, 4},
                      QuantityCase{"whole", Json{{"quantity", 7}}, 7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OrderParams, QuantityThatIsNotANumberFailsTheCommand) {
    // Numeric text is accepted, so these are the near misses: true must not pass as 1, an array is
    // not unwrapped, and "nan" must fail even though common number parsers accept that word.
    for (const Json& bad : {Json("two"), Json(true), Json::array({1}), Json("nan")}) {
        EXPECT_THROW(order_quantity(Json{{"quantity", bad}}, "quantity", 1.0),
                     std::invalid_argument)
            << bad.dump();
    }
}

TEST(OrderParams, ExitSizeFallsBackToThePositionSize) {
    // The third argument replaces a missing size, here with the position's 3. A size that is given
    // still goes through rounding, so 1.5 becomes 2 and the fallback plays no part.
    EXPECT_EQ(order_quantity(Json::object(), "quantity", 3.0), 3.0);
    EXPECT_EQ(order_quantity(Json{{"quantity", 1.5}}, "quantity", 3.0), 2.0);
}

TEST(OrderParams, SideIsBuyOnlyForBuyInAnyCase) {
    struct Case {
        Json params;
        const char* action;
    };
    // Only a missing side defaults to BUY. A side that is present but null, a number or an unknown
    // word gives SELL, so changing how null is read would flip the direction of an order.
    const Case cases[] = {
        {Json::object(), "BUY"},           {Json{{"side", "BUY"}}, "BUY"},
        {Json{{"side", "buy"}}, "BUY"},    {Json{{"side", "Buy"}}, "BUY"},
        {Json{{"side", "SELL"}}, "SELL"},  {Json{{"side", "sell"}}, "SELL"},
        {Json{{"side", "short"}}, "SELL"}, {Json{{"side", nullptr}}, "SELL"},
        {Json{{"side", 1}}, "SELL"},
    };
    for (const Case& c : cases) EXPECT_EQ(order_action(c.params), c.action) << c.params.dump();
    EXPECT_EQ(reverse_action("BUY"), "SELL");
    EXPECT_EQ(reverse_action("SELL"), "BUY");
}

// Zero means "no price", as a number or as the text "0", so callers need to test only for nullopt.
// Text that is not a number throws and is not treated as missing.
TEST(OrderParams, PricesCountOnlyWhenPresentAndNotZero) {
    EXPECT_EQ(optional_price(Json::object(), "stopPrice"), std::nullopt);
    EXPECT_EQ(optional_price(Json{{"stopPrice", nullptr}}, "stopPrice"), std::nullopt);
    EXPECT_EQ(optional_price(Json{{"stopPrice", 0}}, "stopPrice"), std::nullopt);
    EXPECT_EQ(optional_price(Json{{"stopPrice", "0"}}, "stopPrice"), std::nullopt);
    EXPECT_EQ(optional_price(Json{{"stopPrice", 6850.25}}, "stopPrice"), 6850.25);
    EXPECT_EQ(optional_price(Json{{"stopPrice", "6850.5"}}, "stopPrice"), 6850.5);
    EXPECT_THROW(optional_price(Json{{"stopPrice", "soon"}}, "stopPrice"), std::invalid_argument);
}

// Ids follow the same rule as prices, with zero meaning none. Spaces around the text are ignored,
// negative ids are kept, and 12.0 passes because it has no fraction.
TEST(OrderParams, OrderIdsAreWholeNumbersOrTheirText) {
    EXPECT_EQ(optional_order_id(Json{{"stopOrderId", 12}}, "stopOrderId"), 12);
    EXPECT_EQ(optional_order_id(Json{{"stopOrderId", "12"}}, "stopOrderId"), 12);
    EXPECT_EQ(optional_order_id(Json{{"stopOrderId", " -4 "}}, "stopOrderId"), -4);
    EXPECT_EQ(optional_order_id(Json{{"stopOrderId", 12.0}}, "stopOrderId"), 12);
    EXPECT_EQ(optional_order_id(Json{{"stopOrderId", 0}}, "stopOrderId"), std::nullopt);
    EXPECT_EQ(optional_order_id(Json{{"stopOrderId", "0"}}, "stopOrderId"), std::nullopt);
    EXPECT_EQ(optional_order_id(Json{{"stopOrderId", nullptr}}, "stopOrderId"), std::nullopt);
    EXPECT_EQ(optional_order_id(Json::object(), "stopOrderId"), std::nullopt);
    // A fraction or a word could only name an order by accident.
    EXPECT_THROW(optional_order_id(Json{{"stopOrderId", 12.5}}, "stopOrderId"),
                 std::invalid_argument);
    EXPECT_THROW(optional_order_id(Json{{"stopOrderId", "12x"}}, "stopOrderId"),
                 std::invalid_argument);
}

TEST(OrderParams, SymbolIsUpperCasedText) {
    EXPECT_EQ(param_symbol(Json{{"symbol", "mesz6"}}), "MESZ6");
    EXPECT_EQ(param_symbol(Json::object()), "");
    // Unlike param_symbol, param_text keeps the case as sent. Null and a missing key both read as
    // empty text.
    EXPECT_EQ(param_text(Json{{"secType", "opt"}}, "secType"), "opt");
    EXPECT_EQ(param_text(Json{{"secType", nullptr}}, "secType"), "");
}

TEST(OrderParams, DeadStatusesAndMultipliers) {
    for (const char* s : {"Cancelled", "Inactive", "ApiCancelled"}) EXPECT_TRUE(is_dead_status(s));
    // PendingCancel and the empty status count as alive, so an order whose cancel is still under
    // way is not written off early.
    for (const char* s : {"Filled", "Submitted", "PreSubmitted", "PendingCancel", ""}) {
        EXPECT_FALSE(is_dead_status(s)) << s;
    }
    EXPECT_EQ(spec_multiplier(ContractSpec{.multiplier = 5.0}), 5.0);
    // A multiplier of zero, one left unset and a missing spec all become 1, which keeps prices
    // derived by dividing by it finite.
    EXPECT_EQ(spec_multiplier(ContractSpec{.multiplier = 0.0}), 1.0);
    EXPECT_EQ(spec_multiplier(ContractSpec{.secType = SecType::Stock}), 1.0);
    EXPECT_EQ(spec_multiplier(std::nullopt), 1.0);
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

TEST(BracketProblem, ExitsMustLieOnTheirSideOfTheEntryAndOfEachOther) {
    struct Case {
        const char* name;
        const char* action;
        std::optional<double> stop, target, reference;
        std::optional<std::string> problem;
    };
    // The exits are compared with each other before the entry price. SellInverted shows it: 50 and
    // 150 are both on the wrong side of 100, yet the message names the pair. Equality is refused
    // as well, as with a stop of 100 on an entry at 100. A missing value skips the comparisons
    // that need it.
    const Case cases[] = {
        {"BuySound", "BUY", 90, 110, 100, std::nullopt},
        {"SellSound", "SELL", 110, 90, 100, std::nullopt},
        {"BuyNoReference", "BUY", 90, 110, std::nullopt, std::nullopt},
        {"BuyStopOnly", "BUY", 90, std::nullopt, 100, std::nullopt},
        {"NothingToCheck", "BUY", std::nullopt, std::nullopt, 100, std::nullopt},
        {"BuyInverted", "BUY", 150, 50, std::nullopt,
         "stopPrice 150.0 is not below targetPrice 50.0 of a BUY"},
        {"SellInverted", "SELL", 50, 150, 100,
         "stopPrice 50.0 is not above targetPrice 150.0 of a SELL"},
        {"BuyStopAtTheEntry", "BUY", 100, 110, 100,
         "stopPrice 100.0 is not below the entry price 100.0 of a BUY"},
        {"BuyTargetBelowTheEntry", "BUY", 80, 95, 100,
         "targetPrice 95.0 is not above the entry price 100.0 of a BUY"},
        {"SellStopBelowTheEntry", "SELL", 99, std::nullopt, 100,
         "stopPrice 99.0 is not above the entry price 100.0 of a SELL"},
        {"SellTargetAboveTheEntry", "SELL", std::nullopt, 101, 100,
         "targetPrice 101.0 is not below the entry price 100.0 of a SELL"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bracket_problem(c.action, c.stop, c.target, c.reference), c.problem) << c.name;
    }
}

// The cap is inclusive, so 5 of 5 passes and 6 does not. Without a configured cap even 1e9 goes
// through.
TEST(QuantityProblem, OnlyAboveAConfiguredCap) {
    EXPECT_EQ(quantity_problem(1e9, std::nullopt), std::nullopt);
    EXPECT_EQ(quantity_problem(5, 5.0), std::nullopt);
    EXPECT_EQ(
        quantity_problem(6, 5.0),
        std::optional<std::string>("quantity 6.0 is above maxOrderQuantity 5.0 of bridge.json"));
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// What is left of a position once executions its message has not counted are taken in.
TEST(SizeLeft, WhatThePositionMessageHasNotCountedIsTakenOff) {
    struct Case {
        const char* name;
        double position, change, left;
    };
    // Position and change are signed, the result is a plain size. A long 3 with -1 leaves 2, and a
    // short -3 with +1 also leaves 2. When the sum crosses zero, as 2 with -3 does, nothing is
    // left, so no order is sized from the reversed position. A fraction is dropped: 2.5 leaves 2.
    const Case cases[] = {
        {"NothingNew", 3, 0, 3},      {"ExitPartSold", 3, -1, 2},    {"ExitSoldAll", 3, -3, 0},
        {"WouldTurnShort", 2, -3, 0}, {"ShortPartBought", -3, 1, 2}, {"ShortAllBought", -2, 2, 0},
        {"EntryAddedMore", 1, 1, 2},  {"FractionCut", 2.5, 0, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(size_left(c.position, c.change), c.left) << c.name;
    }
}

}  // namespace
}  // namespace orvane
