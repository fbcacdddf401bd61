// Windows' rule for the files that hold the token and the state: the access list (ACL) read as
// "who besides you may change or read it". The rule is pure and runs everywhere; the saved file's
// own rights are checked on the system the tests run on.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bridge/platform/atomic_file.h"
#include "bridge/platform/file_safety.h"
#include "tests/case_names.h"

namespace file_acl_test {

// Hand-built access lists go through judge_acl, which yields what others may change, and through
// judge_acl_reads, which tells whether they may read. Both get the same facts, so each table row
// fixes the two answers together. Smaller tables then pin down how command arguments are quoted
// for cmd and how POSIX mode bits count as sharing. The last test leaves the tables: it saves a
// real file twice and asks the running system for the rights it ended up with.
ORVANE_PRINT_CASES_BY_NAME

namespace fs = std::filesystem;
using orvane::platform::AccessEntry;
using orvane::platform::AclFacts;
using orvane::platform::WindowsUser;

const WindowsUser kUser{"S-1-5-21-1-2-3-1001", "PC\\al"};
// Copies the strings out of kUser while the program starts, so kUser must stay above it; within
// one source file such constants are built from top to bottom.
const AccessEntry kUserFull{kUser.sid, kUser.name, 0x001F01FF};
const AccessEntry kSystemFull{"S-1-5-18", "NT AUTHORITY\\SYSTEM", 0x001F01FF};
const AccessEntry kAdminsFull{"S-1-5-32-544", "BUILTIN\\Administrators", 0x001F01FF};
// The rights Windows shows as "Read & execute" and "Modify".
constexpr std::uint32_t kReadExecute = 0x001200A9;
// Holds every bit of kReadExecute plus 0x00010116, which is why an entry with these rights is
// expected to count as reading as well as writing.
constexpr std::uint32_t kModify = 0x001301BF;
const std::string kUsers = "S-1-5-32-545";
const std::string kEveryone = "S-1-1-0";

struct AclCase {
    const char* name;
    AclFacts facts;
    std::vector<std::string> problems;  // what judge_acl finds, in order
    bool othersCanRead;
    // Expected wording of the read verdict. It is compared for every row, so a row where nobody
    // else can read still needs its text.
    const char* readFacts;
};

// Fills in the user as owner and marks the list as present, so that a row built with it can differ
// from the others only in its entries. Rows about another owner or a missing list spell out all
// the facts instead.
AclFacts owned_by_user(std::vector<AccessEntry> entries) {
    return {kUser.sid, kUser.name, true, std::move(entries)};
}

// In an entry, a fourth value of false makes it a deny entry and a fifth value of true makes it
// inherit-only; rows that leave them out rely on the defaults. Writing and reading are judged
// apart: 0x40000000 for Everyone gives a write finding with othersCanRead false, while kModify
// gives both. A finding about the owner comes before one about rights, and a missing list is the
// opposite of an empty one: it opens the file to everybody.
const AclCase kCases[] = {
    {"OwnerOnly", owned_by_user({kUserFull}), {}, false, "the ACL grants no other user"},
    {"SystemAndAdministratorsAreYours",
     owned_by_user({kUserFull, kSystemFull, kAdminsFull}),
     {},
     false,
     "the ACL grants no other user"},
    {"UsersMayRead",
     owned_by_user({kUserFull, {kUsers, "BUILTIN\\Users", kReadExecute}}),
     {},
     true,
     "the ACL lets BUILTIN\\Users read"},
    {"UsersMayModify",
     owned_by_user({kUserFull, {kUsers, "BUILTIN\\Users", kModify}}),
     {"can be changed by other users of this machine (the ACL lets BUILTIN\\Users write)"},
     true,
     "the ACL lets BUILTIN\\Users read"},
    {"GenericWriteIsWrite",
     owned_by_user({kUserFull, {kEveryone, "Everyone", 0x40000000}}),
     {"can be changed by other users of this machine (the ACL lets Everyone write)"},
     false,
     "the ACL grants no other user"},
    {"RightsOnlyChangedIsWrite",
     owned_by_user({kUserFull, {kEveryone, "Everyone", 0x00040000}}),
     {"can be changed by other users of this machine (the ACL lets Everyone write)"},
     false,
     "the ACL grants no other user"},
    // An entry a folder hands down to what is created in it says nothing about the folder.
    {"InheritOnlyEntriesIgnored",
     owned_by_user({kUserFull, {kEveryone, "Everyone", 0x10000000, true, true}}),
     {},
     false,
     "the ACL grants no other user"},
    {"DenyEntriesGrantNothing",
     owned_by_user({kUserFull, {kEveryone, "Everyone", 0x10000000, false}}),
     {},
     false,
     "the ACL grants no other user"},
    // A SID that resolves to no account is named by its text; each name once.
    {"UnknownSidNamedOnce",
     owned_by_user({kUserFull,
                    {"S-1-5-21-9-9-9-1002", "", kModify},
                    {"S-1-5-21-9-9-9-1002", "", 0x00010000}}),
     {"can be changed by other users of this machine (the ACL lets S-1-5-21-9-9-9-1002 write)"},
     true,
     "the ACL lets S-1-5-21-9-9-9-1002 read"},
    {"AnotherOwnerFirst",
     {"S-1-5-21-1-2-3-1002", "PC\\bob", true, {kUserFull, {kUsers, "BUILTIN\\Users", kModify}}},
     {"belongs to another user (PC\\bob)",
      "can be changed by other users of this machine (the ACL lets BUILTIN\\Users write)"},
     true,
     "the ACL lets BUILTIN\\Users read"},
    {"AdministratorsMayOwn",
     {"S-1-5-32-544", "BUILTIN\\Administrators", true, {kUserFull}},
     {},
     false,
     "the ACL grants no other user"},
    {"NoAclAtAll",
     {kUser.sid, kUser.name, false, {}},
     {"has no access list: every user of this machine can change it"},
     true,
     "no access list"},
};

class AclRule : public ::testing::TestWithParam<AclCase> {};

// Compares the problems as one list first, so a missing, extra or reordered finding fails there,
// and then checks the command of each finding.
TEST_P(AclRule, FindsWhatOthersMayDoWithTheCommandThatMendsIt) {
    const AclCase& c = GetParam();
    // Only text to the rule: no such file has to exist. The space in the folder name makes the
    // expected commands carry quotes.
    const fs::path path = "C:\\Users\\al\\AppData\\Roaming\\Orvane Bridge\\bridge.json";
    const auto found = orvane::platform::judge_acl(path, c.facts, kUser);
    std::vector<std::string> problems;
    for (const auto& unsafe : found) problems.push_back(unsafe.problem);
    EXPECT_EQ(problems, c.problems);
    for (const auto& unsafe : found) {
        EXPECT_EQ(unsafe.path, path);
        // Rights cannot be mended the same way as ownership, so the start of the problem text
        // picks the expected command: takeown for a foreign owner, icacls for the rest, the
        // missing list included.
        if (unsafe.problem.starts_with("belongs")) {
            EXPECT_EQ(unsafe.command,
                      "takeown /f \"C:\\Users\\al\\AppData\\Roaming\\Orvane Bridge\\bridge.json\" "
                      "(as an administrator)");
        } else {
            // The path is quoted for its space, while PC\al:F has nothing to quote and stays bare.
            // The account comes from kUser, not from the owner in the facts, so the grant names
            // the user even when someone else owns the file.
            EXPECT_EQ(unsafe.command,
                      "icacls \"C:\\Users\\al\\AppData\\Roaming\\Orvane Bridge\\bridge.json\" "
                      "/inheritance:r /grant:r PC\\al:F");
        }
    }
    // The read verdict carries its command in every row, including those where othersCanRead is
    // false.
    const auto reads = orvane::platform::judge_acl_reads(path, c.facts, kUser);
    EXPECT_EQ(reads.othersCanRead, c.othersCanRead);
    EXPECT_EQ(reads.facts, c.readFacts);
    EXPECT_EQ(reads.command, reads.remedy);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(reads.command.rfind("icacls ", 0), 0u) << reads.command;
}

INSTANTIATE_TEST_SUITE_P(Cases, AclRule, ::testing::ValuesIn(kCases));

// A space, a percent sign or an ampersand brings quotes; backslashes and colons alone do not, so
// plain paths stay readable. An empty argument becomes a pair of quotes, since otherwise it would
// vanish from the command line.
TEST(CmdQuoted, QuotesWhatCmdWouldSplitOrExpand) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"C:\\Users\\al\\bridge.json", "C:\\Users\\al\\bridge.json"},
             {"C:\\Users\\al\\Orvane Bridge", "\"C:\\Users\\al\\Orvane Bridge\""},
             {"C:\\100%\\x", "\"C:\\100%\\x\""},
             {"a&b", "\"a&b\""},
             {"PC\\al:F", "PC\\al:F"},
             {"", "\"\""},
         }) {
        EXPECT_EQ(orvane::platform::cmd_quoted(c.in), c.out) << c.in;
    }
}

TEST(PosixReads, GroupOrOthersReadingIsSharing) {
    struct Case {
        unsigned mode;
        bool shared;
        const char* facts;
    };
    // The modes include the regular-file bit, 0100000, as stat reports it, and the expected text
    // drops it: 0100640 reads "mode 0640". The 0620 row is shared although the group has only the
    // write bit, so the verdict does not rest on read bits alone.
    for (const Case& c : std::initializer_list<Case>{{0100600, false, "mode 0600"},
                                                     {0100640, true, "mode 0640"},
                                                     {0100604, true, "mode 0604"},
                                                     {0100700, false, "mode 0700"},
                                                     {0100620, true, "mode 0620"}}) {
        const auto reads = orvane::platform::judge_reads("/home/al/My Bridge/bridge.json", c.mode);
        EXPECT_EQ(reads.othersCanRead, c.shared) << c.facts;
        EXPECT_EQ(reads.facts, c.facts);
        EXPECT_EQ(reads.command, "chmod 600 '/home/al/My Bridge/bridge.json'");
        EXPECT_EQ(reads.remedy, "chmod 600 on it");
    }
}

// What the save writes is the user's alone by this system's own rule, and the rule finds
// nothing to mend in it.
TEST(OwnerOnlySave, TheSavedFileIsReadableByItsUserOnly) {
    std::random_device random;
    // The random number keeps test runs that share one temporary folder out of each other's way.
    const fs::path dir =
        fs::temp_directory_path() / ("orvane-acl-" + std::to_string(random()) + "-test");
    fs::create_directories(dir);
    const fs::path file = dir / "bridge.json";
    orvane::platform::replace_file_atomically(file, "{\"token\": \"t\"}");
    // The first save creates the file and this one replaces it, so the rights checked below are
    // those left by a replacement.
    orvane::platform::replace_file_atomically(file, "{\"token\": \"u\"}");
    const auto access = orvane::platform::read_access(file);
    ASSERT_TRUE(access);
    EXPECT_FALSE(access->othersCanRead) << access->facts;
    EXPECT_TRUE(orvane::platform::unsafe_paths({file}).empty());
    // The folder must hold the saved file and nothing else, which shows that neither save left a
    // temporary file behind.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir), fs::directory_iterator()),
              std::vector<fs::path>{file});
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace file_acl_test
