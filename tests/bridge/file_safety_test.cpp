// Saving files beside what someone else planted, and refusing files others can change.

#include "bridge/platform/file_safety.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/core/file_guard.h"
#include "bridge/platform/atomic_file.h"
#include "tests/case_names.h"

namespace file_safety_test {

// Real saves run in throwaway folders where links, files or missing rights stand in the way, and
// the tests check both the saved file and everything around it. The detail overload of
// replace_file_atomically takes a function that supplies temporary names, which lets a test force
// a clash that random names would hardly ever produce. The second half feeds plain mode and owner
// numbers to judge_path, then sets real rights on disk and reads the startup refusal that
// file_guard_refusal builds from such findings.
ORVANE_PRINT_CASES_BY_NAME

namespace fs = std::filesystem;
using orvane::platform::FileFacts;
using orvane::platform::judge_path;
using orvane::platform::replace_file_atomically;

// Owns a fresh temporary folder for the length of a test and deletes it with its contents at the
// end, also when an assertion returns early.
class Folder {
  public:
    Folder() {
        // mkdtemp replaces the six X characters in place, so it needs a writable string and the
        // final name is read back from it. The folder it makes has mode 0700, which the guard
        // tests count on.
        std::string pattern = (fs::temp_directory_path() / "orvane-files-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~Folder() {
        std::error_code ec;
        // A test may have taken away the write right, and without it the entries inside could not
        // be deleted. The error_code forms keep a failed cleanup from throwing out of the
        // destructor.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

// A file that cannot be opened gives an empty string, the same as an empty file, so callers
// compare with text that is not empty.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces earlier content, and the stream closes at the end of the statement, so the text is on
// disk before the next step. A new file gets its rights from the umask; tests that depend on the
// mode set it themselves.
void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// lstat looks at the name itself, so a link left in place of the file would not pass for its
// target. The mask drops the file type but keeps the sticky and set-id bits.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Sorted because a folder is listed in no fixed order.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What someone else leaves at the first name a save tries.
enum class Planted { link_to_victim, dangling_link, plain_file };

struct PlantCase {
    std::string name;
    Planted planted;
};

class SaveBesidePlanted : public ::testing::TestWithParam<PlantCase> {};

// The clash happens on the first temporary name, so the save has to notice that the name is taken,
// leave it alone and ask for another.
TEST_P(SaveBesidePlanted, NeverFollowsNorOverwritesIt) {
    Folder dir;
    const fs::path target = dir / "state.json";
    const fs::path victim = dir / "victim";
    write(target, "old");
    write(victim, "precious");
    const fs::path planted = dir / ".planted";
    switch (GetParam().planted) {
        case Planted::link_to_victim:
            fs::create_symlink(victim, planted);
            break;
        case Planted::dangling_link:
            // The link points to a file that does not exist. Opening it for creation without
            // insisting on a new name would make that file, which is what the check on
            // created-through-link would catch.
            fs::create_symlink(dir / "created-through-link", planted);
            break;
        case Planted::plain_file:
            write(planted, "someone's");
            break;
    }
    // The names the save tries: the planted one first, as if it had been guessed.
    int tries = 0;
    // Counts its calls, so the test can tell that the first name was refused and the second one
    // used.
    const auto names = [&](const fs::path&) {
        return ++tries == 1 ? std::string(".planted") : std::string(".fresh");
    };
    orvane::platform::detail::replace_file_atomically(target, "new", names);

    // One try would mean the planted name was accepted; more than two, that the free name was
    // refused.
    EXPECT_EQ(tries, 2);
    EXPECT_EQ(read(target), "new");
    // The old target was written with umask rights, so 0600 has to come from the save and not from
    // the file it replaced.
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(read(victim), "precious");
    EXPECT_FALSE(fs::exists(dir / "created-through-link"));
    // A link must still be a link; a plain file must still hold its text. The second half is
    // evaluated only when the name is no longer a link.
    EXPECT_TRUE(fs::is_symlink(planted) || read(planted) == "someone's");
    // The temporary file became the target, so its own name must be gone.
    EXPECT_FALSE(fs::exists(dir / ".fresh"));
}

INSTANTIATE_TEST_SUITE_P(Plants, SaveBesidePlanted,
                         ::testing::Values(PlantCase{"LinkToAnotherFile", Planted::link_to_victim},
                                           PlantCase{"DanglingLink", Planted::dangling_link},
                                           PlantCase{"PlainFile", Planted::plain_file}),
                         [](const auto& info) { return info.param.name; });

// Three links to the victim are laid at fixed names, and the public save picks its own. Five names
// remain at the end: the victim, the three links and the new file.
TEST(AtomicSave, IgnoresLinksAtTheNamesEarlierVersionsUsed) {
    Folder dir;
    const fs::path target = dir / "bridge.json";
    const fs::path victim = dir / "victim";
    write(victim, "precious");
    // The names a save once used: fixed, or the process id; now they are random.
    for (const std::string& name : std::vector<std::string>{
             "bridge.json.tmp", "bridge.json.tmp-" + std::to_string(::getpid()),
             ".bridge.json.tmp"}) {
        fs::create_symlink(victim, dir / name);
    }
    replace_file_atomically(target, "new");
    EXPECT_EQ(read(target), "new");
    EXPECT_EQ(read(victim), "precious");
    // Nothing left behind but what was there and the file itself.
    EXPECT_EQ(names_in(dir.path()).size(), 5u);
}

TEST(AtomicSave, FileIsOwnerOnlyWhateverTheUmaskAndReplacedWhole) {
    Folder dir;
    const fs::path target = dir / "bridge.json";
    // Longer than the new text, so writing over it in place without cutting it off would leave a
    // tail of x characters after "short".
    write(target, std::string(1000, 'x'));
    // Opens the old file to everybody, so keeping its mode would show up as 0777 instead of 0600.
    fs::permissions(target, fs::perms::all, fs::perm_options::replace);
    // With a umask of 0 the system removes no bits from a new file, so 0600 can come only from the
    // save itself. The mask belongs to the whole process and is put back right after the call.
    const mode_t old = ::umask(0);
    replace_file_atomically(target, "short");
    ::umask(old);
    EXPECT_EQ(read(target), "short");
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"bridge.json"});
}

TEST(AtomicSave, NamesTakenEveryTimeFailWithoutTouchingTheFile) {
    Folder dir;
    const fs::path target = dir / "state.json";
    write(target, "old");
    write(dir / ".taken", "x");
    // Gives the same taken name each time, so the save must stop after a limited number of tries
    // instead of looping forever.
    const auto always_taken = [](const fs::path&) { return std::string(".taken"); };
    EXPECT_THROW(orvane::platform::detail::replace_file_atomically(target, "new", always_taken),
                 std::system_error);
    EXPECT_EQ(read(target), "old");
    EXPECT_EQ(read(dir / ".taken"), "x");
}

TEST(AtomicSave, AFolderThatCannotBeWrittenFailsNamingTheStep) {
    // Root passes over the folder's mode bits, so the save would succeed and the test would fail
    // for no reason.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
    Folder dir;
    // Entering and listing stay allowed and only writing is taken away, so the save fails when it
    // creates its temporary file.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec,
                    fs::perm_options::replace);
    // Caught by hand because the start of the message matters too: a system_error puts the
    // caller's text first and the system's reason after it.
    try {
        replace_file_atomically(dir / "state.json", "new");
        ADD_FAILURE() << "saved into a read-only folder";
    } catch (const std::system_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("cannot create ", 0), 0u) << e.what();
    }
}

