#pragma once
// Contracts the client and state tests share.

#include <string>

#include "tws/codec/contract.h"

namespace tws::testing {

// An ES futures month on CME.
inline Contract es_future(int conId, const std::string& localSymbol) {
    Contract c;
    c.conId = conId;
    c.symbol = "ES";
    c.secType = "FUT";
    c.localSymbol = localSymbol;
    c.exchange = "CME";
    c.currency = "USD";
    return c;
}

}  // namespace tws::testing
