/*
 * Checks how the text of bridge.json becomes either a Config or a ConfigError, the two outcomes
 * held in one std::variant. The ParseConfig tests hand text and a path straight to parse_config
 * through two helpers, one for each expected outcome, while tables of cases drive the three
 * parameterised suites for errors. The LoadConfig tests go through load_config with real files in
 * a temporary folder that the fixture makes and removes around each test. The last test builds a
 * Config directly, without any JSON.
 */
#include "bridge/core/config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/case_names.h"

namespace {

ORVANE_PRINT_CASES_BY_NAME

using namespace orvane;
namespace fs = std::filesystem;

// The text is passed in beside this path, so the parsing tests put no file there. The path still
// shows in results: its folder, /home/trader/orvane, is the expected stateDir, and JSON syntax
// errors begin with it in full.
const fs::path kPath = "/home/trader/orvane/bridge.json";

// For text that should be accepted. An error is recorded with ADD_FAILURE, because the ASSERT
// macros work only in functions returning void; the caller then goes on with a default Config, so
// its own checks may fail as well.
Config parsed(const std::string& text) {
    auto result = parse_config(text, kPath);
    if (auto* err = std::get_if<ConfigError>(&result)) {
        ADD_FAILURE() << "unexpected error: " << err->message;
        return {};
    }
    return std::get<Config>(result);
}

// The reverse of parsed(): accepted text is the failure here, and the caller then gets an empty
// ConfigError to compare against.
ConfigError failed(const std::string& text) {
    auto result = parse_config(text, kPath);
    if (auto* err = std::get_if<ConfigError>(&result)) return *err;
    ADD_FAILURE() << "expected an error for " << text;
    return {};
}

TEST(ParseConfig, FullFile) {
    const Config c = parsed(R"({"apiBase": "https://orvane.example/api", "token": "abc",
        "host": "10.0.0.5", "port": 7497, "clientId": 3})");
    EXPECT_EQ(c.apiBase, "https://orvane.example/api");
    EXPECT_EQ(c.token, "abc");
    EXPECT_EQ(c.host, "10.0.0.5");
    EXPECT_EQ(c.port, 7497);
    EXPECT_EQ(c.clientId, 3);
    // Both sides are compared as paths rather than text, so a different separator style does not
    // fail the test.
    EXPECT_EQ(fs::path(c.stateDir), kPath.parent_path());
}

