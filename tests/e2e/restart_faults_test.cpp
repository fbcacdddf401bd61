// The bridge killed at awkward moments and started again on the same folder; a state folder that
// stops taking writes while the bridge runs; a state file broken before a start; and order
// commands the service hands out again. After each: the state file is one JSON array of whole
// records, each report repaired as promised (a close report at least once, a fill report at most
// once), nothing placed twice at the gateway, and the bridge still running.
//
// The kill between a close order's record and its fill is CloseReports.
// BridgeKilledBetweenTheCloseRecordAndItsFillReportsTheCloseOnce (reports_test.cpp).

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/case_names.h"
#include "tests/e2e/fixture.h"

namespace orvane::e2e {
namespace {

namespace fs = std::filesystem;

ORVANE_PRINT_CASES_BY_NAME

const std::vector<std::string> kRecordKeys{
    "orderId",       "role",       "symbol",       "conId",         "quantity",       "commandId",
    "parentOrderId", "entryPrice", "reportedFill", "reportedClose", "commissionCents"};

class RestartFaults : public BridgeE2E {
  protected:
    // OPEN BUY 1 front micro with a stop and a target 20 points from its last price, as
    // open_bracket() sends it.
    Json bracket_params(double& stopPrice, double& targetPrice) {
        const double px = last(kFrontMicro);
        stopPrice = on_tick(px - 20);
        targetPrice = on_tick(px + 20);
        return Json{{"symbol", kFrontMicro},
                    {"side", "BUY"},
                    {"quantity", 1},
                    {"stopPrice", stopPrice},
                    {"targetPrice", targetPrice}};
    }

    // The state file is one JSON array of whole records, one per order id, and every record
    // that names a parent has that parent beside it.
    Json expect_consistent_state_file() {
        Json records;
        try {
            records = rig().tracked();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            return Json::array();
        }
        std::set<std::int64_t> ids;
        for (const Json& r : records) {
            EXPECT_EQ(record_keys(r), kRecordKeys) << r.dump();
            EXPECT_TRUE(ids.insert(field(r, "orderId").get<std::int64_t>()).second)
                << "two records of one order: " << records.dump();
        }
        for (const Json& r : records) {
            const Json parent = field(r, "parentOrderId");
            if (parent.is_null()) continue;
            EXPECT_TRUE(ids.contains(parent.get<std::int64_t>()))
                << "a record whose parent is gone: " << records.dump();
        }
        return records;
    }

    // Restarts the bridge on the same folder and waits for its gateway connection.
    void restart() {
        rig().restart_bridge();
        ASSERT_TRUE(rig().wait_connected(30s)) << rig().bridge().err_since_start();
    }

    // Queues a command and waits for its report among those that come from now on (an id
    // handed out again already has a report).
    Json command_now(const std::string& id, const std::string& name, Json params,
                     Seconds timeout = kQuickAnswer) {
        const std::size_t since = service().next_index();
        service().queue(Json{{"_id", id}, {"command", name}, {"params", std::move(params)}});
        const auto entry = service().wait_for(
            "/report", [&](const Json& e) { return field(field(e, "body"), "commandId") == id; },
            timeout, since);
        return entry ? field(field(*entry, "body"), "result") : Json();
    }

    // A command begun before a crash in its wait, handed out again, is answered from what its
    // orders became, says so at WARNING once, and places nothing. Gives the answer.
    Json expect_recovered(const std::string& id, const std::string& name, const Json& params) {
        const std::size_t orders = bridge_orders().size();
        const std::string line = "WARNING command " + id + " " + name +
                                 " was begun before the bridge stopped; answering from what its "
                                 "orders became";
        const std::size_t warned = count_of(rig().bridge().err_since_start(), line);
        const Json answer = command_now(id, name, params);
        EXPECT_EQ(field(answer, "recovered"), true) << answer.dump();
        EXPECT_EQ(count_of(rig().bridge().err_since_start(), line), warned + 1)
            << rig().bridge().err_since_start();
        EXPECT_EQ(bridge_orders().size(), orders) << paper().orders().dump();
        return answer;
    }

