// The watch list as the service replaces it, and the test that finds a frozen bar stream. The
// engine is not connected here: nothing is subscribed, only the lists and tables move.

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bridge/core/bridge.h"
#include "support/http_server.h"
#include "support/trading.h"

namespace orvane {
namespace {

using Json = nlohmann::ordered_json;
using test_support::run_op;

// 2026-12-14 15:00:00 UTC.
constexpr double NOW = 1797260400.0;
// Seven minutes before NOW, that is 14:53:00 UTC, the moment the DateTimeText case spells out as a
// date and time.
constexpr double NEWEST_BAR = NOW - 420;

// Where the symbol's line is kept: Watched and NeverTicked go into `tickers`, Stock into
// `stockTickers`, and None into neither. NeverTicked is a line that is present but whose time was
// never set.
enum class Line { Watched, Stock, None, NeverTicked };
// What `_barSeen` holds before the test is asked: no entry, the newest bar itself, or the bar one
// minute before it.
enum class Remembered { Nothing, SameBar, OtherBar };

// One state of stream, line and memory, with the answer expected and whether the memory is
// rewritten. Fields that a case does not use still carry a value: `lineAge` is ignored for a line
// that never ticked, `seenAge` when nothing is remembered.
struct StaleCase {
    const char* name;
    bool streamHasBars;
    std::string newestBarText;  // the gateway's time text of the newest bar
    Line line;
    double lineAge;  // seconds since the line's last tick
    Remembered remembered;
    double seenAge;  // seconds since the remembered bar was first met
    bool stale;
    bool remembersNow;  // afterwards `_barSeen` holds (newest bar, now)
};

// Failures name the case, not its bytes.
void PrintTo(const StaleCase& c, std::ostream* os) {
    *os << c.name;
}

class BarsStale : public ::testing::TestWithParam<StaleCase> {};

// Builds the tables by hand, asks once, then checks both the answer and the side effect on
// `_barSeen`, since a later answer depends on what this one remembered.
TEST_P(BarsStale, ByTheNewestBarAndTheLine) {
    const StaleCase& c = GetParam();
    Timing timing;
    // A standing clock makes every age exact, which the cases at 300 s need: real time passing
    // between set-up and call would push them over the edge.
    timing.clock = [] { return NOW; };
    Bridge bridge(Config("http://127.0.0.1:1", "tok"), timing);

    auto stream = std::make_shared<tws::BarList>();
    if (c.streamHasBars) {
        tws::BarData older;
        // This bar is always readable, so UnreadableBarTime shows that an unreadable newest bar is
        // not replaced by the one before it.
        older.date = std::to_string(static_cast<long long>(NEWEST_BAR) - 60);
        tws::BarData newest;
        newest.date = c.newestBarText;
        stream->bars = {older, newest};
    }
    // Entered even when it holds no bars, so NoBars tests an empty stream, which is different from
    // having no stream at all.
    bridge.bars["ESZ6"] = stream;
    auto line = std::make_shared<tws::Ticker>();
    if (c.line != Line::NeverTicked) {
        // From whole seconds, so the edge cases land exactly on their edge.
        line->time = tws::WallTime(std::chrono::seconds(static_cast<long long>(NOW))) -
                     std::chrono::duration_cast<tws::WallClock::duration>(
                         std::chrono::duration<double>(c.lineAge));
    }
    if (c.line == Line::Watched || c.line == Line::NeverTicked) bridge.tickers["ESZ6"] = line;
    if (c.line == Line::Stock) bridge.stockTickers["ESZ6"] = line;
    if (c.remembered != Remembered::Nothing) {
        // One minute older than the newest bar, as if a new bar had arrived since the last test.
        const double bar = c.remembered == Remembered::SameBar ? NEWEST_BAR : NEWEST_BAR - 60;
        bridge._barSeen["ESZ6"] = BarSeen{bar, NOW - c.seenAge};
    }
    // Copied before the call, because the call may overwrite the entry. The count comes first
    // since indexing a map inserts a missing key, which would turn Nothing into a remembered bar.
    const std::optional<BarSeen> before =
        bridge._barSeen.count("ESZ6") != 0 ? std::optional(bridge._barSeen["ESZ6"]) : std::nullopt;

    EXPECT_EQ(bridge._bars_stale("ESZ6"), c.stale);

    // Must come before the lookup below, which would itself create the entry. An entry is expected
    // if the call had to remember one or if one was there already; no case expects it to be
    // removed.
    ASSERT_EQ(bridge._barSeen.count("ESZ6") != 0, c.remembersNow || before.has_value());
    const BarSeen after = bridge._barSeen["ESZ6"];
    if (c.remembersNow) {
        EXPECT_EQ(after.barTime, NEWEST_BAR);
        EXPECT_EQ(after.firstSeen, NOW);
    } else if (before) {
        // When nothing new is to be remembered, the first sighting must keep its time. Moving it
        // forward at each test would restart the count, and a frozen stream would never reach 300
        // s.
        EXPECT_EQ(after.barTime, before->barTime);
        EXPECT_EQ(after.firstSeen, before->firstSeen);
    }
}

const std::string BAR = std::to_string(static_cast<long long>(NEWEST_BAR));

// Stale needs both conditions, each strict: the same newest bar first met more than 300 s ago, and
// a tick on the line less than 300 s ago. So 300.5 with 299.5 is stale, while exactly 300 on
// either side is not. The second condition tells a frozen stream from a quiet market.
// FirstTestRemembers is not stale although its bar is 420 s old, because the wait counts from the
// first sighting and not from the bar's own time.
INSTANTIATE_TEST_SUITE_P(
    Cases, BarsStale,
    ::testing::Values(
        StaleCase{"FrozenWhileTheLineTicks", true, BAR, Line::Watched, 20, Remembered::SameBar, 310,
                  true, false},
        StaleCase{"StockLineCountsToo", true, BAR, Line::Stock, 20, Remembered::SameBar, 310, true,
                  false},
        StaleCase{"QuietLineQuietMarket", true, BAR, Line::Watched, 400, Remembered::SameBar, 310,
                  false, false},
        StaleCase{"SeenExactly300Ago", true, BAR, Line::Watched, 20, Remembered::SameBar, 300,
                  false, false},
        StaleCase{"LineExactly300Ago", true, BAR, Line::Watched, 300, Remembered::SameBar, 310,
                  false, false},
        StaleCase{"JustPastBothEdges", true, BAR, Line::Watched, 299.5, Remembered::SameBar, 300.5,
                  true, false},
        StaleCase{"FirstTestRemembers", true, BAR, Line::Watched, 20, Remembered::Nothing, 0, false,
                  true},
        StaleCase{"NewerBarStartsAgain", true, BAR, Line::Watched, 20, Remembered::OtherBar, 900,
                  false, true},
        StaleCase{"DateTimeTextReadsAsTheSameBar", true, "20261214 14:53:00 UTC", Line::Watched, 20,
                  Remembered::SameBar, 310, true, false},
        StaleCase{"UnreadableBarTime", true, "not a time", Line::Watched, 20, Remembered::SameBar,
                  310, false, false},
        StaleCase{"NoBars", false, BAR, Line::Watched, 20, Remembered::SameBar, 310, false, false},
        StaleCase{"NoLine", true, BAR, Line::None, 20, Remembered::SameBar, 310, false, false},
        StaleCase{"LineNeverTicked", true, BAR, Line::NeverTicked, 0, Remembered::SameBar, 310,
                  false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The check on the map guards against a mere question leaving an entry behind for a symbol that
// has no stream.
TEST(BarsStale, NoStreamAnswersFalseAndRemembersNothing) {
    Bridge bridge(Config("http://127.0.0.1:1", "tok"));
    EXPECT_FALSE(bridge._bars_stale("ESZ6"));
    EXPECT_TRUE(bridge._barSeen.empty());
}

// The engine with a service whose watch answer each case sets.
class RefreshWatch : public ::testing::Test {
  protected:
    void SetUp() override {
        // The handler runs on a thread of the HTTP server, so it reads the answer and status under
        // the same mutex that `answer_with` takes.
        service.Get("/ib/bridge/watch", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex);
            res.status = status;
            res.set_content(answer, "application/json");
        });
        bridge = std::make_unique<Bridge>(Config(service.base(), "tok"));
    }

    // Text and status change under one lock, so a response cannot pair a new body with an old
    // status.
    void answer_with(std::string text, int code = 200) {
        std::lock_guard lock(mutex);
        answer = std::move(text);
        status = code;
    }

    // Fetches the watch list and gives the lists as text.
    std::string refresh(const std::string& text, int code = 200) {
        // The answer is set before the fetch starts, and the lists are read from the bridge
        // afterwards, so the text shows what the bridge kept and not what was sent.
        answer_with(text, code);
        run_op(*bridge, bridge->refresh_watch());
        // This JSON type keeps keys in the order they are inserted, so the dump always reads
        // symbols, products, underlyings and can be compared as plain text.
        Json lists;
        lists["symbols"] = bridge->watchSymbols;
        lists["products"] = bridge->products;
        Json underlyings = Json::array();
        for (const Underlying& u : bridge->underlyings) underlyings.push_back(u.symbol);
        lists["underlyings"] = std::move(underlyings);
        return lists.dump();
    }

    test_support::HttpServer service;
    std::unique_ptr<Bridge> bridge;
    std::mutex mutex;
    std::string answer = "{}";
    int status = 200;
};

TEST_F(RefreshWatch, ListsAreReplacedWholeOrLeftAsTheyAre) {
    const std::string first =
        refresh(R"({"symbols": ["esz6", "MesZ6"], "products": ["es", "mes"],)"
                R"( "underlyings": [{"symbol": "spy", "minDays": 20}, "QQQ", {"maxDays": 3},)"
                R"( {"symbol": ""}, {"symbol": null}, {"symbol": "aapl"}]})");
    // Of six underlyings two remain: the bare text "QQQ", the entry without a symbol, the empty
    // one and the null one are each dropped without spoiling their neighbours.
    EXPECT_EQ(first, R"({"symbols":["ESZ6","MESZ6"],"products":["ES","MES"],)"
                     R"("underlyings":["SPY","AAPL"]})");

    struct Case {
        const char* what;
        std::string answer;
        int status;
        std::string lists;
    };
    // None of these may touch the lists. The failed fetch carries a well-formed list, so it is the
    // status 500 alone that keeps NQZ6 out.
    const std::vector<Case> keep = {
        {"empty object", "{}", 200, first},
        {"an array", R"(["NQZ6"])", 200, first},
        {"a text", R"("NQZ6")", 200, first},
        {"null", "null", 200, first},
        {"a failed fetch", R"({"symbols": ["NQZ6"]})", 500, first},
        {"not JSON", "<html>", 200, first},
    };
    // The cases share one bridge and run in turn, so a list lost in one would also fail those
    // after it.
    for (const Case& c : keep) EXPECT_EQ(refresh(c.answer, c.status), c.lists) << c.what;

    // Any other object replaces every list; a missing or null list is an empty one.
    EXPECT_EQ(refresh(R"({"symbols": [], "products": null})"),
              R"({"symbols":[],"products":[],"underlyings":[]})");
    // The lists were emptied just before, so this also shows them filling again. Products are not
    // named and stay empty, and the number 5 is dropped beside a good symbol.
    EXPECT_EQ(refresh(R"({"underlyings": [{"symbol": "qqq"}], "symbols": ["nqz6", 5]})"),
              R"({"symbols":["NQZ6"],"products":[],"underlyings":["QQQ"]})");
}

// Chains and context of an underlying the service stopped naming leave after the same two
// answers as a symbol's line, and with them everything the bridge remembers of it; the
// underlyings still named keep theirs.
TEST_F(RefreshWatch, ChainsAndContextOfAnUnderlyingNoLongerNamedLeaveAfterTwoAnswers) {
    refresh(R"({"underlyings": [{"symbol": "QQQ"}, {"symbol": "SPY"}]})");
    // The records are put in by hand because no gateway is connected to fill them. Both
    // underlyings get the same ones, so SPY shows that only the unnamed one is cleared.
    for (const std::string symbol : {"QQQ", "SPY"}) {
        ChainRecord chain;
        chain.symbol = symbol;
        bridge->chains[symbol] = chain;
        ContextRecord context;
        context.symbol = symbol;
        bridge->context[symbol] = context;
        bridge->_lastChain[symbol] = NOW;
        bridge->_lastContext[symbol] = NOW;
    }
    // A failure is remembered for QQQ only; it has to go together with the chain it belongs to.
    note_stream_failure(bridge->_chainFailures["QQQ"], "chain for QQQ: no options", NOW);

    const std::string onlySpy = R"({"underlyings": [{"symbol": "SPY"}]})";
    // The first answer without QQQ is only counted. A single short answer from the service
    // therefore costs no chain or context.
    refresh(onlySpy);
    EXPECT_EQ(bridge->chains.count("QQQ"), 1u) << "one answer without it lets nothing go";
    EXPECT_EQ(bridge->context.count("QQQ"), 1u);
    refresh(onlySpy);
    EXPECT_EQ(bridge->chains.count("QQQ"), 0u);
    EXPECT_EQ(bridge->context.count("QQQ"), 0u);
    EXPECT_EQ(bridge->_lastChain.count("QQQ"), 0u);
    EXPECT_EQ(bridge->_lastContext.count("QQQ"), 0u);
    EXPECT_EQ(bridge->_chainFailures.count("QQQ"), 0u);
    EXPECT_EQ(bridge->chains.count("SPY"), 1u);
    EXPECT_EQ(bridge->context.count("SPY"), 1u);
    // The count of absences is itself dropped once QQQ is gone, otherwise it would keep an entry
    // for every name that ever left the list.
    EXPECT_TRUE(bridge->_absentAnswers.empty());
}

// A symbol whose look-up keeps failing is forgotten too once the service stops naming it: the
// memory stays as small as the list.
TEST_F(RefreshWatch, TheLookUpMemoryOfASymbolNoLongerNamedGoesAfterTwoAnswers) {
    refresh(R"({"symbols": ["QQZ6", "ESZ6"]})");
    // Neither symbol has a line or a stream here, so the failed look-up is the only trace of QQZ6,
    // and the clean-up must find it from that alone.
    note_stream_failure(bridge->_lookupFailures["QQZ6"], "IBKR knows no contract QQZ6", NOW);
    note_stream_failure(bridge->_lookupFailures["ESZ6"], "IBKR knows no contract ESZ6", NOW);
    refresh(R"({"symbols": ["ESZ6"]})");
    // After one answer both entries are still there, the same grace of two answers that chains
    // get.
    EXPECT_EQ(bridge->_lookupFailures.size(), 2u);
    refresh(R"({"symbols": ["ESZ6"]})");
    EXPECT_EQ(bridge->_lookupFailures.count("QQZ6"), 0u);
    // ESZ6 keeps its failure because it is still named: the clean-up goes by the list and not by
    // whether a look-up failed.
    EXPECT_EQ(bridge->_lookupFailures.count("ESZ6"), 1u);
}

}  // namespace
}  // namespace orvane
