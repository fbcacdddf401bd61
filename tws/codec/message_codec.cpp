// Gateway -> client messages other than OPEN_ORDER (see order_codec.cpp).
#include <string>

#include "tws/codec/codec_detail.h"
#include "tws/codec/text_codec.h"

namespace tws {

using namespace detail;

namespace {
// Layout versions to send; clients read more fields from some of them.
constexpr int ERR_MSG_VERSION = 2;
// The same number goes out with all four tick messages that carry a version. In this file the
// TickPrice decoder alone acts on it. Sending 2 there would make that decoder stop after the size
// and leave the mask unread, although the encoder still writes it.
constexpr int TICK_VERSION = 6;  // TICK_PRICE needs >= 3 for size and attribute mask
// The decoders below skip this version and the next two, and assume the full layout the encoders
// write. Changing a number here alters what the peer is told, not what these functions write or
// read.
constexpr int POSITION_VERSION = 3;
constexpr int ACCT_VALUE_VERSION = 2;
constexpr int PORTFOLIO_VALUE_VERSION = 8;

// Consumes the version as a raw field, so its text is not parsed and a malformed number is not
// rejected. A missing field still puts the reader in error, and the field still counts in
// field_number(). Leaving the call out of a decoder whose message has a version would shift every
// later field by one.
void skip_version(FieldReader& r) {
    r.raw();
}

// Bits of the one mask field that carries the three TickPrice flags. Each must stay a separate
// power of two, because the encoder ORs them together and the decoder tests them one at a time.
constexpr int ATTR_CAN_AUTO_EXECUTE = 1;
constexpr int ATTR_PAST_LIMIT = 2;
constexpr int ATTR_PRE_OPEN = 4;
}  // namespace

// The pattern for every pair below: the encoder writes the message id as the first field, while
// the decoder starts at the field after it, so the caller must already have read the id. The last
// parameter is the server version, left unnamed where the layout does not depend on it.
void encode_fields(FieldWriter& w, const NextValidId& m, int) {
    w.write_int(m.ID).write_int(1).write_int(m.orderId);
}
// Decoders report nothing themselves. After a missing or malformed field the remaining reads give
// default values, so an orderId of 0 can also come from a cut-off message. The caller has to test
// r.ok() before using m.
void decode_fields(FieldReader& r, NextValidId& m, int) {
    skip_version(r);
    m.orderId = r.read_int();
}

void encode_fields(FieldWriter& w, const ManagedAccts& m, int) {
    w.write_int(m.ID).write_int(1).text(m.accountsList);
}
void decode_fields(FieldReader& r, ManagedAccts& m, int) {
    skip_version(r);
    m.accountsList = r.text();
}

void encode_fields(FieldWriter& w, const CurrentTime& m, int) {
    w.write_int(m.ID).write_int(1).write_int(m.time);
}
void decode_fields(FieldReader& r, CurrentTime& m, int) {
    skip_version(r);
    // Read as 64 bits, because a value above 2147483647 does not fit what read_int returns. The
    // encoder needs no special call, since write_int takes a long long.
    m.time = r.read_long();
}

void encode_fields(FieldWriter& w, const ErrMsg& m, int) {
    w.write_int(m.ID)
        .write_int(ERR_MSG_VERSION)
        .write_int(m.id)
        .write_int(m.errorCode)
        .text(escape_unicode(m.errorString))
        .text(escape_unicode(m.advancedOrderRejectJson));
}
void decode_fields(FieldReader& r, ErrMsg& m, int) {
    skip_version(r);
    m.id = r.read_int();
    m.errorCode = r.read_int();
    // Uses raw() rather than text() because unescape_unicode already replaces broken sequences;
    // text() would only repair the same bytes twice. The raw view points into the payload, and it
    // is turned into an owned string at once.
    m.errorString = unescape_unicode(r.raw());
    // Gateways before server version 166 end here; reading on costs nothing.
    if (r.ok() && !r.at_end()) m.advancedOrderRejectJson = unescape_unicode(r.raw());
}

void encode_fields(FieldWriter& w, const MarketDataType& m, int) {
    w.write_int(m.ID).write_int(1).write_int(m.reqId).write_int(m.marketDataType);
}
void decode_fields(FieldReader& r, MarketDataType& m, int) {
    skip_version(r);
    m.reqId = r.read_int();
    m.marketDataType = r.read_int();
}

void encode_fields(FieldWriter& w, const TickPrice& m, int) {
    // Packs the three flags into one integer: canAutoExecute and preOpen without pastLimit give 1
    // | 4 = 5, and no flags give 0. The mask is written even when it is 0, because the version
    // sent promises the field.
    const int mask = (m.attrib.canAutoExecute ? ATTR_CAN_AUTO_EXECUTE : 0) |
                     (m.attrib.pastLimit ? ATTR_PAST_LIMIT : 0) |
                     (m.attrib.preOpen ? ATTR_PRE_OPEN : 0);
    w.write_int(m.ID)
        .write_int(TICK_VERSION)
        .write_int(m.tickerId)
        .write_int(m.tickType)
        .write_double(m.price)
        .write_decimal(m.size)
        .write_int(mask);
}
void decode_fields(FieldReader& r, TickPrice& m, int) {
    // The version is parsed here, not skipped, because it decides how many fields follow. Version
    // 1 ends at the price, version 2 adds the size, and version 3 or later adds the mask as well.
    const int version = r.read_int();
    m.tickerId = r.read_int();
    m.tickType = r.read_int();
    m.price = r.read_double();
    // When the version is too low for a field, the member keeps the value it had before the call.
    // Reading the field anyway would put the reader in error at the end of a shorter message.
    if (version >= 2) m.size = r.read_decimal();
    if (version >= 3) {
        const int mask = r.read_int();
        // Each flag is assigned from its own bit, so a clear bit also resets a flag left set by an
        // earlier decode. Bits other than these three are ignored: a mask of 13 gives the same
        // flags as 5.
        m.attrib.canAutoExecute = (mask & ATTR_CAN_AUTO_EXECUTE) != 0;
        m.attrib.pastLimit = (mask & ATTR_PAST_LIMIT) != 0;
        m.attrib.preOpen = (mask & ATTR_PRE_OPEN) != 0;
    }
}

void encode_fields(FieldWriter& w, const TickSize& m, int) {
    w.write_int(m.ID)
        .write_int(TICK_VERSION)
        .write_int(m.tickerId)
        .write_int(m.tickType)
        .write_decimal(m.size);
}
// Unlike in TickPrice, the version does not change the layout here, so it is skipped. An empty
// size field reads as unset, which stays distinct from a size of 0.
void decode_fields(FieldReader& r, TickSize& m, int) {
    skip_version(r);
    m.tickerId = r.read_int();
    m.tickType = r.read_int();
    m.size = r.read_decimal();
}

void encode_fields(FieldWriter& w, const TickGeneric& m, int) {
    w.write_int(m.ID)
        .write_int(TICK_VERSION)
        .write_int(m.tickerId)
        .write_int(m.tickType)
        .write_double(m.value);
}
void decode_fields(FieldReader& r, TickGeneric& m, int) {
    skip_version(r);
    m.tickerId = r.read_int();
    m.tickType = r.read_int();
    m.value = r.read_double();
}

void encode_fields(FieldWriter& w, const TickString& m, int) {
    w.write_int(m.ID)
        .write_int(TICK_VERSION)
        .write_int(m.tickerId)
        .write_int(m.tickType)
        .text(m.value);
}
void decode_fields(FieldReader& r, TickString& m, int) {
    skip_version(r);
    m.tickerId = r.read_int();
    m.tickType = r.read_int();
    m.value = r.text();
}

// This message has no version field: tickerId follows the id directly. The values use
// write_double, which spells an unset one as "1.7976931348623157E308"; read_double turns that back
// into UNSET_DOUBLE. Switching to write_double_max would send an empty field, which read_double
// takes as 0, so a value that was never computed would look like a real zero.
void encode_fields(FieldWriter& w, const TickOptionComputation& m, int) {
    w.write_int(m.ID)
        .write_int(m.tickerId)
        .write_int(m.tickType)
        .write_int(m.tickAttrib)
        .write_double(m.impliedVol)
        .write_double(m.delta)
        .write_double(m.optPrice)
        .write_double(m.pvDividend)
        .write_double(m.gamma)
        .write_double(m.vega)
        .write_double(m.theta)
        .write_double(m.undPrice);
}
void decode_fields(FieldReader& r, TickOptionComputation& m, int) {
    m.tickerId = r.read_int();
    m.tickType = r.read_int();
    m.tickAttrib = r.read_int();
    m.impliedVol = r.read_double();
    m.delta = r.read_double();
    m.optPrice = r.read_double();
    m.pvDividend = r.read_double();
    m.gamma = r.read_double();
    m.vega = r.read_double();
    m.theta = r.read_double();
    m.undPrice = r.read_double();
}

void encode_fields(FieldWriter& w, const TickReqParams& m, int) {
    w.write_int(m.ID)
        .write_int(m.tickerId)
        .write_double(m.minTick)
        .text(m.bboExchange)
        .write_int(m.snapshotPermissions);
}
// No version field here either, so a skip_version call would swallow tickerId and move every later
// value into the wrong member.
void decode_fields(FieldReader& r, TickReqParams& m, int) {
    m.tickerId = r.read_int();
    m.minTick = r.read_double();
    m.bboExchange = r.text();
    m.snapshotPermissions = r.read_int();
}

void encode_fields(FieldWriter& w, const TickSnapshotEnd& m, int) {
    w.write_int(m.ID).write_int(1).write_int(m.reqId);
}
void decode_fields(FieldReader& r, TickSnapshotEnd& m, int) {
    skip_version(r);
    m.reqId = r.read_int();
}

void encode_fields(FieldWriter& w, const HistoricalData& m, int) {
    w.write_int(m.ID)
        .write_int(m.reqId)
        .text(m.startDateStr)
        .text(m.endDateStr)
        .write_int(static_cast<long long>(m.bars.size()));
    // Each bar is exactly eight fields with nothing marking where one ends, so the decoder finds
    // the next bar by counting. A field added here must be added to the decoding loop and to its
    // count check too.
    for (const Bar& b : m.bars) {
        w.text(b.date)
            .write_double(b.open)
            .write_double(b.high)
            .write_double(b.low)
            .write_double(b.close)
            .write_decimal(b.volume)
            .write_decimal(b.wap)
            .write_int(b.barCount);
    }
}
void decode_fields(FieldReader& r, HistoricalData& m, int) {
    m.reqId = r.read_int();
    m.startDateStr = r.text();
    m.endDateStr = r.text();
    // The 8 is the number of fields the loop below reads for one bar. With it a count can be
    // weighed against what is left: 100 bars need 800 fields, so a message with 80 left cannot
    // hold them.
    const int n = read_count(r, 8);
    // Clearing first lets the same message object be decoded into repeatedly without old bars
    // staying in front of the new ones.
    m.bars.clear();
    // Reserving relies on n being non-negative and bounded by the count check: the cast would turn
    // -1 into an enormous size and the allocation would throw.
    m.bars.reserve(static_cast<std::size_t>(n));
    // Testing r.ok() ends the loop at the first failure rather than filling the rest with default
    // bars. The bar being read when the failure happens is still appended with defaults in its
    // unread members, which is another reason to check ok() before using the list.
    for (int i = 0; i < n && r.ok(); ++i) {
        Bar b;
        b.date = r.text();
        b.open = r.read_double();
        b.high = r.read_double();
        b.low = r.read_double();
        b.close = r.read_double();
        b.volume = r.read_decimal();
        b.wap = r.read_decimal();
        b.barCount = r.read_int();
        m.bars.push_back(std::move(b));
    }
}

// Note the field order: close before high and low, volume after WAP.
void encode_fields(FieldWriter& w, const HistoricalDataUpdate& m, int) {
    // barCount comes before the date here, whereas it is the last field of a bar in
    // HistoricalData, so the two layouts cannot share one bar routine.
    const Bar& b = m.bar;
    w.write_int(m.ID)
        .write_int(m.reqId)
        .write_int(b.barCount)
        .text(b.date)
        .write_double(b.open)
        .write_double(b.close)
        .write_double(b.high)
        .write_double(b.low)
        .write_decimal(b.wap)
        .write_decimal(b.volume);
}
void decode_fields(FieldReader& r, HistoricalDataUpdate& m, int) {
    Bar& b = m.bar;
    m.reqId = r.read_int();
    b.barCount = r.read_int();
    b.date = r.text();
    b.open = r.read_double();
    // The four prices are all plain doubles, so reading them in the usual open, high, low, close
    // order would raise no error and would quietly swap values. The same holds for WAP and volume
    // below.
    b.close = r.read_double();
    b.high = r.read_double();
    b.low = r.read_double();
    b.wap = r.read_decimal();
    b.volume = r.read_decimal();
}

void encode_fields(FieldWriter& w, const SecurityDefinitionOptionParameter& m, int) {
    w.write_int(m.ID)
        .write_int(m.reqId)
        .text(m.exchange)
        .write_int(m.underlyingConId)
        .text(m.tradingClass)
        .text(m.multiplier)
        .write_int(static_cast<long long>(m.expirations.size()));
    for (const auto& e : m.expirations) w.text(e);
    // The second count can go only after the whole first list, because the decoder learns where
    // the strikes start by consuming the expirations. Two expirations and three strikes travel as
    // 2, e1, e2, 3, s1, s2, s3.
    w.write_int(static_cast<long long>(m.strikes.size()));
    for (const double s : m.strikes) w.write_double(s);
}
void decode_fields(FieldReader& r, SecurityDefinitionOptionParameter& m, int) {
    m.reqId = r.read_int();
    m.exchange = r.text();
    m.underlyingConId = r.read_int();
    m.tradingClass = r.text();
    m.multiplier = r.text();
    // One field per item, for expirations and strikes alike. The variable is reused for the second
    // count, which must not be read until the first list has been consumed.
    int n = read_count(r, 1);
    m.expirations.clear();
    for (int i = 0; i < n && r.ok(); ++i) m.expirations.push_back(r.text());
    n = read_count(r, 1);
    m.strikes.clear();
    // If the reader failed among the expirations, r.ok() is already false and no strike is added,
    // so the list stays empty after the clear.
    for (int i = 0; i < n && r.ok(); ++i) m.strikes.push_back(r.read_double());
}

void encode_fields(FieldWriter& w, const SecurityDefinitionOptionParameterEnd& m, int) {
    w.write_int(m.ID).write_int(m.reqId);
}
void decode_fields(FieldReader& r, SecurityDefinitionOptionParameterEnd& m, int) {
    m.reqId = r.read_int();
}

void encode_fields(FieldWriter& w, const WshMetaData& m, int) {
    w.write_int(m.ID).write_int(m.reqId).text(m.dataJson);
}
void decode_fields(FieldReader& r, WshMetaData& m, int) {
    m.reqId = r.read_int();
    m.dataJson = r.text();
}

void encode_fields(FieldWriter& w, const WshEventData& m, int) {
    w.write_int(m.ID).write_int(m.reqId).text(m.dataJson);
}
void decode_fields(FieldReader& r, WshEventData& m, int) {
    m.reqId = r.read_int();
    m.dataJson = r.text();
}

void encode_fields(FieldWriter& w, const FundamentalData& m, int) {
    w.write_int(m.ID).write_int(1).write_int(m.reqId).text(m.data);
}
void decode_fields(FieldReader& r, FundamentalData& m, int) {
    skip_version(r);
    m.reqId = r.read_int();
    m.data = r.text();
}

void encode_fields(FieldWriter& w, const ContractData& m, int) {
    const ContractDetails& d = m.contractDetails;
    const Contract& c = d.contract;
    // Works on a copy, since the wire carries date and time in one field while the struct keeps
    // them apart. "20240119" with "08:30:00" is sent as "20240119 08:30:00".
    std::string lastTrade = c.lastTradeDateOrContractMonth;
    // The space is added only when there is a time, so a bare date goes out unchanged and the
    // decoder finds no separator in it.
    if (!d.lastTradeTime.empty()) lastTrade += " " + d.lastTradeTime;
    w.write_int(m.ID)
        .write_int(m.reqId)
        .text(c.symbol)
        .text(c.secType)
        .text(lastTrade)
        .write_double(c.strike)
        .text(c.right)
        .text(c.exchange)
        .text(c.currency)
        .text(c.localSymbol)
        .text(d.marketName)
        .text(c.tradingClass)
        .write_int(c.conId)
        .write_double(d.minTick)
        .text(c.multiplier)
        .text(d.orderTypes)
        .text(d.validExchanges)
        .write_int(d.priceMagnifier)
        .write_int(d.underConId)
        .text(escape_unicode(d.longName))
        .text(c.primaryExchange)
        .text(d.contractMonth)
        .text(d.industry)
        .text(d.category)
        .text(d.subcategory)
        .text(d.timeZoneId)
        .text(d.tradingHours)
        .text(d.liquidHours)
        .text(d.evRule)
        .write_double(d.evMultiplier);
    // The list takes up a varying number of fields in the middle of the message. It must write
    // exactly what read_tag_value_pairs consumes, or aggGroup and everything after it would be
    // read from the wrong fields.
    write_tag_value_pairs(w, d.secIdList);
    w.write_int(d.aggGroup)
        .text(d.underSymbol)
        .text(d.underSecType)
        .text(d.marketRuleIds)
        .text(d.realExpirationDate)
        .text(d.stockType)
        .write_decimal(d.minSize)
        .write_decimal(d.sizeIncrement)
        .write_decimal(d.suggestedSizeIncrement);
}
void decode_fields(FieldReader& r, ContractData& m, int) {
    ContractDetails& d = m.contractDetails;
    Contract& c = d.contract;
    m.reqId = r.read_int();
    c.symbol = r.text();
    c.secType = r.text();
    // "date-time" or "date time": the part after the separator is the last trade time.
    const std::string lastTrade = r.text();
    // A hyphen is looked for first and a space only if there is none. "20240119-08:30:00" and
    // "20240119 08:30:00" both split at index 8 into the same date and time.
    std::size_t sep = lastTrade.find('-');
    if (sep == std::string::npos) sep = lastTrade.find(' ');
    // With neither separator the whole text is the date or contract month, and lastTradeTime is
    // not assigned.
    if (sep == std::string::npos) {
        c.lastTradeDateOrContractMonth = lastTrade;
    } else {
        c.lastTradeDateOrContractMonth = lastTrade.substr(0, sep);
        // Skips any run of spaces after the separator. For "20240119 " the search starts at the
        // end of the string and finds nothing, so no time is stored and substr is never called
        // with npos, which would throw.
        const std::size_t rest = lastTrade.find_first_not_of(' ', sep + 1);
        if (rest != std::string::npos) d.lastTradeTime = lastTrade.substr(rest);
    }
    c.strike = r.read_double();
    c.right = r.text();
    c.exchange = r.text();
    c.currency = r.text();
    c.localSymbol = r.text();
    d.marketName = r.text();
    c.tradingClass = r.text();
    c.conId = r.read_int();
    d.minTick = r.read_double();
    c.multiplier = r.text();
    d.orderTypes = r.text();
    d.validExchanges = r.text();
    d.priceMagnifier = r.read_int();
    d.underConId = r.read_int();
    // Taken raw because unescape_unicode produces valid UTF-8 itself; this mirrors the
    // escape_unicode call in the encoder. The other texts of this message go through text()
    // unescaped.
    d.longName = unescape_unicode(r.raw());
    c.primaryExchange = r.text();
    d.contractMonth = r.text();
    d.industry = r.text();
    d.category = r.text();
    d.subcategory = r.text();
    d.timeZoneId = r.text();
    d.tradingHours = r.text();
    d.liquidHours = r.text();
    d.evRule = r.text();
    d.evMultiplier = r.read_double();
    read_tag_value_pairs(r, d.secIdList);
    d.aggGroup = r.read_int();
    d.underSymbol = r.text();
    d.underSecType = r.text();
    d.marketRuleIds = r.text();
    d.realExpirationDate = r.text();
    d.stockType = r.text();
    d.minSize = r.read_decimal();
    d.sizeIncrement = r.read_decimal();
    d.suggestedSizeIncrement = r.read_decimal();
}

void encode_fields(FieldWriter& w, const ContractDataEnd& m, int) {
    w.write_int(m.ID).write_int(1).write_int(m.reqId);
}
void decode_fields(FieldReader& r, ContractDataEnd& m, int) {
    skip_version(r);
    m.reqId = r.read_int();
}

void encode_fields(FieldWriter& w, const OrderStatus& m, int) {
    w.write_int(m.ID)
        .write_int(m.orderId)
        .text(m.status)
        .write_decimal(m.filled)
        .write_decimal(m.remaining)
        .write_double(m.avgFillPrice)
        .write_int(m.permId)
        .write_int(m.parentId)
        .write_double(m.lastFillPrice)
        .write_int(m.clientId)
        .text(m.whyHeld)
        .write_double(m.mktCapPrice);
}
void decode_fields(FieldReader& r, OrderStatus& m, int) {
    m.orderId = r.read_int();
    m.status = r.text();
    m.filled = r.read_decimal();
    m.remaining = r.read_decimal();
    m.avgFillPrice = r.read_double();
    // permId is read as 64 bits, unlike the order, parent and client ids around it. Using read_int
    // would not preserve a value beyond the int range.
    m.permId = r.read_long();
    m.parentId = r.read_int();
    m.lastFillPrice = r.read_double();
    m.clientId = r.read_int();
    m.whyHeld = r.text();
    m.mktCapPrice = r.read_double();
}

void encode_fields(FieldWriter& w, const OpenOrderEnd& m, int) {
    w.write_int(m.ID).write_int(1);
}
// The message has no content, so its parameter is unnamed. The version is still consumed, which
// puts the reader in error if it is missing and otherwise leaves it at the end of the message.
void decode_fields(FieldReader& r, OpenOrderEnd&, int) {
    skip_version(r);
}

// pendingPriceRevision is on the wire from this server version.
constexpr int FIRST_VERSION_WITH_PENDING_PRICE_REVISION = 178;

// The one message in this file whose layout depends on the server version. Encoder and decoder
// must be given the same version, the one agreed in the handshake.
void encode_fields(FieldWriter& w, const ExecutionData& m, int serverVersion) {
    const Execution& e = m.execution;
    w.write_int(m.ID).write_int(m.reqId).write_int(e.orderId);
    // The contract block is shared with Position and sits between orderId and execId. A change to
    // the helper's field list alters both messages, and read_contract_s must change with it.
    write_contract_s(w, m.contract);
    w.text(e.execId)
        .text(e.time)
        .text(e.acctNumber)
        .text(e.exchange)
        .text(e.side)
        .write_decimal(e.shares)
        .write_double(e.price)
        .write_int(e.permId)
        .write_int(e.clientId)
        .write_int(e.liquidation)
        .write_decimal(e.cumQty)
        .write_double(e.avgPrice)
        .text(e.orderRef)
        .text(e.evRule)
        .write_double(e.evMultiplier)
        .text(e.modelCode)
        .write_int(e.lastLiquidity);
    // At 177 the message ends with lastLiquidity; at 178 one more field follows. The new field has
    // to stay last, so that everything before it keeps its place for both versions.
    if (serverVersion >= FIRST_VERSION_WITH_PENDING_PRICE_REVISION) {
        w.write_bool(e.pendingPriceRevision);
    }
}
void decode_fields(FieldReader& r, ExecutionData& m, int serverVersion) {
    Execution& e = m.execution;
    m.reqId = r.read_int();
    e.orderId = r.read_int();
    read_contract_s(r, m.contract);
    e.execId = r.text();
    e.time = r.text();
    e.acctNumber = r.text();
    e.exchange = r.text();
    e.side = r.text();
    e.shares = r.read_decimal();
    e.price = r.read_double();
    e.permId = r.read_long();
    e.clientId = r.read_int();
    e.liquidation = r.read_int();
    e.cumQty = r.read_decimal();
    e.avgPrice = r.read_double();
    e.orderRef = r.text();
    e.evRule = r.text();
    e.evMultiplier = r.read_double();
    e.modelCode = r.text();
    e.lastLiquidity = r.read_int();
    // Uses the same constant as the encoder. Reading the flag at 177 would fail with a missing
    // field, while not reading it at 178 would leave a field over. Below 178 the member keeps its
    // earlier value.
    if (serverVersion >= FIRST_VERSION_WITH_PENDING_PRICE_REVISION) {
        e.pendingPriceRevision = r.read_bool();
    }
}

void encode_fields(FieldWriter& w, const ExecutionDataEnd& m, int) {
    w.write_int(m.ID).write_int(1).write_int(m.reqId);
}
void decode_fields(FieldReader& r, ExecutionDataEnd& m, int) {
    skip_version(r);
    m.reqId = r.read_int();
}

// An unset commission, realizedPNL or yield is written as the max literal and comes back as
// UNSET_DOUBLE. NaN is written the same way, so it also returns as unset, not as NaN.
void encode_fields(FieldWriter& w, const CommissionReport& m, int) {
    w.write_int(m.ID)
        .write_int(1)
        .text(m.execId)
        .write_double(m.commission)
        .text(m.currency)
        .write_double(m.realizedPNL)
        .write_double(m.yield)
        .write_int(m.yieldRedemptionDate);
}
void decode_fields(FieldReader& r, CommissionReport& m, int) {
    skip_version(r);
    m.execId = r.text();
    m.commission = r.read_double();
    m.currency = r.text();
    m.realizedPNL = r.read_double();
    m.yield = r.read_double();
    m.yieldRedemptionDate = r.read_int();
}

void encode_fields(FieldWriter& w, const Position& m, int) {
    w.write_int(m.ID).write_int(POSITION_VERSION).text(m.account);
    write_contract_s(w, m.contract);
    // An unset position becomes an empty field, which read_decimal turns back into unset, so it is
    // not confused with a position of 0. avgCost is a plain double, for which an empty field reads
    // as 0.
    w.write_decimal(m.position).write_double(m.avgCost);
}
void decode_fields(FieldReader& r, Position& m, int) {
    skip_version(r);
    m.account = r.text();
    read_contract_s(r, m.contract);
    m.position = r.read_decimal();
    m.avgCost = r.read_double();
}

void encode_fields(FieldWriter& w, const PositionEnd& m, int) {
    w.write_int(m.ID).write_int(1);
}
void decode_fields(FieldReader& r, PositionEnd&, int) {
    skip_version(r);
}

// The value is carried as text and not parsed, so its digits and formatting arrive as sent and a
// value that is not a number can pass too.
void encode_fields(FieldWriter& w, const AccountSummary& m, int) {
    w.write_int(m.ID)
        .write_int(1)
        .write_int(m.reqId)
        .text(m.account)
        .text(m.tag)
        .text(m.value)
        .text(m.currency);
}
void decode_fields(FieldReader& r, AccountSummary& m, int) {
    skip_version(r);
    m.reqId = r.read_int();
    m.account = r.text();
    m.tag = r.text();
    m.value = r.text();
    m.currency = r.text();
}

void encode_fields(FieldWriter& w, const AccountSummaryEnd& m, int) {
    w.write_int(m.ID).write_int(1).write_int(m.reqId);
}
void decode_fields(FieldReader& r, AccountSummaryEnd& m, int) {
    skip_version(r);
    m.reqId = r.read_int();
}

// The account name comes last here, while AccountSummary puts the account before the tag. All four
// fields are text, so a swapped order would raise no error.
void encode_fields(FieldWriter& w, const AcctValue& m, int) {
    w.write_int(m.ID)
        .write_int(ACCT_VALUE_VERSION)
        .text(m.key)
        .text(m.val)
        .text(m.currency)
        .text(m.accountName);
}
void decode_fields(FieldReader& r, AcctValue& m, int) {
    skip_version(r);
    m.key = r.text();
    m.val = r.text();
    m.currency = r.text();
    m.accountName = r.text();
}

// The contract is written field by field rather than through write_contract_s. c.exchange is not
// sent in this message; primaryExchange is.
void encode_fields(FieldWriter& w, const PortfolioValue& m, int) {
    const Contract& c = m.contract;
    w.write_int(m.ID)
        .write_int(PORTFOLIO_VALUE_VERSION)
        .write_int(c.conId)
        .text(c.symbol)
        .text(c.secType)
        .text(c.lastTradeDateOrContractMonth)
        .write_double(c.strike)
        .text(c.right)
        .text(c.multiplier)
        .text(c.primaryExchange)
        .text(c.currency)
        .text(c.localSymbol)
        .text(c.tradingClass)
        .write_decimal(m.position)
        .write_double(m.marketPrice)
        .write_double(m.marketValue)
        .write_double(m.averageCost)
        .write_double(m.unrealizedPNL)
        .write_double(m.realizedPNL)
        .text(m.accountName);
}
void decode_fields(FieldReader& r, PortfolioValue& m, int) {
    Contract& c = m.contract;
    // The version has to be consumed before conId: both are integers, so without this line conId
    // would take the version's value and the error would show only further on.
    skip_version(r);
    c.conId = r.read_int();
    c.symbol = r.text();
    c.secType = r.text();
    c.lastTradeDateOrContractMonth = r.text();
    c.strike = r.read_double();
    c.right = r.text();
    c.multiplier = r.text();
    c.primaryExchange = r.text();
    c.currency = r.text();
    c.localSymbol = r.text();
    c.tradingClass = r.text();
    // Read as a decimal quantity, so an empty field means unset. The prices and profit figures
    // after it are plain doubles, where empty means 0 and the max literal means unset.
    m.position = r.read_decimal();
    m.marketPrice = r.read_double();
    m.marketValue = r.read_double();
    m.averageCost = r.read_double();
    m.unrealizedPNL = r.read_double();
    m.realizedPNL = r.read_double();
    m.accountName = r.text();
}

void encode_fields(FieldWriter& w, const AcctUpdateTime& m, int) {
    w.write_int(m.ID).write_int(1).text(m.timeStamp);
}
// The time stamp is kept as text, without being parsed or checked as a time; only broken UTF-8 in
// it is replaced.
void decode_fields(FieldReader& r, AcctUpdateTime& m, int) {
    skip_version(r);
    m.timeStamp = r.text();
}

void encode_fields(FieldWriter& w, const AcctDownloadEnd& m, int) {
    w.write_int(m.ID).write_int(1).text(m.accountName);
}
void decode_fields(FieldReader& r, AcctDownloadEnd& m, int) {
    skip_version(r);
    m.accountName = r.text();
}

}  // namespace tws
