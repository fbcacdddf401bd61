#include "tws/client/error_codes.h"

namespace tws {

ErrorKind classify_error(int code) {
    switch (code) {
        case 1100: return ErrorKind::link_lost;
        case 1101: return ErrorKind::link_restored_lost;
        case 1102: return ErrorKind::link_restored_kept;
        case 326:  // client id already in use
        case 501:  // already connected
        case 502:  // could not connect
        case 503:  // gateway too old
        case 504:  // not connected
        case 1300:  // the gateway's socket port was reset
            return ErrorKind::connection;
        case 300:  // cancel of a market-data line the gateway no longer has
        case 366:  // cancel of a finished historical request
        case 2100: case 2104: case 2106: case 2107: case 2108: case 2119: case 2150:
        case 2158: case 2168: case 2169:
            return ErrorKind::info;
        case 399:    // order message: a warning about an accepted order
        case 404:    // order held while shares are located
        case 2103: case 2105: case 2157:  // a data farm connection is broken
        case 2109:   // outside-RTH attribute ignored
        case 2110:   // connectivity between the gateway and the server is broken
        case 2137:   // cross-side warning
        case 10090:  // part of the market data is not subscribed
        case 10167:  // not subscribed, displaying delayed data
        case 10182:  // live updates of a bar stream failed (comes with a lost link)
        case 10197:  // no market data during a competing live session
            return ErrorKind::warning;
        default: break;
    }
    // The 21xx range holds the gateway's remaining notices.
    if (code >= 2100 && code < 2200) return ErrorKind::info;
    return ErrorKind::error;
}

bool ends_order(int code) { return code == 201 || code == 202; }

}  // namespace tws
