#pragma once
// Contracts and contract details, with the field names of the TWS API.

#include <optional>
#include <string>
#include <vector>

#include "tws/codec/types.h"

namespace tws {

struct ComboLeg {
    int conId = 0;
    int ratio = 0;
    std::string action;  // BUY, SELL, SSHORT
    std::string exchange;
    int openClose = 0;  // 0 same as parent, 1 open, 2 close, 3 unknown
    int shortSaleSlot = 0;
    std::string designatedLocation;
    int exemptCode = -1;
    bool operator==(const ComboLeg&) const = default;
};

struct DeltaNeutralContract {
    int conId = 0;
    double delta = 0.0;
    double price = 0.0;
    bool operator==(const DeltaNeutralContract&) const = default;
};

struct Contract {
    int conId = 0;
    std::string symbol;
    std::string secType;  // STK, FUT, OPT, FOP, IND, CASH, BAG...
    std::string lastTradeDateOrContractMonth;
    double strike = 0.0;
    std::string right;       // C, P or empty
    std::string multiplier;  // text on the wire; never turned into a number
    std::string exchange;
    std::string primaryExchange;
    std::string currency;
    std::string localSymbol;
    std::string tradingClass;
    bool includeExpired = false;
    std::string secIdType;
    std::string secId;
    std::string issuerId;
    std::string comboLegsDescrip;
    std::vector<ComboLeg> comboLegs;  // sent only for secType BAG
    std::optional<DeltaNeutralContract> deltaNeutralContract;
    bool operator==(const Contract&) const = default;
};

struct ContractDetails {
    Contract contract;
    std::string marketName;
    double minTick = 0.0;
    std::string orderTypes;
    std::string validExchanges;
    int priceMagnifier = 0;
    int underConId = 0;
    std::string longName;
    std::string contractMonth;
    std::string industry;
    std::string category;
    std::string subcategory;
    std::string timeZoneId;
    std::string tradingHours;
    std::string liquidHours;
    std::string evRule;
    double evMultiplier = 0.0;
    TagValueList secIdList;
    int aggGroup = 0;
    std::string underSymbol;
    std::string underSecType;
    std::string marketRuleIds;
    std::string realExpirationDate;
    std::string lastTradeTime;  // split off lastTradeDateOrContractMonth by the decoder
    std::string stockType;
    Decimal minSize = UNSET_DECIMAL;
    Decimal sizeIncrement = UNSET_DECIMAL;
    Decimal suggestedSizeIncrement = UNSET_DECIMAL;
    bool operator==(const ContractDetails&) const = default;
};

}  // namespace tws
