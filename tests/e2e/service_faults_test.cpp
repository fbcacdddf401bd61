// The service answering wrongly on each endpoint in turn: an error status, a refused token, an
// empty 204, null, an HTML page, or nothing before the bridge's 15 s time-out. Every case plays
// several of these answers one after another on one endpoint (each fault counts one request),
// and ends with what must hold: each failure logged, none taken for success, a close report sent
// again until one is taken, a fill report never twice, no command carried out twice, nothing
// placed twice, and the bridge still running.

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/case_names.h"
#include "tests/e2e/fixture.h"

namespace orvane::e2e {
namespace {

ORVANE_PRINT_CASES_BY_NAME

// What the service answers instead of its usual answer, and what the bridge must log for it.
struct Answer {
    const char* name;
    Json fault;  // a stand-in fault, without its endpoint and count
    // The line the bridge logs, "{P}" standing for the endpoint's path; empty: none.
    const char* postLogged;
    const char* getLogged;
};

// Longer than the bridge's 15 s request time-out. What comes after it (a 504 here) reaches
// nobody: the bridge has given up by then.
constexpr int kSilentMs = 20000;
// How long the bridge waits for a service answer, and its cadences of watch fetches and bar
// uploads.
constexpr Seconds kServiceTimeout{15};
constexpr Seconds kWatchEvery{60};
constexpr Seconds kBarsEvery{20};

Answer server_error(Json body = Json{{"ok", true}}) {
    return {"ServerError", Json{{"kind", "status"}, {"status", 500}, {"json", std::move(body)}},
            "POST {P} -> 500 ", "GET {P} -> 500 "};
}
Answer token_refused(Json body = Json{{"ok", true}}) {
    // A refusal that still carries a body the bridge could mistake for an answer.
    return {"TokenRefused", Json{{"kind", "status"}, {"status", 401}, {"json", std::move(body)}},
            "Orvane rejected the token (401). Check bridge.json.", "GET {P} -> 401 "};
}
Answer empty_204() {
    return {"Empty204", Json{{"kind", "empty"}}, "POST {P} failed: answer is not JSON",
            "GET {P} failed: answer is not JSON"};
}
Answer json_null() {
    return {"Null", Json{{"kind", "null"}}, "", ""};
}
Answer html_page() {
    return {"HtmlPage",
            Json{{"kind", "text"},
                 {"body", "<html><body><h1>502 Bad Gateway</h1></body></html>"},
                 {"contentType", "text/html"}},
            "POST {P} failed: answer is not JSON", "GET {P} failed: answer is not JSON"};
}
Answer silent() {
    return {"Silent20s",
            Json{{"kind", "status"}, {"status", 504}, {"body", ""}, {"delayMs", kSilentMs}},
            "POST {P} failed: Operation timed out", "GET {P} failed: Operation timed out"};
}

std::vector<Answer> every_answer() {
    return {server_error(), token_refused(), empty_204(), json_null(), html_page(), silent()};
}

std::string replaced(std::string text, const std::string& path) {
    const auto at = text.find("{P}");
    if (at != std::string::npos) text.replace(at, 3, path);
    return text;
}

// The stand-in gives these answers to the next requests of `path`, one each, in order.
void add_answers(StandinControl& service, const std::string& path,
                 const std::vector<Answer>& answers) {
    Json faults = Json::array();
    for (const Answer& a : answers) {
        Json f = a.fault;
        f["endpoint"] = path;
        f["count"] = 1;
        faults.push_back(std::move(f));
    }
    service.add_fault(faults);
}

// Each answer left its line in the log, once per answer that should leave it: no failure is
// passed over in silence, and none is logged twice (which would mean a request made twice).
void expect_each_answer_logged(const std::string& log, const std::string& method,
                               const std::string& path, const std::vector<Answer>& answers) {
    std::map<std::string, std::size_t> want;
    for (const Answer& a : answers) {
        const char* line = method == "GET" ? a.getLogged : a.postLogged;
        if (*line != '\0') ++want[replaced(line, path)];
    }
    for (const auto& [line, n] : want) {
        EXPECT_EQ(count_of(log, line), n) << "\"" << line << "\" in\n" << log;
    }
}

// Record entries of `path` from index `since` on.
std::vector<Json> entries_since(StandinControl& service, const std::string& path,
                                std::size_t since) {
    std::vector<Json> out;
    for (Json& e : service.entries(path)) {
        if (e.value("index", std::size_t{0}) >= since) out.push_back(std::move(e));
    }
    return out;
}

std::vector<Json> faulted(const std::vector<Json>& entries) {
    std::vector<Json> out;
    for (const Json& e : entries) {
        if (!field(e, "fault").is_null()) out.push_back(e);
    }
    return out;
}

// The faults the stand-in applied, in order, as the kinds of the answers given.
std::vector<std::string> fault_kinds(const std::vector<Json>& entries) {
    std::vector<std::string> kinds;
    for (const Json& e : faulted(entries)) kinds.push_back(field(e, "fault").get<std::string>());
    return kinds;
}
std::vector<std::string> fault_kinds(const std::vector<Answer>& answers) {
    std::vector<std::string> kinds;
    for (const Answer& a : answers) kinds.push_back(a.fault.at("kind").get<std::string>());
    return kinds;
}

// A market entry without exits: one order, one fill.
Json plain_entry() {
    return Json{{"symbol", kFrontMicro}, {"side", "BUY"}, {"quantity", 1}};
}

Json command_of(const std::string& id, const std::string& name, Json params) {
    return Json{{"_id", id}, {"command", name}, {"params", std::move(params)}};
}

// The reports whose commandId is `id`, in the order they came.
std::vector<Json> reports_of(StandinControl& service, const std::string& id) {
    std::vector<Json> out;
    for (Json& e : service.entries("/report")) {
        if (field(field(e, "body"), "commandId") == id) out.push_back(std::move(e));
    }
    return out;
}

class ServiceFaults : public BridgeE2E {
  protected:
    // Restarts the bridge on the same folder with this watch answer in place, so its first pass
    // fetches it.
    void restart_watching(const std::vector<std::string>& symbols) {
        rig().bridge().stop();
        service().set_watch(Json{{"symbols", symbols}, {"underlyings", Json::array()}});
        rig().restart_bridge();
        ASSERT_TRUE(rig().wait_connected(30s)) << rig().bridge().err_since_start();
    }

