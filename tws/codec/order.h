#pragma once
// Orders, order state, executions and commission reports, with the field names of the
// TWS API. Defaults are the values a fresh order carries on the wire.

#include <string>
#include <vector>

#include "tws/codec/types.h"

namespace tws {

// An order condition kept as the wire fields that follow its type, so orders placed by
// other programs (price, time, margin, execution, volume, percent-change conditions)
// survive a decode/encode round trip without this codec modelling each kind.
struct OrderCondition {
    int type = 0;  // 1 price, 3 time, 4 margin, 5 execution, 6 volume, 7 percent change
    std::vector<std::string> fields;  // conjunction first ("a" / "o"), then the kind's fields
    bool operator==(const OrderCondition&) const = default;
};

// Number of wire fields after the type for each condition kind; 0 for an unknown kind.
int order_condition_field_count(int type);

struct SoftDollarTier {
    std::string name;
    std::string val;
    std::string displayName;
    bool operator==(const SoftDollarTier&) const = default;
};

struct Order {
    // identification
    int orderId = 0;
    int clientId = 0;
    long long permId = 0;

    // main fields
    std::string action;  // BUY, SELL
    Decimal totalQuantity = UNSET_DECIMAL;
    std::string orderType;  // MKT, LMT, STP...
    double lmtPrice = UNSET_DOUBLE;
    double auxPrice = UNSET_DOUBLE;

    // extended fields
    std::string tif;  // DAY, GTC...
    std::string activeStartTime;
    std::string activeStopTime;
    std::string ocaGroup;
    int ocaType = 0;
    std::string orderRef;
    bool transmit = true;
    int parentId = 0;  // 0: no parent
    bool blockOrder = false;
    bool sweepToFill = false;
    int displaySize = 0;
    int triggerMethod = 0;
    bool outsideRth = false;
    bool hidden = false;
    std::string goodAfterTime;
    std::string goodTillDate;
    std::string rule80A;
    bool allOrNone = false;
    int minQty = UNSET_INT;
    double percentOffset = UNSET_DOUBLE;
    bool overridePercentageConstraints = false;
    double trailStopPrice = UNSET_DOUBLE;
    double trailingPercent = UNSET_DOUBLE;

    // financial advisors
    std::string faGroup;
    std::string faMethod;
    std::string faPercentage;
    std::string faProfile;  // on the wire up to server version 176 only

    std::string modelCode;

    // institutional
    std::string openClose;
    int origin = 0;  // 0 customer, 1 firm
    int shortSaleSlot = 0;
    std::string designatedLocation;
    int exemptCode = -1;

    double discretionaryAmt = 0.0;
    std::string account;
    std::string settlingFirm;
    std::string clearingAccount;
    std::string clearingIntent;

    // box orders
    int auctionStrategy = 0;
    double startingPrice = UNSET_DOUBLE;
    double stockRefPrice = UNSET_DOUBLE;
    double delta = UNSET_DOUBLE;

    // pegged to stock and volatility orders
    double stockRangeLower = UNSET_DOUBLE;
    double stockRangeUpper = UNSET_DOUBLE;

    // volatility orders
    double volatility = UNSET_DOUBLE;
    int volatilityType = UNSET_INT;
    std::string deltaNeutralOrderType;
    double deltaNeutralAuxPrice = UNSET_DOUBLE;
    int deltaNeutralConId = 0;
    std::string deltaNeutralSettlingFirm;
    std::string deltaNeutralClearingAccount;
    std::string deltaNeutralClearingIntent;
    std::string deltaNeutralOpenClose;
    bool deltaNeutralShortSale = false;
    int deltaNeutralShortSaleSlot = 0;
    std::string deltaNeutralDesignatedLocation;
    bool continuousUpdate = false;
    int referencePriceType = UNSET_INT;

    // combo orders
    double basisPoints = UNSET_DOUBLE;
    int basisPointsType = UNSET_INT;
    std::vector<double> orderComboLegs;  // per-leg price, one per contract combo leg
    TagValueList smartComboRoutingParams;

    // scale orders
    int scaleInitLevelSize = UNSET_INT;
    int scaleSubsLevelSize = UNSET_INT;
    double scalePriceIncrement = UNSET_DOUBLE;
    double scalePriceAdjustValue = UNSET_DOUBLE;
    int scalePriceAdjustInterval = UNSET_INT;
    double scaleProfitOffset = UNSET_DOUBLE;
    bool scaleAutoReset = false;
    int scaleInitPosition = UNSET_INT;
    int scaleInitFillQty = UNSET_INT;
    bool scaleRandomPercent = false;
    std::string scaleTable;

