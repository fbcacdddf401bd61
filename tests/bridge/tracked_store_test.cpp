// The tracked-order store: its text form, loading whatever a state file holds, and saving it so
// that no crash and no unreadable file can lose a record.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "bridge/core/bridge.h"
#include "bridge/platform/file_safety.h"
#include "bridge/reporting/tracked.h"
#include "tests/bridge/support/log_capture.h"
#include "tests/bridge/support/ports.h"
#include "tests/bridge/support/trading.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

Tracked sample(OrderId id, std::string role, std::optional<OrderId> parent = std::nullopt) {
    Tracked r;
    r.orderId = id;
    r.role = std::move(role);
    r.symbol = "MESZ6";
    r.conId = 654503320;
    // Only "parent" gives -2; every other role, "flatten" included, gives 2. A parent is thus a
    // short entry of two contracts and its stop or target buys the two back.
    r.quantity = r.role == "parent" ? -2 : 2;
    r.commandId = "cmd-1";
    r.parentOrderId = parent;
    return r;
}

TEST(TrackedText, EveryRowHasAllElevenKeysOnOneLine) {
    TrackedStore store;
    store[7] = sample(7, "parent");
    store[7].entryPrice = 6901.25;
    store[7].reportedFill = true;
    store[7].commissionCents = 62;
    store[9] = sample(9, "stop", 7);
    // Clearing the command here makes the two rows complement each other: commandId, parentOrderId
    // and entryPrice are each null in one row and set in the other, so both spellings of every
    // optional key are pinned.
    store[9].commandId.reset();
    EXPECT_EQ(
        tracked_file_text(store),
        R"([{"orderId": 7, "role": "parent", "symbol": "MESZ6", "conId": 654503320, )"
        R"("quantity": -2, "commandId": "cmd-1", "parentOrderId": null, "entryPrice": 6901.25, )"
        R"("reportedFill": true, "reportedClose": false, "commissionCents": 62}, )"
        R"({"orderId": 9, "role": "stop", "symbol": "MESZ6", "conId": 654503320, )"
        R"("quantity": 2, "commandId": null, "parentOrderId": 7, "entryPrice": null, )"
        R"("reportedFill": false, "reportedClose": false, "commissionCents": 0}])");
    EXPECT_EQ(tracked_file_text(TrackedStore{}), "[]");
}

TEST(TrackedText, RoundTripKeepsEveryFieldAndTheOrder) {
    TrackedStore store;
    store[30] = sample(30, "parent");
    // 0.1 has no exact binary form, so the equality below holds only if the text carries enough
    // digits to give back the same double.
    store[30].entryPrice = 0.1;
    store[31] = sample(31, "target", 30);
    store[32] = sample(32, "stop", 30);
    store[32].reportedClose = true;
    store[32].commissionCents = 225;
    // The lowest id goes in last, so insertion order and id order differ here; the parsed store
    // must be walked in the same order as the one written.
    store[5] = sample(5, "flatten");
    const TrackedStore back = parse_tracked_text(tracked_file_text(store));
    // Must stop the test on a mismatch: the loop checks only the end of the parsed store, and the
    // iterator into the original would run past its end if that one were shorter.
    ASSERT_EQ(back.size(), store.size());
    auto a = store.begin();
    for (auto b = back.begin(); b != back.end(); ++a, ++b) {
        EXPECT_EQ(a->first, b->first);
        EXPECT_EQ(a->second, b->second) << a->first;
    }
}