    // Waits until `n` requests of `path` since `since` had a fault applied.
    std::vector<Json> wait_for_faulted(const std::string& path, std::size_t n, std::size_t since,
                                       Seconds timeout) {
        std::vector<Json> got;
        eventually(
            [&] {
                got = faulted(entries_since(service(), path, since));
                return got.size() >= n;
            },
            timeout);
        return got;
    }

    // Queues one plain OPEN per answer (ids `prefix` + the answer's name) and waits until each
    // has its command report; gives the ids.
    std::vector<std::string> open_one_per_answer(const std::string& prefix,
                                                 const std::vector<Answer>& answers) {
        std::vector<std::string> ids;
        Json commands = Json::array();
        for (const Answer& a : answers) {
            ids.push_back(prefix + a.name);
            commands.push_back(command_of(ids.back(), "OPEN", plain_entry()));
        }
        service().queue(commands);
        EXPECT_TRUE(eventually([&] { return service().entries("/report").size() >= ids.size(); },
                               kOpenAnswer * 2 + kServiceTimeout * 2))
            << "not every command was reported";
        return ids;
    }
};

// A poll answered wrongly carries nothing out, not even commands in the body of an error
// answer; a poll answered too late loses the commands it held (the service hands them out
// again, as it would for a command never reported) and the bridge carries them out once.
TEST_F(ServiceFaults,
       PollAnswersThatFailCarryNothingOutAndALostCommandIsDoneOnceWhenHandedOutAgain) {
    const auto in_body = [](const char* id) {
        return Json{{"commands", Json::array({command_of(id, "OPEN", plain_entry())})}};
    };
    std::vector<Answer> answers{server_error(in_body("from-500")),
                                token_refused(in_body("from-401")), empty_204(), json_null(),
                                html_page()};
    // The usual answer, made when the bridge has stopped waiting: the queued command is handed
    // out to nobody.
    answers.push_back({"LateAnswer", Json{{"kind", "delay"}, {"delayMs", kSilentMs}},
                       "POST {P} failed: Operation timed out", ""});
    bridge_resident_kib();
    const std::size_t since = service().next_index();
    add_answers(service(), "/poll", answers);
    service().queue(command_of("poll-lost", "OPEN", plain_entry()));

    const auto polls = wait_for_faulted("/poll", answers.size(), since, 90s);
    ASSERT_EQ(polls.size(), answers.size()) << "the bridge stopped polling";
    EXPECT_EQ(fault_kinds(polls), fault_kinds(answers));
    // The bridge polls on after the late answer.
    const auto next = service().wait_for(
        "/poll", [](const Json& e) { return field(e, "fault").is_null(); }, kServiceTimeout + 10s,
        field(polls.back(), "index").get<std::size_t>() + 1);
    ASSERT_TRUE(next.has_value()) << "no poll after the late answer";
    EXPECT_GE(record_time(*next) - record_time(polls.back()), kServiceTimeout.count() - 0.5);

    EXPECT_TRUE(service().entries("/report").empty())
        << "a command was carried out from a failed or lost poll answer";
    EXPECT_TRUE(bridge_orders().empty()) << paper().orders().dump();

    // The service, never told about the command, hands it out again.
    const Json r = command("poll-lost", "OPEN", plain_entry(), kOpenAnswer);
    ASSERT_TRUE(r.is_object()) << "no report on the command handed out again";
    EXPECT_EQ(field(r, "status"), "Filled") << r.dump();
    EXPECT_EQ(reports_of(service(), "poll-lost").size(), 1u);
    const auto orders = bridge_orders();
    ASSERT_EQ(orders.size(), 1u) << paper().orders().dump();
    EXPECT_EQ(field(orders[0], "orderId"), field(r, "orderId"));
    EXPECT_EQ(paper().position(kFrontMicro), 1);
    const Json record = rig().tracked_order(field(r, "orderId").get<std::int64_t>());
    EXPECT_EQ(field(record, "commandId"), "poll-lost") << rig().tracked().dump();
    EXPECT_EQ(rig().tracked().size(), 1u) << rig().tracked().dump();

    EXPECT_TRUE(reports_of(service(), "from-500").empty());
    EXPECT_TRUE(reports_of(service(), "from-401").empty());
    expect_each_answer_logged(rig().bridge().err_since_start(), "POST", "/poll", answers);
    expect_sound_run();
}

// A command report the service fails to take is not sent again (the service learns of the
// command when it hands it out again); handed out again, the command is answered with its first
// result, and no order goes out a second time.
TEST_F(ServiceFaults, ReportAnswersThatFailAreNotRetriedAndTheCommandsAreNotDoneAgain) {
    const std::vector<Answer> answers = every_answer();
    bridge_resident_kib();
    add_answers(service(), "/report", answers);
    const std::vector<std::string> ids = open_one_per_answer("report-", answers);
    ASSERT_FALSE(HasFailure());
    const auto reports = service().entries("/report");
    ASSERT_EQ(reports.size(), ids.size());
    EXPECT_EQ(fault_kinds(reports), fault_kinds(answers));
    std::set<std::int64_t> entries;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(ids[i]);
        // Carried out in the order handed out, each reported once.
        const Json body = field(reports[i], "body");
        EXPECT_EQ(field(body, "commandId"), ids[i]);
        const Json result = field(body, "result");
        EXPECT_EQ(field(result, "status"), "Filled") << result.dump();
        ASSERT_TRUE(field(result, "orderId").is_number_integer()) << result.dump();
        entries.insert(field(result, "orderId").get<std::int64_t>());
        const Json record = rig().tracked_order(field(result, "orderId").get<std::int64_t>());
        EXPECT_EQ(field(record, "commandId"), ids[i]) << rig().tracked().dump();
        EXPECT_EQ(field(record, "reportedFill"), true) << record.dump();
    }
    EXPECT_EQ(entries.size(), ids.size());
    EXPECT_EQ(bridge_orders().size(), ids.size()) << paper().orders().dump();

