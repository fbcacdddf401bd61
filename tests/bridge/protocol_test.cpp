/*
 * Checks how a poll answer is cut into commands, how id, name and parameters are read from one of
 * them, and how a result goes back under its command's id. Watch lists take a second path: an
 * answer parses either to a full set of lists or to nothing. The cases feed JSON straight to the
 * functions and share no state.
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

// A bare array of commands, or a single command object under "commands", is not unwrapped; only an
// array under that key counts.
TEST(PollCommands, NoneForAbsentOrOddAnswers) {
    EXPECT_TRUE(poll_commands(std::nullopt).empty());
    for (const char* text : {"{}", "[]", "[{\"_id\": 1}]", "\"x\"", "1", "{\"commands\": null}",
                             "{\"commands\": 7}", "{\"commands\": {\"_id\": 1}}"}) {
        EXPECT_TRUE(poll_commands(Json::parse(text)).empty()) << text;
    }
}

// The comparison is on text, so it also fixes the key order and the space after each colon and
// comma.
TEST(CommandReport, KeyOrderAndText) {
    EXPECT_EQ(to_json_text(command_report("c1", Json{{"error", "x"}, {"errorCode", -1}})),
              R"({"commandId": "c1", "result": {"error": "x", "errorCode": -1}})");
}

// An empty id stays empty and is not replaced by MISSING_TEXT, which stands for an absent id or a
// null name.
TEST(CommandFields, MissingAndOddValues) {
    EXPECT_EQ(command_id(Json::parse(R"({"_id": 7})")), "7");
    EXPECT_EQ(command_id(Json::parse(R"({"_id": -7})")), "-7");
    EXPECT_EQ(command_id(Json::parse(R"({"_id": ""})")), "");
    EXPECT_EQ(command_id(Json::parse(R"({})")), MISSING_TEXT);
    EXPECT_EQ(command_name(Json::parse(R"({"command": null})")), MISSING_TEXT);
    EXPECT_EQ(command_name(Json::parse(R"({"command": "OPEN"})")), "OPEN");
    EXPECT_EQ(command_params(Json::parse(R"({"params": 0})")), Json::object());
    EXPECT_EQ(command_params(Json::parse(R"({"params": ""})")), Json::object());
    // A non-empty value that is not an object reaches the handler as it is, to fail there.
    EXPECT_EQ(command_params(Json::parse(R"({"params": [1]})")), Json::array({1}));
}

// An empty object counts as no answer, so it cannot be used to clear the lists.
TEST(WatchAnswer, KeepsPreviousListOnNoAnswerEmptyOrNonObject) {
    EXPECT_FALSE(parse_watch_answer(std::nullopt));
    for (const char* text : {"{}", "[]", "[\"MESZ6\"]", "\"MESZ6\"", "0"}) {
        EXPECT_FALSE(parse_watch_answer(Json::parse(text))) << text;
    }
}

// Lists that the answer leaves out come back empty, not as they were before: sending products
// alone drops the symbols.
TEST(WatchAnswer, NonEmptyObjectReplacesBothLists) {
    const auto w = parse_watch_answer(Json::parse(R"({"products": ["mes"]})"));
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->symbols.empty());
    EXPECT_EQ(w->products, std::vector<std::string>{"MES"});
    EXPECT_TRUE(w->underlyings.empty());
}

TEST(WatchAnswer, SymbolsAsUpperCaseText) {
    const auto w =
        parse_watch_answer(Json::parse(R"({"symbols": ["mesz6", "ESZ6", 5], "products": null})"));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->symbols, (std::vector<std::string>{"MESZ6", "ESZ6", "5"}));
    EXPECT_TRUE(w->products.empty());
}

// Of seven entries two remain. "SPY" is not an object, and the others dropped have an empty, null,
// zero or missing symbol. Unlike the symbols list, the case is left as sent.
TEST(WatchAnswer, UnderlyingsKeptWholeWhenTheyHaveASymbol) {
    const auto w = parse_watch_answer(Json::parse(R"({"underlyings": [
        {"symbol": "aapl", "minDays": 20, "extra": true}, "SPY", {"symbol": ""}, {"symbol": null},
        {"symbol": 0}, {"minDays": 30}, {"symbol": "spy"}]})"));
    ASSERT_TRUE(w);
    ASSERT_EQ(w->underlyings.size(), 2u);
    EXPECT_EQ(to_json_text(w->underlyings[0]),
              R"({"symbol": "aapl", "minDays": 20, "extra": true})");
    EXPECT_EQ(w->underlyings[1]["symbol"], "spy");
}

}  // namespace