TEST(TrackedText, UnusableRowsAreSkippedOneByOne) {
    // Two ids survive, 1 and 6. Row 2 lacks conId, two entries are no objects, "x3" is no number,
    // 4.5 is no whole id and "lots" is no quantity. The id "6" is accepted although it is a
    // string, and its unknown key does no harm.
    const char* text = R"([
        {"orderId": 1, "role": "parent", "symbol": "MESZ6", "conId": 11, "quantity": 1},
        {"orderId": 2, "role": "stop", "symbol": "MESZ6", "quantity": 1},
        "not a row",
        null,
        {"orderId": "x3", "role": "stop", "symbol": "MESZ6", "conId": 11, "quantity": 1},
        {"orderId": 4.5, "role": "stop", "symbol": "MESZ6", "conId": 11, "quantity": 1},
        {"orderId": 5, "role": "stop", "symbol": "MESZ6", "conId": 11, "quantity": "lots"},
        {"orderId": "6", "role": "target", "symbol": "MESZ6", "conId": 11, "quantity": 1,
         "parentOrderId": 1, "futureField": {"a": 1}},
        {"orderId": 1, "role": "parent", "symbol": "MESZ6", "conId": 11, "quantity": -3,
         "reportedFill": true}
    ])";
    const TrackedStore store = parse_tracked_text(text);
    ASSERT_EQ(store.size(), 2u);
    // The later row with id 1 replaced the earlier one, in the earlier one's place.
    EXPECT_EQ(store.begin()->first, 1);
    EXPECT_EQ(store.at(1).quantity, -3);
    EXPECT_TRUE(store.at(1).reportedFill);
    // Only the five required keys: the rest take their defaults.
    EXPECT_EQ(store.at(1).commandId, std::nullopt);
    EXPECT_EQ(store.at(1).entryPrice, std::nullopt);
    EXPECT_EQ(store.at(1).commissionCents, 0);
    EXPECT_EQ(store.at(6).parentOrderId, 1);
}

TEST(TrackedText, TextThatIsNoArrayIsRefusedWithAReason) {
    // The last: a number too large for any type, found by fuzzing.
    for (const char* bad : {"", "[{\"orderId\": 1", "{\"orderId\": 1}", "garbage", "\"[]\"",
                            "[{\"orderId\": 1, \"quantity\": 1e3081}]"}) {
        // Throwing, rather than returning an empty store, is what lets a caller tell a damaged
        // file from one that holds no orders. The text "[]" inside quotes is a JSON string, not an
        // array, and so is refused too.
        EXPECT_THROW(parse_tracked_text(bad), std::runtime_error) << bad;
    }
    EXPECT_TRUE(parse_tracked_text("[]").empty());
}

TEST(TrackedText, ChildLookupGivesTheFirstMatchInStoreOrder) {
    TrackedStore store;
    store[10] = sample(10, "parent");
    store[12] = sample(12, "stop", 10);
    // Parent 99 has no row of its own: the lookup goes by the child's parentOrderId and role
    // alone. This target must also not be given out as a child of 10, whose lookup for a target
    // finds nothing.
    store[20] = sample(20, "target", 99);
    store[15] = sample(15, "stop", 10);
    EXPECT_EQ(child_id(store, 10, "stop"), 12);
    EXPECT_EQ(child_id(store, 10, "target"), std::nullopt);
    EXPECT_EQ(child_id(store, 99, "target"), 20);
}

// Gives each test a state folder of its own and engines that read from and save to it. Tests drive
// loading and saving by direct calls, so most of them need no connection.
class StateFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep test processes that run side by side out of each
        // other's state files.
        dir_ = fs::temp_directory_path() /
               ("orvane-state-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an earlier run with the same process id would otherwise be loaded as
        // this test's state.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // A test that takes away the write permission may end early on a failed assertion, before
        // it restores it; without this the folder's content could not be deleted.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }

    std::unique_ptr<Bridge> engine() {
        Config cfg("http://127.0.0.1:1", "tok");
        cfg.stateDir = dir_.string();
        return std::make_unique<Bridge>(cfg);
    }
    // What a new engine holds once it has read the file (it reads it before connecting).
    std::unique_ptr<Bridge> loaded() {
        auto b = engine();
        b->_load_tracked();
        return b;
    }
    // Spells out the name the engine builds for itself from stateDir; the two must stay equal, or
    // tests would write a file that no engine reads.
    fs::path file() const { return dir_ / "orvane-bridge-tracked.json"; }
    // The temporary stream closes at the end of the statement, so the whole text is on disk before
    // an engine loads it. Binary mode keeps the bytes as given.
    void write(const std::string& text) { std::ofstream(file(), std::ios::binary) << text; }
    std::vector<fs::path> files() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
        // Directory iteration has no defined order. Sorted, the state file comes before its
        // ".unreadable-" copy, since its name is a prefix of the copy's; tests rely on that index.
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path dir_;
};

TEST_F(StateFile, NoFileMeansAnEmptyStoreAndNoLine) {
    test_support::LogCapture log;
    auto b = loaded();
    EXPECT_TRUE(b->tracked.empty());
    // The phrase occurs both in the line for restored orders and in the load warning, so this one
    // check rules out both.
    EXPECT_FALSE(log.any_contains("tracked order"));
}

