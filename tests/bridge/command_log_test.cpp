// The log of order commands: what a command handed out again gets, and its file.

#include "bridge/reporting/command_log.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "bridge/core/protocol.h"

namespace orvane {
namespace {

using Json = nlohmann::ordered_json;

// Takes command ids through begin, mark_placed and answer, then asks repeat_of what a second
// delivery of the same id should get. That decision rests on two facts, whether an order was
// placed and whether an answer is stored, and both must survive the trip through file_text and
// parse. The later tests cover repeated answers, the older file form, unreadable files and the
// limits on what is remembered.
TEST(CommandLog, ARepeatIsCarriedOutAnsweredAgainOrRefusedByWhatTheFirstRunDid) {
    struct Case {
        const char* name;
        bool begun, placed, answered;
        Repeat repeat;
    };
    // Without a placed order a repeat is carried out, even if an answer exists, since running it
    // again cannot double an order. Once placed, a stored answer is given again; with none, the
    // outcome is unknown and the repeat is refused.
    const Case cases[] = {
        {"NeverSeen", false, false, false, Repeat::carry_out},
        {"BegunNothingPlaced", true, false, false, Repeat::carry_out},
        {"AnsweredNothingPlaced", true, false, true, Repeat::carry_out},
        {"PlacedAndAnswered", true, true, true, Repeat::answer_again},
        {"PlacedThenCrashed", true, true, false, Repeat::refuse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandLog log;
        if (c.begun) log.begin("c1");
        if (c.placed) log.mark_placed("c1");
        if (c.answered) log.answer("c1", Json{{"status", "Filled"}});
        EXPECT_EQ(repeat_of(log.find("c1")), c.repeat);
        // The file keeps what decides it.
        EXPECT_EQ(repeat_of(CommandLog::parse(log.file_text()).find("c1")), c.repeat);
    }
}

TEST(CommandLog, TheFirstAnswerStaysAndABegunAgainEntryStartsOver) {
    CommandLog log;
    log.begin("c1");
    log.mark_placed("c1");
    EXPECT_TRUE(log.answer("c1", Json{{"orderId", 7}, {"status", "Filled"}}));
    // False tells the caller that nothing was stored.
    EXPECT_FALSE(log.answer("c1", Json{{"error", "later"}}));
    EXPECT_EQ(*log.find("c1")->result, (Json{{"orderId", 7}, {"status", "Filled"}}));
    EXPECT_EQ(*CommandLog::parse(log.file_text()).find("c1")->result, *log.find("c1")->result);
    // Answering an id that was never begun does not create an entry.
    EXPECT_FALSE(log.answer("unknown", Json::object()));

    log.begin("c2");
    log.answer("c2", Json{{"error", "no security definition for ZZZ9"}});
    log.begin("c2");  // carried out again: nothing of the first try counts
    EXPECT_FALSE(log.find("c2")->placed);
    EXPECT_FALSE(log.find("c2")->result.has_value());
}

TEST(CommandLog, OldFilesOfIdsReadAsPlacedWithNoAnswer) {
    // A bare id says nothing about what happened, so it is read the cautious way and a repeat is
    // refused.
    const CommandLog log = CommandLog::parse(R"(["a", "b"])");
    EXPECT_EQ(repeat_of(log.find("a")), Repeat::refuse);
    EXPECT_EQ(repeat_of(log.find("b")), Repeat::refuse);
    EXPECT_EQ(log.size(), 2u);
}

TEST(CommandLog, UnreadableFilesThrow) {
    // In turn: no JSON, an object instead of a list, an entry that is a number, an entry without
    // an id, and an id that is not text. One bad entry fails the whole file instead of being
    // skipped, as a lost id could let an order be placed twice.
    for (const char* text :
         {"not json", "{}", R"([3])", R"([{"placed": true}])", R"([{"id": 4}])"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(CommandLog::parse(text), std::runtime_error);
    }
}

TEST(CommandLog, OnlyTheNewestKeepTheirAnswersAndTheOldestAreForgotten) {
    CommandLog log;
    // Five more than the limit, so c0 to c4 drop out and c5 becomes the oldest one left.
    const std::size_t total = CommandLog::REMEMBERED + 5;
    for (std::size_t i = 0; i < total; ++i) {
        const std::string id = "c" + std::to_string(i);
        log.begin(id);
        log.mark_placed(id);
        log.answer(id, Json{{"n", i}});
    }
    EXPECT_EQ(log.size(), CommandLog::REMEMBERED);
    EXPECT_EQ(log.find("c0"), nullptr);
    EXPECT_EQ(log.find("c4"), nullptr);
    // Remembered but past the answers kept: refused rather than carried out again.
    EXPECT_EQ(repeat_of(log.find("c5")), Repeat::refuse);
    const std::string newest = "c" + std::to_string(total - 1);
    EXPECT_EQ(repeat_of(log.find(newest)), Repeat::answer_again);
    // Ids run up to total - 1, so the last RESULTS_KEPT of them start at total - RESULTS_KEPT. The
    // id one below is the first whose answer is gone, which pins the limit from both sides.
    const std::string oldest_answered = "c" + std::to_string(total - CommandLog::RESULTS_KEPT);
    EXPECT_EQ(repeat_of(log.find(oldest_answered)), Repeat::answer_again);
    const std::string first_unanswered = "c" + std::to_string(total - CommandLog::RESULTS_KEPT - 1);
    EXPECT_EQ(repeat_of(log.find(first_unanswered)), Repeat::refuse);
}

// A service sending fat commands (ids of the longest kept, answers as long as answers get) makes
// a file of at most FILE_MAX_BYTES, written again on every order command: answered entries leave
// oldest first, while the one a crash cut short and the one being carried out stay.
TEST(CommandLog, TheFileIsCappedInBytesAndUnansweredEntriesStay) {
    CommandLog log;
    log.begin("crashed");
    log.mark_placed("crashed");  // its answer never came: refused if handed out again
    const std::string reason(300, 'r');
    std::size_t total = 0;
    for (; total < 2000; ++total) {
        std::string id = std::to_string(total);
        id.resize(MAX_COMMAND_ID_BYTES, '\x01');  // six bytes each in the file's JSON
        log.begin(id);
        log.mark_placed(id);
        log.answer(id, Json{{"error", "exits rejected: " + reason}, {"n", total}});
        ASSERT_EQ(log.file_bytes(), log.file_text().size()) << total;
        ASSERT_LE(log.file_bytes(), CommandLog::FILE_MAX_BYTES) << total;
    }
    log.begin("running");
    log.mark_placed("running");

    const std::string text = log.file_text();
    EXPECT_EQ(log.file_bytes(), text.size());
    EXPECT_LE(text.size(), CommandLog::FILE_MAX_BYTES);
    EXPECT_GT(text.size(), CommandLog::FILE_MAX_BYTES - 2000);  // no more left than needed
    EXPECT_EQ(repeat_of(log.find("crashed")), Repeat::refuse);
    EXPECT_EQ(repeat_of(log.find("running")), Repeat::refuse);
    // What is left of the answered ones is the newest, without a gap.
    auto id_of = [](std::size_t n) {
        std::string id = std::to_string(n);
        id.resize(MAX_COMMAND_ID_BYTES, '\x01');
        return id;
    };
    const std::size_t kept = log.size() - 2;
    ASSERT_GT(kept, 100u);
    ASSERT_LT(kept, total);
    EXPECT_EQ(log.find(id_of(total - kept - 1)), nullptr);
    for (std::size_t n = total - kept; n < total; ++n) {
        ASSERT_NE(log.find(id_of(n)), nullptr) << n;
    }
    EXPECT_EQ(repeat_of(log.find(id_of(total - 1))), Repeat::answer_again);

    // Read back, the same entries and the same text; the unanswered ones are still unanswered.
    const CommandLog read = CommandLog::parse(text);
    EXPECT_EQ(read.file_text(), text);
    EXPECT_FALSE(read.find("crashed")->answered);
    EXPECT_TRUE(read.find(id_of(total - 1))->answered);
}

// The issue's 240 OPENs with 100 kB ids: none is kept, and a file holding such ids (planted, or
// written before ids were bounded) loses them when read.
TEST(CommandLog, IdsLongerThanACommandIdAreNeverKept) {
    CommandLog log;
    for (int i = 0; i < 240; ++i) log.begin(std::to_string(i) + std::string(100'000, 'x'));
    EXPECT_EQ(log.size(), 0u);
    EXPECT_EQ(log.file_text(), "[]");
    const std::string longest(MAX_COMMAND_ID_BYTES, 'k');
    log.begin(longest);
    EXPECT_EQ(log.size(), 1u);

    Json file = Json::array();
    file.push_back(Json{{"id", std::string(MAX_COMMAND_ID_BYTES + 1, 'y')}, {"placed", true}});
    file.push_back(Json{{"id", "ok"}, {"placed", true}});
    file.push_back(std::string(100'000, 'z'));
    const CommandLog read = CommandLog::parse(file.dump());
    EXPECT_EQ(read.size(), 1u);
    EXPECT_NE(read.find("ok"), nullptr);
}

// Files of the last version say nothing of answers forgotten: their entries count as answered,
// and may leave by the caps as they did.
TEST(CommandLog, EntriesOfFilesWithoutTheMarkCountAsAnswered) {
    const CommandLog read = CommandLog::parse(
        R"([{"id": "a", "placed": true}, {"id": "b", "placed": true, "answered": false}, "c"])");
    EXPECT_TRUE(read.find("a")->answered);
    EXPECT_FALSE(read.find("b")->answered);
    EXPECT_TRUE(read.find("c")->answered);
    EXPECT_EQ(repeat_of(read.find("a")), Repeat::refuse);
    EXPECT_EQ(repeat_of(read.find("b")), Repeat::refuse);
}

}  // namespace
}  // namespace orvane
