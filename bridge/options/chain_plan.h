#pragma once
// The decisions of a chain build, apart from the broker calls around them: which contracts to
// ask for (or why there is no chain), and the record the answers make. Pure functions.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/core/records.h"
#include "bridge/options/chain_rules.h"
#include "bridge/options/dates.h"
#include "tws/client/requests.h"
#include "tws/codec/contract.h"
#include "tws/state/ticker.h"

namespace orvane {

// The fewest lines a chain is built with: a call and a put on each side of the price.
inline constexpr std::size_t CHAIN_LINE_FLOOR = 4;

// What a chain was asked for: the underlying (upper-cased) and its bounds.
struct ChainAsk {
    std::string symbol;
    long long minDays = CHAIN_MIN_DAYS;
    long long maxDays = CHAIN_MAX_DAYS;
    long long strikesEachSide = CHAIN_STRIKES_EACH_SIDE;
    long long expiries = CHAIN_EXPIRIES;
};

// The options to resolve and quote: both rights of each chosen strike, per chosen expiry.
struct ChainPlan {
    std::vector<DatedExpiration> chosen;
    long long strikesEachSide = 0;
    std::vector<tws::Contract> wanted;
};

// The plan, or the text that answers for the chain when there is none.
struct PlannedChain {
    std::optional<ChainPlan> plan;
    std::string error;
};

// From the broker's parameter sets for the stock, the underlying price and the lines the bridge
// holds open (`openLines` of `lineBudget`).
PlannedChain plan_chain(const ChainAsk& ask, const tws::Contract& stock, double price,
                        const std::vector<tws::OptionChain>& sets, Date today,
                        std::size_t openLines, std::size_t lineBudget);

// Whether the quote wait is over: every line has a quote and Greeks, or was muted by the gateway.
bool chain_lines_settled(const std::vector<std::shared_ptr<tws::Ticker>>& lines);

// One row per resolved option, in the order given (`lines` beside `resolved`).
std::vector<ChainRow> chain_rows(const std::vector<tws::Contract>& resolved,
                                 const std::vector<std::shared_ptr<tws::Ticker>>& lines,
                                 const std::vector<DatedExpiration>& chosen);

// The record of the chain: rows sorted, labelled with the kind of data it was built from
// (chain_data_kind), `at` the build's stamp.
ChainRecord chain_record(const ChainAsk& ask, const tws::Contract& stock, double price,
                         const ChainPlan& plan, std::vector<ChainRow> rows, MarketDataKind data,
                         std::string at);

}  // namespace orvane