TEST(ParseConfig, DefaultsForOptionalKeys) {
    const Config c = parsed(R"({"apiBase": "https://x", "token": "t"})");
    EXPECT_EQ(c.host, "127.0.0.1");
    EXPECT_EQ(c.port, 0);
    EXPECT_EQ(c.clientId, 17);
}

TEST(ParseConfig, EveryTrailingSlashRemoved) {
    // All three slashes at the end go, while those inside the address stay, as the second case
    // shows with /a/b.
    EXPECT_EQ(parsed(R"({"apiBase": "https://x/api///", "token": "t"})").apiBase, "https://x/api");
    EXPECT_EQ(parsed(R"({"apiBase": "https://x/a/b", "token": "t"})").apiBase, "https://x/a/b");
}

TEST(ParseConfig, TokenTrimmedAfterPresenceTest) {
    // In these raw strings \n and \t reach the parser as two characters each; JSON decoding turns
    // them into a line break and a tab, and only then is there anything to trim.
    EXPECT_EQ(parsed(R"({"apiBase": "https://x", "token": "  abc \n"})").token, "abc");
    EXPECT_EQ(parsed(R"({"apiBase": "https://x", "token": "\tab c\r\n"})").token, "ab c");
    // Blanks only: present as stored, empty once trimmed.
    EXPECT_EQ(parsed(R"({"apiBase": "https://x", "token": "   "})").token, "");
    // Pasted from a web page or a chat: a no-break space, a thin space, a byte-order mark.
    EXPECT_EQ(parsed(R"({"apiBase": "https://x", "token": "\u00a0abc\u2009\u00a0"})").token, "abc");
    // Trimming works on the ends only: the leading U+FEFF and the trailing U+3000 go, but the
    // no-break space between b and c stays as the bytes c2 a0. The expected literal is split
    // because c is a hex digit and would otherwise be read as part of the \xa0 escape.
    EXPECT_EQ(parsed(R"({"apiBase": "https://x", "token": "\ufeffab\u00a0c\u3000"})").token,
              "ab\xc2\xa0"
              "c");
}

TEST(ParseConfig, PortZeroNullOrAbsentMeansSearch) {
    // Each spelling is pasted into the JSON unquoted, so the parser sees an integer, a null and a
    // floating-point number.
    for (const char* port : {"0", "null", "0.0"}) {
        const std::string text =
            std::string(R"({"apiBase": "https://x", "token": "t", "port": )") + port + "}";
        EXPECT_EQ(parsed(text).port, 0) << port;
    }
    // A float with no fractional part counts as whole, so 7497.0 gives 7497; the PortFraction case
    // below shows 7497.5 refused.
    EXPECT_EQ(parsed(R"({"apiBase": "https://x", "token": "t", "port": 7497.0})").port, 7497);
}

TEST(ParseConfig, MaxOrderQuantityIsAbsentUnlessGiven) {
    // Absent and null both leave the value unset. An accepted 0 cannot be mistaken for that, since
    // the MaxOrderQuantityZero case expects an error for it.
    EXPECT_FALSE(parsed(R"({"apiBase": "https://x", "token": "t"})").maxOrderQuantity);
    EXPECT_FALSE(parsed(R"({"apiBase": "https://x", "token": "t", "maxOrderQuantity": null})")
                     .maxOrderQuantity);
    EXPECT_EQ(parsed(R"({"apiBase": "https://x", "token": "t", "maxOrderQuantity": 10})")
                  .maxOrderQuantity,
              10.0);
}

TEST(ParseConfig, PlainHttpOffMachineOnlyWhenAllowedOutright) {
    // Absent, null and false all leave it off, and only the JSON literal true turns it on. The
    // text "yes" and the number 1 are errors rather than either answer, as the rejected cases
    // below show.
    EXPECT_FALSE(parsed(R"({"apiBase": "https://x", "token": "t"})").allowPlainHttp);
    EXPECT_FALSE(
        parsed(R"({"apiBase": "https://x", "token": "t", "allowPlainHttp": null})").allowPlainHttp);
    EXPECT_FALSE(parsed(R"({"apiBase": "https://x", "token": "t", "allowPlainHttp": false})")
                     .allowPlainHttp);
    EXPECT_TRUE(
        parsed(R"({"apiBase": "https://x", "token": "t", "allowPlainHttp": true})").allowPlainHttp);
}

// A fault in the file is shown by its place and kind: the text where the parser stopped is, in
// this file, most likely the token.
struct BrokenCase {
    // Becomes the suffix of the generated test name, so it must be unique within the table and
    // hold only letters, digits and underscores.
    std::string name;
    std::string text;
    // The whole remainder after "is not valid JSON: ", compared exactly, so a change in the parser
    // library's wording also fails the test.
    std::string message;
};

class ParseConfigFault : public testing::TestWithParam<BrokenCase> {};

TEST_P(ParseConfigFault, ShowsWhereAndWhatButNeverTheText) {
    const ConfigError e = failed(GetParam().text);
    EXPECT_EQ(e.message, kPath.string() + " is not valid JSON: " + GetParam().message);
    // Five of the six cases carry SECRET in their text. The equality above is not fatal, so when
    // it fails this check still runs and tells a leaked token from a mere change of wording.
    EXPECT_EQ(e.message.find("SECRET"), std::string::npos) << e.message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseConfigFault,
    testing::Values(
        BrokenCase{"BadEscapeInToken", "{\"apiBase\": \"https://x\",\n \"token\": \"SECRET\\q\"}",
                   "line 2, column 19: syntax error while parsing value - invalid string: "
                   "forbidden character after backslash"},
        BrokenCase{"LineBreakInToken", "{\"apiBase\": \"https://x\", \"token\": \"SECRET\n\"}",
                   "line 2, column 0: syntax error while parsing value - invalid string: control "
                   "character U+000A (LF) must be escaped to \\u000A or \\n"},
        BrokenCase{"UnquotedToken", R"({"apiBase": "https://x", "token": SECRET})",
                   "line 1, column 35: syntax error while parsing value - invalid literal"},
        BrokenCase{"UnendedToken", R"({"apiBase": "https://x", "token": "SECRET)",
                   "line 1, column 42: syntax error while parsing value - invalid string: "
                   "missing closing quote"},
        BrokenCase{"HugeNumberToken", R"({"apiBase": "https://x", "token": 1e99999})",
                   "number overflow parsing"},
        BrokenCase{"MissingComma", R"({"apiBase": "https://x" "token": "SECRET"})",
                   "line 1, column 31: syntax error while parsing object - unexpected string "
                   "literal; expected '}'"}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

TEST(ParseConfig, NullHostAndClientIdTakeDefaults) {
    // A null here is the same as a missing key, not a value of the wrong type: the results match
    // DefaultsForOptionalKeys.
    const Config c = parsed(R"({"apiBase": "https://x", "token": "t", "host": null,
        "clientId": null})");
    EXPECT_EQ(c.host, "127.0.0.1");
    EXPECT_EQ(c.clientId, 17);
}

TEST(ParseConfig, StateDirectoryKeyIgnored) {
    // A file cannot choose where state is kept: both spellings are passed over and stateDir still
    // comes from the path. Unknown keys are no error either, whatever type they hold.
    const Config c = parsed(R"({"apiBase": "https://x", "token": "t", "stateDir": "/tmp/evil",
        "state_dir": "/etc", "extra": [1, 2]})");
    EXPECT_EQ(fs::path(c.stateDir), kPath.parent_path());
}

TEST(ParseConfig, StateDirIsNormalisedDirectoryOfThePath) {
    // The a/.. pair cancels out and the single dot drops away, leaving /srv/b/bridge.json, whose
    // folder is /srv/b.
    auto result =
        parse_config(R"({"apiBase": "https://x", "token": "t"})", "/srv/a/../b/./bridge.json");
    // A path, not a text: Windows writes the same folder with backslashes.
    EXPECT_EQ(fs::path(std::get<Config>(result).stateDir), fs::path("/srv/b"));
}

TEST(ParseConfig, NonStringRequiredValuesBecomeText) {
    // An unquoted number is accepted as a token and written out as its digits. Zero is the
    // exception: the TokenZero case below treats it as missing.
    const Config c = parsed(R"({"apiBase": "https://x/", "token": 12345})");
    EXPECT_EQ(c.token, "12345");
}

struct MissingCase {
    const char* name;
    const char* text;
    // Compared in full. Unlike the JSON syntax errors, these messages carry the bare file name and
    // not the whole path.
    const char* message;
};

class ParseConfigMissing : public testing::TestWithParam<MissingCase> {};

TEST_P(ParseConfigMissing, EndsWithMessageAndStatusOne) {
    const ConfigError e = failed(GetParam().text);
    EXPECT_EQ(e.message, GetParam().message);
    EXPECT_EQ(e.exit_status, 1);
}

// A required key counts as missing when it is absent or holds an empty string, null, false or
// zero. When both are missing, apiBase is the one reported. A token of blanks is not in this
// table, because it counts as present and is only emptied by the trimming.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseConfigMissing,
    testing::Values(
        MissingCase{"BothMissingReportsApiBase", "{}", "bridge.json is missing 'apiBase'"},
        MissingCase{"ApiBaseEmpty", R"({"apiBase": "", "token": "t"})",
                    "bridge.json is missing 'apiBase'"},
        MissingCase{"ApiBaseNull", R"({"apiBase": null, "token": "t"})",
                    "bridge.json is missing 'apiBase'"},
        MissingCase{"ApiBaseFalse", R"({"apiBase": false, "token": "t"})",
                    "bridge.json is missing 'apiBase'"},
        MissingCase{"ApiBaseZero", R"({"apiBase": 0, "token": "t"})",
                    "bridge.json is missing 'apiBase'"},
        MissingCase{"TokenAbsent", R"({"apiBase": "https://x"})", "bridge.json is missing 'token'"},
        MissingCase{"TokenEmptyString", R"({"apiBase": "https://x", "token": ""})",
                    "bridge.json is missing 'token'"},
        MissingCase{"TokenZero", R"({"apiBase": "https://x", "token": 0.0})",
                    "bridge.json is missing 'token'"}),
    [](const testing::TestParamInfo<MissingCase>& info) { return std::string(info.param.name); });

struct BadCase {
    const char* name;
    const char* text;
    // A fragment that must occur somewhere in the message, so the path or parser detail around it
    // can change without touching the table.
    const char* message_part;
};

class ParseConfigRejects : public testing::TestWithParam<BadCase> {};

TEST_P(ParseConfigRejects, ClearMessageNonZeroStatus) {
    const ConfigError e = failed(GetParam().text);
    EXPECT_NE(e.message.find(GetParam().message_part), std::string::npos) << e.message;
    EXPECT_NE(e.exit_status, 0);
}

// The port cases sit just outside the range on both sides, -1 and 65536, and also show that true
// is not taken as 1 nor "7497" as a number. NotUtf8 uses the byte ff, which can never occur in
// UTF-8. ClientIdHuge is beyond the 32-bit limit of 2147483647 and must be refused rather than cut
// down to fit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseConfigRejects,
    testing::Values(
        BadCase{"NotJson", "apiBase=https://x", "is not valid JSON"},
        BadCase{"Empty", "", "is not valid JSON"},
        BadCase{"Truncated", R"({"apiBase": "https://x", "token": )", "is not valid JSON"},
        BadCase{"NotUtf8", "{\"apiBase\": \"https://x\", \"token\": \"\xff\"}",
                "is not valid JSON"},
        BadCase{"ArrayRoot", R"(["apiBase", "token"])", "must hold a JSON object"},
        BadCase{"HostNumber", R"({"apiBase": "https://x", "token": "t", "host": 1})",
                "'host' must be a string"},
        BadCase{"PortString", R"({"apiBase": "https://x", "token": "t", "port": "7497"})",
                "'port' must be a whole number from 0 to 65535"},
        BadCase{"PortFraction", R"({"apiBase": "https://x", "token": "t", "port": 7497.5})",
                "'port' must be a whole number"},
        BadCase{"PortNegative", R"({"apiBase": "https://x", "token": "t", "port": -1})",
                "'port' must be a whole number"},
        BadCase{"PortTooLarge", R"({"apiBase": "https://x", "token": "t", "port": 65536})",
                "'port' must be a whole number"},
        BadCase{"PortBool", R"({"apiBase": "https://x", "token": "t", "port": true})",
                "'port' must be a whole number"},
        BadCase{"ClientIdString", R"({"apiBase": "https://x", "token": "t", "clientId": "17"})",
                "'clientId' must be a whole number"},
        BadCase{"MaxOrderQuantityText",
                R"({"apiBase": "https://x", "token": "t", "maxOrderQuantity": "5"})",
                "'maxOrderQuantity' must be a number of at least 1"},
        BadCase{"MaxOrderQuantityZero",
                R"({"apiBase": "https://x", "token": "t", "maxOrderQuantity": 0})",
                "'maxOrderQuantity' must be a number of at least 1"},
        BadCase{"AllowPlainHttpText",
                R"({"apiBase": "https://x", "token": "t", "allowPlainHttp": "yes"})",
                "bridge.json: 'allowPlainHttp' must be true or false"},
        BadCase{"AllowPlainHttpNumber",
                R"({"apiBase": "https://x", "token": "t", "allowPlainHttp": 1})",
                "bridge.json: 'allowPlainHttp' must be true or false"},
        BadCase{"ClientIdHuge",
                R"({"apiBase": "https://x", "token": "t", "clientId": 99999999999})",
                "'clientId' must be a whole number"}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

class LoadConfig : public testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's folder.
        // Tests within one process run in turn and can reuse the name, since TearDown empties it.
        dir_ = fs::temp_directory_path() / ("orvane-config-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    // Runs even when an ASSERT has ended the test early, so no folder is left for the next one.
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write(const std::string& name, const std::string& text) {
        const fs::path p = dir_ / name;
        // Binary mode writes the bytes exactly as given, which the byte-order mark test relies on.
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the caller loads the file.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

    fs::path dir_;
};

TEST_F(LoadConfig, StateDirIsTheFilesDirectory) {
    const auto p = write("bridge.json", R"({"apiBase": "https://x", "token": "t"})");
    const auto result = load_config(p);
    // Must be fatal: std::get on the wrong alternative throws, which would hide the real reason
    // for the failure.
    ASSERT_TRUE(std::holds_alternative<Config>(result));
    EXPECT_EQ(fs::path(std::get<Config>(result).stateDir), dir_);
}

TEST_F(LoadConfig, RelativePathCountsFromWorkingDirectory) {
    write("bridge.json", R"({"apiBase": "https://x", "token": "t"})");
    const auto old = fs::current_path();
    fs::current_path(dir_);
    const auto result = load_config("bridge.json");
    // The working directory belongs to the whole process, so it is put back before the first
    // ASSERT, which could leave the test early, and before TearDown deletes the folder.
    fs::current_path(old);
    ASSERT_TRUE(std::holds_alternative<Config>(result));
    EXPECT_EQ(fs::path(std::get<Config>(result).stateDir), dir_);
}

TEST_F(LoadConfig, MissingFile) {
    const auto result = load_config(dir_ / "nope.json");
    ASSERT_TRUE(std::holds_alternative<ConfigError>(result));
    const auto& e = std::get<ConfigError>(result);
    EXPECT_NE(e.message.find("cannot read"), std::string::npos) << e.message;
    // The system's own reason has to reach the user along with the program's "cannot read".
    EXPECT_NE(e.message.find("No such file"), std::string::npos) << e.message;
    EXPECT_NE(e.exit_status, 0);
}

TEST_F(LoadConfig, DirectoryInsteadOfFile) {
    // On POSIX systems opening a directory for reading can succeed and only the read fails, so
    // this covers a different failure from a missing file.
    const auto result = load_config(dir_);
    ASSERT_TRUE(std::holds_alternative<ConfigError>(result));
    EXPECT_NE(std::get<ConfigError>(result).message.find("directory"), std::string::npos);
}

TEST_F(LoadConfig, ByteOrderMarkAccepted) {
    const auto p = write("bom.json", "\xef\xbb\xbf{\"apiBase\": \"https://x\", \"token\": \"t\"}");
    EXPECT_TRUE(std::holds_alternative<Config>(load_config(p)));
}

// Without --config the headless program takes bridge.json beside itself when there is one, else
// the desktop app's settings file, and then keeps its state file where the app keeps its own, so
// that neither loses sight of the orders the other placed.
TEST_F(LoadConfig, WithoutConfigTheFileBesideTheProgramElseTheAppsOwn) {
    const fs::path program = dir_ / "bin";
    const fs::path settingsBase = dir_ / "home" / ".config";
    const fs::path appFile = settingsBase / "Orvane Bridge" / "bridge.json";
    fs::create_directories(program);
    fs::create_directories(appFile.parent_path());
    std::ofstream(program / "bridge.json") << R"({"apiBase": "https://beside", "token": "t"})";
    std::ofstream(appFile) << R"({"apiBase": "https://app", "token": "t"})";

    // Both files exist at this point, so the last argument alone decides which location is
    // returned.
    const ConfigLocation beside = default_config_location(program, settingsBase, true);
    EXPECT_EQ(beside.path, program / "bridge.json");
    EXPECT_FALSE(beside.appSettings);
    const auto besideLoaded = load_config(beside);
    ASSERT_TRUE(std::holds_alternative<Config>(besideLoaded));
    EXPECT_EQ(std::get<Config>(besideLoaded).apiBase, "https://beside");
    EXPECT_EQ(fs::path(std::get<Config>(besideLoaded).stateDir), program);

    // With false the app's file is chosen although bridge.json still lies beside the program. The
    // appSettings flag then travels with the path into load_config, where it changes what stateDir
    // becomes.
    const ConfigLocation app = default_config_location(program, settingsBase, false);
    EXPECT_EQ(app.path, appFile);
    EXPECT_TRUE(app.appSettings);
    const auto appLoaded = load_config(app);
    ASSERT_TRUE(std::holds_alternative<Config>(appLoaded));
    EXPECT_EQ(std::get<Config>(appLoaded).apiBase, "https://app");
    EXPECT_EQ(std::get<Config>(appLoaded).stateDir, "") << "the app's state file is in the home";

    // The location worked out earlier is still used as it is: with its file gone, loading reports
    // an error and does not fall back to the one beside the program.
    fs::remove(appFile);
    EXPECT_TRUE(std::holds_alternative<ConfigError>(load_config(app)));
}

TEST(ConfigDirect, ApiBaseAndTokenWithDefaults) {
    // These defaults come from Config itself, with no parsing involved, and must agree with those
    // DefaultsForOptionalKeys expects from a file.
    const Config c("https://x", "tok");
    EXPECT_EQ(c.apiBase, "https://x");
    EXPECT_EQ(c.token, "tok");
    EXPECT_EQ(c.host, "127.0.0.1");
    EXPECT_EQ(c.port, 0);
    EXPECT_EQ(c.clientId, 17);
    EXPECT_EQ(c.stateDir, "");
}

}  // namespace