TEST_F(StateFile, SaveWritesOwnerOnlyAtomicallyAndLoadRestores) {
    test_support::LogCapture log;
    {
        // The inner scope destroys the first engine before the second one loads, so the restored
        // rows can come only from the file.
        auto b = loaded();
        b->add_tracked(sample(3, "parent"));
        b->add_tracked(sample(4, "stop", 3));
        b->_save_tracked();
    }
#if defined(_WIN32)
    const auto access = orvane::platform::read_access(file());
    ASSERT_TRUE(access);
    EXPECT_FALSE(access->othersCanRead) << access->facts;
#else
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    // The mask drops the file-type bits that stat puts in the same field, leaving the permissions:
    // read and write for the owner, nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600);
#endif
    // No temporary file is left beside it.
    EXPECT_EQ(files(), std::vector<fs::path>{"orvane-bridge-tracked.json"});

    auto again = loaded();
    ASSERT_EQ(again->tracked.size(), 2u);
    EXPECT_EQ(again->tracked.at(4).parentOrderId, 3);
    EXPECT_EQ(again->_child_id(3, "stop"), 4);
    EXPECT_TRUE(log.any_contains("restored 2 tracked order(s) from " + file().string()));
    EXPECT_EQ(again->snapshot()["openOrders"], 2);
}

TEST_F(StateFile, GarbageRowsAreSkippedAndTheCountSaysSo) {
    test_support::LogCapture log;
    write(R"([{"orderId": 1, "role": "parent", "symbol": "A", "conId": 1, "quantity": 1},)"
          R"({"orderId": 2, "role": "stop", "symbol": "A", "conId": 1, "quantity": 1},)"
          R"({"orderId": 3, "role": "target", "symbol": "A", "conId": 1, "quantity": 1},)"
          R"({"orderId": 4, "role": "stop", "symbol": "A", "quantity": 1}, 17])");
    auto b = loaded();
    // Of five entries the fourth lacks conId and the fifth is a bare number, so three remain. The
    // log line counts the rows kept, and skipping some is not a failed load, so no warning
    // follows.
    EXPECT_EQ(b->tracked.size(), 3u);
    EXPECT_TRUE(log.any_contains("restored 3 tracked order(s)"));
    EXPECT_TRUE(log.messages(spdlog::level::warn).empty());
}

TEST_F(StateFile, EmptyArrayRestoresNothingQuietly) {
    test_support::LogCapture log;
    write("[]");
    auto b = loaded();
    EXPECT_TRUE(b->tracked.empty());
    EXPECT_FALSE(log.any_contains("restored"));
}

// The four contents are plain text, a row cut off midway, an empty file and an object instead of
// an array. An empty file thus counts as unreadable, unlike a missing one or one holding "[]".
TEST_F(StateFile, UnreadableFileIsKeptAsideNotOverwritten) {
    for (const std::string& bad :
         {std::string("not json at all"), std::string(R"([{"orderId": 1, "role": "parent", "sym)"),
          std::string(""), std::string(R"({"orderId": 1})")}) {
        // The previous round leaves two files behind, which would upset both the load and the file
        // count of this one.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        test_support::LogCapture log;
        write(bad);
        auto b = loaded();
        EXPECT_TRUE(b->tracked.empty());
        const auto warnings = log.messages(spdlog::level::warn);
        // The order matters to the checks below: first why the load failed, then where the file
        // was put.
        ASSERT_EQ(warnings.size(), 2u) << bad;
        EXPECT_TRUE(warnings[0].starts_with("could not load tracked orders: ")) << warnings[0];
        EXPECT_TRUE(warnings[1].starts_with("kept the unreadable state file " + file().string() +
                                            " as " + file().string() + ".unreadable-"))
            << warnings[1];

        // The first save writes a new file; the old content survives beside it.
        b->add_tracked(sample(8, "parent"));
        b->_save_tracked();
        const auto names = files();
        ASSERT_EQ(names.size(), 2u);
        std::ifstream aside(dir_ / names[1]);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), bad);
        // A further engine reads the new file and finds order 8 only, so the copy kept aside plays
        // no part in later loads.
        EXPECT_EQ(loaded()->tracked.size(), 1u);
    }
}