TEST(AtomicSave, RandomNamesDifferAndHideBesideTheTarget) {
    const auto a = orvane::platform::detail::random_temp_name("/x/bridge.json");
    const auto b = orvane::platform::detail::random_temp_name("/x/bridge.json");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind(".bridge.json.tmp-", 0), 0u) << a;
    // The prefix has 17 characters, so the whole name has 29. The leading dot hides it, and the
    // result is a bare name without the folder.
    EXPECT_EQ(a.size(), std::string(".bridge.json.tmp-").size() + 12);
}

// ---- who may change a file the bridge trusts ----

struct ModeCase {
    std::string name;
    unsigned mode;
    unsigned owner;
    std::vector<std::string> texts;  // each finding's text, in order
};

class UnsafeRule : public ::testing::TestWithParam<ModeCase> {};

// Only numbers go in: mode and owner from the case, judged for uid 1000 named "al". Nothing is
// looked up on disk, so ownership can be covered without being root.
TEST_P(UnsafeRule, RefusesWhatOthersCanChangeWithTheCommandThatMendsIt) {
    std::vector<std::string> texts;
    for (const auto& u : judge_path("/home/al/My Bridge",
                                    FileFacts{GetParam().mode, GetParam().owner}, 1000, "al")) {
        texts.push_back(u.text());
    }
    EXPECT_EQ(texts, GetParam().texts);
}

// The mode goes between this text and kChmod, as in "(mode 0777): run chmod go-w". The path stands
// bare in the sentence but quoted in the command, because of its space.
const std::string kGroupOther =
    "/home/al/My Bridge can be changed by other users of this machine (mode ";
const std::string kChmod = "): run chmod go-w '/home/al/My Bridge'";