    // The service hands every one of them out again, as it would after reports it never got.
    const std::size_t since = service().next_index();
    for (const std::string& id : ids) service().queue(command_of(id, "OPEN", plain_entry()));
    ASSERT_TRUE(
        eventually([&] { return entries_since(service(), "/report", since).size() >= ids.size(); },
                   kQuickAnswer * 2))
        << "the commands handed out again were not all answered";
    const auto again = entries_since(service(), "/report", since);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(ids[i]);
        EXPECT_EQ(field(field(again[i], "body"), "commandId"), ids[i]);
        EXPECT_EQ(field(field(again[i], "body"), "result"),
                  field(field(reports[i], "body"), "result"));
        EXPECT_EQ(reports_of(service(), ids[i]).size(), 2u);
    }
    EXPECT_EQ(bridge_orders().size(), ids.size()) << paper().orders().dump();
    EXPECT_EQ(paper().position(kFrontMicro), static_cast<double>(ids.size()));

    const std::string log = rig().bridge().err_since_start();
    for (const std::string& id : ids) {
        EXPECT_EQ(count_of(log, "WARNING command " + id +
                                    " OPEN was already carried out; answering with its first "
                                    "result"),
                  1u)
            << log;
    }
    expect_each_answer_logged(log, "POST", "/report", answers);
    expect_sound_run();
}

