#include "app/js_api.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <barrier>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "app/log_setup.h"
#include "app/settings.h"
#include "bridge/core/constants.h"
#include "bridge/core/logging.h"
#include "tests/app/app_test_support.h"
#include "tests/case_names.h"

namespace {

ORVANE_PRINT_CASES_BY_NAME

using namespace orvane;
using namespace orvane::app;
using orvane::app::test::Engines;
using orvane::app::test::eventually;
using orvane::app::test::kTestProd;
using orvane::app::test::kTestStaging;
using orvane::app::test::read_file;
using orvane::app::test::TempDir;
using json = nlohmann::json;

// Long enough to be accepted: the tests below show 19 characters refused and 20 taken.
constexpr const char* kToken = "ovb_0123456789abcdefgh";  // 22 characters

class PageApi : public ::testing::Test {
  protected:
    PageApi() {
        ::setenv("HOME", home_.path().c_str(), 1);  // the state file lies in the home folder
        ::setenv("XDG_CONFIG_HOME", (home_.path() / "xdg").c_str(), 1);
        setup_app_logging(ring_, settings_.log_path);
    }

    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next call reads it. Earlier content is replaced.
    void write_settings(const std::string& text) { std::ofstream(settings_.config_path) << text; }

    TempDir home_;
    TempDir folder_;
    AppSettings settings_ = AppSettings::in_folder(folder_.path(), kTestProd, kTestStaging);
    std::shared_ptr<RingHandler> ring_ = std::make_shared<RingHandler>();
    // Must outlive runner_, since factory() returns a lambda that captures this object.
    Engines engines_;
    Runner runner_{ring_, Timing{}, engines_.factory()};
    JsApi api_{runner_, settings_};
};

// ---- load ----

struct LoadCase {
    const char* name;
    const char* file;  // nullptr: no file
    std::string token;
    std::string api_base;   // "" stands for the production URL
    std::string port = "";  // the Advanced port field's text
};

class Load : public PageApi, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(Load, AnswersStoredValuesOrDefaults) {
    const auto& c = GetParam();
    if (c.file) write_settings(c.file);
    const auto answer = api_.load();
    EXPECT_EQ(answer, (nlohmann::ordered_json{
                          {"token", c.token},
                          {"apiBase", c.api_base.empty() ? settings_.prod_api : c.api_base},
                          {"version", std::string(VERSION)},
                          {"configPath", settings_.config_path.string()},
                          {"advanced",
                           {{"clientId", ""},
                            {"port", c.port},
                            {"maxOrderQuantity", ""},
                            {"notifications", true}}},
                          {"autostart", false}}));
}

INSTANTIATE_TEST_SUITE_P(
    Files, Load,
    ::testing::Values(
        LoadCase{"Missing", nullptr, "", ""}, LoadCase{"Array", R"(["token", "abc"])", "", ""},
        LoadCase{"NotJson", "token=abc", "", ""},
        LoadCase{"Truncated", R"({"token": "abc")", "", ""}, LoadCase{"String", R"("abc")", "", ""},
        LoadCase{"Valid", R"({"apiBase": "https://x.example/v1", "token": "abc", "port": 4002})",
                 "abc", "https://x.example/v1", "4002"},
        LoadCase{"TokenOnly", R"({"token": "abc"})", "abc", ""},
        LoadCase{"TokenNotText", R"({"token": 5})", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageApi, LoadGivesTheAdvancedFieldsAsTheFileWritesThem) {
    // A text where a number belongs is shown as it is, so the trader sees what Connect refuses.
    write_settings(
        R"({"clientId": 18, "port": "4002", "maxOrderQuantity": 2.5, "notifications": false})");
    EXPECT_EQ(api_.load()["advanced"], (nlohmann::ordered_json{{"clientId", "18"},
                                                               {"port", "4002"},
                                                               {"maxOrderQuantity", "2.5"},
                                                               {"notifications", false}}));
}

// Needs a test of its own because the table above reads "" as the production URL. A missing key
// gets that default, but a stored empty string does not.
TEST_F(PageApi, LoadAnswersAStoredEmptyBaseUrlAsItIs) {
    write_settings(R"({"apiBase": "", "token": "abc"})");
    EXPECT_EQ(api_.load()["apiBase"], "");
}

// ---- connect ----

TEST_F(PageApi, ShortTokenIsRefusedAndNothingIsWrittenOrStopped) {
    // A first good connect gives the refusals below a stored file and a running bridge that they
    // must leave alone.
    ASSERT_EQ(api_.connect(kToken, nullptr), (nlohmann::ordered_json{{"ok", true}}));
    const auto running = runner_.current();
    const std::string stored = read_file(settings_.config_path);

    // 19 characters once the no-break spaces and line breaks around them are gone.
    for (const json& token : {json("\u00a0 0123456789abcdefghi\n\u3000"), json(""), json(nullptr),
                              json(12345678901234567890ull)}) {
        // The number among the tokens has 20 digits, so it would be long enough as text and must
        // be refused for its type. The base URL differs from the stored one, so a write by a
        // refused call would show in the file.
        const auto answer = api_.connect(token, "https://other/v1");
        EXPECT_EQ(answer,
                  (nlohmann::ordered_json{{"ok", false}, {"error", std::string(TOKEN_REFUSAL)}}));
    }
    // Pins the wording itself, since the check above uses the constant and would pass with any
    // text.
    EXPECT_EQ(std::string(TOKEN_REFUSAL),
              "That does not look like a Bridge token. Copy it from Brokers \u2192 Interactive "
              "Brokers in Orvane.");
    EXPECT_EQ(read_file(settings_.config_path), stored);
    EXPECT_EQ(runner_.current(), running);
    EXPECT_FALSE(running->stopping);
}

TEST_F(PageApi, TwentyCharactersAreAcceptedTrimmedAndStoredPrivately) {
    // Twenty two-byte characters with blanks around them.
    std::string token;
    for (int i = 0; i < 20; ++i) token += "\u00e9";
    const auto answer = api_.connect("\u00a0\t" + token + " \r\n", "");
    EXPECT_EQ(answer, (nlohmann::ordered_json{{"ok", true}}));

    // Compares exact bytes, so key order, indentation and the final newline count too. The empty
    // base URL given above must be stored as the production one.
    EXPECT_EQ(read_file(settings_.config_path),
              "{\n  \"apiBase\": \"" + settings_.prod_api + "\",\n  \"token\": \"" + token +
                  "\",\n  \"host\": \"127.0.0.1\",\n  \"port\": 0,\n  \"clientId\": 17\n}\n");
    struct stat st {};
    ASSERT_EQ(::stat(settings_.config_path.c_str(), &st), 0);
    // The mask drops the file type bits; 0600 leaves reading and writing to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600);

    const auto bridge = runner_.current();
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(bridge->cfg.token, token);
    EXPECT_EQ(bridge->cfg.apiBase, settings_.prod_api);
}

struct BaseCase {
    const char* name;
    json given;
    std::string used;  // kProd stands for the production URL
};

// A marker of its own is needed because "" is a real expected result here, for the base URL made
// only of slashes.
constexpr const char* kProd = "<production>";

class ConnectBase : public PageApi, public ::testing::WithParamInterface<BaseCase> {};

// Checks both the running bridge and the file, as the two must agree on the cleaned URL.
TEST_P(ConnectBase, IsStoredAndUsedWithoutTrailingSlashes) {
    const auto& c = GetParam();
    ASSERT_EQ(api_.connect(kToken, c.given)["ok"], true);
    const std::string used = c.used == kProd ? settings_.prod_api : c.used;
    EXPECT_EQ(runner_.current()->cfg.apiBase, used);
    EXPECT_EQ(json::parse(read_file(settings_.config_path))["apiBase"], used);
}

// TwoSlashes loses both slashes. NotTrimmed keeps its slash because a space follows it, so the
// slash is not at the end. A number, 42, is treated like an absent value.
INSTANTIATE_TEST_SUITE_P(
    Bases, ConnectBase,
    ::testing::Values(
        BaseCase{"Absent", nullptr, kProd}, BaseCase{"Empty", "", kProd},
        BaseCase{"Staging", "https://staging.example/v1", "https://staging.example/v1"},
        BaseCase{"TwoSlashes", "https://x.example/v1//", "https://x.example/v1"},
        // Given, so not replaced; then every "/" at its end goes.
        BaseCase{"OnlySlashes", "///", ""},
        BaseCase{"NotTrimmed", " http://127.0.0.1:8080/ ", " http://127.0.0.1:8080/ "},
        BaseCase{"NotText", 42, kProd}),
    [](const auto& info) { return std::string(info.param.name); });

// What the trader set by hand stays in the file and is what the bridge runs with; the app
// replaces only the base URL and the token.
TEST_F(PageApi, HandEditedSettingsAreKeptAndHonoured) {
    write_settings(R"({"apiBase": "https://x/v1", "token": "abc", "host": "10.0.0.5",
                       "port": 4002, "clientId": 18, "maxOrderQuantity": 2,
                       "stateDir": "/tmp", "note": {"by": "me"}})");
    ASSERT_EQ(api_.connect(kToken, "https://y/v1")["ok"], true);
    const auto& cfg = runner_.current()->cfg;
    EXPECT_EQ(cfg.apiBase, "https://y/v1");
    EXPECT_EQ(cfg.token, kToken);
    EXPECT_EQ(cfg.host, "10.0.0.5");
    EXPECT_EQ(cfg.port, 4002);
    EXPECT_EQ(cfg.clientId, 18);
    EXPECT_EQ(cfg.maxOrderQuantity, 2.0);
    EXPECT_EQ(cfg.stateDir, "");  // the app's state file lies in the home folder

    EXPECT_EQ(read_file(settings_.config_path),
              "{\n"
              "  \"apiBase\": \"https://y/v1\",\n"
              "  \"token\": \"" +
                  std::string(kToken) +
                  "\",\n"
                  "  \"host\": \"10.0.0.5\",\n"
                  "  \"port\": 4002,\n"
                  "  \"clientId\": 18,\n"
                  "  \"maxOrderQuantity\": 2,\n"
                  "  \"stateDir\": \"/tmp\",\n"
                  "  \"note\": {\n"
                  "    \"by\": \"me\"\n"
                  "  }\n"
                  "}\n");
    struct stat st {};
    ASSERT_EQ(::stat(settings_.config_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);

    // The headless program reading the same file runs with the same settings.
    const auto loaded = load_config(settings_.config_path);
    ASSERT_TRUE(std::holds_alternative<Config>(loaded));
    const auto& headless = std::get<Config>(loaded);
    EXPECT_EQ(headless.port, 4002);
    EXPECT_EQ(headless.clientId, 18);
    EXPECT_EQ(headless.maxOrderQuantity, 2.0);
    EXPECT_EQ(headless.token, kToken);
}

// The Advanced section: the page's field texts go into the file by the engine's rules, and the
// other keys stay.
struct AdvancedCase {
    const char* name;
    json fields;
    int client_id;
    int port;
    std::optional<double> cap;
    const char* file_tail;  // the file's keys after the token, as written
};

class ConnectAdvanced : public PageApi, public ::testing::WithParamInterface<AdvancedCase> {};

TEST_P(ConnectAdvanced, FieldsAreStoredAndRunWithOtherKeysKept) {
    const auto& c = GetParam();
    write_settings(R"({"clientId": 5, "port": 7497, "maxOrderQuantity": 9, "note": "mine"})");
    ASSERT_EQ(api_.connect(kToken, "https://y/v1", c.fields)["ok"], true);
    const auto& cfg = runner_.current()->cfg;
    EXPECT_EQ(cfg.clientId, c.client_id);
    EXPECT_EQ(cfg.port, c.port);
    EXPECT_EQ(cfg.maxOrderQuantity, c.cap);
    EXPECT_EQ(read_file(settings_.config_path),
              "{\n  \"apiBase\": \"https://y/v1\",\n  \"token\": \"" + std::string(kToken) +
                  "\",\n  \"host\": \"127.0.0.1\",\n" + c.file_tail);
    // The headless program reads the same file the same way.
    const auto loaded = load_config(settings_.config_path);
    ASSERT_TRUE(std::holds_alternative<Config>(loaded));
    EXPECT_EQ(std::get<Config>(loaded).clientId, c.client_id);
    EXPECT_EQ(std::get<Config>(loaded).port, c.port);
    EXPECT_EQ(std::get<Config>(loaded).maxOrderQuantity, c.cap);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ConnectAdvanced,
    ::testing::Values(
        AdvancedCase{"Texts",
                     {{"clientId", " 18 "}, {"port", "4002"}, {"maxOrderQuantity", "2"}},
                     18,
                     4002,
                     2.0,
                     "  \"port\": 4002,\n  \"clientId\": 18,\n  \"maxOrderQuantity\": 2,\n"
                     "  \"note\": \"mine\"\n}\n"},
        // Empty fields take the keys out: the defaults hold and the cap is gone.
        AdvancedCase{"Empty",
                     {{"clientId", ""}, {"port", " "}, {"maxOrderQuantity", ""}},
                     17,
                     0,
                     std::nullopt,
                     "  \"port\": 0,\n  \"clientId\": 17,\n  \"note\": \"mine\"\n}\n"},
        // A field not given leaves its key as the file had it.
        AdvancedCase{"OnlyCap",
                     {{"maxOrderQuantity", "2.5"}},
                     5,
                     7497,
                     2.5,
                     "  \"port\": 7497,\n  \"clientId\": 5,\n  \"maxOrderQuantity\": 2.5,\n"
                     "  \"note\": \"mine\"\n}\n"},
        AdvancedCase{"NotAnObject", json::array({"18"}), 5, 7497, 9.0,
                     "  \"port\": 7497,\n  \"clientId\": 5,\n  \"maxOrderQuantity\": 9,\n"
                     "  \"note\": \"mine\"\n}\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The notifications switch is kept in the file and read at each Connect; not given, the file's
// own stays.
TEST_F(PageApi, NotificationsSwitchIsStoredAndFollowed) {
    write_settings(R"({"notifications": false})");
    ASSERT_EQ(api_.connect(kToken, nullptr, json{{"port", "4002"}})["ok"], true);
    EXPECT_FALSE(api_.notifications_wanted());
    EXPECT_EQ(json::parse(read_file(settings_.config_path))["notifications"], false);
    ASSERT_EQ(api_.connect(kToken, nullptr, json{{"notifications", true}})["ok"], true);
    EXPECT_TRUE(api_.notifications_wanted());
    EXPECT_FALSE(json::parse(read_file(settings_.config_path)).contains("notifications"));
    // Anything but true or false leaves the switch as the file has it.
    ASSERT_EQ(api_.connect(kToken, nullptr, json{{"notifications", "off"}})["ok"], true);
    EXPECT_TRUE(api_.notifications_wanted());
}

struct AdvancedRefusal {
    const char* name;
    json fields;
    std::string error;
};

class AdvancedRefused : public PageApi, public ::testing::WithParamInterface<AdvancedRefusal> {};

// The engine's own rules judge the fields: what the headless program would refuse, Connect
// refuses with the same words, and the file stays as it was.
TEST_P(AdvancedRefused, ByTheEnginesRules) {
    const auto& c = GetParam();
    const std::string file = R"({"clientId": 5})";
    write_settings(file);
    EXPECT_EQ(api_.connect(kToken, nullptr, c.fields),
              (nlohmann::ordered_json{{"ok", false}, {"error", c.error}}));
    EXPECT_EQ(read_file(settings_.config_path), file);
    EXPECT_EQ(runner_.current(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, AdvancedRefused,
    ::testing::Values(
        AdvancedRefusal{"PortTooHigh",
                        {{"port", "65536"}},
                        "bridge.json: 'port' must be a whole number from 0 to 65535"},
        AdvancedRefusal{"PortWord",
                        {{"port", "auto"}},
                        "bridge.json: 'port' must be a whole number from 0 to 65535"},
        AdvancedRefusal{"ClientIdFraction",
                        {{"clientId", "1.5"}},
                        "bridge.json: 'clientId' must be a whole number"},
        AdvancedRefusal{"CapZero",
                        {{"maxOrderQuantity", "0"}},
                        "bridge.json: 'maxOrderQuantity' must be a number of at least 1"},
        AdvancedRefusal{"CapWord",
                        {{"maxOrderQuantity", "two"}},
                        "bridge.json: 'maxOrderQuantity' must be a number of at least 1"}),
    [](const auto& info) { return std::string(info.param.name); });

struct KeptFileCase {
    const char* name;
    const char* file;
    std::string error;  // "{path}" stands for the settings file's path
};

class RefusedSettings : public PageApi, public ::testing::WithParamInterface<KeptFileCase> {};

// A file whose settings cannot be kept as they are is not replaced: Connect says what to fix.
TEST_P(RefusedSettings, ConnectIsRefusedAndTheFileLeftAsItWas) {
    const auto& c = GetParam();
    write_settings(c.file);
    std::string error = c.error;
    if (const auto at = error.find("{path}"); at != std::string::npos) {
        error.replace(at, 6, settings_.config_path.string());
    }
    EXPECT_EQ(api_.connect(kToken, nullptr),
              (nlohmann::ordered_json{{"ok", false}, {"error", error}}));
    EXPECT_EQ(read_file(settings_.config_path), c.file);
    EXPECT_EQ(runner_.current(), nullptr);
    EXPECT_EQ(engines_.made(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedSettings,
    ::testing::Values(
        // The broken file's own text (its token) is not repeated in the answer.
        KeptFileCase{"NotJson", R"({"token": "ovb_secret_of_the_trader", "maxOrderQuantity": 2,)",
                     "{path} is not valid JSON; correct it or remove it, then press Connect "
                     "again"},
        KeptFileCase{"Array", R"([{"maxOrderQuantity": 2}])",
                     "{path} does not hold a JSON object; correct it or remove it, then press "
                     "Connect again"},
        KeptFileCase{"PortNotANumber", R"({"port": "4002"})",
                     "bridge.json: 'port' must be a whole number from 0 to 65535"},
        KeptFileCase{"QuantityBelowOne", R"({"maxOrderQuantity": 0})",
                     "bridge.json: 'maxOrderQuantity' must be a number of at least 1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageApi, UnwritableSettingsFailTheConnectAndLeaveTheBridgeRunning) {
    ASSERT_EQ(api_.connect(kToken, nullptr)["ok"], true);
    const auto running = runner_.current();
    // The same runner, with a settings folder that is not there (this holds as root too).
    JsApi api(runner_, AppSettings::in_folder(folder_.path() / "gone", kTestProd, kTestStaging));
    // A failed write escapes as an exception, unlike a refused token, which comes back as an
    // answer with ok false.
    EXPECT_THROW(api.connect("another_token_of_enough_length", nullptr), std::system_error);
    // The page learns only that Connect failed; the log says why, at WARNING in the file.
    // The running bridge's own thread may log its start line after this one, so look further back.
    const auto lines = ring_->newest(40);
    // Exactly one such line, so the failure is not logged twice. In the ring two spaces come
    // before the message; in the file the level name does.
    EXPECT_EQ(std::ranges::count_if(lines,
                                    [](const std::string& line) {
                                        return line.find("  Connect failed: ") != std::string::npos;
                                    }),
              1);
    EXPECT_NE(read_file(settings_.log_path).find(" WARNING Connect failed: "), std::string::npos);
    EXPECT_EQ(runner_.current(), running);
    EXPECT_FALSE(running->stopping);
    // Still one bridge made: the write failed before a second was even built.
    EXPECT_EQ(engines_.made(), 1);
}

// Two connects race in each round. Whichever wins, the file and the running bridge must carry the
// same token, and the loser's bridge must be stopped.
TEST_F(PageApi, OverlappingConnectsLeaveOneWholeFileAndOneBridge) {
    for (int round = 0; round < 5; ++round) {
        // These come to 24 characters, enough to be accepted: 14 before the round number, one
        // digit and 9 after it.
        const std::string a = "token_a_round_" + std::to_string(round) + "_xxxxxxxx";
        const std::string b = "token_b_round_" + std::to_string(round) + "_yyyyyyyy";
        std::barrier go(2);
        auto connect = [&](const std::string& token) {
            // The barrier holds each thread until both are there, so the two connects start as
            // close together as possible.
            go.arrive_and_wait();
            EXPECT_EQ(api_.connect(token, nullptr)["ok"], true);
        };
        std::thread first(connect, a);
        std::thread second(connect, b);
        first.join();
        second.join();

        const auto current = runner_.current();
        ASSERT_NE(current, nullptr);
        // The file names the bridge that runs, whichever Connect came last.
        EXPECT_EQ(read_file(settings_.config_path),
                  settings_text(settings_.prod_api, current->cfg.token));
        EXPECT_TRUE(current->cfg.token == a || current->cfg.token == b);
        EXPECT_FALSE(current->stopping);
        // Every other bridge made so far was told to stop, and its thread has ended.
        for (int n = 1; n <= engines_.made(); ++n) {
            // Null means that the bridge is already destroyed, which is fine. Otherwise the shared
            // pointer keeps it alive while its flag is checked.
            const auto other = engines_.bridge(n);
            if (other && other != current) {
                EXPECT_TRUE(other->stopping) << "bridge " << n;
            }
        }
        // Each connect makes one bridge, also when it loses the race: 2 after the first round, 10
        // after the fifth.
        EXPECT_EQ(engines_.made(), 2 * (round + 1));
    }
}

// ---- start at login ----

TEST_F(PageApi, StartAtLoginWritesAndRemovesTheAutostartEntry) {
    const auto entry = home_.path() / "xdg" / "autostart" / "com.orvane.Bridge.desktop";
    EXPECT_EQ(api_.load()["autostart"], false);
    EXPECT_EQ(api_.set_start_at_login(true),
              (nlohmann::ordered_json{{"ok", true}, {"autostart", true}}));
    const std::string text = read_file(entry);
    EXPECT_EQ(text.rfind("[Desktop Entry]\nType=Application\nName=Orvane Bridge\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nExec=\"/"), std::string::npos) << text;
    EXPECT_EQ(api_.load()["autostart"], true);
    // Not a switch: nothing changes.
    EXPECT_EQ(api_.set_start_at_login("off")["autostart"], true);
    EXPECT_EQ(api_.set_start_at_login(false),
              (nlohmann::ordered_json{{"ok", true}, {"autostart", false}}));
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(api_.set_start_at_login(false)["ok"], true) << "removing no entry is no failure";
}

// ---- disconnect, status, open_log_folder, call ----

TEST_F(PageApi, StatusWithoutBridgeAnswersNotRunningWithLogAndNow) {
    bridge_log()->info("hello");
    const double before = system_epoch_seconds();
    const auto answer = api_.status();
    const double after = system_epoch_seconds();
    std::vector<std::string> keys;
    // Collected in iteration order, so the comparison below also fixes the order of the keys.
    for (const auto& [k, v] : answer.items()) keys.push_back(k);
    // The four answers of the page API first, then what the page needs to name next steps.
    EXPECT_EQ(keys, (std::vector<std::string>{"running", "snapshot", "log", "now", "startedAt",
                                              "ended", "failure", "gatewayPorts"}));
    EXPECT_EQ(answer["running"], false);
    EXPECT_TRUE(answer["snapshot"].is_null());
    ASSERT_EQ(answer["log"].size(), 1u);
    // Eight characters come before the two spaces, so cutting them off leaves a text that does not
    // change from run to run.
    EXPECT_EQ(answer["log"][0].get<std::string>().substr(8), "  hello");
    EXPECT_GE(answer["now"].get<double>(), before);
    EXPECT_LE(answer["now"].get<double>(), after);
}

TEST_F(PageApi, StatusWithABridgeAnswersItsSnapshot) {
    ASSERT_EQ(api_.connect(kToken, nullptr)["ok"], true);
    const auto answer = api_.status();
    EXPECT_EQ(answer["running"], true);
    std::vector<std::string> keys;
    for (const auto& [k, v] : answer["snapshot"].items()) keys.push_back(k);
    EXPECT_EQ(keys,
              (std::vector<std::string>{
                  "gateway", "port", "gatewayError", "accountId", "paper", "tokenRejected",
                  "orvaneOkAt", "marketData", "watching", "openOrders", "gatewayAwaitingLogin",
                  "gatewaySupportNotice", "orderRefusal", "gatewayProblem", "orvaneError"}));
    EXPECT_EQ(answer["snapshot"]["gateway"], false);
    EXPECT_EQ(answer["snapshot"]["orvaneOkAt"], 0.0);
}

TEST_F(PageApi, StatusGivesTheNewest40LinesOldestFirst) {
    for (int i = 1; i <= 250; ++i) bridge_log()->info("line {}", i);
    const auto log = api_.status()["log"];
    ASSERT_EQ(log.size(), 40u);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(log[i].get<std::string>().substr(10), "line " + std::to_string(211 + i));
    }
}

TEST_F(PageApi, DisconnectStopsAndEarlierLinesStayInTheLog) {
    ASSERT_EQ(api_.connect(kToken, nullptr)["ok"], true);
    const auto first = runner_.current();
    ASSERT_TRUE(eventually([&] { return engines_.saw_step_of(1); }));
    EXPECT_EQ(api_.status()["running"], true);

    EXPECT_EQ(api_.disconnect(), (nlohmann::ordered_json{{"ok", true}}));
    EXPECT_TRUE(first->stopping);
    EXPECT_EQ(api_.status()["running"], false);
    EXPECT_FALSE(runner_.thread_running());

    // Another server, so the start line differs: the same line again right after the first
    // would be counted rather than written.
    ASSERT_EQ(api_.connect(kToken, kTestStaging)["ok"], true);
    // Lines of the first bridge are still there, and the second bridge's start joins them.
    auto starts = [&] {
        const auto log = api_.status()["log"];
        int n = 0;
        for (const auto& line : log) {
            if (line.get<std::string>().find("Orvane Bridge " + std::string(VERSION) +
                                             " starting") != std::string::npos) {
                ++n;
            }
        }
        return n;
    };
    EXPECT_GE(starts(), 1);
    EXPECT_TRUE(eventually([&] { return starts() == 2; }));
}

// With no program that shows folders (data folders without desktop entries), the page is given
// the path to name instead.
TEST_F(PageApi, OpenLogFolderMakesARemovedSettingsFolderAgainAndNamesItWhenNothingShowsIt) {
    TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    ::setenv("XDG_DATA_DIRS", data.path().c_str(), 1);
    const std::filesystem::path folder = config_dir();
    std::filesystem::remove_all(folder);
    EXPECT_EQ(api_.open_log_folder(),
              (nlohmann::ordered_json{{"ok", false}, {"path", folder.string()}}));
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Closing the window asks first only while a bridge works.
TEST_F(PageApi, CloseStopsABridgeOnlyWhileOneRuns) {
    EXPECT_FALSE(api_.close_stops_a_bridge());
    ASSERT_EQ(api_.connect(kToken, nullptr)["ok"], true);
    EXPECT_TRUE(api_.close_stops_a_bridge());
    api_.disconnect();
    EXPECT_FALSE(api_.close_stops_a_bridge());
}

TEST_F(PageApi, CallDispatchesByNameWithArguments) {
    EXPECT_EQ(api_.call("load", json::array())["version"], std::string(VERSION));
    EXPECT_EQ(api_.call("connect", json::array({"short"}))["ok"], false);
    EXPECT_EQ(
        api_.call("connect", json::array({kToken, "https://y/v1/", {{"clientId", "23"}}}))["ok"],
        true);
    EXPECT_EQ(runner_.current()->cfg.apiBase, "https://y/v1");
    EXPECT_EQ(runner_.current()->cfg.clientId, 23);
    EXPECT_EQ(api_.call("status", nullptr)["running"], true);
    EXPECT_EQ(api_.call("disconnect", json::array())["ok"], true);
    EXPECT_TRUE(api_.call("open_log_folder", json::array()).contains("ok"));
    EXPECT_EQ(api_.call("set_start_at_login", json::array({true}))["autostart"], true);
    EXPECT_THROW(api_.call("shutdown", json::array()), std::invalid_argument);
}

}  // namespace
