/*
 * Turns decoded market-data messages into changes on one Ticker, in place. Each apply_tick
 * overload first goes through touch, which stamps the arrival time, then maps the tick type to a
 * field and stores the cleaned value. Live and delayed types share the fields, so the later
 * arrival wins. Values the gateway marks as missing become NaN, and tick types without a field
 * still refresh the time.
 */
#include "tws/state/ticker.h"

namespace tws {

namespace {

// -1 is the gateway's "no price available"; unset markers mean the same.
double price_value(double price) {
    // Only exactly -1 is dropped; other negative prices pass, so -0.25 is stored as it is.
    if (price == -1.0 || is_unset(price)) return NaN;
    return price;
}

double size_value(Decimal size) {
    return is_unset(size) ? NaN : size;
}

// Field a price tick type writes, or nullptr for types this line does not keep.
double* price_field(Ticker& t, int tickType) {
    // Delayed types share a case with their live twins: 1 and 66 both write bid.
    switch (tickType) {
        case 1:
        case 66:
            return &t.bid;
        case 2:
        case 67:
            return &t.ask;
        case 4:
        case 68:
            return &t.last;
        case 6:
        case 72:
            return &t.high;
        case 7:
        case 73:
            return &t.low;
        case 9:
        case 75:
            return &t.close;
        case 14:
        case 76:
            return &t.open;
        default:
            return nullptr;
    }
}

double* size_field(Ticker& t, int tickType) {
    switch (tickType) {
        case 0:
        case 69:
            return &t.bidSize;
        case 3:
        case 70:
            return &t.askSize;
        case 5:
        case 71:
            return &t.lastSize;
        case 8:
        case 74:
            return &t.volume;
        default:
            return nullptr;
    }
}

// The size tick a price tick carries along: bid 1->0, ask 2->3, last 4->5 (delayed alike).
int size_type_of_price(int tickType) {
    switch (tickType) {
        case 1:
            return 0;
        case 2:
            return 3;
        case 4:
            return 5;
        case 66:
            return 69;
        case 67:
            return 70;
        case 68:
            return 71;
        default:
            // High, low, close and open carry no size to store; -1 makes the caller skip it.
            return -1;
    }
}

void touch(Ticker& t, int tickType, WallTime now) {
    t.time = now;
    // A delayed tick on a line whose type the gateway has not named tells the type itself.
    if (t.marketDataType == 0 && is_delayed_tick(tickType)) t.marketDataType = 3;
}

double computed(double v, double notComputed) {
    if (is_unset(v)) return NaN;
    // Fields checked against NOT_COMPUTED_VOL cannot be negative, so anything below zero becomes
    // NaN. Greeks can be, so only the exact marker is dropped: -0.45 stays as a delta but not as
    // an implied volatility.
    if (notComputed == NOT_COMPUTED_VOL ? v < 0.0 : v == notComputed) return NaN;
    return v;
}

}  // namespace

bool is_delayed_tick(int tickType) {
    return (tickType >= 66 && tickType <= 76) || (tickType >= 80 && tickType <= 83) ||
           tickType == 88;
}

OptionComputation to_option_computation(const TickOptionComputation& m) {
    OptionComputation c;
    c.impliedVol = computed(m.impliedVol, NOT_COMPUTED_VOL);
    c.delta = computed(m.delta, NOT_COMPUTED_GREEK);
    c.optPrice = computed(m.optPrice, NOT_COMPUTED_VOL);
    c.pvDividend = computed(m.pvDividend, NOT_COMPUTED_VOL);
    c.gamma = computed(m.gamma, NOT_COMPUTED_GREEK);
    c.vega = computed(m.vega, NOT_COMPUTED_GREEK);
    c.theta = computed(m.theta, NOT_COMPUTED_GREEK);
    c.undPrice = computed(m.undPrice, NOT_COMPUTED_VOL);
    return c;
}

void apply_tick(Ticker& t, const TickPrice& m, WallTime now) {
    touch(t, m.tickType, now);
    if (double* field = price_field(t, m.tickType)) *field = price_value(m.price);
    const int sizeType = size_type_of_price(m.tickType);
    // An unset size leaves the stored one alone, unlike in the TickSize overload, which writes
    // NaN. Type 68 at 101.5 with size 200 sets last to 101.5 and, through type 71, lastSize to
    // 200.
    if (sizeType >= 0 && !is_unset(m.size)) {
        if (double* field = size_field(t, sizeType)) *field = m.size;
    }
}

void apply_tick(Ticker& t, const TickSize& m, WallTime now) {
    touch(t, m.tickType, now);
    if (double* field = size_field(t, m.tickType)) *field = size_value(m.size);
}

void apply_tick(Ticker& t, const TickGeneric& m, WallTime now) {
    touch(t, m.tickType, now);
    // An unset value counts as not halted.
    if (m.tickType == 49) t.halted = m.value > 0.0 && !is_unset(m.value);
}

void apply_tick(Ticker& t, const TickString& m, WallTime now) {
    touch(t, m.tickType, now);
    if (m.tickType == 45 || m.tickType == 88) t.lastTimestamp = m.value;
}

void apply_tick(Ticker& t, const TickOptionComputation& m, WallTime now) {
    touch(t, m.tickType, now);
    // The whole set is replaced, so a greek not computed this time turns NaN instead of keeping
    // its older value.
    const OptionComputation c = to_option_computation(m);
    switch (m.tickType) {
        case 10:
        case 80:
            t.bidGreeks = c;
            break;
        case 11:
        case 81:
            t.askGreeks = c;
            break;
        case 12:
        case 82:
            t.lastGreeks = c;
            break;
        case 13:
        case 83:
            t.modelGreeks = c;
            break;
        default:
            break;
    }
}

}  // namespace tws
