/*
 * Feeds small JSON texts to the readers of the service's answers and checks what comes out: the
 * commands of a poll, the fields of one command, the lists of a watch answer and the day bounds of
 * an option chain. Most cases cover absent, null, empty or wrongly typed values, and the expected
 * outcome is a fallback or a stored reason, not an exception. The values are ordered JSON, so the
 * report built in the other direction can be compared as exact text, key order included.
 */
#include "bridge/core/protocol.h"

#include <gtest/gtest.h>

#include "bridge/core/json_text.h"

namespace {

using namespace orvane;
using Json = nlohmann::ordered_json;

TEST(PollCommands, KeepsObjectElementsInOrder) {
    const auto cmds = poll_commands(Json::parse(
        R"({"commands": [{"_id": "1"}, 2, {"_id": "3"}, null, {"_id": "5"}], "other": 1})"));
    ASSERT_EQ(cmds.size(), 3u);
    EXPECT_EQ(cmds[0]["_id"], "1");
    EXPECT_EQ(cmds[1]["_id"], "3");
    EXPECT_EQ(cmds[2]["_id"], "5");
}

// A bare array of commands counts as none, and so does an object under "commands": only an array
// under that key is read.
TEST(PollCommands, NoneForAbsentOrOddAnswers) {
    EXPECT_TRUE(poll_commands(std::nullopt).empty());
    for (const char* text : {"{}", "[]", "[{\"_id\": 1}]", "\"x\"", "1", "{\"commands\": null}",
                             "{\"commands\": 7}", "{\"commands\": {\"_id\": 1}}"}) {
        EXPECT_TRUE(poll_commands(Json::parse(text)).empty()) << text;
    }
}

TEST(CommandReport, KeyOrderAndText) {
    EXPECT_EQ(to_json_text(command_report("c1", Json{{"error", "x"}, {"errorCode", -1}})),
              R"({"commandId": "c1", "result": {"error": "x", "errorCode": -1}})");
}

// An empty id stays empty, while an absent key or a null gives MISSING_TEXT, so the two cases can
// be told apart. Integer ids become their decimal text.
TEST(CommandFields, MissingAndOddValues) {
    EXPECT_EQ(command_id(Json::parse(R"({"_id": 7})")), "7");
    EXPECT_EQ(command_id(Json::parse(R"({"_id": -7})")), "-7");
    EXPECT_EQ(command_id(Json::parse(R"({"_id": ""})")), "");
    EXPECT_EQ(command_id(Json::parse(R"({})")), MISSING_TEXT);
    EXPECT_EQ(command_name(Json::parse(R"({"command": null})")), MISSING_TEXT);
    EXPECT_EQ(command_name(Json::parse(R"({"command": "OPEN"})")), "OPEN");
    // Zero and empty text count as no parameters and become an empty object.
    EXPECT_EQ(command_params(Json::parse(R"({"params": 0})")), Json::object());
    EXPECT_EQ(command_params(Json::parse(R"({"params": ""})")), Json::object());
    // A non-empty value that is not an object reaches the handler as it is, to fail there.
    EXPECT_EQ(command_params(Json::parse(R"({"params": [1]})")), Json::array({1}));
}

// An empty optional means there is nothing to replace the list with. A non-empty array such as
// ["MESZ6"] gives that too, as the answer must be an object.
TEST(WatchAnswer, KeepsPreviousListOnNoAnswerEmptyOrNonObject) {
    EXPECT_FALSE(parse_watch_answer(std::nullopt));
    for (const char* text : {"{}", "[]", "[\"MESZ6\"]", "\"MESZ6\"", "0"}) {
        EXPECT_FALSE(parse_watch_answer(Json::parse(text))) << text;
    }
}

// Keys missing from a non-empty object yield empty lists, so naming only products also clears the
// symbols and underlyings.
TEST(WatchAnswer, NonEmptyObjectReplacesBothLists) {
    const auto w = parse_watch_answer(Json::parse(R"({"products": ["mes"]})"));
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->symbols.empty());
    EXPECT_EQ(w->products, std::vector<std::string>{"MES"});
    EXPECT_TRUE(w->underlyings.empty());
}

// Four elements give two symbols: 5 is dropped, and " esz6" is trimmed and upper-cased to ESZ6,
// which is already listed. The dropped number leaves no note in leftOut.
TEST(WatchAnswer, SymbolsAsUpperCaseText) {
    const auto w = parse_watch_answer(
        Json::parse(R"({"symbols": ["mesz6", "ESZ6", 5, " esz6"], "products": null})"));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->symbols, (std::vector<std::string>{"MESZ6", "ESZ6"}));
    EXPECT_TRUE(w->products.empty());
    EXPECT_EQ(w->leftOut, "");
}

TEST(WatchAnswer, UnderlyingsOfTheObjectsWithASymbol) {
    const auto w = parse_watch_answer(Json::parse(R"({"underlyings": [
        {"symbol": "aapl", "minDays": 20, "extra": true}, "SPY", {"symbol": ""}, {"symbol": null},
        {"symbol": 0}, {"minDays": 30}, {"symbol": "spy", "maxDays": "sixty"},
        {"symbol": " Aapl ", "minDays": 99}, {"symbol": 5}]})"));
    ASSERT_TRUE(w);
    // A second object naming AAPL is merged into the first; a number names no stock.
    ASSERT_EQ(w->underlyings.size(), 2u);
    // The first object's bound wins the merge: minDays stays 20, not the 99 of " Aapl ".
    EXPECT_EQ(w->underlyings[0], (Underlying{.symbol = "AAPL", .minDays = {20, ""}}));
    // A bound the service got wrong is kept with its reason, for the chain built with it.
    EXPECT_EQ(w->underlyings[1],
              (Underlying{.symbol = "SPY",
                          .maxDays = {std::nullopt, "maxDays: not a whole number: 'sixty'"}}));
}

struct BoundCase {
    const char* name;
    const char* object;
    ChainBound bound;  // of "minDays"
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BoundCase.
void PrintTo(const BoundCase& c, std::ostream* os) {
    *os << c.name;
}

class ChainBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(ChainBounds, ValueNothingOrTheReason) {
    EXPECT_EQ(read_chain_bound(Json::parse(GetParam().object), "minDays"), GetParam().bound);
}

// A default bound holds neither a value nor a reason; zero, false and empty text give that as
// well. Fractions in numbers are cut (-20.9 gives -20, where rounding down would give -21), but
// the text "4.5" is refused. The case names become part of the test names, so they must be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChainBounds,
    ::testing::Values(
        BoundCase{"Absent", R"({})", {}}, BoundCase{"Null", R"({"minDays": null})", {}},
        BoundCase{"Zero", R"({"minDays": 0})", {}}, BoundCase{"False", R"({"minDays": false})", {}},
        BoundCase{"EmptyText", R"({"minDays": ""})", {}}, BoundCase{"NotAnObject", R"([1])", {}},
        BoundCase{"CutTowardZero", R"({"minDays": -20.9})", {-20, ""}},
        BoundCase{"WholeText", R"({"minDays": " 45 "})", {45, ""}},
        BoundCase{"FractionText",
                  R"({"minDays": "4.5"})",
                  {std::nullopt, "minDays: not a whole number: '4.5'"}},
        BoundCase{"List", R"({"minDays": [3]})", {std::nullopt, "minDays: not a number: [3]"}},
        BoundCase{"TooLarge",
                  R"({"minDays": 2e9})",
                  {std::nullopt, "minDays: out of range: 2000000000.0"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