// Heartbeats answered wrongly are not sent again before their cadence, and the sweep that each
// connected heartbeat begins with still runs: a close report refused meanwhile is sent again and
// taken.
TEST_F(ServiceFaults, HeartbeatAnswersThatFailKeepTheCadenceAndTheSweepStillRepairs) {
    const std::vector<Answer> answers = every_answer();
    Bracket b;
    ASSERT_NO_FATAL_FAILURE(open_bracket("heartbeat-open", 1, b));
    bridge_resident_kib();
    const std::size_t since = service().next_index();
    add_answers(service(), "/heartbeat", answers);
    service().add_fault(Json{{"endpoint", "/close-report"},
                             {"kind", "status"},
                             {"status", 500},
                             {"json", Json{{"ok", true}}},
                             {"count", 1}});
    paper().move_price(kFrontMicro, b.stopPrice - 2);

    const auto faults = wait_for_faulted("/heartbeat", answers.size(), since,
                                         kHeartbeat * (answers.size() + 2) + kServiceTimeout);
    ASSERT_EQ(faults.size(), answers.size()) << "heartbeats stopped";
    EXPECT_EQ(fault_kinds(faults), fault_kinds(answers));
    const auto after = service().wait_for(
        "/heartbeat", [](const Json& e) { return field(e, "fault").is_null(); },
        kHeartbeat + kServiceTimeout, field(faults.back(), "index").get<std::size_t>() + 1);
    ASSERT_TRUE(after.has_value()) << "no heartbeat after the failed ones";
    EXPECT_EQ(field(*after, "status"), 200);
    EXPECT_EQ(field(field(*after, "body"), "needsLogin"), false);

    const auto beats = entries_since(service(), "/heartbeat", since);
    for (std::size_t i = 1; i < beats.size(); ++i) {
        SCOPED_TRACE("heartbeat " + std::to_string(i));
        const double gap = record_time(beats[i]) - record_time(beats[i - 1]);
        // Never sent again early; a silent answer holds the loop for the request time-out.
        EXPECT_GE(gap, kHeartbeat.count() - 0.5);
        EXPECT_LE(gap, (kHeartbeat + kServiceTimeout).count() + 6);
    }
    // The loop went on polling between the failed heartbeats.
    const auto polls = entries_since(service(), "/poll", since);
    for (std::size_t i = 1; i < faults.size(); ++i) {
        const double from = record_time(faults[i - 1]);
        const double to = record_time(faults[i]);
        EXPECT_TRUE(std::any_of(
            polls.begin(), polls.end(),
            [&](const Json& p) { return record_time(p) > from && record_time(p) < to; }))
            << "no poll between heartbeats " << i - 1 << " and " << i;
    }

    // The refused close report was sent again by a sweep and taken once.
    const auto tries = service().close_reports(b.stop);
    ASSERT_EQ(tries.size(), 2u);
    EXPECT_EQ(field(tries[0], "status"), 500);
    EXPECT_EQ(field(tries[1], "status"), 200);
    EXPECT_EQ(field(tries[0], "body"), field(tries[1], "body"));
    EXPECT_TRUE(eventually(
        [&] {
            return state_file_lacks({b.parent, b.target, b.stop});
        },
        5s))
        << rig().tracked().dump();
    const std::string log = rig().bridge().err_since_start();
    EXPECT_EQ(count_of(log, "sweep: reporting missed fill of stop order " + std::to_string(b.stop)),
              1u)
        << log;
    expect_each_answer_logged(log, "POST", "/heartbeat", answers);
    expect_sound_run();
}

