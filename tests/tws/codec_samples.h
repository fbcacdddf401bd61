/*
 * Builds filled-in requests and messages by hand, each paired with a label, for tests that encode
 * and decode them or feed them to the state. Two contracts and two orders serve as building
 * blocks: the second of each pair starts as a copy of the first and is then adjusted to what the
 * other layouts carry. The two list functions take these blocks, add what a particular layout
 * needs and append the result in wire-independent form. Nothing is shared between calls, since
 * every function returns a fresh object by value, so a test may alter what it gets. A new field in
 * a layout needs a distinct value here, or a codec that drops it goes unnoticed.
 */
#pragma once
// One or more filled-in samples of every message, with values chosen so that every field
// the layout carries differs from its default (a field the codec drops or misplaces then
// shows up as a difference after a round trip). Fields a layout does not carry stay at
// their defaults.

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "codec_test_util.h"
#include "tws/codec/messages.h"

namespace tws::test {

// Holds the contract fields that several layouts have in common; a request that carries more, such
// as includeExpired or secId, sets them on its own copy. The values agree with each other: in
// localSymbol, 250117 is the expiry, P the right and 00012500 the strike 12.5 times 1000.
inline Contract full_contract_r() {
    Contract c;
    c.conId = 11;
    c.symbol = "SYM";
    c.secType = "OPT";
    c.lastTradeDateOrContractMonth = "20250117";
    c.strike = 12.5;
    c.right = "P";
    c.multiplier = "100";
    c.exchange = "SMART";
    c.primaryExchange = "ARCA";
    c.currency = "USD";
    c.localSymbol = "SYM 250117P00012500";
    c.tradingClass = "SYM";
    return c;
}

// For layouts without primaryExchange, such as those of open orders, executions and positions. A
// decoded contract has that field empty there, so leaving "ARCA" in the sample would make the
// comparison fail.
inline Contract full_contract_s() {
    Contract c = full_contract_r();
    c.primaryExchange.clear();
    return c;
}

// Many of these fields are sent only when another one switches their block on, so the switches
// have to stay set along with the fields they govern. Emptying one of them would silently take its
// whole block out of the test.
inline Order order_with_everything_place_order_carries() {
    Order o;
    o.orderId = 101;
    o.action = "SELL";
    o.totalQuantity = 3.5;
    // The TWS protocol sends the reference contract, the pegged change amounts and the reference
    // exchange only for this order type. With "LMT" here those values would not reach the wire and
    // would come back as defaults.
    o.orderType = "PEG BENCH";
    o.lmtPrice = 10.25;
    o.auxPrice = 0.75;
    o.tif = "GTC";
    o.ocaGroup = "grp";
    o.account = "DU9";
    o.openClose = "O";
    o.origin = 1;
    o.orderRef = "ref";
    // The one flag set to false, because true is its default and would not show a dropped field.
    o.transmit = false;
    o.parentId = 100;
    o.blockOrder = true;
    o.sweepToFill = true;
    o.displaySize = 5;
    o.triggerMethod = 2;
    o.outsideRth = true;
    o.hidden = true;
    o.discretionaryAmt = 0.05;
    o.goodAfterTime = "20240105 09:30:00";
    o.goodTillDate = "20240106 16:00:00";
    o.faGroup = "g";
    o.faMethod = "m";
    o.faPercentage = "p";
    o.faProfile = "prof";  // carried at 176 only
    o.modelCode = "mc";
    o.shortSaleSlot = 2;
    o.designatedLocation = "dl";
    o.exemptCode = 3;
    o.ocaType = 1;
    o.rule80A = "I";
    o.settlingFirm = "sf";
    o.allOrNone = true;
    o.minQty = 7;
    o.percentOffset = 0.1;
    o.auctionStrategy = 1;
    o.startingPrice = 1.5;
    o.stockRefPrice = 2.5;
    o.delta = 0.3;
    o.stockRangeLower = 9;
    o.stockRangeUpper = 11;
    o.overridePercentageConstraints = true;
    o.volatility = 0.2;
    o.volatilityType = 1;
    // A non-empty type is what makes the protocol send the delta-neutral contract id, settling,
    // clearing and short sale fields that follow.
    o.deltaNeutralOrderType = "LMT";
    o.deltaNeutralAuxPrice = 0.5;
    o.deltaNeutralConId = 55;
    o.deltaNeutralSettlingFirm = "dsf";
    o.deltaNeutralClearingAccount = "dca";
    o.deltaNeutralClearingIntent = "IB";
    o.deltaNeutralOpenClose = "C";
    o.deltaNeutralShortSale = true;
    o.deltaNeutralShortSaleSlot = 1;
    o.deltaNeutralDesignatedLocation = "ddl";
    o.continuousUpdate = true;
    o.referencePriceType = 2;
    o.trailStopPrice = 9.5;
    o.trailingPercent = 1.5;
    o.scaleInitLevelSize = 10;
    o.scaleSubsLevelSize = 5;
    // Must be set and above zero, otherwise the adjust, profit offset, reset, initial position and
    // random percent fields below are left out of the frame.
    o.scalePriceIncrement = 0.25;
    o.scalePriceAdjustValue = 0.125;
    o.scalePriceAdjustInterval = 60;
    o.scaleProfitOffset = 0.5;
    o.scaleAutoReset = true;
    o.scaleInitPosition = 4;
    o.scaleInitFillQty = 2;
    o.scaleRandomPercent = true;
    o.scaleTable = "st";
    o.activeStartTime = "20240105 09:30:00";
    o.activeStopTime = "20240105 16:00:00";
    // hedgeParam goes out only when a hedge type is given; algoParams depends on algoStrategy in
    // the same way.
    o.hedgeType = "D";
    o.hedgeParam = "0.5";
    o.optOutSmartRouting = true;
    o.clearingAccount = "ca";
    o.clearingIntent = "Away";
    o.notHeld = true;
    o.algoStrategy = "Adaptive";
    o.algoParams = {{"adaptivePriority", "Normal"}};
    o.algoId = "aid";
    o.whatIf = true;
    o.orderMiscOptions = {{"x", "1"}};
    o.solicited = true;
    o.randomizeSize = true;
    o.randomizePrice = true;
    o.referenceContractId = 77;
    o.isPeggedChangeAmountDecrease = true;
    o.peggedChangeAmount = 0.02;
    o.referenceChangeAmount = 0.03;
    o.referenceExchangeId = "NYSE";
    // The three conditions have six, three and four values after their type. As the lengths
    // differ, a codec that reads the wrong number for one type shifts everything behind it. The
    // list must not be empty either, since the two condition flags below are sent only after at
    // least one condition.
    o.conditions = {OrderCondition{1, {"a", "1", "100.5", "265598", "SMART", "0"}},
                    OrderCondition{3, {"o", "0", "20240105 10:00:00"}},
                    OrderCondition{5, {"a", "STK", "SMART", "AAPL"}}};
    o.conditionsIgnoreRth = true;
    o.conditionsCancelOrder = true;
    o.adjustedOrderType = "STP";
    o.triggerPrice = 8.5;
    o.lmtPriceOffset = 0.1;
    o.adjustedStopPrice = 8;
    o.adjustedStopLimitPrice = 7.5;
    o.adjustedTrailingAmount = 0.4;
    o.adjustableTrailingUnit = 1;
    o.extOperator = "ext";
    // Placing an order sends only the first two parts. The third is the display name, which the
    // open order sample fills in because reports do carry it.
    o.softDollarTier = {"tier", "v", ""};
    o.cashQty = 1000;
    o.mifid2DecisionMaker = "dm";
    o.mifid2DecisionAlgo = "da";
    o.mifid2ExecutionTrader = "et";
    o.mifid2ExecutionAlgo = "ea";
    o.dontUseAutoPriceForHedge = true;
    o.isOmsContainer = true;
    o.discretionaryUpToLimitPrice = true;
    o.usePriceMgmtAlgo = 1;
    o.duration = 30;
    o.postToAts = 1;
    o.autoCancelParent = true;
    o.advancedErrorOverride = "8229";
    o.manualOrderTime = "20240105 09:30:00";
    return o;
}

inline std::vector<std::pair<std::string, Request>> request_samples() {
    std::vector<std::pair<std::string, Request>> out;
    // The braces fill the members in order of declaration, here and in the other one-line samples,
    // so reordering a struct's members changes what these values mean, without a compile error
    // where the types still fit.
    out.emplace_back("StartApi", StartApi{42, "cap"});
    out.emplace_back("ReqCurrentTime", ReqCurrentTime{});
    out.emplace_back("ReqIds", ReqIds{3});
    {
        ReqContractData r{8, full_contract_r()};
        // Set here and not in full_contract_r, because market data and order requests use the same
        // contract and do not carry this flag.
        r.contract.includeExpired = true;
        r.contract.secIdType = "ISIN";
        r.contract.secId = "US0378331005";
        r.contract.issuerId = "iss";
        out.emplace_back("ReqContractData", r);
    }
    out.emplace_back("ReqSecDefOptParams", ReqSecDefOptParams{9, "SPY", "CBOE", "STK", 756733});
    {
        // The contract is filled by hand because this layout has just these seven contract fields.
        // Starting from full_contract_r would add a strike, a right and others that cannot come
        // back.
        ReqFundamentalData r;
        r.reqId = 4;
        r.contract.conId = 1;
        r.contract.symbol = "AAPL";
        r.contract.secType = "STK";
        r.contract.exchange = "SMART";
        r.contract.primaryExchange = "NASDAQ";
        r.contract.currency = "USD";
        r.contract.localSymbol = "AAPL";
        r.reportType = "CalendarReport";
        r.fundamentalDataOptions = {{"a", "b"}};
        out.emplace_back("ReqFundamentalData", r);
    }
    out.emplace_back("ReqWshMetaData", ReqWshMetaData{12});
    {
        ReqWshEventData r;
        r.reqId = 13;
        r.conId = 265598;
        r.fillPortfolio = true;
        r.startDate = "20261201";
        r.endDate = "20270601";
        r.totalLimit = 10;
        out.emplace_back("ReqWshEventData", r);
    }
    out.emplace_back("ReqMarketDataType", ReqMarketDataType{4});
    {
        ReqMktData r;
        r.tickerId = 21;
        r.contract = full_contract_r();
        // An optional block: the frame has a marker for its presence, followed by contract id,
        // delta and price when it is there. The combo sample below leaves it out, so both forms
        // are covered.
        r.contract.deltaNeutralContract = DeltaNeutralContract{5, 0.25, 101.5};
        r.genericTickList = "100,101,106";
        r.snapshot = true;
        r.regulatorySnapshot = true;
        // Options travel as one text field of tag=value pieces, here o=1;p=2; and so two pairs are
        // needed to exercise the separator.
        r.mktDataOptions = {{"o", "1"}, {"p", "2"}};
        out.emplace_back("ReqMktData", r);
    }
    {
        ReqMktData r;
        r.tickerId = 22;
        // Legs are sent only for the security type BAG, which is why they need a sample of their
        // own. short_leg sets just the four leg values this layout has.
        r.contract.secType = "BAG";
        r.contract.symbol = "SPY";
        r.contract.comboLegs = {short_leg(1, 1, "BUY", "SMART"), short_leg(2, 1, "SELL", "SMART")};
        out.emplace_back("ReqMktDataBag", r);
    }
    out.emplace_back("CancelMktData", CancelMktData{21});
    {
        ReqHistoricalData r;
        r.reqId = 31;
        r.contract = full_contract_r();
        r.contract.includeExpired = true;
        r.endDateTime = "20240105 16:00:00 US/Eastern";
        r.barSizeSetting = "1 min";
        r.durationStr = "3 D";
        r.useRTH = 1;
        r.whatToShow = "MIDPOINT";
        r.formatDate = 1;
        r.keepUpToDate = true;
        r.chartOptions = {{"c", "d"}};
        out.emplace_back("ReqHistoricalData", r);
    }
    {
        ReqHistoricalData r;
        r.reqId = 32;
        r.contract.secType = "BAG";
        r.contract.comboLegs = {short_leg(1, 2, "BUY", "SMART")};
        r.formatDate = 2;
        out.emplace_back("ReqHistoricalDataBag", r);
    }
    out.emplace_back("CancelHistoricalData", CancelHistoricalData{31});
    {
        // Brings the fullest contract and the fullest order together; the identifier and the
        // delta-neutral block are added here, as the shared contract lacks them.
        PlaceOrder p{full_contract_r(), order_with_everything_place_order_carries()};
        p.contract.secIdType = "CUSIP";
        p.contract.secId = "037833100";
        p.contract.deltaNeutralContract = DeltaNeutralContract{6, 0.5, 99};
        out.emplace_back("PlaceOrderEverything", p);
    }
    {
        PlaceOrder p;
        p.contract.secType = "BAG";
        p.contract.symbol = "SPY";
        p.contract.exchange = "SMART";
        // The first leg fills all eight members, while the second has slot 0, no location and
        // exempt code -1. That way both used and unused short sale values pass through the longer
        // leg layout.
        p.contract.comboLegs = {ComboLeg{1, 1, "BUY", "SMART", 1, 2, "loc", 4},
                                ComboLeg{2, 3, "SELL", "CBOE", 2, 0, "", -1}};
        p.order.orderId = 5;
        p.order.orderType = "LMT";
        // One price per leg, in leg order. The second is unset and must come back as unset rather
        // than as 0, which would be a real price.
        p.order.orderComboLegs = {1.5, UNSET_DOUBLE};
        p.order.smartComboRoutingParams = {{"NonGuaranteed", "1"}};
        out.emplace_back("PlaceOrderCombo", p);
    }
    {
        PlaceOrder p;
        // minTradeQty is sent only for this exchange, and the compete fields only for the order
        // type PEG BEST, so neither can be tested with the big order above.
        p.contract.exchange = "IBKRATS";
        p.order.orderType = "PEG BEST";
        p.order.minTradeQty = 3;
        p.order.minCompeteSize = 100;
        // Infinity stands for "up to the midpoint". For a PEG BEST order the two mid offsets below
        // are sent only with this value; a finite offset such as 0.02 would leave them out.
        p.order.competeAgainstBestOffset = std::numeric_limits<double>::infinity();
        p.order.midOffsetAtWhole = 0.01;
        p.order.midOffsetAtHalf = 0.005;
        out.emplace_back("PlaceOrderPegBestUpToMid", p);
    }
    out.emplace_back("CancelOrder", CancelOrder{12, "20240105 09:31:00"});
    out.emplace_back("ReqGlobalCancel", ReqGlobalCancel{});
    out.emplace_back("ReqOpenOrders", ReqOpenOrders{});
    out.emplace_back("ReqAllOpenOrders", ReqAllOpenOrders{});
    out.emplace_back("ReqPositions", ReqPositions{});
    out.emplace_back("CancelPositions", CancelPositions{});
    out.emplace_back("ReqAccountSummary", ReqAccountSummary{7, "All", "NetLiquidation"});
    out.emplace_back("CancelAccountSummary", CancelAccountSummary{7});
    out.emplace_back("ReqAccountData", ReqAccountData{false, "DU5"});
    out.emplace_back("ReqExecutions",
                     ReqExecutions{6, ExecutionFilter{3, "DU5", "20240105 00:00:00", "ES", "FUT",
                                                      "CME", "SELL"}});
    return out;
}

// What OPEN_ORDER carries of the order above (it lacks the request-only fields and adds
// the reported ones).
inline Order order_with_everything_open_order_carries() {
    // Starts from the placed order, adds what a report brings and puts the fields a report does
    // not carry back to their defaults. A field newly added to the placed order therefore has to
    // be cleared here if reports lack it, or the open order round trip fails.
    Order o = order_with_everything_place_order_carries();
    o.clientId = 7;
    // Too large for 32 bits on purpose: cut down to them it would become 1286608618, so a codec
    // that reads it as an int is caught.
    o.permId = 9876543210LL;
    o.basisPoints = 0.5;
    o.basisPointsType = 1;
    // One price, to go with the single combo leg that the open order message gives its contract.
    o.orderComboLegs = {2.5};
    o.smartComboRoutingParams = {{"a", "b"}};
    o.softDollarTier.displayName = "Tier";
    o.transmit = true;  // not reported
    o.overridePercentageConstraints = false;
    o.scaleTable.clear();
    o.activeStartTime.clear();
    o.activeStopTime.clear();
    o.algoId.clear();
    o.orderMiscOptions.clear();
    o.extOperator.clear();
    o.mifid2DecisionMaker.clear();
    o.mifid2DecisionAlgo.clear();
    o.mifid2ExecutionTrader.clear();
    o.mifid2ExecutionAlgo.clear();
    o.advancedErrorOverride.clear();
    o.manualOrderTime.clear();
    // These five are absent from the placed order, whose type and exchange do not let them
    // through, but a report carries them without that condition.
    o.minTradeQty = 4;
    o.minCompeteSize = 50;
    o.competeAgainstBestOffset = 0.02;
    o.midOffsetAtWhole = 0.03;
    o.midOffsetAtHalf = 0.04;
    return o;
}

// The ids tie some samples together: order 101 appears in the status, the open order and the
// execution, and "e1" in both the execution and its commission report. A field bound to certain
// server versions, such as pendingPriceRevision, must be expected at its default for the others.
inline std::vector<std::pair<std::string, Message>> message_samples() {
    std::vector<std::pair<std::string, Message>> out;
    // The three flags travel as bits of one number, so with all of them set the mask is 1 + 2 + 4
    // = 7.
    out.emplace_back("TickPrice", TickPrice{1, 66, 12.5, 300, {true, true, true}});
    out.emplace_back("TickSize", TickSize{1, 69, 0.5});
    {
        // Filled 1.5 and remaining 2 add up to the 3.5 of the sample order. The average price
        // 10.125 and the last price 10.25 differ, so swapping them shows.
        OrderStatus s{101, "PreSubmitted", 1.5, 2,        10.125, 9876543210LL,
                      100, 10.25,          7,   "locate", 11};
        out.emplace_back("OrderStatus", s);
    }
    // The text mixes a two-byte and a three-byte UTF-8 character with a literal backslash and u
    // that has no hex digits after it. A codec that writes such characters as escapes must not
    // mistake that tail for one of its own.
    out.emplace_back("ErrMsg", ErrMsg{101, 201, "R\xC3\xA9jet \\u", "{\"a\":\"\xE2\x82\xAC\"}"});
    {
        OpenOrder m;
        m.contract = full_contract_s();
        m.contract.comboLegsDescrip = "1|2";
        m.contract.comboLegs = {ComboLeg{1, 1, "BUY", "SMART", 1, 2, "loc", 4}};
        m.contract.deltaNeutralContract = DeltaNeutralContract{6, 0.5, 99};
        m.order = order_with_everything_open_order_carries();
        // After the status come nine margin texts numbered 1 to 9, so a shifted or swapped one can
        // be told from its digit; commission, its lower and upper bound, currency and warning
        // follow.
        m.orderState = OrderState{"PreSubmitted", "1", "2", "3",   "4",   "5", "6", "7", "8", "9",
                                  1.25,           1,   2,   "USD", "warn"};
        out.emplace_back("OpenOrderEverything", m);
    }
    out.emplace_back("AcctValue", AcctValue{"BuyingPower", "4000", "USD", "DU5"});
    {
        PortfolioValue m;
        m.contract = full_contract_r();
        // This layout has the primary exchange but not the exchange, the reverse of
        // full_contract_s.
        m.contract.exchange.clear();
        m.position = -4;
        m.marketPrice = 1.5;
        // The figures fit together: -4 contracts at 1.5 with multiplier 100 are worth -600, they
        // cost -4 times 140.5 = -562, and the difference is the unrealized -38.
        m.marketValue = -600;
        m.averageCost = 140.5;
        m.unrealizedPNL = -38;
        m.realizedPNL = 12;
        m.accountName = "DU5";
        out.emplace_back("PortfolioValue", m);
    }
    out.emplace_back("AcctUpdateTime", AcctUpdateTime{"15:59"});
    out.emplace_back("NextValidId", NextValidId{5000});
    {
        ContractData m;
        m.reqId = 3;
        // A reference, so that filling d fills the message itself; a copy would leave m empty when
        // it is appended.
        ContractDetails& d = m.contractDetails;
        d.contract = full_contract_r();
        d.lastTradeTime = "16:00:00 US/Eastern";
        d.marketName = "mk";
        d.minTick = 0.05;
        d.orderTypes = "ACTIVETIM,LMT";
        d.validExchanges = "SMART,CBOE";
        d.priceMagnifier = 2;
        d.underConId = 9;
        // A \x escape takes in every hex digit after it. The letters following these bytes are not
        // hex digits; one from a to f would have to go into a separate literal.
        d.longName = "Soci\xC3\xA9t\xC3\xA9 G\xC3\xA9n\xC3\xA9rale";
        d.contractMonth = "202501";
        d.industry = "ind";
        d.category = "cat";
        d.subcategory = "sub";
        d.timeZoneId = "US/Eastern";
        d.tradingHours = "th";
        d.liquidHours = "lh";
        d.evRule = "ev";
        d.evMultiplier = 3;
        d.secIdList = {{"ISIN", "X"}, {"CUSIP", "Y"}};
        d.aggGroup = 4;
        d.underSymbol = "US";
        d.underSecType = "STK";
        d.marketRuleIds = "26";
        d.realExpirationDate = "20250117";
        d.stockType = "ETF";
        d.minSize = 0.0001;
        d.sizeIncrement = 0.0001;
        d.suggestedSizeIncrement = 100;
        out.emplace_back("ContractData", m);
    }
    {
        ExecutionData m;
        m.reqId = 6;
        m.contract = full_contract_s();
        Execution& e = m.execution;
        e.execId = "e1";
        e.time = "20240105-14:30:01";
        e.acctNumber = "DU5";
        e.exchange = "ISE";
        e.side = "SLD";
        e.shares = 1.5;
        e.price = 1.05;
        e.permId = 9876543210LL;
        e.clientId = 7;
        e.orderId = 101;
        e.liquidation = 1;
        e.cumQty = 3.5;
        e.avgPrice = 1.0625;
        e.orderRef = "ref";
        e.evRule = "er";
        e.evMultiplier = 2;
        e.modelCode = "mc";
        e.lastLiquidity = 3;
        e.pendingPriceRevision = true;  // carried from 178
        out.emplace_back("ExecutionData", m);
    }
    out.emplace_back("ManagedAccts", ManagedAccts{"DU5,DU6"});
    {
        HistoricalData m{33, "s", "e", {}};
        // Values are date, open, high, low, close, volume, wap and count. The second bar leaves
        // volume and wap unset, which must not turn into 0.
        m.bars = {Bar{"20240104", 1, 2, 0.5, 1.5, 1000, 1.25, 10},
                  Bar{"20240105", 1.5, 2.5, 1, 2, UNSET_DECIMAL, UNSET_DECIMAL, 0}};
        out.emplace_back("HistoricalData", m);
    }
    // Delta and theta are negative but valid. The protocol marks values that were not computed
    // with -1 or -2, and other negatives must pass through unchanged.
    out.emplace_back("TickOptionComputation",
                     TickOptionComputation{1, 83, 1, 0.3, -0.4, 2.5, 0.1, 0.05, 0.2, -0.02, 451.5});
    out.emplace_back("TickGeneric", TickGeneric{1, 49, 1});
    out.emplace_back("TickString", TickString{1, 88, "1704465000"});
    // Midnight UTC at the start of the year 2100, beyond the 2147483647 a signed 32-bit time can
    // hold.
    out.emplace_back("CurrentTime", CurrentTime{4102444800LL});
    // Contains a line break, since only a NUL ends a field and longer texts arrive with their
    // newlines.
    out.emplace_back("FundamentalData", FundamentalData{8, "<a>\n<b/></a>"});
    out.emplace_back("WshMetaData", WshMetaData{12, R"({"event_types":[{"tag":"wshe_ed"}]})"});
    out.emplace_back(
        "WshEventData",
        WshEventData{13, R"([{"event_type":"wshe_ed","data":{"earnings_date":"20270128"}}])"});
    out.emplace_back("ContractDataEnd", ContractDataEnd{3});
    out.emplace_back("OpenOrderEnd", OpenOrderEnd{});
    out.emplace_back("AcctDownloadEnd", AcctDownloadEnd{"DU5"});
    out.emplace_back("ExecutionDataEnd", ExecutionDataEnd{6});
    out.emplace_back("TickSnapshotEnd", TickSnapshotEnd{21});
    out.emplace_back("MarketDataType", MarketDataType{21, 4});
    out.emplace_back("CommissionReport", CommissionReport{"e1", 1.25, "USD", 15.5, 0.01, 20250117});
    out.emplace_back("Position", Position{"DU5", full_contract_s(), -4, 140.5});
    out.emplace_back("PositionEnd", PositionEnd{});
    out.emplace_back("AccountSummary", AccountSummary{7, "DU5", "TotalCashValue", "1.5", "USD"});
    out.emplace_back("AccountSummaryEnd", AccountSummaryEnd{7});
    // Shares its id, exchange, contract id and symbol with the ReqSecDefOptParams sample, but in a
    // different order, so the two initialisers are not interchangeable.
    out.emplace_back(
        "SecDefOptParams",
        SecurityDefinitionOptionParameter{9, "CBOE", 756733, "SPY", "100", {"20250117"}, {1.5, 2}});
    out.emplace_back("SecDefOptParamsEnd", SecurityDefinitionOptionParameterEnd{9});
    out.emplace_back("TickReqParams", TickReqParams{1, 0.0001, "a6", 1});
    // On the wire an update puts the count first, the close ahead of high and low, and wap ahead
    // of volume, unlike the bars of a full answer. All values of this bar differ, so reading it in
    // the other order is noticed.
    out.emplace_back("HistoricalDataUpdate",
                     HistoricalDataUpdate{33, Bar{"1704465120", 1, 3, 0.5, 2, 10, 1.5, 4}});
    return out;
}

}  // namespace tws::test
