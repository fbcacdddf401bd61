#pragma once
// The long order layouts written out field by field from the layout tables, for a plain
// limit order (PLACE_ORDER) and the gateway's report of it (OPEN_ORDER).

#include "codec_test_util.h"
#include "tws/codec/messages.h"

namespace tws::test {

// BUY 100 AAPL LMT 150.25 DAY, account DU123, order id 12.
inline PlaceOrder plain_limit_order() {
    PlaceOrder m;
    m.contract.conId = 265598;
    m.contract.symbol = "AAPL";
    m.contract.secType = "STK";
    m.contract.exchange = "SMART";
    m.contract.primaryExchange = "NASDAQ";
    m.contract.currency = "USD";
    m.order.orderId = 12;
    m.order.action = "BUY";
    m.order.totalQuantity = 100;
    m.order.orderType = "LMT";
    m.order.lmtPrice = 150.25;
    m.order.tif = "DAY";
    m.order.account = "DU123";
    return m;
}

inline Fields place_order_fields(int serverVersion) {
    Fields f = {"3", "12"};
    add(f, {"265598", "AAPL", "STK", "", "0", "", "", "SMART", "NASDAQ", "USD", "", ""});
    add(f, {"", ""});                             // 15-16 secIdType, secId
    add(f, {"BUY", "100", "LMT", "150.25", ""});  // 17-21
    add(f, {"DAY", "", "DU123", ""});             // 22-25 tif, ocaGroup, account, openClose
    add(f, {"0", ""});                            // 26-27 origin, orderRef
    add(f, {"1", "0"});                           // 28-29 transmit, parentId
    add(f, {"0", "0", "0", "0", "0", "0"});  // 30-35 block, sweep, display, trigger, rth, hidden
    add(f, {"", "0", "", ""});               // 36-39 shares alloc, discretionary, GAT, GTD
    add(f, {"", "", ""});                    // 40-42 FA group, method, percentage
    if (serverVersion <= 176) add(f, {""});  // faProfile
    add(f, {"", "0", "", "-1", "0"});        // 43-47 model, ssSlot, desigLoc, exempt, ocaType
    add(f, {"", "", "0", "", ""});           // 48-52 rule80A, settling, AON, minQty, pctOffset
    add(f, {"0", "0", ""});                  // 53-55 deprecated
    add(f, {"0", "", "", "", "", ""});       // 56-61 auction strategy, box/peg prices
    add(f, {"0", "", ""});                   // 62-64 override, volatility, volatilityType
    add(f, {"", ""});                        // 65-66 delta-neutral type, aux price
    add(f, {"0", ""});                       // 67-68 continuousUpdate, referencePriceType
    add(f, {"", ""});                        // 69-70 trailStopPrice, trailingPercent
    add(f, {"", "", ""});                    // 71-73 scale
    add(f, {"", "", ""});                    // 74-76 scaleTable, activeStart/Stop
    add(f, {"", "0", "", "", "0"});          // 77-81 hedge, optOut, clearing x2, notHeld
    add(f, {"0", "", "", "0", ""});          // 82-86 dn contract, algo, algoId, whatIf, misc
    add(f, {"0", "0", "0"});                 // 87-89 solicited, randomize x2
    add(f, {"0"});                           // 90 conditions
    add(f, {"", MAX_D, MAX_D, MAX_D, MAX_D, MAX_D, "0"});  // 91-97 adjusted order
    add(f, {"", "", "", ""});  // 98-101 extOperator, soft dollar x2, cashQty
    add(f, {"", "", "", ""});  // 102-105 mifid2
    add(f, {"0", "0", "0"});   // 106-108
    add(f, {"", "", ""});      // 109-111 price mgmt, duration, postToAts
    add(f, {"0", "", ""});     // 112-114
    return f;
}

// The gateway's report of plain_limit_order(), Submitted, client 7, permId 1234567890.
inline OpenOrder plain_open_order() {
    OpenOrder m;
    const PlaceOrder p = plain_limit_order();
    m.contract = p.contract;
    m.contract.primaryExchange.clear();  // not in block S
    m.order = p.order;
    m.order.clientId = 7;
    m.order.permId = 1234567890;
    m.order.volatilityType = 0;
    m.order.referencePriceType = 0;
    m.order.usePriceMgmtAlgo = 0;
    m.orderState.status = "Submitted";
    return m;
}

inline Fields open_order_fields(int serverVersion) {
    Fields f = {"5", "12"};
    add(f, {"265598", "AAPL", "STK", "", "0", "", "", "SMART", "USD", "", ""});
    add(f, {"BUY", "100", "LMT", "150.25", ""});   // 14-18
    add(f, {"DAY", "", "DU123", ""});              // 19-22
    add(f, {"0", ""});                             // 23-24 origin, orderRef
    add(f, {"7", "1234567890"});                   // 25-26 clientId, permId
    add(f, {"0", "0", "0", ""});                   // 27-30 rth, hidden, discretionary, GAT
    add(f, {""});                                  // 31 shares allocation
    add(f, {"", "", ""});                          // 32-34 FA
    if (serverVersion <= 176) add(f, {""});        // faProfile
    add(f, {"", "", ""});                          // 35-37 model, GTD, rule80A
    add(f, {"", "", "0", "", "-1", "0"});          // 38-43
    add(f, {"", "", "", "", ""});                  // 44-48
    add(f, {"0", "0", "0", "0", "", "0"});         // 49-54 display, block, sweep, AON, minQty, oca
    add(f, {"0", "0", ""});                        // 55-57 deprecated
    add(f, {"0", "0"});                            // 58-59 parentId, triggerMethod
    add(f, {"", "0", "", ""});                     // 60-63 volatility, type, dn type, dn aux
    add(f, {"0", "0"});                            // 64-65 continuousUpdate, referencePriceType
    add(f, {"", "", "", ""});                      // 66-69 trail x2, basis points x2
    add(f, {"", "0", "0", "0"});                   // 70-73 combo description, 3 counts
    add(f, {"", "", ""});                          // 74-76 scale
    add(f, {"", "0", "", "", "0"});                // 77-81
    add(f, {"0", "", "0", "0"});                   // 82-85 dn contract, algo, solicited, whatIf
    add(f, {"Submitted"});                         // 86
    add(f, {"", "", "", "", "", "", "", "", ""});  // 87-95 margins
    add(f, {"", "", "", "", ""});                  // 96-100 commissions, currency, warning
    add(f, {"0", "0"});                            // 101-102 randomize
    add(f, {"0"});                                 // 103 conditions
    add(f, {"", MAX_D, MAX_D, MAX_D, MAX_D, MAX_D, MAX_D, "0"});  // 104-111
    add(f, {"", "", "", ""});                                     // 112-115 soft dollar x3, cashQty
    add(f, {"0", "0", "0", "0"});                                 // 116-119
    add(f, {MAX_I, MAX_I, "0", MAX_I, MAX_I});                    // 120-124
    add(f, {MAX_D, MAX_D, MAX_D});                                // 125-127
    return f;
}

}  // namespace tws::test