// Fill reports go out at most once: one the service fails to take is lost, never sent again by
// a later sweep, since its entry is marked reported (and saved) before it goes.
TEST_F(ServiceFaults, FillReportsThatFailAreNeverSentAgain) {
    const std::vector<Answer> answers = every_answer();
    bridge_resident_kib();
    add_answers(service(), "/fill", answers);
    const std::vector<std::string> ids = open_one_per_answer("fill-", answers);
    ASSERT_FALSE(HasFailure());

    const auto fills = service().entries("/fill");
    ASSERT_EQ(fills.size(), ids.size()) << "one fill report per entry";
    EXPECT_EQ(fault_kinds(fills), fault_kinds(answers));
    ASSERT_NO_FATAL_FAILURE(let_a_sweep_pass());
    EXPECT_EQ(service().entries("/fill").size(), ids.size()) << "a fill report went out again";

    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        const auto report = reports_of(service(), id);
        ASSERT_EQ(report.size(), 1u);
        const Json result = field(field(report[0], "body"), "result");
        EXPECT_EQ(field(result, "status"), "Filled") << result.dump();
        const auto orderId = field(result, "orderId").get<std::int64_t>();
        const Json exec = gateway_execution(orderId);
        ASSERT_TRUE(exec.is_object());
        const auto sent = service().fill_reports(orderId);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_DOUBLE_EQ(field(field(sent[0], "body"), "avgFillPrice").get<double>(),
                         exec.at("avgPrice").get<double>());
        const Json record = rig().tracked_order(orderId);
        EXPECT_EQ(field(record, "reportedFill"), true) << record.dump();
        ASSERT_TRUE(field(record, "entryPrice").is_number()) << record.dump();
        EXPECT_DOUBLE_EQ(field(record, "entryPrice").get<double>(),
                         exec.at("avgPrice").get<double>());
    }
    EXPECT_EQ(bridge_orders().size(), ids.size()) << paper().orders().dump();
    // A fill report goes out beside the command, which does not wait for it: the silent
    // answer's time-out comes after its entry's command was answered.
    EXPECT_TRUE(rig().bridge().wait_for_err("POST /fill failed: Operation timed out", Seconds(30)));
    expect_each_answer_logged(rig().bridge().err_since_start(), "POST", "/fill", answers);
    expect_sound_run();
}

