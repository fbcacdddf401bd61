// How order commands read what the service sends: sizes, sides, order types, prices and ids.

#include "bridge/orders/order_params.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include "tests/case_names.h"

namespace orvane {
namespace {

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
    for (const Json& bad : {Json("two"), Json(true), Json::array({1}), Json("nan")}) {
        EXPECT_THROW(order_quantity(Json{{"quantity", bad}}, "quantity", 1.0),
                     std::invalid_argument)
            << bad.dump();
    }
}

TEST(OrderParams, ExitSizeFallsBackToThePositionSize) {
    EXPECT_EQ(order_quantity(Json::object(), "quantity", 3.0), 3.0);
    EXPECT_EQ(order_quantity(Json{{"quantity", 1.5}}, "quantity", 3.0), 2.0);
}

TEST(OrderParams, SideIsBuyOnlyForBuyInAnyCase) {
    struct Case {
        Json params;
        const char* action;
    };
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

TEST(OrderParams, PricesCountOnlyWhenPresentAndNotZero) {
    EXPECT_EQ(optional_price(Json::object(), "stopPrice"), std::nullopt);
    EXPECT_EQ(optional_price(Json{{"stopPrice", nullptr}}, "stopPrice"), std::nullopt);
    EXPECT_EQ(optional_price(Json{{"stopPrice", 0}}, "stopPrice"), std::nullopt);
    EXPECT_EQ(optional_price(Json{{"stopPrice", "0"}}, "stopPrice"), std::nullopt);
    EXPECT_EQ(optional_price(Json{{"stopPrice", 6850.25}}, "stopPrice"), 6850.25);
    EXPECT_EQ(optional_price(Json{{"stopPrice", "6850.5"}}, "stopPrice"), 6850.5);
    EXPECT_THROW(optional_price(Json{{"stopPrice", "soon"}}, "stopPrice"), std::invalid_argument);
}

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
    EXPECT_EQ(param_text(Json{{"secType", "opt"}}, "secType"), "opt");
    EXPECT_EQ(param_text(Json{{"secType", nullptr}}, "secType"), "");
}

TEST(OrderParams, DeadStatusesAndMultipliers) {
    for (const char* s : {"Cancelled", "Inactive", "ApiCancelled"}) EXPECT_TRUE(is_dead_status(s));
    for (const char* s : {"Filled", "Submitted", "PreSubmitted", "PendingCancel", ""}) {
        EXPECT_FALSE(is_dead_status(s)) << s;
    }
    EXPECT_EQ(spec_multiplier(Json{{"multiplier", 5.0}}), 5.0);
    EXPECT_EQ(spec_multiplier(Json{{"multiplier", 0}}), 1.0);
    EXPECT_EQ(spec_multiplier(Json::object()), 1.0);
}

}  // namespace
}  // namespace orvane
