#include "tws/client/error_codes.h"

namespace tws {

ErrorKind classify_error(int code) {
    switch (code) {
        case CODE_LINK_LOST:
            return ErrorKind::link_lost;
        case CODE_LINK_RESTORED_DATA_LOST:
            return ErrorKind::link_restored_lost;
        case CODE_LINK_RESTORED_DATA_KEPT:
            return ErrorKind::link_restored_kept;
        case CODE_BUILD_DESUPPORTED:
            return ErrorKind::announcement;
        case CODE_CLIENT_ID_IN_USE:
        case CODE_ALREADY_CONNECTED:
        case CODE_CONNECT_FAIL:
        case CODE_GATEWAY_TOO_OLD:
        case CODE_NOT_CONNECTED:
        case 1300:  // the gateway's socket port was reset
            return ErrorKind::connection;
        case 300:  // cancel of a market-data line the gateway no longer has
        case 366:  // cancel of a finished historical request
        case 2100:
        case 2104:
        case 2106:
        case 2107:
        case 2108:
        case 2119:
        case 2150:
        case 2158:
        case 2168:
        case 2169:
            return ErrorKind::info;
        case 399:  // order message: a warning about an accepted order
        case 404:  // order held while shares are located
        case 2103:
        case 2105:
        case 2157:                      // a data farm connection is broken
        case 2109:                      // outside-RTH attribute ignored
        case 2110:                      // connectivity between the gateway and the server is broken
        case 2137:                      // cross-side warning
        case 10090:                     // part of the market data is not subscribed
        case 10167:                     // not subscribed, displaying delayed data
        case CODE_LIVE_UPDATES_FAILED:  // comes with a lost link
        case CODE_COMPETING_SESSION:
        case 10349:  // order TIF changed by an order preset
            return ErrorKind::warning;
        default:
            break;
    }
    // The 21xx range holds the gateway's remaining notices.
    if (code >= 2100 && code < 2200) return ErrorKind::info;
    return ErrorKind::error;
}

bool ends_order(int code) {
    return code == CODE_ORDER_REJECTED || code == CODE_ORDER_CANCELLED;
}

bool refuses_new_order(int code) {
    // IB's error-code reference: the codes that answer an order the gateway has not accepted
    // with its refusal. Anything else on such an order (a notice the table of kinds does not
    // know yet, say) leaves it to the order's own status messages.
    switch (code) {
        case 103:  // duplicate order id
        case 105:  // the changed order does not match the original
        case 106:  // cannot transmit the order id
        case 107:  // cannot transmit an incomplete order
        case 109:  // price outside the percentage range
        case 110:  // price does not conform to the minimum tick
        case 111:  // time in force and order type are incompatible
        case 113:  // time in force must be DAY for this order type
        case 116:  // the exchange is closed to new orders
        case 123:  // no record for the contract id
        case 124:  // no market rule for the contract id
        case 132:  // no clearing account
        case 133:  // submitting the new order failed
        case 154:  // the security is halted
        case 160:  // the size is zero
        case 163:  // the price violates the percentage constraint
        case CODE_NO_SECURITY_DEFINITION:
        case CODE_ORDER_REJECTED:  // margin, position limits, permissions...
        case CODE_ORDER_CANCELLED:
        case 203:  // the security is not available or allowed for this account
        case 321:  // the request did not validate (a read-only API among others)
        case 355:  // size does not conform to the market rule
        case 383:  // size beyond the limit
        case 387:  // order type not supported for this exchange and security type
        case 388:  // size below the minimum
        case 392:  // the contract has expired
        case 434:  // size cannot be zero
            return true;
        default:
            return false;
    }
}

}  // namespace tws
