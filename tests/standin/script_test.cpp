/*
 * Writes a script to a temporary file, passes it through load_script and checks either the state
 * it leaves in a Standin or the ScriptError it raises. A good script is followed into the queue,
 * the watch lists and the faults, while a table of bad ones pins the wording of the error. The
 * script fixtures share one path per process, which TearDown removes after each case.
 */
#include "standin/script.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "standin/standin.h"
#include "tests/case_names.h"

namespace orvane::standin {
namespace {

ORVANE_PRINT_CASES_BY_NAME

class ScriptFileTest : public ::testing::Test {
  protected:
    std::string write(const std::string& text) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the path is handed to a reader.
        std::ofstream(path_, std::ios::binary) << text;
        return path_;
    }
    void TearDown() override { std::remove(path_.c_str()); }
    // One file per process: CTest runs the cases of this table at the same time.
    std::string path_ =
        ::testing::TempDir() + "standin_script-" + std::to_string(::getpid()) + ".json";
};

TEST_F(ScriptFileTest, GoodScriptSetsTheStartingState) {
    const Script script = load_script(write(R"({
        "commands": [{"_id": "c1", "command": "OPEN", "params": {"symbol": "MESM5"}},
                     {"_id": "c2", "command": "FLATTEN_ALL"}],
        "watch": {"symbols": ["MESM5"], "underlyings": []},
        "faults": [{"endpoint": "/heartbeat", "kind": "status", "status": 500, "count": 1}]
    })"));
    Standin standin("tok-for-script-test");
    standin.load(script);

    const auto queued = standin.queued();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0]["_id"], "c1");
    EXPECT_EQ(queued[1]["_id"], "c2");
    EXPECT_EQ(standin.watch()["symbols"], Json::array({"MESM5"}));
    ASSERT_EQ(standin.faults().size(), 1u);
    EXPECT_EQ(standin.faults()[0]["status"], 500);
}

TEST_F(ScriptFileTest, EmptyObjectChangesNothing) {
    Standin standin("tok-for-script-test");
    standin.load(load_script(write("{}")));
    EXPECT_TRUE(standin.queued().empty());
    EXPECT_EQ(standin.watch(), default_watch());
    EXPECT_EQ(standin.faults(), Json::array());
}

struct BadScript {
    std::string name;
    std::string text;
    std::string error_part;
};

class BadScriptTest : public ScriptFileTest, public ::testing::WithParamInterface<BadScript> {};

TEST_P(BadScriptTest, ErrorNamesTheFileAndTheFault) {
    const BadScript& c = GetParam();
    const std::string path = write(c.text);
    try {
        load_script(path);
        // FAIL records a failure and returns instead of throwing, so the handler below sees just
        // what load_script throws.
        FAIL() << "accepted " << c.text;
    } catch (const ScriptError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("script " + path + ": "), std::string::npos) << what;
        EXPECT_NE(what.find(c.error_part), std::string::npos) << what;
        // The JSON library opens its own messages with this tag, so finding it would mean raw
        // parser text had been passed on.
        EXPECT_EQ(what.find("[json.exception"), std::string::npos) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadScriptTest,
    ::testing::Values(
        BadScript{"TruncatedJson", "{\"commands\": [\n", "not valid JSON: parse error at line 2"},
        BadScript{"TrailingComma", R"({"commands": [],})", "not valid JSON"},
        BadScript{"NotObject", "[1, 2]", "must be a JSON object"},
        BadScript{"UnknownKey", R"({"command": []})", "unknown key `command`"},
        BadScript{"CommandsNotArray", R"({"commands": {"_id": 1}})", "`commands` must be an array"},
        BadScript{"FaultsNotArray", R"({"faults": {}})", "`faults` must be an array"},
        BadScript{"BadFault",
                  R"({"faults": [{"endpoint": "/poll", "kind": "null"}, {"endpoint": "/poll"}]})",
                  "faults[1]: fault needs a `kind`"}),
    [](const ::testing::TestParamInfo<BadScript>& info) { return info.param.name; });

TEST(ScriptLoadTest, MissingFileIsAnError) {
    EXPECT_THROW(load_script(::testing::TempDir() + "no-such-standin-script.json"), ScriptError);
}

}  // namespace
}  // namespace orvane::standin
