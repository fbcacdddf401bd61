#pragma once
// How the bridge reads the broker's symbols and contracts: products of futures symbols, the
// exchanges they trade on, OCC option symbols, expiries and the per-contract `ContractSpec` records
// the reports carry. Pure functions, no broker calls.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/core/records.h"
#include "tws/codec/contract.h"

namespace orvane {

// ESZ5 and ESZ25 -> ES, MNQH6 -> MNQ, M2KZ5 -> M2K; a symbol of 2 characters or fewer is its
// own product.
std::string future_product(std::string_view localSymbol);

// "CBOT" for YM, ZB and ZN, "CME" for every other product.
std::string future_exchange(std::string_view product);

// Where an order for a held contract goes when the position names no exchange: SMART for an
// option, the product's own exchange for a future.
std::string position_exchange(const tws::Contract& contract);

// 1-6 capital letters, any white space, 6 digits, C or P, 8 digits: "SPY   251017C00570000"
// and "SPY251017C00570000" both match.
bool is_occ_symbol(std::string_view localSymbol);

// YYYYMMDD... -> YYYY-MM-DD (characters after the eighth dropped); shorter text unchanged.
std::string expiry_text(std::string_view lastTradeDateOrContractMonth);

// Whether a contract whose last trading day is `expiry` (YYYY-MM-DD or YYYYMMDD...) has
// expired on `today`: its last day is over. False when `expiry` is no date.
bool expiry_passed(std::string_view expiry, std::chrono::year_month_day today);

// Whether a definition IB confirmed on `confirmed` is still trusted on `today`: unless its last
// day (`expiry`) was still to come when IB confirmed it and is over now. IB's answer, not the
// date alone, decides whether the contract is gone: a gateway's calendar may differ from ours.
bool definition_current(std::string_view expiry, std::chrono::year_month_day confirmed,
                        std::chrono::year_month_day today);

// What one contract look-up found: the contract, or why there is none. `answered` tells a
// broker's answer (no such contract, several) from a request that failed (the connection
// lost), which says nothing of the contract.
struct ContractLookup {
    std::optional<tws::Contract> contract;
    std::string failure;
    bool answered = false;
};

// The contract's multiplier text as a number, or `fallback` when it has none.
double multiplier_or(std::string_view multiplier, double fallback);

// The `ContractSpec` records of resolved contracts, with the defaults the service counts on where
// the broker left a field out.
ContractSpec future_spec(const tws::ContractDetails& details, const std::string& localSymbol,
                         const std::string& requestExchange);
ContractSpec option_spec(const tws::ContractDetails& details, const std::string& localSymbol);
ContractSpec stock_spec(const tws::Contract& stock);

}  // namespace orvane