// A close report that is not taken, whatever the answer (an error status with an "ok" body, a
// refused token, an empty 204, null, HTML, silence), stays on record and is sent again by the
// next sweep, until one is taken; then it is never sent again.
TEST_F(ServiceFaults, CloseReportAnswersThatFailAreSentAgainUntilOneIsTaken) {
    const std::vector<Answer> answers = every_answer();
    Bracket b;
    ASSERT_NO_FATAL_FAILURE(open_bracket("close-report-open", 1, b));
    bridge_resident_kib();
    add_answers(service(), "/close-report", answers);
    paper().move_price(kFrontMicro, b.stopPrice - 2);

    const auto first = service().wait_for(
        "/close-report",
        [&](const Json& e) { return field(field(e, "body"), "orderId") == b.stop; }, kCloseReport);
    ASSERT_TRUE(first.has_value()) << "no close report for the stop";
    // Not taken: the bracket stays on record.
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(rig().tracked_order(b.stop).is_object()) << rig().tracked().dump();
    EXPECT_TRUE(rig().tracked_order(b.parent).is_object()) << rig().tracked().dump();

    const auto taken = service().wait_for(
        "/close-report",
        [&](const Json& e) {
            return field(field(e, "body"), "orderId") == b.stop && BridgeE2E::taken(e);
        },
        (kHeartbeat + 3s) * (answers.size() + 1) + kServiceTimeout);
    ASSERT_TRUE(taken.has_value()) << "the close report was never taken";
    const auto tries = service().close_reports(b.stop);
    ASSERT_EQ(tries.size(), answers.size() + 1);
    EXPECT_EQ(fault_kinds(tries), fault_kinds(answers));
    for (std::size_t i = 0; i < tries.size(); ++i) {
        SCOPED_TRACE("try " + std::to_string(i));
        EXPECT_EQ(field(tries[i], "body"), field(*taken, "body"));
        if (i > 0) EXPECT_GE(record_time(tries[i]) - record_time(tries[i - 1]), 10.0);
    }
    const Json exec = gateway_execution(b.stop);
    ASSERT_TRUE(exec.is_object());
    expect_close_report(field(*taken, "body"), {b.stop, kFrontMicro, b.conId, 1, b.fillPrice,
                                                exec.at("avgPrice").get<double>(),
                                                gateway_commission_cents(b.stop), "stop"});

    EXPECT_TRUE(eventually(
        [&] {
            return state_file_lacks({b.parent, b.target, b.stop});
        },
        5s))
        << rig().tracked().dump();
    ASSERT_NO_FATAL_FAILURE(let_a_sweep_pass());
    EXPECT_EQ(service().close_reports(b.stop).size(), answers.size() + 1);

    const std::string log = rig().bridge().err_since_start();
    EXPECT_EQ(count_of(log, "close report for order " + std::to_string(b.stop) +
                                " not accepted; will retry on the next heartbeat"),
              answers.size())
        << log;
    expect_each_answer_logged(log, "POST", "/close-report", answers);
    expect_sound_run();
}

// A service that holds every heartbeat for 12 s holds only the heartbeat: the gateway's frames
// are still read meanwhile (the stop's execution and then its commission), and the stop's close
// report goes out on time, while the heartbeat is still waiting for its answer.
TEST_F(ServiceFaults, AStopCrossedWhileTheServiceHoldsAHeartbeatIsReportedWithinFiveSeconds) {
    constexpr int kHeldMs = 12000;
    Bracket b;
    ASSERT_NO_FATAL_FAILURE(open_bracket("held-heartbeat", 1, b));
    const std::size_t since = service().entries("/heartbeat").size();
    service().add_fault(
        Json{{"endpoint", "/heartbeat"}, {"kind", "delay"}, {"delayMs", kHeldMs}, {"count", 2}});
    const auto held = service().wait_for(
        "/heartbeat",
        [&](const Json& e) {
            return e.value("index", std::size_t{0}) >= since && field(e, "fault") == "delay";
        },
        kHeartbeat + 5s);
    ASSERT_TRUE(held.has_value()) << "no heartbeat came to be held";

    const double crossed = record_time(*held);
    paper().move_price(kFrontMicro, b.stopPrice - 2);
    const auto report = service().wait_for("/close-report", body_names_order(b.stop), kCloseReport);
    ASSERT_TRUE(report.has_value()) << "no close report for the stop " << b.stop;
    const Json exec = gateway_execution(b.stop);
    ASSERT_TRUE(exec.is_object());
    // Measured from the moment the heartbeat was taken in, which comes before the crossing.
    EXPECT_LT(record_time(*report) - crossed, 5.0);
    EXPECT_LT(record_time(*report), crossed + kHeldMs / 1000.0) << "it waited for the heartbeat";
    // The commission arrives in a frame of its own after the execution: read during the hold.
    expect_close_report(field(*report, "body"), {b.stop, kFrontMicro, b.conId, 1, b.fillPrice,
                                                 exec.at("avgPrice").get<double>(),
                                                 gateway_commission_cents(b.stop), "stop"});
    // The held heartbeat was still answered and the cadence went on.
    EXPECT_TRUE(service()
                    .wait_for(
                        "/heartbeat",
                        [&](const Json& e) {
                            return e.value("index", std::size_t{0}) >
                                       held->value("index", std::size_t{0}) &&
                                   field(e, "fault").is_null();
                        },
                        2 * (kHeartbeat + 12s))
                    .has_value());
    EXPECT_EQ(count_of(rig().bridge().err_since_start(), "POST /heartbeat failed"), 0);
    expect_sound_run();
}