    // A command answered before, handed out again, gets its first answer again, says so at
    // WARNING once, and places nothing.
    void expect_answered_again(const std::string& id, const std::string& name, const Json& params) {
        const auto first = service().wait_for(
            "/report", [&](const Json& e) { return field(field(e, "body"), "commandId") == id; },
            1s, 0);
        ASSERT_TRUE(first.has_value()) << "the command was never answered";
        const std::size_t orders = bridge_orders().size();
        const std::string line = "WARNING command " + id + " " + name +
                                 " was already carried out; answering with its first result";
        const std::size_t warned = count_of(rig().bridge().err_since_start(), line);
        EXPECT_EQ(command_now(id, name, params), field(field(*first, "body"), "result"));
        EXPECT_EQ(count_of(rig().bridge().err_since_start(), line), warned + 1)
            << rig().bridge().err_since_start();
        EXPECT_EQ(bridge_orders().size(), orders) << paper().orders().dump();
    }
};

// A gateway that stops hearing the bridge right after the bracket's parent, then the bridge
// killed: the parent sits at the gateway held back for children that never came. After the
// restart the records left are whole, the OPEN handed out again is refused by them, nothing is
// reported for an entry that never went out, and the next bracket goes out whole.
TEST_F(RestartFaults, KilledBetweenTheParentAndItsChildrenNothingIsPlacedAgain) {
    double stopPrice = 0, targetPrice = 0;
    const Json params = bracket_params(stopPrice, targetPrice);
    paper().deaf_after_order(1);
    service().queue(Json{{"_id", "open-cut"}, {"command", "OPEN"}, {"params", params}});
    std::int64_t parent = 0;
    ASSERT_TRUE(eventually(
        [&] {
            const auto orders = bridge_orders();
            if (orders.empty()) return false;
            parent = field(orders[0], "orderId").get<std::int64_t>();
            return rig().tracked_order(parent).is_object();
        },
        kQuickAnswer))
        << paper().orders().dump() << rig().tracked().dump();
    rig().bridge().kill();

    // Only the parent reached the gateway, held back, never transmitted.
    const auto at_gateway = bridge_orders();
    ASSERT_EQ(at_gateway.size(), 1u) << paper().orders().dump();
    EXPECT_EQ(field(at_gateway[0], "status"), "Held");
    EXPECT_EQ(paper().position(kFrontMicro), 0);
    // The state file names the parent and, of its children, only those it recorded whole.
    const Json before = expect_consistent_state_file();
    ASSERT_GE(before.size(), 1u);
    for (const Json& r : before) {
        const auto id = field(r, "orderId").get<std::int64_t>();
        EXPECT_TRUE(id >= parent && id <= parent + 2) << r.dump();
        EXPECT_EQ(field(r, "commandId"), "open-cut") << r.dump();
        EXPECT_EQ(field(r, "role"), id == parent       ? "parent"
                                    : id == parent + 1 ? "target"
                                                       : "stop")
            << r.dump();
        EXPECT_EQ(field(r, "reportedFill"), false) << r.dump();
    }
    EXPECT_TRUE(service().entries("/report").empty());

    ASSERT_NO_FATAL_FAILURE(restart());
    EXPECT_TRUE(rig().bridge().wait_for_err("restored " + std::to_string(before.size()) +
                                                " tracked order(s) from " +
                                                rig().state_file().string(),
                                            10s))
        << rig().bridge().err_since_start();
    bridge_resident_kib();

    // The service never had a report of the OPEN, so it hands it out again: the gateway lists
    // nothing of it (a held parent is not listed), which the answer says.
    const Json recovered = expect_recovered("open-cut", "OPEN", params);
    EXPECT_EQ(field(recovered, "orderId"), parent);
    EXPECT_TRUE(field(recovered, "error")
                    .get<std::string>()
                    .starts_with("command open-cut was carried out before the bridge restarted"))
        << recovered.dump();
    ASSERT_NO_FATAL_FAILURE(let_a_sweep_pass());
    EXPECT_TRUE(service().entries("/fill").empty());
    EXPECT_TRUE(service().entries("/close-report").empty());
    EXPECT_EQ(rig().tracked(), before);

    // The next bracket goes out whole under ids of its own.
    Bracket b;
    ASSERT_NO_FATAL_FAILURE(open_bracket("open-after", 1, b));
    EXPECT_GT(b.parent, parent);
    EXPECT_EQ(bridge_orders().size(), 4u) << paper().orders().dump();
    EXPECT_EQ(field(paper().order(static_cast<int>(parent), kBridgeClientId), "status"), "Held");
    EXPECT_EQ(paper().position(kFrontMicro), 1);
    const Json after = expect_consistent_state_file();
    for (const std::int64_t id : {b.parent, b.target, b.stop}) {
        EXPECT_EQ(field(rig().tracked_order(id), "commandId"), "open-after") << after.dump();
    }
    expect_sound_run();
}

// Killed while the entry's fill report and the OPEN's answer are on their way: the entry was
// marked reported and saved before the report went, and the answer kept before it was sent, so
// no sweep after the restart sends the fill report again and the OPEN handed out again gets its
// first answer; the bracket goes on and its close is reported with the entry's price.
TEST_F(RestartFaults, KilledWhileTheFillReportIsInFlightItIsNeverSentAgain) {
    double stopPrice = 0, targetPrice = 0;
    const Json params = bracket_params(stopPrice, targetPrice);
    // The answers would come after the bridge has gone.
    for (const char* endpoint : {"/fill", "/report"}) {
        service().add_fault(Json{{"endpoint", endpoint},
                                 {"kind", "status"},
                                 {"status", 504},
                                 {"delayMs", 20000},
                                 {"count", 1}});
    }
    service().queue(Json{{"_id", "open-fill-cut"}, {"command", "OPEN"}, {"params", params}});
    const auto fill = service().wait_for(
        "/fill", [](const Json&) { return true; }, kOpenAnswer);
    ASSERT_TRUE(fill.has_value()) << "no fill report";
    std::this_thread::sleep_for(500ms);  // the request is under way
    rig().bridge().kill();

    const auto parent = field(field(*fill, "body"), "orderId").get<std::int64_t>();
    const Json exec = gateway_execution(parent);
    ASSERT_TRUE(exec.is_object()) << paper().executions().dump();
    const Json before = expect_consistent_state_file();
    ASSERT_EQ(before.size(), 3u) << before.dump();
    const Json record = rig().tracked_order(parent);
    EXPECT_EQ(field(record, "reportedFill"), true) << record.dump();
    ASSERT_TRUE(field(record, "entryPrice").is_number()) << record.dump();
    EXPECT_DOUBLE_EQ(field(record, "entryPrice").get<double>(), exec.at("avgPrice").get<double>());
    // The fill report waits for the entry's commission, so the answer was asked first.
    EXPECT_EQ(service().entries("/report").size(), 1u) << "the OPEN's answer was not on its way";

    ASSERT_NO_FATAL_FAILURE(restart());
    bridge_resident_kib();
    ASSERT_NO_FATAL_FAILURE(let_a_sweep_pass());
    EXPECT_EQ(service().fill_reports(parent).size(), 1u);
    expect_answered_again("open-fill-cut", "OPEN", params);
    EXPECT_EQ(bridge_orders().size(), 3u) << paper().orders().dump();

    // The bracket still works: its target closes the position, reported once with the entry's
    // price from the state file.
    const std::int64_t target = parent + 1;
    ASSERT_EQ(field(rig().tracked_order(target), "role"), "target") << rig().tracked().dump();
    const auto conId = field(record, "conId").get<std::int64_t>();
    paper().move_price(kFrontMicro, targetPrice + 2);
    const auto report = service().wait_for("/close-report", body_names_order(target), kCloseReport);
    ASSERT_TRUE(report.has_value()) << "no close report for the target";
    const Json out = gateway_execution(target);
    ASSERT_TRUE(out.is_object());
    expect_close_report(
        field(*report, "body"),
        {target, kFrontMicro, conId, 1, exec.at("avgPrice").get<double>(),
         out.at("avgPrice").get<double>(), gateway_commission_cents(target), "target"});
    EXPECT_TRUE(eventually(
        [&] {
            return state_file_lacks({parent, target, parent + 2});
        },
        5s))
        << rig().tracked().dump();
    ASSERT_NO_FATAL_FAILURE(let_a_sweep_pass());
    EXPECT_EQ(service().fill_reports(parent).size(), 1u);
    EXPECT_EQ(service().close_reports(target).size(), 1u);
    expect_sound_run();
}

// Killed while a close report is on its way: not taken, the bracket stays on record, and the
// first sweep after the restart sends the same report again, taken once.
TEST_F(RestartFaults, KilledWhileACloseReportIsInFlightTheSweepSendsItOnce) {
    Bracket b;
    ASSERT_NO_FATAL_FAILURE(open_bracket("open-close-cut", 1, b));
    service().add_fault(Json{{"endpoint", "/close-report"},
                             {"kind", "status"},
                             {"status", 504},
                             {"delayMs", 20000},
                             {"count", 1}});
    paper().move_price(kFrontMicro, b.stopPrice - 2);
    const auto first = service().wait_for("/close-report", body_names_order(b.stop), kCloseReport);
    ASSERT_TRUE(first.has_value()) << "no close report for the stop";
    std::this_thread::sleep_for(500ms);  // the request is under way
    rig().bridge().kill();
    const Json before = expect_consistent_state_file();
    // The entry and the stop; the target, cancelled by the stop's fill, had nothing to report.
    EXPECT_EQ(before.size(), 2u) << before.dump();
    EXPECT_TRUE(state_file_lacks({b.target})) << before.dump();

    const std::size_t since = service().next_index();
    ASSERT_NO_FATAL_FAILURE(restart());
    bridge_resident_kib();
    const auto taken = service().wait_for("/close-report", body_names_order(b.stop),
                                          kHeartbeat + kCloseReport + 10s, since);
    ASSERT_TRUE(taken.has_value()) << "the close report was not sent again";
    EXPECT_EQ(field(*taken, "status"), 200);
    const Json exec = gateway_execution(b.stop);
    ASSERT_TRUE(exec.is_object());
    expect_close_report(field(*taken, "body"), {b.stop, kFrontMicro, b.conId, 1, b.fillPrice,
                                                exec.at("avgPrice").get<double>(),
                                                gateway_commission_cents(b.stop), "stop"});
    EXPECT_EQ(field(*first, "body"), field(*taken, "body"));
    EXPECT_NE(rig().bridge().err_since_start().find("sweep: reporting missed fill of stop order " +
                                                    std::to_string(b.stop)),
              std::string::npos)
        << rig().bridge().err_since_start();
    EXPECT_TRUE(eventually(
        [&] {
            return state_file_lacks({b.parent, b.target, b.stop});
        },
        5s))
        << rig().tracked().dump();
    ASSERT_NO_FATAL_FAILURE(let_a_sweep_pass());
    EXPECT_EQ(service().close_reports(b.stop).size(), 2u);
    EXPECT_LE(service().fill_reports(b.parent).size(), 1u);
    expect_sound_run();
}

// --- a state folder that stops taking writes while the bridge runs ---

// A way to make the state file unwritable, and to undo it. `block` gives false, with the reason,
// when it cannot be done here.
struct Blocker {
    std::string name;
    bool (*block)(const fs::path& stateFile, std::string& why);
    void (*unblock)(const fs::path& stateFile);
};

fs::path kept_path(const fs::path& stateFile) {
    fs::path p = stateFile;
    p += ".kept-by-test";
    return p;
}

const Blocker kReadOnlyFolder{
    "ReadOnlyFolder",
    [](const fs::path& stateFile, std::string& why) {
        const fs::path dir = stateFile.parent_path();
        if (::chmod(dir.c_str(), 0500) != 0) {
            why = std::string("chmod failed: ") + std::strerror(errno);
            return false;
        }
        // Root writes whatever the mode says: probe it.
        const fs::path probe = dir / "probe-write";
        if (FILE* f = std::fopen(probe.c_str(), "w")) {
            std::fclose(f);
            fs::remove(probe);
            ::chmod(dir.c_str(), 0700);
            why = "a read-only folder still takes writes from this user (root)";
            return false;
        }
        return true;
    },
    [](const fs::path& stateFile) { ::chmod(stateFile.parent_path().c_str(), 0700); }};

// The state file's path taken by a folder: a new state file can no longer take its place.
const Blocker kFolderInTheWay{"FolderAtTheStateFilePath",
                              [](const fs::path& stateFile, std::string& why) {
                                  std::error_code ec;
                                  fs::rename(stateFile, kept_path(stateFile), ec);
                                  if (!ec) fs::create_directory(stateFile, ec);
                                  if (ec) why = ec.message();
                                  return !ec;
                              },
                              [](const fs::path& stateFile) {
                                  fs::remove(stateFile);
                                  fs::rename(kept_path(stateFile), stateFile);
                              }};

class RestartFaultsUnwritableState : public RestartFaults,
                                     public ::testing::WithParamInterface<Blocker> {};

// Saves that fail are logged and change nothing else: a close is reported and taken, an order
// command is carried out once; once the folder takes writes again, the next save writes the
// whole store, and a restart reads it back.
TEST_P(RestartFaultsUnwritableState, SavesThatFailLoseNothingOnceTheFolderTakesWritesAgain) {
    const Blocker& blocker = GetParam();
    Bracket first;
    ASSERT_NO_FATAL_FAILURE(open_bracket("unwritable-first", 1, first));
    ASSERT_TRUE(eventually([&] { return rig().tracked().size() == 3; }, 5s))
        << rig().tracked().dump();
    const std::string saved = read_file(rig().state_file());
    std::string why;
    if (!blocker.block(rig().state_file(), why)) GTEST_SKIP() << why;
    bridge_resident_kib();

    // The first bracket's target fills: its report goes out and is taken from memory.
    paper().move_price(kFrontMicro, first.targetPrice + 2);
    const auto report =
        service().wait_for("/close-report", body_names_order(first.target), kCloseReport);
    ASSERT_TRUE(report.has_value()) << "no close report while the state file was unwritable";
    EXPECT_EQ(field(*report, "status"), 200);
    EXPECT_TRUE(rig().bridge().wait_for_err("WARNING could not save tracked orders: ", 5s))
        << rig().bridge().err_since_start();

    // An order command while saves fail: carried out and answered once.
    Bracket second;
    ASSERT_NO_FATAL_FAILURE(open_bracket("unwritable-second", 1, second));
    EXPECT_EQ(bridge_orders().size(), 6u) << paper().orders().dump();
    EXPECT_TRUE(rig().bridge().running());
    blocker.unblock(rig().state_file());
    // Nothing was written meanwhile, not even in part.
    EXPECT_EQ(read_file(rig().state_file()), saved);

    // The next save writes the whole store again.
    const Json entry =
        command_now("unwritable-third", "OPEN",
                    Json{{"symbol", kFrontMicro}, {"side", "BUY"}, {"quantity", 1}}, kOpenAnswer);
    ASSERT_EQ(field(entry, "status"), "Filled") << entry.dump();
    const auto third = field(entry, "orderId").get<std::int64_t>();
    Json records = expect_consistent_state_file();
    std::set<std::int64_t> ids;
    for (const Json& r : records) ids.insert(field(r, "orderId").get<std::int64_t>());
    EXPECT_EQ(ids, (std::set<std::int64_t>{second.parent, second.target, second.stop, third}))
        << records.dump();

    // And a restart reads it back: the second bracket is still followed.
    rig().bridge().kill();
    ASSERT_NO_FATAL_FAILURE(restart());
    EXPECT_TRUE(rig().bridge().wait_for_err(
        "restored 4 tracked order(s) from " + rig().state_file().string(), 10s))
        << rig().bridge().err_since_start();
    paper().move_price(kFrontMicro, second.targetPrice + 2);
    const auto closed =
        service().wait_for("/close-report", body_names_order(second.target), kCloseReport);
    ASSERT_TRUE(closed.has_value()) << "the second bracket's close was not reported";
    EXPECT_EQ(field(field(*closed, "body"), "reason"), "target");
    EXPECT_TRUE(eventually(
        [&] {
            return state_file_lacks({second.parent, second.target, second.stop});
        },
        5s))
        << rig().tracked().dump();
    EXPECT_TRUE(rig().tracked_order(third).is_object()) << rig().tracked().dump();
    EXPECT_EQ(service().close_reports(first.target).size(), 1u);
    expect_sound_run();
}

INSTANTIATE_TEST_SUITE_P(Ways, RestartFaultsUnwritableState,
                         ::testing::Values(kReadOnlyFolder, kFolderInTheWay),
                         [](const auto& info) { return info.param.name; });

// --- a state file broken before a start ---

struct BrokenFile {
    std::string name;
    std::string text;
};

// A whole state file of one bracket, as the bridge writes it.
const std::string kWholeFile =
    R"([{"orderId": 7, "role": "parent", "symbol": "MESZ6", "conId": 1234, "quantity": 1, )"
    R"("commandId": "c1", "parentOrderId": null, "entryPrice": 6000.25, "reportedFill": true, )"
    R"("reportedClose": false, "commissionCents": 62}, {"orderId": 8, "role": "target", )"
    R"("symbol": "MESZ6", "conId": 1234, "quantity": 1, "commandId": "c1", "parentOrderId": 7, )"
    R"("entryPrice": null, "reportedFill": false, "reportedClose": false, "commissionCents": 0}])";

class RestartFaultsBrokenStateFile : public RestartFaults,
                                     public ::testing::WithParamInterface<BrokenFile> {};

// An unreadable state file at start: a WARNING, the bridge starts with no records, and the file
// is kept aside untouched for a person to look at (rather than overwritten by the first save);
// what the bridge records from then on is saved and read back by the next start.
TEST_P(RestartFaultsBrokenStateFile, IsKeptAsideAndTheBridgeStartsEmptyAndSavesAnew) {
    const BrokenFile& broken = GetParam();
    rig().bridge().stop();
    write_file(rig().state_file(), broken.text);
    ASSERT_NO_FATAL_FAILURE(restart());
    bridge_resident_kib();
    EXPECT_TRUE(rig().bridge().wait_for_err("WARNING could not load tracked orders: ", 5s))
        << rig().bridge().err_since_start();
    EXPECT_EQ(rig().bridge().err_since_start().find("restored "), std::string::npos);

    std::vector<fs::path> aside;
    const std::string prefix = rig().state_file().filename().string() + ".unreadable-";
    for (const auto& e : fs::directory_iterator(rig().dir())) {
        if (e.path().filename().string().rfind(prefix, 0) == 0) aside.push_back(e.path());
    }
    ASSERT_EQ(aside.size(), 1u) << "the broken file was not kept aside";
    EXPECT_EQ(read_file(aside[0]), broken.text);
    EXPECT_NE(rig().bridge().err_since_start().find("kept the unreadable state file " +
                                                    rig().state_file().string() + " as " +
                                                    aside[0].string()),
              std::string::npos)
        << rig().bridge().err_since_start();
    EXPECT_TRUE(rig().tracked().empty());

    const Json entry =
        command_now("after-broken", "OPEN",
                    Json{{"symbol", kFrontMicro}, {"side", "BUY"}, {"quantity", 1}}, kOpenAnswer);
    ASSERT_EQ(field(entry, "status"), "Filled") << entry.dump();
    const Json records = expect_consistent_state_file();
    ASSERT_EQ(records.size(), 1u) << records.dump();
    EXPECT_EQ(field(records[0], "orderId"), field(entry, "orderId"));
    EXPECT_EQ(field(records[0], "commandId"), "after-broken");

    rig().bridge().kill();
    ASSERT_NO_FATAL_FAILURE(restart());
    EXPECT_TRUE(rig().bridge().wait_for_err(
        "restored 1 tracked order(s) from " + rig().state_file().string(), 10s))
        << rig().bridge().err_since_start();
    EXPECT_EQ(read_file(aside[0]), broken.text);
    expect_sound_run();
}

INSTANTIATE_TEST_SUITE_P(
    Files, RestartFaultsBrokenStateFile,
    ::testing::Values(BrokenFile{"Truncated", kWholeFile.substr(0, kWholeFile.size() / 2)},
                      BrokenFile{"NotJson", "<html><body>disk error</body></html>\n"},
                      BrokenFile{"Empty", ""},
                      BrokenFile{"ObjectNotArray", R"({"orderId": 7, "role": "parent"})"}),
    [](const auto& info) { return info.param.name; });

// --- order commands handed out again ---

// An order command carried out: its orders still working or held, so records name it, or
// closed and reported, so that none does.
struct CarriedOut {
    std::string name;
    std::string command;
    // Carries it out under `id`; gives the params it was handed out with.
    Json (*carry_out)(RestartFaults& t, const std::string& id);
    bool recordsStay = true;
};

class RestartFaultsCommandAgain : public RestartFaults,
                                  public ::testing::WithParamInterface<CarriedOut> {
  public:
    Json open(const std::string& id) {
        Bracket b;
        open_bracket(id, 1, b);
        return b.result.is_object() ? bracket_params_of(b) : Json();
    }
    Json open_then_closed(const std::string& id) {
        Bracket b;
        open_bracket(id, 1, b);
        paper().move_price(kFrontMicro, b.targetPrice + 2);
        const bool gone = eventually(
            [&] {
                return accepted(service().close_reports(b.target)).size() == 1 &&
                       state_file_lacks({b.parent, b.target, b.stop});
            },
            kCloseReport);
        EXPECT_TRUE(gone) << rig().tracked().dump();
        return b.result.is_object() && gone ? bracket_params_of(b) : Json();
    }
    Json close(const std::string& id) {
        Bracket b;
        open_bracket(id + "-entry", 1, b);
        // The close order keeps working, so its record stays.
        paper().set_fill_mode(kFrontMicro, "never");
        const Json params{{"symbol", kFrontMicro},
                          {"parentOrderId", b.parent},
                          {"stopOrderId", b.stop},
                          {"targetOrderId", b.target}};
        const Json r = command_now(id, "CLOSE", params, kOpenAnswer);
        EXPECT_EQ(field(r, "status"), "Submitted") << r.dump();
        return params;
    }
    Json flatten(const std::string& id) {
        paper().manual_trade(kFrontMicro, "BUY", 2);
        wait_for_positions({{kFrontMicro, 2}});
        paper().set_fill_mode(kFrontMicro, "never");
        EXPECT_EQ(command_now(id, "FLATTEN_ALL", Json::object()),
                  (Json{{"status", "flattening 1"}}));
        return Json::object();
    }

  private:
    static Json bracket_params_of(const Bracket& b) {
        return Json{{"symbol", kFrontMicro},
                    {"side", "BUY"},
                    {"quantity", b.quantity},
                    {"stopPrice", b.stopPrice},
                    {"targetPrice", b.targetPrice}};
    }
};

// Handed out again since the start, the command gets its first answer again; after a restart
// too, from the file of carried-out commands, also once its orders have been closed and
// reported. Either way nothing is placed, and the orders it placed still end with one report
// each.
TEST_P(RestartFaultsCommandAgain, IsNotCarriedOutAgainBeforeOrAfterARestart) {
    const CarriedOut& c = GetParam();
    const std::string id = "again-" + c.name;
    const Json params = c.carry_out(*this, id);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(params.is_null());
    const std::size_t orders = bridge_orders().size();
    std::set<std::int64_t> named;
    for (const Json& r : rig().tracked()) {
        if (field(r, "commandId") == id) named.insert(field(r, "orderId").get<std::int64_t>());
    }
    ASSERT_EQ(named.empty(), !c.recordsStay) << rig().tracked().dump();

    expect_answered_again(id, c.command, params);
    rig().bridge().kill();
    ASSERT_NO_FATAL_FAILURE(restart());
    bridge_resident_kib();
    expect_answered_again(id, c.command, params);
    EXPECT_EQ(bridge_orders().size(), orders) << paper().orders().dump();

    // What the command placed still works and is reported: a working close order fills now.
    paper().set_fill_mode(kFrontMicro, "immediate");
    for (const std::int64_t orderId : named) {
        const Json o = paper().order(static_cast<int>(orderId), kBridgeClientId);
        if (field(o, "status") == "Submitted" && field(o, "orderType") == "MKT") {
            paper().fill(static_cast<int>(orderId), kBridgeClientId);
            const auto report =
                service().wait_for("/close-report", body_names_order(orderId), kCloseReport);
            EXPECT_TRUE(report.has_value()) << "no close report for order " << orderId;
            EXPECT_TRUE(eventually([&] { return state_file_lacks({orderId}); }, 5s))
                << rig().tracked().dump();
        }
    }
    expect_consistent_state_file();
    expect_sound_run();
}

INSTANTIATE_TEST_SUITE_P(
    Commands, RestartFaultsCommandAgain,
    ::testing::Values(CarriedOut{"Open", "OPEN",
                                 [](RestartFaults& t, const std::string& id) {
                                     return static_cast<RestartFaultsCommandAgain&>(t).open(id);
                                 }},
                      CarriedOut{
                          "OpenClosedSince", "OPEN",
                          [](RestartFaults& t, const std::string& id) {
                              return static_cast<RestartFaultsCommandAgain&>(t).open_then_closed(
                                  id);
                          },
                          false},
                      CarriedOut{"Close", "CLOSE",
                                 [](RestartFaults& t, const std::string& id) {
                                     return static_cast<RestartFaultsCommandAgain&>(t).close(id);
                                 }},
                      CarriedOut{"FlattenAll", "FLATTEN_ALL",
                                 [](RestartFaults& t, const std::string& id) {
                                     return static_cast<RestartFaultsCommandAgain&>(t).flatten(id);
                                 }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orvane::e2e
