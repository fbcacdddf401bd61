// The rules by which the bridge reads symbols and contracts, and the status snapshot's rules.

#include <gtest/gtest.h>

#include <string>

#include "bridge/broker/contract_rules.h"
#include "bridge/broker/status.h"
#include "bridge/core/record_text.h"

namespace orvane {
namespace {

// One row of the test below: a future's local symbol, the product it must shorten to, and the
// exchange that product must lead to.
struct ProductCase {
    const char* symbol;
    const char* product;
    const char* exchange;
};

TEST(FutureProduct, DerivedFromTheLocalSymbol) {
    // The month letter and the year behind it come off, whether the year has one digit or two:
    // ESZ5 and ESZ25 both give ES. M2K keeps the digit inside its root, so cutting at the first
    // digit would be wrong. A bare ES has no month to lose and passes unchanged. YM belongs to
    // CBOT while MYM goes to CME, so the exchange must be looked up by the whole product and not
    // by a part of it.
    const ProductCase cases[] = {
        {"ESZ5", "ES", "CME"},   {"ESZ25", "ES", "CME"},  {"MNQH6", "MNQ", "CME"},
        {"M2KZ5", "M2K", "CME"}, {"ES", "ES", "CME"},     {"YMH6", "YM", "CBOT"},
        {"ZNZ5", "ZN", "CBOT"},  {"ZBM26", "ZB", "CBOT"}, {"MYMZ6", "MYM", "CME"},
    };
    for (const auto& c : cases) {
        // Neither expectation in the loop prints the symbol by itself; the trace adds it to a
        // failure of either.
        SCOPED_TRACE(c.symbol);
        EXPECT_EQ(future_product(c.symbol), c.product);
        // The lookup is fed the derived product rather than c.product, so the two functions are
        // tested as a chain.
        EXPECT_EQ(future_exchange(future_product(c.symbol)), c.exchange);
    }
}

// A position that names no exchange: FLATTEN_ALL sends its order where the contract trades.
TEST(PositionExchange, OptionsGoSmartFuturesToTheirProductsExchange) {
    struct Case {
        const char* secType;
        const char* symbol;
        const char* localSymbol;
        const char* exchange;
    };
    // Two rows leave symbol empty, and the product then has to come from localSymbol: YMZ6 gives
    // YM, and YM gives CBOT. The option row expects SMART whatever its symbol.
    const Case cases[] = {
        {"FUT", "YM", "YMZ6", "CBOT"},
        {"FUT", "ZN", "ZNH7", "CBOT"},
        {"FUT", "ZB", "ZBH7", "CBOT"},
        {"FUT", "MES", "MESZ6", "CME"},
        {"FUT", "", "YMZ6", "CBOT"},
        {"FUT", "", "ESZ6", "CME"},
        {"OPT", "SPY", "SPY   261218C00600000", "SMART"},
    };
    for (const Case& c : cases) {
        // The contract's exchange stays unset; c.exchange is what position_exchange must answer,
        // not something it is given.
        tws::Contract contract;
        contract.secType = c.secType;
        contract.symbol = c.symbol;
        contract.localSymbol = c.localSymbol;
        EXPECT_EQ(position_exchange(contract), c.exchange) << c.localSymbol;
    }
}

TEST(OccSymbol, MatchesPaddedAndUnpaddedRootsOnly) {
    // The accepted form is a root of up to six capitals, with or without padding, then six date
    // digits, C or P, and eight strike digits. The rejected rows mostly break one part at a time:
    // a lower-case root, X for the right, five date digits, a root of seven letters, and strikes
    // of seven and nine digits. The last two matter because a match on only part of the text would
    // let the longer one through.
    const std::pair<const char*, bool> cases[] = {
        {"SPY   251017C00570000", true},
        {"SPY251017C00570000", true},
        {"AAPL  261218P00200000", true},
        {"GOOGL 261218C01500000", true},
        {"ESZ5", false},
        {"spy   251017C00570000", false},
        {"SPY   251017X00570000", false},
        {"SPY   25101C00570000", false},
        {"ABCDEFG251017C00570000", false},
        {"SPY   251017C0057000", false},
        {"SPY   251017C005700000", false},
        {"", false},
    };
    for (const auto& [symbol, occ] : cases) {
        // The quotes make padding and the empty symbol visible in a failure message.
        EXPECT_EQ(is_occ_symbol(symbol), occ) << '"' << symbol << '"';
    }
}

TEST(ExpiryPassed, AContractTradesThroughItsLastDayAndExpiresTheDayAfter) {
    using namespace std::chrono;
    // The day is handed to expiry_passed as an argument, so the results do not depend on when the
    // test runs.
    const year_month_day dec18{year{2026}, month{12}, day{18}};
    const year_month_day dec19{year{2026}, month{12}, day{19}};
    const year_month_day jan4{year{2027}, month{1}, day{4}};
    struct Case {
        const char* expiry;
        year_month_day today;
        bool passed;
    };
    // The last trading day itself still counts as open: 2026-12-18 has not passed on the 18th and
    // has on the 19th. A time and zone behind the date change nothing. 2026-12-31 seen from
    // 2027-01-04 has passed, which a comparison of month and day alone would get wrong. Text that
    // gives no real date, such as 2026-13-45, counts as not passed, although as plain text it
    // sorts before 2027-01-04.
    const Case cases[] = {
        {"2026-12-18", dec18, false},
        {"2026-12-18", dec19, true},
        {"20261218", dec19, true},
        {"20261218 16:00 US/Eastern", dec19, true},
        {"20261218", dec18, false},
        {"2027-03-19", jan4, false},
        {"2026-12-31", jan4, true},
        {"202612", jan4, false},  // a contract month is no date
        {"", jan4, false},
        {"2026-13-45", jan4, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(expiry_passed(c.expiry, c.today), c.passed) << c.expiry;
    }
}

// A definition is doubted (asked of IB again) once its last day ends after IB confirmed it; one
// IB confirmed when that day was already over is IB's word against the calendar, and kept.
TEST(DefinitionCurrent, DoubtedOnceItsLastDayEndsAfterIBConfirmedIt) {
    using namespace std::chrono;
    // The second argument of definition_current is the day IB confirmed the definition, the third
    // is today. With the last day on the 18th, these three dates lie before it, on it and after
    // it.
    const year_month_day dec14{year{2026}, month{12}, day{14}};
    const year_month_day dec18{year{2026}, month{12}, day{18}};
    const year_month_day dec21{year{2026}, month{12}, day{21}};
    EXPECT_TRUE(definition_current("2026-12-18", dec14, dec14));
    EXPECT_TRUE(definition_current("2026-12-18", dec14, dec18));
    EXPECT_FALSE(definition_current("2026-12-18", dec14, dec21));
    // Confirmed on the last day itself is not yet confirmed after it: the 18th was still running,
    // so by the 21st the definition is in doubt.
    EXPECT_FALSE(definition_current("2026-12-18", dec18, dec21));
    // Here the confirmation came on the 21st, when the 18th was already over, so the passed date
    // raises no doubt.
    EXPECT_TRUE(definition_current("2026-12-18", dec21, dec21));
    // Without an expiry there is no last day that could end, so the definition stays current.
    EXPECT_TRUE(definition_current("", dec14, dec21));
}

TEST(ExpiryText, DatesGetDashesShorterTextPassesUnchanged) {
    // Eight leading digits become a dashed date and whatever follows them is dropped. The six
    // digits of a contract month are too few for a date and come back as they are.
    EXPECT_EQ(expiry_text("20261218"), "2026-12-18");
    EXPECT_EQ(expiry_text("20261218 16:00 US/Eastern"), "2026-12-18");
    EXPECT_EQ(expiry_text("202612"), "202612");
    EXPECT_EQ(expiry_text(""), "");
}

// Builds the ES future shared by the FutureSpec checks. The parameters are the three fields with a
// fallback in future_spec: an empty exchange, an empty multiplier and a tick of 0.0 stand for
// details that IB left out.
tws::ContractDetails details(const char* exchange, const char* multiplier, double minTick) {
    tws::ContractDetails d;
    d.contract.conId = 495512563;
    d.contract.symbol = "ES";
    d.contract.secType = "FUT";
    d.contract.lastTradeDateOrContractMonth = "20261218";
    d.contract.exchange = exchange;
    d.contract.currency = "USD";
    d.contract.multiplier = multiplier;
    d.minTick = minTick;
    return d;
}

TEST(FutureSpec, KeysInOrderWithDefaults) {
    // All three fallbacks apply at once: the exchange comes from the third argument, the
    // multiplier becomes 1.0 and the tick 0.25. The symbol is the second argument, while the
    // product is the contract's own symbol. Comparing the finished text also pins the key order
    // and the decimal in 1.0.
    auto spec = future_spec(details("", "", 0.0), "ESZ6", "CME");
    EXPECT_EQ(spec_text(spec),
              R"({"conId": 495512563, "product": "ES", "symbol": "ESZ6", "exchange": "CME", )"
              R"("currency": "USD", "expiry": "2026-12-18", "multiplier": 1.0, "tickSize": 0.25})");
    // A future's text carries no secType key, so the type has to be checked on the spec itself.
    EXPECT_EQ(spec.secType, SecType::Future);

    // Values present in the details win over the fallbacks: CME stays although CBOT is offered.
    auto given = future_spec(details("CME", "50", 0.25), "ESZ6", "CBOT");
    EXPECT_EQ(given.exchange, "CME");
    EXPECT_EQ(given.multiplier, 50.0);
}

TEST(OptionSpec, KeysInOrderWithDefaults) {
    // Exchange, currency, multiplier and minTick are left unset so that the option's defaults
    // show: SMART, USD, 100.0 and 0.01. They differ from the future's 1.0 and 0.25.
    tws::ContractDetails d;
    d.contract.conId = 7;
    d.contract.symbol = "SPY";
    d.contract.secType = "OPT";
    d.contract.lastTradeDateOrContractMonth = "20251017";
    d.contract.strike = 570;
    d.contract.right = "C";
    auto spec = option_spec(d, "SPY   251017C00570000");
    EXPECT_EQ(spec_text(spec),
              R"({"conId": 7, "secType": "OPT", "product": "SPY", )"
              R"("symbol": "SPY   251017C00570000", "exchange": "SMART", "currency": "USD", )"
              R"("expiry": "2025-10-17", "strike": 570.0, "right": "C", "multiplier": 100.0, )"
              R"("tickSize": 0.01})");
}

TEST(StockSpec, KeysInOrder) {
    tws::Contract c;
    c.conId = 756733;
    c.symbol = "SPY";
    // A stock's text is the shortest of the three, and its secType comes last, where an option has
    // it second.
    EXPECT_EQ(spec_text(stock_spec(c)),
              R"({"conId": 756733, "product": "SPY", "symbol": "SPY", "secType": "STK"})");
}

TEST(PaperAccount, DuAndDfPrefixesOnly) {
    EXPECT_TRUE(is_paper_account("DU1234567"));
    EXPECT_TRUE(is_paper_account("DF7654321"));
    EXPECT_FALSE(is_paper_account("U1234567"));
    // The prefix is matched with its case, so lower-case du does not make a paper account.
    EXPECT_FALSE(is_paper_account("du1234567"));
    EXPECT_FALSE(is_paper_account(""));
}

TEST(MarketDataKind, RealtimeBeatsDelayedBeatsNone) {
    // The best kind in the set decides: 1 gives realtime even beside 3, and 3 or 4 gives delayed.
    // 0 and 2 count for nothing, so a set holding just those reads like an empty one.
    EXPECT_EQ(market_data_kind({1, 3}), "realtime");
    EXPECT_EQ(market_data_kind({3, 4}), "delayed");
    EXPECT_EQ(market_data_kind({4}), "delayed");
    EXPECT_EQ(market_data_kind({2}), "none");
    EXPECT_EQ(market_data_kind({0, 2}), "none");
    EXPECT_EQ(market_data_kind({}), "none");
}

TEST(GatewayFailureText, FirstLineCutTo120) {
    EXPECT_EQ(gateway_failure_text("Connection refused\nsecond line"), "Connection refused");
    // 300 characters are cut to 120, with no mark added for the cut.
    EXPECT_EQ(gateway_failure_text(std::string(300, 'x')), std::string(120, 'x'));
    // An empty reason still yields words to show.
    EXPECT_EQ(gateway_failure_text(""), "no answer");
}

TEST(Snapshot, TenKeysInOrder) {
    StatusValues v;
    v.port = 7497;
    v.accountId = "DU111";
    v.watching = {"ESZ6"};
    v.openOrders = 3;
    v.marketDataKind = "delayed";
    // The last flag comes out as tokenRejected and the number as orvaneOkAt. The dump is compared
    // as text, so moving, adding or renaming a key fails here even when the values are right.
    auto s = make_snapshot(v, true, true, false, 1765.5);
    EXPECT_EQ(s.dump(),
              R"({"gateway":true,"port":7497,"gatewayError":"","accountId":"DU111","paper":true,)"
              R"("tokenRejected":false,"orvaneOkAt":1765.5,"marketData":"delayed",)"
              R"("watching":["ESZ6"],"openOrders":3,"gatewayAwaitingLogin":false,)"
              R"("gatewaySupportNotice":"","orderRefusal":null,"gatewayProblem":null,)"
              R"("orvaneError":""})");
}

TEST(Snapshot, NoAccountGivesNullPaperAndADownGatewayNoMarketData) {
    StatusValues v;
    // The realtime kind is set on purpose: it must be hidden while the gateway is down, or the
    // snapshot would show data from a session that has ended.
    v.marketDataKind = "realtime";
    auto s = make_snapshot(v, false, false, true, 0.0);
    // With no account the question of paper or live has no answer, and null keeps that apart from
    // false.
    EXPECT_TRUE(s["paper"].is_null());
    EXPECT_EQ(s["marketData"], "none");
    EXPECT_EQ(s["tokenRejected"], true);
}

TEST(Snapshot, CarriesTheRefusalTheProblemAndTheServiceReason) {
    StatusValues v;
    v.port = 4002;
    v.orderRefusal = OrderRefusal{12, 201, "Order rejected - reason:margin"};
    // The optional last argument becomes orvaneError; the calls above leave it out and get an
    // empty text. The refusal appears twice, as its own object and as the cause of gatewayProblem.
    auto s = make_snapshot(v, true, true, false, 0.0, "Couldn't connect to server");
    EXPECT_EQ(s["orderRefusal"].dump(),
              R"({"orderId":12,"code":201,"text":"Order rejected - reason:margin"})");
    EXPECT_EQ(s["gatewayProblem"]["look"], "bad");
    EXPECT_EQ(s["orvaneError"], "Couldn't connect to server");
}

// The gateway row's problem: which state wins, its look, and texts the self-check shares.
struct ProblemCase {
    const char* name;
    bool connected;
    bool awaitingLogin;
    bool idInUse;
    std::optional<OrderRefusal> refusal;
    std::string notice;
    std::string look;  // "" for no problem
    std::string text;
    std::string next;
};

class GatewayProblems : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(GatewayProblems, SayWhatIsWrongAndTheFix) {
    const auto& c = GetParam();
    // Port 4002 and client id 17 are fixed here because the expected texts quote them; changing
    // either means changing the texts in the rows too.
    StatusValues v;
    v.port = 4002;
    v.clientId = 17;
    v.gatewayAwaitingLogin = c.awaitingLogin;
    v.clientIdInUse = c.idInUse;
    v.orderRefusal = c.refusal;
    v.gatewaySupportNotice = c.notice;
    const auto problem = gateway_problem(v, c.connected);
    if (c.look.empty()) {
        // GoogleTest evaluates the streamed message only when the expectation fails, that is when
        // a problem exists, so problem is not dereferenced while empty.
        EXPECT_FALSE(problem) << problem->text;
        return;
    }
    // An assertion rather than an expectation, since the lines below dereference problem.
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->look, c.look);
    EXPECT_EQ(problem->text, c.text);
    EXPECT_EQ(problem->next, c.next);
}

// Compared whole with the problem's next text. Adjacent literals are joined without a separator,
// so the space at the end of a piece is part of the wording.
const std::string kReadOnlyNext =
    "In IB Gateway: Configure > Settings > API > Settings (in TWS: File > Global Configuration > "
    "API > Settings) untick \"Read-Only API\" and press OK; the bots' next orders then go through.";
const std::string kLoginNext =
    "IB Gateway or TWS is waiting at its login or two-factor screen, or a dialog is open: finish "
    "the login (approve the IBKR Mobile notification) and close the dialog. The bridge connects "
    "by itself once you are in.";
// The suggested 18 is one above the client id 17 that the test body sets.
const std::string kIdNext =
    "If the bridge is already running (also as a service: systemctl --user status "
    "orvane-bridge), stop it first; otherwise set Client id under Advanced to 18 (or another "
    "number no other program uses) and press Connect.";
// Also given to rows where a refusal wins or the gateway is down, to show that the notice gives
// way there.
const std::string kNotice = "Support for this version of IB Gateway ends on 2027-03-31.";

// Rows that set two states at once fix the precedence: login beats a taken client id, and a
// refusal beats the support notice. Rows without a problem stop at an empty look and leave text
// and next empty. The lambda turns the row's name into the test's name, so names must be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    States, GatewayProblems,
    ::testing::Values(
        ProblemCase{"Fine", true, false, false, std::nullopt, "", ""},
        // Simply not found: the screen's own text, with the ports it knows.
        ProblemCase{"NotFound", false, false, false, std::nullopt, "", ""},
        ProblemCase{"AtLogin", false, true, false, std::nullopt, "", "warn",
                    "Waiting at its login or two-factor screen", kLoginNext},
        ProblemCase{"ClientIdTaken", false, false, true, std::nullopt, "", "bad",
                    "Client id 17 is already in use by another program connected to the gateway "
                    "(error 326)",
                    kIdNext},
        // The login screen holds the socket: no session has been asked for yet.
        ProblemCase{"LoginBeforeClientId", false, true, true, std::nullopt, "", "warn",
                    "Waiting at its login or two-factor screen", kLoginNext},
        ProblemCase{"ReadOnly", true, false, false, OrderRefusal{7, 321, "read-only"}, kNotice,
                    "bad",
                    "Connected on port 4002, but orders are refused: the API is read-only "
                    "(IB error 321)",
                    kReadOnlyNext},
        ProblemCase{"OtherRefusal", true, false, false,
                    OrderRefusal{9, 201, "Order rejected - reason:YOUR ORDER IS NOT ACCEPTED"}, "",
                    "bad",
                    "Connected on port 4002, but the gateway refused order 9 (IB error 201): "
                    "Order rejected - reason:YOUR ORDER IS NOT ACCEPTED",
                    "Nothing of it reached the market. Unless IB's words name the cause, check "
                    "the account's trading permissions for this product in Client Portal "
                    "(Settings > Trading Permissions)."},
        // Refusals and notices of a session are old news once it is gone.
        ProblemCase{"RefusalWhileDown", false, false, false, OrderRefusal{7, 321, "x"}, kNotice,
                    ""},
        ProblemCase{"SupportEnds", true, false, false, std::nullopt, kNotice, "warn",
                    "Connected on port 4002 · IB will stop supporting this version",
                    kNotice + " Update IB Gateway or TWS to the current stable release (Help > "
                              "About shows its version)."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane
