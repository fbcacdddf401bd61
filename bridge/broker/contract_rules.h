#pragma once
// How the bridge reads the broker's symbols and contracts: products of futures symbols, the
// exchanges they trade on, OCC option symbols, expiries and the per-contract `ContractSpec` records
// the reports carry. Pure functions, no broker calls.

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

// The contract's multiplier text as a number, or `fallback` when it has none.
double multiplier_or(std::string_view multiplier, double fallback);

// The `ContractSpec` records of resolved contracts, with the defaults the service counts on where
// the broker left a field out.
ContractSpec future_spec(const tws::ContractDetails& details, const std::string& localSymbol,
                         const std::string& requestExchange);
ContractSpec option_spec(const tws::ContractDetails& details, const std::string& localSymbol);
ContractSpec stock_spec(const tws::Contract& stock);

}  // namespace orvane
