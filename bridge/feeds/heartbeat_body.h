#pragma once
// What a heartbeat says, decided from the engine's records and the broker layer's lists, and
// its text. Pure functions of their input, so each rule can be checked on its own; the step in
// heartbeat.cpp only gathers the input and posts the text.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/core/records.h"
#include "bridge/core/tables.h"
#include "bridge/feeds/line_health.h"
#include "tws/client/farms.h"
#include "tws/state/account.h"
#include "tws/state/ticker.h"
#include "tws/state/trade.h"

namespace orvane {

// A heartbeat lists at most this many working orders.
inline constexpr std::size_t MAX_OPEN_ORDER_ROWS = 200;

// The number of one tag: a value in "BASE" (or with no currency) wins at once, else the first
// parseable value in any currency; absent when the tag has no parseable value.
std::optional<double> _account_value(const std::vector<tws::AccountValue>& values,
                                     std::string_view tag);

// A futures or option position; options carry the fields after `secType` too.
struct PositionRow {
    std::int64_t conId = 0;
    std::string symbol;
    double quantity = 0.0;
    double avgCost = 0.0;
    double unrealizedPnl = 0.0;
    double marketPrice = 0.0;
    SecType secType = SecType::Future;
    std::string underlying;
    std::string right;  // the broker's right, its first letter
    double strike = 0.0;
    std::string expiry;
    double multiplier = 0.0;
};

// Absent for every kind of position but futures and options.
std::optional<PositionRow> position_row(const tws::PortfolioItem& item);

// The price an open order's row shows: a stop's trigger, every other order's limit.
double open_order_price(const tws::Order& order);

struct QuoteRow {
    std::optional<std::int64_t> conId;  // null for a symbol with no futures spec
    std::string symbol;
    double bid = 0.0;
    double ask = 0.0;
    double bidSize = 0.0;
    double askSize = 0.0;
    // The kind of data of its line: a delayed price never passes for a live one.
    QuoteKind kind = QuoteKind::Unknown;
};

// A quote row when the line has a bid and an ask that are both above zero.
std::optional<QuoteRow> quote_row(const std::string& symbol, const tws::Ticker& line,
                                  const ContractSpec* futureSpec);

// What the heartbeat reads, gathered by the engine just before the body is decided. The tables
// are the engine's own, read where they lie.
struct HeartbeatInputs {
    std::string accountId;
    bool paper = false;
    bool connected = false;
    // The account's summary; absent when not connected or when asking for it failed.
    std::optional<std::vector<tws::AccountValue>> accountValues;
    std::string marketData;
    std::vector<tws::PortfolioItem> portfolio;
    std::vector<std::shared_ptr<tws::Trade>> openTrades;
    // Whether the gateway has lost IB: its lines then show the market of before.
    bool linkDown = false;
    // The data farms the gateway said are down: the lines they serve show the market of before.
    std::vector<tws::FarmDown> farmsDown;
    // The same IB user is logged in elsewhere: no line carries data, and no chain is of now.
    bool competingSession = false;
    std::vector<std::string> watchSymbols;
    const Table<std::string, MarketDataLine>* lines = nullptr;
    const Table<std::string, ContractSpec>* specs = nullptr;
    const Table<std::string, ChainRecord>* chains = nullptr;
    const Table<std::string, ContextRecord>* context = nullptr;
};

// The part of a heartbeat that only a connected bridge with the account's summary sends.
struct AccountPart {
    AccountPart() = default;
    // `chains` may point into `unlabelledChains`: a copy would point into the original's.
    AccountPart(const AccountPart&) = delete;
    AccountPart& operator=(const AccountPart&) = delete;
    AccountPart(AccountPart&&) = default;
    AccountPart& operator=(AccountPart&&) = default;

    std::optional<double> net;  // as the summary gave it
    std::optional<double> buyingPower;
    std::optional<double> marginUsed;
    std::string currency;
    std::string marketData;
    std::vector<PositionRow> positions;
    std::vector<const ContractSpec*> contracts;
    std::vector<const ChainRecord*> chains;
    // The chains as sent during a competing session: labelled as holding no market data of now.
    // `chains` points into it then (a move of the part keeps its elements where they are).
    std::vector<ChainRecord> unlabelledChains;
    std::vector<const ContextRecord*> context;
    std::vector<std::shared_ptr<tws::Trade>> openOrders;
    std::optional<QuoteRow> quote;
};

struct HeartbeatBody {
    std::string accountId;  // "unknown" before the gateway named one
    bool paper = false;
    std::string bridgeVersion;
    bool needsLogin = true;
    std::optional<AccountPart> account;
};

// The body from its inputs. The records it points to are those of the inputs' tables: write it
// before they change.
HeartbeatBody heartbeat_body(HeartbeatInputs inputs, std::string_view bridgeVersion);

// Its JSON text, as POST "/heartbeat" carries it. Throws std::invalid_argument for text that
// is not UTF-8.
std::string heartbeat_text(const HeartbeatBody& body);

}  // namespace orvane