TEST_F(StateFile, UnwritableFolderWarnsOnEverySaveAndKeepsTheStore) {
#if defined(_WIN32)
    GTEST_SKIP() << "a folder's POSIX mode does not stop writes on Windows";
#else
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
#endif
    test_support::LogCapture log;
    auto b = loaded();
    b->add_tracked(sample(1, "parent"));
    b->_save_tracked();
    // Read and execute still let the folder be listed and its files opened, but nothing can be
    // created or renamed in it. The save just before left a file with one row.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    b->add_tracked(sample(2, "stop", 1));
    b->_save_tracked();
    b->_save_tracked();
    const auto warnings = log.messages(spdlog::level::warn);
    // Two failed saves give two warnings: a repeated failure is not kept quiet. The store in
    // memory still holds both orders afterwards.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_TRUE(warnings[0].starts_with("could not save tracked orders: ")) << warnings[0];
    EXPECT_EQ(b->tracked.size(), 2u);
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    // The old file is whole: the failed saves never touched it.
    EXPECT_EQ(loaded()->tracked.size(), 1u);
}

TEST_F(StateFile, AFolderThatIsAFileFailsSavesWithAWarning) {
    // What a read-only folder does to root as well: nothing can be created there.
    test_support::LogCapture log;
    Config cfg("http://127.0.0.1:1", "tok");
    std::ofstream(dir_ / "plain") << "x";
    // A path below a regular file can neither exist nor be created. Loading therefore just finds
    // no state file and stays silent, and the single warning expected below comes from the save.
    cfg.stateDir = (dir_ / "plain").string();
    Bridge b(cfg);
    b._load_tracked();
    b.add_tracked(sample(1, "parent"));
    b._save_tracked();
    const auto warnings = log.messages(spdlog::level::warn);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("could not save tracked orders: ")) << warnings[0];
}

TEST_F(StateFile, ANewEngineReadsTheFileOnlyWhenItFirstConnects) {
    // The desktop app builds the next engine while the one it let go may still end a pass and
    // save; what that pass saves must not be lost to a copy read too early.
    auto old = loaded();
    old->add_tracked(sample(1, "parent"));
    old->_save_tracked();
    Config cfg("http://127.0.0.1:1", "tok");
    cfg.stateDir = dir_.string();
    cfg.port = test_support::free_port();  // nothing listens: the attempt fails at once
    auto next = std::make_unique<Bridge>(cfg);
    // The file already holds order 1 at this point, so an empty store shows that construction does
    // not read it.
    EXPECT_TRUE(next->tracked.empty());

    old->add_tracked(sample(2, "stop", 1));
    old->_save_tracked();
    old.reset();

    // The attempt fails, yet the store is filled, because loading comes before connecting. Both
    // orders are there, including the one saved after this engine was built.
    EXPECT_FALSE(test_support::run_op(*next, next->ensure_connected()));
    EXPECT_EQ(next->tracked.size(), 2u);
    // Read once: a later attempt keeps what the engine changed since.
    next->tracked.erase(2);
    EXPECT_FALSE(test_support::run_op(*next, next->ensure_connected()));
    // The file still lists two orders; a second read would bring the erased one back and give 2.
    EXPECT_EQ(next->tracked.size(), 1u);
}

TEST_F(StateFile, TwoEnginesSavingAtOnceNeverTearTheFile) {
    // The desktop app may hold an engine let go by a stop beside its successor for a moment.
    auto a = loaded();
    auto b = loaded();
    // Forty rows against three: the count tells whose save a reader sees, and any mixture of the
    // two would fail to parse or give another number.
    for (int i = 0; i < 40; ++i) a->add_tracked(sample(100 + i, "parent"));
    for (int i = 0; i < 3; ++i) b->add_tracked(sample(500 + i, "stop", 100));
    std::thread ta([&] {
        for (int i = 0; i < 200; ++i) a->_save_tracked();
    });
    std::thread tb([&] {
        for (int i = 0; i < 200; ++i) b->_save_tracked();
    });
    for (int i = 0; i < 200; ++i) {
        std::ifstream in(file());
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        if (text.empty()) continue;  // not written yet
        const auto rows = parse_tracked_text(text).size();
        EXPECT_TRUE(rows == 40 || rows == 3) << rows;
    }
    // Both threads use the engines by reference, so they must end before the engines are destroyed
    // at the end of the test.
    ta.join();
    tb.join();
}

}  // namespace
}  // namespace orvane