// The write bits for group and others, 022, decide: 0775 & 022 is 020 and is reported, 0755 & 022
// is 0 and passes. Reading by others is no finding here. An owner other than the user is reported
// even with mode 0700 and even when it is root, and that finding comes before the one about the
// mode.
INSTANTIATE_TEST_SUITE_P(
    Modes, UnsafeRule,
    ::testing::Values(
        ModeCase{"OpenFolder0777", 0777, 1000, {kGroupOther + "0777" + kChmod}},
        ModeCase{"OpenFile0666", 0666, 1000, {kGroupOther + "0666" + kChmod}},
        ModeCase{"GroupWritable0775", 0775, 1000, {kGroupOther + "0775" + kChmod}},
        ModeCase{"OthersWritable0602", 0602, 1000, {kGroupOther + "0602" + kChmod}},
        // /tmp's sticky bit stops others from removing names, not from adding them.
        ModeCase{"StickyOpenFolder1777", 01777, 1000, {kGroupOther + "1777" + kChmod}},
        ModeCase{"PrivateFolder0700", 0700, 1000, {}},
        ModeCase{"ReadableFolder0755", 0755, 1000, {}}, ModeCase{"PrivateFile0600", 0600, 1000, {}},
        ModeCase{"ReadableFile0644", 0644, 1000, {}},
        ModeCase{"ForeignOwner",
                 0700,
                 1001,
                 {"/home/al/My Bridge belongs to another user (uid 1001): run sudo chown al "
                  "'/home/al/My Bridge'"}},
        ModeCase{"RootOwned",
                 0755,
                 0,
                 {"/home/al/My Bridge belongs to another user (uid 0): run sudo chown al "
                  "'/home/al/My Bridge'"}},
        ModeCase{"ForeignOwnerAndOpen",
                 0777,
                 1001,
                 {"/home/al/My Bridge belongs to another user (uid 1001): run sudo chown al "
                  "'/home/al/My Bridge'",
                  kGroupOther + "0777" + kChmod}}),
    [](const auto& info) { return info.param.name; });

// The guard tests vary only stateDir; the address and the token are there because the constructor
// takes them.
orvane::Config config_in(const fs::path& state_dir) {
    orvane::Config cfg("https://api.orvane.test", "tok");
    cfg.stateDir = state_dir.string();
    return cfg;
}

TEST(FileGuard, PrivateFilesPass) {
    Folder dir;
    write(dir / "bridge.json", "{}");
    // write leaves the rights to the umask, which might let the group write, so 0600 is set
    // outright. The state files do not exist in this folder, and that alone must not cause a
    // refusal.
    fs::permissions(dir / "bridge.json", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    EXPECT_EQ(orvane::file_guard_refusal(config_in(dir.path()), dir / "bridge.json"), std::nullopt);
}

TEST(FileGuard, EachOpenFileOrFolderIsNamedWithItsCommand) {
    // Settings and state live in separate folders so that one can stay private while the other is
    // opened, which shows that the guard judges each path by itself.
    Folder settings;
    Folder state;
    write(settings / "bridge.json", "{}");
    fs::permissions(settings / "bridge.json", static_cast<fs::perms>(0666),
                    fs::perm_options::replace);
    fs::permissions(state.path(), static_cast<fs::perms>(0777), fs::perm_options::replace);
    write(state / "orvane-bridge-commands.json", "{}");
    // 0622 & 022 is 022, so the commands file is a finding of its own besides the open folder that
    // holds it.
    fs::permissions(state / "orvane-bridge-commands.json", static_cast<fs::perms>(0622),
                    fs::perm_options::replace);

    const auto refusal =
        orvane::file_guard_refusal(config_in(state.path()), settings / "bridge.json");
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->rfind("refusing to start: ", 0), 0u) << *refusal;
    for (const fs::path& p :
         {settings / "bridge.json", state.path(), state / "orvane-bridge-commands.json"}) {
        // The leading "; " shows that findings are strung together in one message, and it ties the
        // match to the start of a finding, so the folder's path is not mistaken for the front part
        // of a file's path.
        EXPECT_NE(refusal->find("; " + p.string() + " can be changed by other users"),
                  std::string::npos)
            << *refusal;
        EXPECT_NE(refusal->find("run chmod go-w " + p.string()), std::string::npos) << *refusal;
    }
    // The settings folder (mkdtemp's 0700) and the missing state file are not named.
    EXPECT_EQ(refusal->find(settings.path().string() + " can"), std::string::npos) << *refusal;
    EXPECT_EQ(refusal->find("orvane-bridge-tracked.json"), std::string::npos) << *refusal;
}

TEST(FileGuard, AFileOwnedByAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file away; the rule's table covers it";
    Folder dir;
    write(dir / "orvane-bridge-tracked.json", "{}");
    // Asserted rather than expected, since the checks below mean nothing if the file still belongs
    // to root.
    ASSERT_EQ(::chown((dir / "orvane-bridge-tracked.json").c_str(), 65534, 65534), 0);
    // Passing no settings file leaves the state folder and its files to be judged, so the finding
    // has to come from there.
    const auto refusal = orvane::file_guard_refusal(config_in(dir.path()), std::nullopt);
    ASSERT_TRUE(refusal);
    // The test runs as root here, so the command hands the file back to root; uid 65534 appears as
    // a number, just as in the table above.
    EXPECT_NE(refusal->find((dir / "orvane-bridge-tracked.json").string() +
                            " belongs to another user (uid 65534): run sudo chown root "),
              std::string::npos)
        << *refusal;
}

}  // namespace file_safety_test
