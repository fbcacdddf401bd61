/*
 * Checks the helpers behind the app's settings: trimming and counting Unicode text, choosing and
 * creating the settings folder, writing a folder path as a URI, and composing, reading back and
 * replacing bridge.json. The folder choice and the URI go through tables of named cases, as does
 * trimming, while the file tests look at real files and mode bits in a temporary folder. Tests of
 * config_dir point HOME at such a folder, because the function reads the environment, and set HOME
 * again at their end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/open_folder.h"
#include "app/settings.h"
#include "app/unicode_text.h"
#include "tests/app/app_test_support.h"
#include "tests/case_names.h"

namespace {

using orvane::app::test::read_file;

ORVANE_PRINT_CASES_BY_NAME

using namespace orvane::app;
using namespace orvane::app::test;

struct TrimCase {
    const char* name;
    std::string in;
    std::string out;
};

class TrimUnicode : public ::testing::TestWithParam<TrimCase> {};

// One call covers both ends, so a case with blanks on one side only still shows that the other
// side is left alone.
TEST_P(TrimUnicode, RemovesWhiteSpaceAtBothEndsOnly) {
    EXPECT_EQ(trim_unicode(GetParam().in), GetParam().out);
}

// The no-break space goes at the ends but stays between b and c. U+200B stays because Unicode does
// not class it as white space. In the broken case the final \xc3 would open a two-byte character,
// yet the blank after it is still trimmed and the stray bytes are kept. Its literals are split
// because a hex escape takes in all hex digits that follow: "\xffabc" would be one escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrimUnicode,
    ::testing::Values(TrimCase{"Empty", "", ""}, TrimCase{"OnlyBlanks", " \t\r\n\v\f", ""},
                      TrimCase{"AsciiAround", "  abc \n", "abc"},
                      TrimCase{"InnerKept", "\ta b\u00a0c\t", "a b\u00a0c"},
                      TrimCase{"NoBreakSpace", "\u00a0tok\u00a0", "tok"},
                      TrimCase{"IdeographicAndLineSeparator", "\u3000\u2028tok\u2029\u202f", "tok"},
                      TrimCase{"EnSpaceToHairSpace", "\u2002\u200atok\u2009", "tok"},
                      TrimCase{"NextLineAndOgham", "\u0085\u1680tok\u205f", "tok"},
                      TrimCase{"ZeroWidthSpaceIsNotWhiteSpace", "\u200btok\u200b",
                               "\u200btok\u200b"},
                      TrimCase{"NonAsciiTextKept", " \u00e9t\u00e9 ", "\u00e9t\u00e9"},
                      TrimCase{"BrokenUtf8Kept",
                               " \xff"
                               "abc\xc3 ",
                               "\xff"
                               "abc\xc3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CountCharacters, CountsCodePointsNotBytes) {
    EXPECT_EQ(count_characters(""), 0u);
    EXPECT_EQ(count_characters("abc"), 3u);
    // Two, three and four bytes: nine bytes in all, but three characters.
    EXPECT_EQ(count_characters("\u00e9\u20ac\U0001F600"), 3u);
    EXPECT_EQ(count_characters("a\xff"
                               "b"),
              3u);  // a stray byte counts as one
}

TEST(ConfigDir, IsOrvaneBridgeUnderDotConfigAndIsCreated) {
    TempDir home;
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string saved = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME is unset first, since a value from the developer's session would lead the
    // function away from the temporary home.
    const auto dir = config_dir();
    EXPECT_EQ(dir, home.path() / ".config" / "Orvane Bridge");
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_EQ(config_dir(), dir);  // an existing folder is fine
    const auto settings = AppSettings::in_folder(dir, kTestProd, kTestStaging);
    EXPECT_EQ(settings.config_path, dir / "bridge.json");
    EXPECT_EQ(settings.log_path, dir / "bridge.log");
    ::setenv("HOME", saved.c_str(), 1);
}

// $XDG_CONFIG_HOME is honoured, but a folder the trader already has under ~/.config is kept
// until one exists under it; the headless program follows the same rule.
struct FolderCase {
    const char* name;
    const char* xdg;  // "{xdg}" for an absolute folder of the test's own
    // Whether the folder under ~/.config is created before the call; xdg_exists does the same for
    // the one under the XDG base.
    bool usual_exists;
    bool xdg_exists;
    bool under_xdg;  // else under ~/.config
};

class SettingsFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(SettingsFolder, FollowsXdgConfigHomeAndFindsExistingFiles) {
    const auto& c = GetParam();
    TempDir home;
    const auto xdg_base = home.path() / "xdg-config";
    const auto usual = home.path() / ".config" / "Orvane Bridge";
    const auto under_xdg = xdg_base / "Orvane Bridge";
    if (c.usual_exists) std::filesystem::create_directories(usual);
    if (c.xdg_exists) std::filesystem::create_directories(under_xdg);
    // The temporary path is not known when the table is built, so the placeholder is replaced
    // here; any other text is passed on as it stands.
    const std::string xdg = std::string(c.xdg) == "{xdg}" ? xdg_base.string() : c.xdg;
    const auto folder = app_settings_folder(home.path() / ".config", xdg);
    EXPECT_EQ(folder, c.under_xdg ? under_xdg : usual);
    // The headless program's lookup must land in the same folder. No file is created under bin, so
    // nothing there competes with it.
    EXPECT_EQ(
        default_config_location(home.path() / "bin", home.path() / ".config", false, xdg).path,
        folder / "bridge.json");
}

// An existing old folder wins only while the XDG one is missing; with both there, the XDG one is
// taken. With neither, an absolute setting decides for a new folder, and a relative one counts as
// unset.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFolder,
    ::testing::Values(FolderCase{"Unset", "", false, false, false},
                      FolderCase{"SetNothingYet", "{xdg}", false, false, true},
                      FolderCase{"SetOldFolderKept", "{xdg}", true, false, false},
                      FolderCase{"SetBothThere", "{xdg}", true, true, true},
                      FolderCase{"RelativeIgnored", "relative/dir", false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The folder holds the token, the account id and the trades: its owner's alone, whether new or
// left open by an earlier version.
TEST(ConfigDir, IsOwnerOnlyWhetherNewOrLeftOpen) {
    for (const bool existed_open : {false, true}) {
        SCOPED_TRACE(existed_open ? "left open" : "new");
        TempDir home;
        const std::string saved = std::getenv("HOME") ? std::getenv("HOME") : "";
        ::setenv("HOME", home.path().c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        const auto expected = home.path() / ".config" / "Orvane Bridge";
        // The mode is set by chmod because what create_directories leaves depends on the umask of
        // whoever runs the test.
        if (existed_open) {
            std::filesystem::create_directories(expected);
            ::chmod(expected.c_str(), 0755);
        }
        const auto dir = config_dir();
        struct stat st {};
        ASSERT_EQ(::stat(dir.c_str(), &st), 0);
        // The mask drops the file type bits, leaving the permissions: 0755 must have become 0700.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        ::setenv("HOME", saved.c_str(), 1);
    }
}

struct UriCase {
    const char* name;
    const char* path;
    // Empty when the path must be refused.
    const char* uri;
};

// GoogleTest finds this by the argument's namespace, so it has to stay beside UriCase; a failed
// case is then shown by its name.
void PrintTo(const UriCase& c, std::ostream* os) {
    *os << c.name;
}

class FolderUri : public ::testing::TestWithParam<UriCase> {};

TEST_P(FolderUri, EscapesThePathForTheDesktopHandler) {
    EXPECT_EQ(folder_uri(GetParam().path), GetParam().uri);
}

// An unescaped # or ? would end the path part of the URI, and a bare % would read as the start of
// an escape. Parentheses, $ and ~ may stand in a path and are kept, while the blank, the semicolon
// and the backquote are escaped. Non-ASCII text is escaped byte by byte: \xc3\xb6 becomes %C3%B6.
INSTANTIATE_TEST_SUITE_P(
    Paths, FolderUri,
    ::testing::Values(UriCase{"space", "/home/ann/.config/Orvane Bridge",
                              "file:///home/ann/.config/Orvane%20Bridge"},
                      UriCase{"hash_percent_and_question_mark", "/home/a#b%c?d/Orvane Bridge",
                              "file:///home/a%23b%25c%3Fd/Orvane%20Bridge"},
                      UriCase{"shell_characters", "/home/$(rm -rf ~);`x`/O",
                              "file:///home/$(rm%20-rf%20~)%3B%60x%60/O"},
                      UriCase{"non_ascii", "/home/j\xc3\xb6rg/O", "file:///home/j%C3%B6rg/O"},
                      UriCase{"relative_is_refused", "Orvane Bridge", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsText, FiveKeysInOrderTwoSpaceIndent) {
    // With nothing to keep, host, port and client id get their defaults. The é in the token is
    // written as itself and not as an escape.
    EXPECT_EQ(settings_text("https://a/v1", "tok\u00e9"),
              "{\n"
              "  \"apiBase\": \"https://a/v1\",\n"
              "  \"token\": \"tok\u00e9\",\n"
              "  \"host\": \"127.0.0.1\",\n"
              "  \"port\": 0,\n"
              "  \"clientId\": 17\n"
              "}\n");
}

// The five keys lead in their order, host, port and client id as the file had them; every other
// key follows as it was, in the file's order, whatever its type.
TEST(SettingsText, KeepsTheFilesOwnSettings) {
    // The ordered type is needed here: nlohmann's plain json sorts keys, and the file's order
    // would be lost on parsing.
    const auto kept = nlohmann::ordered_json::parse(
        R"({"zeta": [1, 2.5], "clientId": 18, "token": "old", "maxOrderQuantity": 2,
            "port": null, "apiBase": "https://old/v1", "alpha": {"b": true}})");
    // apiBase and token come from the arguments, not from the file. The file has no host, so the
    // default is written; its port is null and stays null instead of turning into 0.
    EXPECT_EQ(settings_text("https://a/v1", "tok", kept),
              "{\n"
              "  \"apiBase\": \"https://a/v1\",\n"
              "  \"token\": \"tok\",\n"
              "  \"host\": \"127.0.0.1\",\n"
              "  \"port\": null,\n"
              "  \"clientId\": 18,\n"
              "  \"zeta\": [\n    1,\n    2.5\n  ],\n"
              "  \"maxOrderQuantity\": 2,\n"
              "  \"alpha\": {\n    \"b\": true\n  }\n"
              "}\n");
}

TEST(SettingsToKeep, MissingFileKeepsNothingUnreadableOneIsNamed) {
    TempDir dir;
    const auto path = dir.path() / "bridge.json";
    // A missing file is the normal first start: an empty object and no error, so settings_text
    // falls back on its defaults.
    const auto missing = read_settings_to_keep(path);
    EXPECT_EQ(missing.error, "");
    EXPECT_EQ(missing.object, nlohmann::ordered_json::object());

    { std::ofstream(path) << R"({"b": 1, "a": 2})"; }
    const auto kept = read_settings_to_keep(path);
    EXPECT_EQ(kept.error, "");
    // b before a shows that the file's own order survives the reading.
    EXPECT_EQ(kept.object.dump(), R"({"b":1,"a":2})");

    // A folder where the file should be cannot be read (this holds as root too).
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    EXPECT_EQ(
        read_settings_to_keep(path).error,
        "cannot read " + path.string() + "; correct it or remove it, then press Connect again");
}

TEST(PrivateFile, ReplacesWholeFileReadableByOwnerOnly) {
    TempDir dir;
    const auto path = dir.path() / "bridge.json";
    { std::ofstream(path) << "old content that is longer than the new one"; }
    ::chmod(path.c_str(), 0644);
    // The old file is longer and readable by others, so a leftover tail or an inherited mode would
    // show in the checks below.
    write_private_file_atomically(path, "new");
    EXPECT_EQ(read_file(path), "new");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    // No temporary file is left beside it.
    int entries = 0;
    // Counts what is in the folder: a temporary file left by the replacement would make it two.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(PrivateFile, FailureThrowsAndLeavesTheOldFile) {
    TempDir dir;
    const auto missing = dir.path() / "no-such-folder" / "bridge.json";
    // The parent folder does not exist, so there is nowhere to write; the caller learns it by
    // exception and nothing appears at the target path.
    EXPECT_THROW(write_private_file_atomically(missing, "x"), std::system_error);
    EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
