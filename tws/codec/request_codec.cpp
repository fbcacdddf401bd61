// Client -> gateway messages other than PLACE_ORDER (see order_codec.cpp).
#include <string>

#include "tws/codec/codec_detail.h"
#include "tws/codec/text_codec.h"

namespace tws {

using namespace detail;

namespace {
// Layout versions the reference clients send; the gateway branches on some of them.
constexpr int START_API_VERSION = 2;
// These numbers go out as the field right after the id. Requests at version 1 write a literal
// instead, and those without a version field, such as ReqHistoricalData, have neither.
constexpr int REQ_CONTRACT_DATA_VERSION = 8;
constexpr int REQ_FUNDAMENTAL_DATA_VERSION = 2;
constexpr int REQ_MKT_DATA_VERSION = 11;
constexpr int CANCEL_MKT_DATA_VERSION = 2;
constexpr int REQ_ACCOUNT_DATA_VERSION = 2;
constexpr int REQ_EXECUTIONS_VERSION = 3;

// Consumes the version field without parsing or comparing it, so a request is read the same way
// whatever version it states. A decoder must call this first when its encoder writes a version and
// must not when it doesn't; otherwise the later fields would be read one place off.
void skip_version(FieldReader& r) {
    r.raw();
}
}  // namespace

void encode_fields(FieldWriter& w, const StartApi& m, int) {
    w.write_int(m.ID)
        .write_int(START_API_VERSION)
        .write_int(m.clientId)
        .text(m.optionalCapabilities);
}
// A payload that ends after clientId is accepted and leaves optionalCapabilities as it was. The
// ok() test comes first so that a failed clientId read is not followed by another read.
void decode_fields(FieldReader& r, StartApi& m, int) {
    skip_version(r);
    m.clientId = r.read_int();
    // Capabilities are optional on the wire.
    if (r.ok() && !r.at_end()) m.optionalCapabilities = r.text();
}

void encode_fields(FieldWriter& w, const ReqCurrentTime& m, int) {
    w.write_int(m.ID).write_int(1);
}
// There is no content to store, yet the version must still be consumed: decode_request rejects
// leftovers, and an unread version would count as one unexpected field.
void decode_fields(FieldReader& r, ReqCurrentTime&, int) {
    skip_version(r);
}

void encode_fields(FieldWriter& w, const ReqIds& m, int) {
    w.write_int(m.ID).write_int(1).write_int(m.numIds);
}
void decode_fields(FieldReader& r, ReqIds& m, int) {
    skip_version(r);
    m.numIds = r.read_int();
}

void encode_fields(FieldWriter& w, const ReqContractData& m, int) {
    w.write_int(m.ID).write_int(REQ_CONTRACT_DATA_VERSION).write_int(m.reqId);
    // This contract block is shared with ReqMktData and ReqHistoricalData. The four fields after
    // it are written here because those requests don't all send them.
    write_contract_r(w, m.contract);
    w.write_bool(m.contract.includeExpired)
        .text(m.contract.secIdType)
        .text(m.contract.secId)
        .text(m.contract.issuerId);
}
// The reads run straight through with no check in between. A failure stays in the reader;
// decode_request looks at it once at the end and then drops the partly filled request.
void decode_fields(FieldReader& r, ReqContractData& m, int) {
    skip_version(r);
    m.reqId = r.read_int();
    read_contract_r(r, m.contract);
    m.contract.includeExpired = r.read_bool();
    m.contract.secIdType = r.text();
    m.contract.secId = r.text();
    m.contract.issuerId = r.text();
}

// This layout has no version field: reqId comes straight after the id, so the decoder must not
// call skip_version.
void encode_fields(FieldWriter& w, const ReqSecDefOptParams& m, int) {
    w.write_int(m.ID)
        .write_int(m.reqId)
        .text(m.underlyingSymbol)
        .text(m.futFopExchange)
        .text(m.underlyingSecType)
        .write_int(m.underlyingConId);
}
void decode_fields(FieldReader& r, ReqSecDefOptParams& m, int) {
    m.reqId = r.read_int();
    m.underlyingSymbol = r.text();
    m.futFopExchange = r.text();
    m.underlyingSecType = r.text();
    m.underlyingConId = r.read_int();
}

// The contract goes out as seven fields picked by hand and not through write_contract_r, so a
// change to the shared block doesn't reach this request. The decoder, further down, must keep the
// same order.
void encode_fields(FieldWriter& w, const ReqFundamentalData& m, int) {
    const Contract& c = m.contract;
    w.write_int(m.ID)
        .write_int(REQ_FUNDAMENTAL_DATA_VERSION)
        .write_int(m.reqId)
        .write_int(c.conId)
        .text(c.symbol)
        .text(c.secType)
        .text(c.exchange)
        .text(c.primaryExchange)
        .text(c.currency)
        .text(c.localSymbol)
        .text(m.reportType)
        .write_tag_values(m.fundamentalDataOptions);
}
void encode_fields(FieldWriter& w, const ReqWshMetaData& m, int) {
    w.write_int(m.ID).write_int(m.reqId);
}
void decode_fields(FieldReader& r, ReqWshMetaData& m, int) {
    m.reqId = r.read_int();
}

// The filter and fill flags came with server version 171, the date range and limit with 173:
// every version this codec speaks carries them all.
void encode_fields(FieldWriter& w, const ReqWshEventData& m, int) {
    // conId and totalLimit go through write_int_max, and the decoder reads exactly these two with
    // read_int_max, so change both sides together. No version field here either.
    w.write_int(m.ID)
        .write_int(m.reqId)
        .write_int_max(m.conId)
        .text(m.filter)
        .write_bool(m.fillWatchlist)
        .write_bool(m.fillPortfolio)
        .write_bool(m.fillCompetitors)
        .text(m.startDate)
        .text(m.endDate)
        .write_int_max(m.totalLimit);
}
void decode_fields(FieldReader& r, ReqWshEventData& m, int) {
    m.reqId = r.read_int();
    m.conId = r.read_int_max();
    m.filter = r.text();
    m.fillWatchlist = r.read_bool();
    m.fillPortfolio = r.read_bool();
    m.fillCompetitors = r.read_bool();
    m.startDate = r.text();
    m.endDate = r.text();
    m.totalLimit = r.read_int_max();
}

void decode_fields(FieldReader& r, ReqFundamentalData& m, int) {
    Contract& c = m.contract;
    skip_version(r);
    m.reqId = r.read_int();
    c.conId = r.read_int();
    c.symbol = r.text();
    c.secType = r.text();
    c.exchange = r.text();
    c.primaryExchange = r.text();
    c.currency = r.text();
    c.localSymbol = r.text();
    m.reportType = r.text();
    // The option list travels as one field, so it is taken whole with raw() and split afterwards.
    // The field count stays the same however many options there are.
    m.fundamentalDataOptions = parse_tag_values(r.raw());
}

void encode_fields(FieldWriter& w, const ReqMarketDataType& m, int) {
    w.write_int(m.ID).write_int(1).write_int(m.marketDataType);
}
void decode_fields(FieldReader& r, ReqMarketDataType& m, int) {
    skip_version(r);
    m.marketDataType = r.read_int();
}

void encode_fields(FieldWriter& w, const ReqMktData& m, int) {
    w.write_int(m.ID).write_int(REQ_MKT_DATA_VERSION).write_int(m.tickerId);
    write_contract_r(w, m.contract);
    write_short_combo_legs(w, m.contract);
    // The delta-neutral block varies in length: a true flag followed by conId, delta and price
    // makes four fields, a lone false makes one. The flag must come first because the decoder uses
    // it to tell whether three more fields belong here or genericTickList is next.
    if (const auto& dn = m.contract.deltaNeutralContract) {
        w.write_bool(true).write_int(dn->conId).write_double(dn->delta).write_double(dn->price);
    } else {
        w.write_bool(false);
    }
    w.text(m.genericTickList)
        .write_bool(m.snapshot)
        .write_bool(m.regulatorySnapshot)
        .write_tag_values(m.mktDataOptions);
}
void decode_fields(FieldReader& r, ReqMktData& m, int) {
    skip_version(r);
    m.tickerId = r.read_int();
    read_contract_r(r, m.contract);
    read_short_combo_legs(r, m.contract);
    // With a false flag deltaNeutralContract is left untouched, so callers should pass a fresh m,
    // as decode_request does.
    if (r.read_bool()) {
        DeltaNeutralContract dn;
        dn.conId = r.read_int();
        dn.delta = r.read_double();
        dn.price = r.read_double();
        m.contract.deltaNeutralContract = dn;
    }
    m.genericTickList = r.text();
    m.snapshot = r.read_bool();
    m.regulatorySnapshot = r.read_bool();
    m.mktDataOptions = parse_tag_values(r.raw());
}

void encode_fields(FieldWriter& w, const CancelMktData& m, int) {
    w.write_int(m.ID).write_int(CANCEL_MKT_DATA_VERSION).write_int(m.tickerId);
}
void decode_fields(FieldReader& r, CancelMktData& m, int) {
    skip_version(r);
    m.tickerId = r.read_int();
}

void encode_fields(FieldWriter& w, const ReqHistoricalData& m, int) {
    w.write_int(m.ID).write_int(m.reqId);
    write_contract_r(w, m.contract);
    w.write_bool(m.contract.includeExpired)
        .text(m.endDateTime)
        .text(m.barSizeSetting)
        .text(m.durationStr)
        .write_int(m.useRTH)
        .text(m.whatToShow)
        .write_int(m.formatDate);
    // Combo legs come late in this layout, between formatDate and keepUpToDate, whereas ReqMktData
    // sends them right after the contract. Moving them up to the contract block would displace the
    // seven fields from includeExpired to formatDate.
    write_short_combo_legs(w, m.contract);
    w.write_bool(m.keepUpToDate).write_tag_values(m.chartOptions);
}
void decode_fields(FieldReader& r, ReqHistoricalData& m, int) {
    m.reqId = r.read_int();
    read_contract_r(r, m.contract);
    m.contract.includeExpired = r.read_bool();
    m.endDateTime = r.text();
    m.barSizeSetting = r.text();
    m.durationStr = r.text();
    m.useRTH = r.read_int();
    m.whatToShow = r.text();
    m.formatDate = r.read_int();
    read_short_combo_legs(r, m.contract);
    m.keepUpToDate = r.read_bool();
    m.chartOptions = parse_tag_values(r.raw());
}

// Carries a version although ReqHistoricalData has none, so the two decoders begin differently.
void encode_fields(FieldWriter& w, const CancelHistoricalData& m, int) {
    w.write_int(m.ID).write_int(1).write_int(m.reqId);
}
void decode_fields(FieldReader& r, CancelHistoricalData& m, int) {
    skip_version(r);
    m.reqId = r.read_int();
}

void encode_fields(FieldWriter& w, const CancelOrder& m, int) {
    w.write_int(m.ID).write_int(1).write_int(m.orderId).text(m.manualOrderCancelTime);
}
// manualOrderCancelTime is read unconditionally, unlike optionalCapabilities in StartApi, because
// the encoder writes it even when it is empty.
void decode_fields(FieldReader& r, CancelOrder& m, int) {
    skip_version(r);
    m.orderId = r.read_int();
    m.manualOrderCancelTime = r.text();
}

// From server version 192 the version gives way to the CME tagging fields; this codec stops
// at 178, where the layout is the id and version 1 alone.
void encode_fields(FieldWriter& w, const ReqGlobalCancel& m, int) {
    w.write_int(m.ID).write_int(1);
}
void decode_fields(FieldReader& r, ReqGlobalCancel&, int) {
    skip_version(r);
}

// This request and the three after it consist of the id and version 1 alone, so the id is all that
// tells them apart on the wire.
void encode_fields(FieldWriter& w, const ReqOpenOrders& m, int) {
    w.write_int(m.ID).write_int(1);
}
void decode_fields(FieldReader& r, ReqOpenOrders&, int) {
    skip_version(r);
}

void encode_fields(FieldWriter& w, const ReqAllOpenOrders& m, int) {
    w.write_int(m.ID).write_int(1);
}
void decode_fields(FieldReader& r, ReqAllOpenOrders&, int) {
    skip_version(r);
}

void encode_fields(FieldWriter& w, const ReqPositions& m, int) {
    w.write_int(m.ID).write_int(1);
}
void decode_fields(FieldReader& r, ReqPositions&, int) {
    skip_version(r);
}

void encode_fields(FieldWriter& w, const CancelPositions& m, int) {
    w.write_int(m.ID).write_int(1);
}
void decode_fields(FieldReader& r, CancelPositions&, int) {
    skip_version(r);
}

// tags is passed on as one text field; nothing here splits or checks it.
void encode_fields(FieldWriter& w, const ReqAccountSummary& m, int) {
    w.write_int(m.ID).write_int(1).write_int(m.reqId).text(m.groupName).text(m.tags);
}
void decode_fields(FieldReader& r, ReqAccountSummary& m, int) {
    skip_version(r);
    m.reqId = r.read_int();
    m.groupName = r.text();
    m.tags = r.text();
}

void encode_fields(FieldWriter& w, const CancelAccountSummary& m, int) {
    w.write_int(m.ID).write_int(1).write_int(m.reqId);
}
void decode_fields(FieldReader& r, CancelAccountSummary& m, int) {
    skip_version(r);
    m.reqId = r.read_int();
}

// acctCode is written whether subscribe is true or false, so both cases share one fixed layout of
// four fields.
void encode_fields(FieldWriter& w, const ReqAccountData& m, int) {
    w.write_int(m.ID).write_int(REQ_ACCOUNT_DATA_VERSION).write_bool(m.subscribe).text(m.acctCode);
}
void decode_fields(FieldReader& r, ReqAccountData& m, int) {
    skip_version(r);
    m.subscribe = r.read_bool();
    m.acctCode = r.text();
}

// The filter is written in full, empty members included, because fields are told apart by position
// alone: leaving out an empty symbol would make secType land in its place.
void encode_fields(FieldWriter& w, const ReqExecutions& m, int) {
    const ExecutionFilter& f = m.filter;
    w.write_int(m.ID)
        .write_int(REQ_EXECUTIONS_VERSION)
        .write_int(m.reqId)
        .write_int(f.clientId)
        .text(f.acctCode)
        .text(f.time)
        .text(f.symbol)
        .text(f.secType)
        .text(f.exchange)
        .text(f.side);
}
void decode_fields(FieldReader& r, ReqExecutions& m, int) {
    ExecutionFilter& f = m.filter;
    skip_version(r);
    m.reqId = r.read_int();
    f.clientId = r.read_int();
    f.acctCode = r.text();
    f.time = r.text();
    f.symbol = r.text();
    f.secType = r.text();
    f.exchange = r.text();
    f.side = r.text();
}

}  // namespace tws