// The watch list is fetched once a minute, and the bar uploads come every 20 s: their answers are
// played a few per case so that each case stays within a few minutes.
struct AnswerGroup {
    std::string name;  // the answers' names joined by "Then"
    std::vector<Answer> answers;
};

// Every answer, `size` at a time.
std::vector<AnswerGroup> groups_of(std::size_t size) {
    const std::vector<Answer> all = every_answer();
    std::vector<AnswerGroup> groups;
    for (std::size_t i = 0; i < all.size(); i += size) {
        AnswerGroup g;
        for (std::size_t j = i; j < std::min(all.size(), i + size); ++j) {
            g.name += (g.name.empty() ? "" : "Then") + std::string(all[j].name);
            g.answers.push_back(all[j]);
        }
        groups.push_back(std::move(g));
    }
    return groups;
}

class ServiceFaultsWatch : public ServiceFaults,
                           public ::testing::WithParamInterface<AnswerGroup> {};

// A watch answer that fails leaves the watched contracts as they were: the heartbeats go on
// quoting them and their bars go on being uploaded.
TEST_P(ServiceFaultsWatch, AnswersThatFailKeepTheWatchListAsItWas) {
    const std::vector<Answer>& answers = GetParam().answers;
    ASSERT_NO_FATAL_FAILURE(restart_watching({kFrontMicro}));
    const auto quotes_front = [](const Json& e) {
        return field(field(field(e, "body"), "quote"), "symbol") == kFrontMicro;
    };
    ASSERT_TRUE(service().wait_for("/heartbeat", quotes_front, kHeartbeat * 2).has_value())
        << "the watched contract was never quoted";
    bridge_resident_kib();
    const std::size_t since = service().next_index();
    add_answers(service(), "/watch", answers);

    for (std::size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(answers[i].name);
        const auto fetches =
            wait_for_faulted("/watch", i + 1, since, kWatchEvery + kServiceTimeout + 20s);
        ASSERT_EQ(fetches.size(), i + 1) << "no watch fetch";
        const std::size_t after = field(fetches.back(), "index").get<std::size_t>() + 1;
        const auto beat = service().wait_for(
            "/heartbeat", [](const Json&) { return true; }, kHeartbeat + kServiceTimeout, after);
        ASSERT_TRUE(beat.has_value()) << "no heartbeat after the watch fetch";
        EXPECT_TRUE(quotes_front(*beat)) << "the watch list was dropped: " << beat->dump();
    }
    const auto bars = service().wait_for(
        "/bars",
        [](const Json& e) {
            const Json rows = field(field(e, "body"), "bars");
            return rows.is_array() && !rows.empty() && field(rows[0], "symbol") == kFrontMicro;
        },
        kBarsEvery + kServiceTimeout, service().next_index());
    EXPECT_TRUE(bars.has_value()) << "the watched contract's bars stopped";
    EXPECT_EQ(fault_kinds(entries_since(service(), "/watch", since)), fault_kinds(answers));
    expect_each_answer_logged(rig().bridge().err_since_start(), "GET", "/watch", answers);
    expect_sound_run();
}