    // hedge orders
    std::string hedgeType;
    std::string hedgeParam;

    // algorithmic orders
    std::string algoStrategy;
    TagValueList algoParams;
    std::string algoId;

    bool optOutSmartRouting = false;
    bool notHeld = false;
    bool whatIf = false;
    TagValueList orderMiscOptions;
    bool solicited = false;
    bool randomizeSize = false;
    bool randomizePrice = false;

    // pegged to benchmark (order type "PEG BENCH")
    int referenceContractId = 0;
    bool isPeggedChangeAmountDecrease = false;
    double peggedChangeAmount = 0.0;
    double referenceChangeAmount = 0.0;
    std::string referenceExchangeId;

    std::vector<OrderCondition> conditions;
    bool conditionsIgnoreRth = false;
    bool conditionsCancelOrder = false;

    // adjusted orders
    std::string adjustedOrderType;
    double triggerPrice = UNSET_DOUBLE;
    double lmtPriceOffset = UNSET_DOUBLE;
    double adjustedStopPrice = UNSET_DOUBLE;
    double adjustedStopLimitPrice = UNSET_DOUBLE;
    double adjustedTrailingAmount = UNSET_DOUBLE;
    int adjustableTrailingUnit = 0;

    std::string extOperator;
    SoftDollarTier softDollarTier;
    double cashQty = UNSET_DOUBLE;
    std::string mifid2DecisionMaker;
    std::string mifid2DecisionAlgo;
    std::string mifid2ExecutionTrader;
    std::string mifid2ExecutionAlgo;
    bool dontUseAutoPriceForHedge = false;
    bool isOmsContainer = false;
    bool discretionaryUpToLimitPrice = false;
    int usePriceMgmtAlgo = UNSET_INT;  // 0, 1 or unset
    int duration = UNSET_INT;
    int postToAts = UNSET_INT;
    bool autoCancelParent = false;
    std::string advancedErrorOverride;
    std::string manualOrderTime;
    int minTradeQty = UNSET_INT;
    int minCompeteSize = UNSET_INT;
    double competeAgainstBestOffset = UNSET_DOUBLE;  // +infinity means "up to mid"
    double midOffsetAtWhole = UNSET_DOUBLE;
    double midOffsetAtHalf = UNSET_DOUBLE;

    bool operator==(const Order&) const = default;
};

// What OPEN_ORDER reports besides the order: its status and, for what-if orders, margins.
struct OrderState {
    std::string status;
    std::string initMarginBefore;
    std::string maintMarginBefore;
    std::string equityWithLoanBefore;
    std::string initMarginChange;
    std::string maintMarginChange;
    std::string equityWithLoanChange;
    std::string initMarginAfter;
    std::string maintMarginAfter;
    std::string equityWithLoanAfter;
    double commission = UNSET_DOUBLE;
    double minCommission = UNSET_DOUBLE;
    double maxCommission = UNSET_DOUBLE;
    std::string commissionCurrency;
    std::string warningText;
    bool operator==(const OrderState&) const = default;
};

struct Execution {
    std::string execId;
    std::string time;  // gateway date-time text, see tws/codec/datetime.h
    std::string acctNumber;
    std::string exchange;
    std::string side;  // BOT or SLD
    Decimal shares = 0;
    double price = 0.0;
    long long permId = 0;
    int clientId = 0;
    int orderId = 0;
    int liquidation = 0;
    Decimal cumQty = 0;
    double avgPrice = 0.0;
    std::string orderRef;
    std::string evRule;
    double evMultiplier = 0.0;
    std::string modelCode;
    int lastLiquidity = 0;              // 0 none, 1 added, 2 removed, 3 rounded out
    bool pendingPriceRevision = false;  // on the wire from server version 178
    bool operator==(const Execution&) const = default;
};

// Filter of REQ_EXECUTIONS; empty texts and clientId 0 match everything.
struct ExecutionFilter {
    int clientId = 0;
    std::string acctCode;
    std::string time;  // "yyyymmdd hh:mm:ss" (executions after this time)
    std::string symbol;
    std::string secType;
    std::string exchange;
    std::string side;
    bool operator==(const ExecutionFilter&) const = default;
};

struct Bar {
    std::string date;  // epoch seconds (formatDate 2), "yyyymmdd" or "yyyymmdd hh:mm:ss"
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
    Decimal volume = UNSET_DECIMAL;
    Decimal wap = UNSET_DECIMAL;
    int barCount = 0;
    bool operator==(const Bar&) const = default;
};

}  // namespace tws