INSTANTIATE_TEST_SUITE_P(Answers, ServiceFaultsWatch, ::testing::ValuesIn(groups_of(2)),
                         [](const auto& info) { return info.param.name; });

class ServiceFaultsBars : public ServiceFaults,
                          public ::testing::WithParamInterface<AnswerGroup> {};

// Minutes (bar start times in ms) of the front micro's rows in these uploads.
std::set<std::int64_t> minutes_in(const std::vector<Json>& uploads) {
    std::set<std::int64_t> out;
    for (const Json& u : uploads) {
        for (const Json& row : field(field(u, "body"), "bars")) {
            if (field(row, "symbol") == kFrontMicro) out.insert(row.at("t").get<std::int64_t>());
        }
    }
    return out;
}

// A bar upload that fails is not sent again at once; the bars it carried still reach the
// service with the uploads that follow, which send the last few bars again, so no minute is
// lost while the failures last under two minutes.
TEST_P(ServiceFaultsBars, UploadsThatFailAreNotRetriedAndLoseNoMinute) {
    const std::vector<Answer>& answers = GetParam().answers;
    ASSERT_NO_FATAL_FAILURE(restart_watching({kFrontMicro}));
    const auto backfill = service().wait_for(
        "/bars", [](const Json& e) { return field(e, "status") == 200; }, kBarsEvery + 20s,
        service().next_index());
    ASSERT_TRUE(backfill.has_value()) << "no first upload";
    bridge_resident_kib();
    const std::size_t since = service().next_index();
    add_answers(service(), "/bars", answers);

    const auto failed = wait_for_faulted(
        "/bars", answers.size(), since, (kBarsEvery + 5s) * (answers.size() + 1) + kServiceTimeout);
    ASSERT_EQ(failed.size(), answers.size()) << "the uploads stopped";
    EXPECT_EQ(fault_kinds(failed), fault_kinds(answers));
    const auto next = service().wait_for(
        "/bars", [](const Json& e) { return field(e, "fault").is_null(); },
        kBarsEvery + kServiceTimeout + 10s, field(failed.back(), "index").get<std::size_t>() + 1);
    ASSERT_TRUE(next.has_value()) << "no upload after the failed ones";
    EXPECT_EQ(field(*next, "status"), 200);

    const auto uploads = entries_since(service(), "/bars", since);
    for (std::size_t i = 0; i < uploads.size(); ++i) {
        SCOPED_TRACE("upload " + std::to_string(i));
        EXPECT_FALSE(minutes_in({uploads[i]}).empty()) << uploads[i].dump();
        if (i > 0) {
            EXPECT_GE(record_time(uploads[i]) - record_time(uploads[i - 1]),
                      kBarsEvery.count() - 0.5);
        }
    }
    // Every minute from the backfill's newest to the newest taken reached the service.
    std::vector<Json> taken{*backfill};
    for (const Json& u : uploads) {
        if (field(u, "fault").is_null() && field(u, "status") == 200) taken.push_back(u);
    }
    const auto have = minutes_in(taken);
    const std::int64_t from = *minutes_in({*backfill}).rbegin();
    const std::int64_t to = *have.rbegin();
    EXPECT_GT(to, from) << "no new minute came while the uploads failed";
    for (std::int64_t t = from; t <= to; t += 60000) {
        EXPECT_TRUE(have.contains(t)) << "the minute at " << t << " never reached the service";
    }
    expect_each_answer_logged(rig().bridge().err_since_start(), "POST", "/bars", answers);
    expect_sound_run();
}

INSTANTIATE_TEST_SUITE_P(Answers, ServiceFaultsBars, ::testing::ValuesIn(groups_of(3)),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orvane::e2e
