// PLACE_ORDER (client -> gateway) and OPEN_ORDER (gateway -> client): the two long order
// layouts. Conditional blocks (BAG legs, delta-neutral, scale, hedge, algo, PEG BENCH,
// conditions, the PEG BEST/MID tail) follow the order's own fields, so an order placed by
// another program decodes without losing its place in the frame.
#include <cmath>
#include <string>

#include "tws/codec/codec_detail.h"
#include "tws/codec/text_codec.h"

namespace tws {

using namespace detail;

namespace {

// faProfile travels after faPercentage up to this server version only.
constexpr int LAST_VERSION_WITH_FA_PROFILE = 176;

// Decides whether the seven extra scale fields are on the wire. Writer and reader both ask this
// one function, so they cannot disagree about the length of the block. An increment of 0.05 gives
// true; an unset one, 0 or a negative one gives false.
bool has_scale_fields(const Order& o) {
    // The unset test is needed besides the sign test, because a positive sentinel would pass the
    // comparison with zero on its own.
    return !is_unset(o.scalePriceIncrement) && o.scalePriceIncrement > 0.0;
}

// Gates the benchmark block by an exact, case-sensitive match on orderType. The wire carries no
// separate flag for that block, so a decoder can ask this only once orderType has been read, which
// both decoders do near the start.
bool is_peg_bench(const Order& o) {
    return o.orderType == "PEG BENCH";
}
// Used by the PLACE_ORDER tail only, where this type adds two fields and possibly two more.
// OPEN_ORDER carries those fields for every order type and does not ask.
bool is_peg_best(const Order& o) {
    return o.orderType == "PEG BEST";
}
bool is_peg_mid(const Order& o) {
    return o.orderType == "PEG MID";
}

// Writes the eight fields that belong to a delta-neutral order. The caller decides whether they
// are sent: only when deltaNeutralOrderType is not empty. That type and deltaNeutralAuxPrice come
// before this block and are sent in either case. Fields have no names on the wire, so this order
// must stay the same as in read_delta_neutral_order_fields.
void write_delta_neutral_order_fields(FieldWriter& w, const Order& o) {
    w.write_int(o.deltaNeutralConId)
        .text(o.deltaNeutralSettlingFirm)
        .text(o.deltaNeutralClearingAccount)
        .text(o.deltaNeutralClearingIntent)
        .text(o.deltaNeutralOpenClose)
        .write_bool(o.deltaNeutralShortSale)
        .write_int(o.deltaNeutralShortSaleSlot)
        .text(o.deltaNeutralDesignatedLocation);
}

// Must be called only after a non-empty deltaNeutralOrderType was read. Called for an order
// without one, it would consume eight fields that belong to the rest of the message. When the
// caller skips it, these members keep what they held before.
void read_delta_neutral_order_fields(FieldReader& r, Order& o) {
    o.deltaNeutralConId = r.read_int();
    r.read_text(o.deltaNeutralSettlingFirm);
    r.read_text(o.deltaNeutralClearingAccount);
    r.read_text(o.deltaNeutralClearingIntent);
    r.read_text(o.deltaNeutralOpenClose);
    o.deltaNeutralShortSale = r.read_bool();
    o.deltaNeutralShortSaleSlot = r.read_int();
    r.read_text(o.deltaNeutralDesignatedLocation);
}

// Writes either three or ten fields. The increment is the third and is also the switch for the
// other seven, so it has to go out before them: with 0.05 all ten are sent, with an unset
// increment only the first three. Values held in the other seven members are then not transmitted.
void write_scale_fields(FieldWriter& w, const Order& o) {
    w.write_int_max(o.scaleInitLevelSize)
        .write_int_max(o.scaleSubsLevelSize)
        .write_double_max(o.scalePriceIncrement);
    if (has_scale_fields(o)) {
        w.write_double_max(o.scalePriceAdjustValue)
            .write_int_max(o.scalePriceAdjustInterval)
            .write_double_max(o.scaleProfitOffset)
            .write_bool(o.scaleAutoReset)
            .write_int_max(o.scaleInitPosition)
            .write_int_max(o.scaleInitFillQty)
            .write_bool(o.scaleRandomPercent);
    }
}

// Reads the three fixed fields first, because the increment just decoded tells whether seven more
// follow.
void read_scale_fields(FieldReader& r, Order& o) {
    o.scaleInitLevelSize = r.read_int_max();
    o.scaleSubsLevelSize = r.read_int_max();
    o.scalePriceIncrement = r.read_double_max();
    // After a failed read the increment says nothing about the layout, so the reader's state is
    // tested before the value is used as a switch.
    if (r.ok() && has_scale_fields(o)) {
        o.scalePriceAdjustValue = r.read_double_max();
        o.scalePriceAdjustInterval = r.read_int_max();
        o.scaleProfitOffset = r.read_double_max();
        o.scaleAutoReset = r.read_bool();
        o.scaleInitPosition = r.read_int_max();
        o.scaleInitFillQty = r.read_int_max();
        o.scaleRandomPercent = r.read_bool();
    }
}

// One field without a hedge, two with one. The empty type itself tells the reader that no
// parameter follows, so a hedgeParam set without a hedgeType is not sent.
void write_hedge(FieldWriter& w, const Order& o) {
    w.text(o.hedgeType);
    if (!o.hedgeType.empty()) w.text(o.hedgeParam);
}

void read_hedge(FieldReader& r, Order& o) {
    r.read_text(o.hedgeType);
    if (!o.hedgeType.empty()) r.read_text(o.hedgeParam);
}

// Here a leading boolean, not an order field, says whether the block is present: the flag alone
// when the contract has no delta-neutral part, otherwise the flag and three values. This is the
// contract's own hedge leg, separate from the deltaNeutral members of the order.
void write_delta_neutral_contract(FieldWriter& w, const Contract& c) {
    if (const auto& dn = c.deltaNeutralContract) {
        w.write_bool(true).write_int(dn->conId).write_double(dn->delta).write_double(dn->price);
    } else {
        w.write_bool(false);
    }
}

// Clears the old value before looking at the flag, so a message object that is decoded into again
// does not keep a delta-neutral contract from its previous use. The new one is filled as a local
// and assigned whole at the end.
void read_delta_neutral_contract(FieldReader& r, Contract& c) {
    c.deltaNeutralContract.reset();
    if (!r.read_bool()) return;
    DeltaNeutralContract dn;
    dn.conId = r.read_int();
    dn.delta = r.read_double();
    dn.price = r.read_double();
    c.deltaNeutralContract = dn;
}

// An empty strategy name ends the block after one field, and algoParams are then left out. The
// algoId of PLACE_ORDER is not part of this block: it follows whether or not a strategy is set,
// and OPEN_ORDER does not carry it.
void write_algo(FieldWriter& w, const Order& o) {
    w.text(o.algoStrategy);
    if (!o.algoStrategy.empty()) write_tag_value_pairs(w, o.algoParams);
}

void read_algo(FieldReader& r, Order& o) {
    r.read_text(o.algoStrategy);
    if (!o.algoStrategy.empty()) read_tag_value_pairs(r, o.algoParams);
}

// Adds five fields for a benchmark order and nothing at all for others, not even a placeholder.
// Both message layouts use it between randomizePrice and the conditions.
void write_peg_bench(FieldWriter& w, const Order& o) {
    if (!is_peg_bench(o)) return;
    w.write_int(o.referenceContractId)
        .write_bool(o.isPeggedChangeAmountDecrease)
        .write_double(o.peggedChangeAmount)
        .write_double(o.referenceChangeAmount)
        .text(o.referenceExchangeId);
}

// Relies on orderType having been decoded already. For other order types it consumes nothing and
// leaves the benchmark members untouched.
void read_peg_bench(FieldReader& r, Order& o) {
    if (!is_peg_bench(o)) return;
    o.referenceContractId = r.read_int();
    o.isPeggedChangeAmountDecrease = r.read_bool();
    o.peggedChangeAmount = r.read_double();
    o.referenceChangeAmount = r.read_double();
    r.read_text(o.referenceExchangeId);
}

// Sends the number of prices, then one price per entry. The count comes from orderComboLegs itself
// and not from the contract's legs, so it describes exactly what follows: two prices take three
// fields, an empty list takes one field holding 0. A leg without a price still takes its place, so
// later prices stay with their legs.
void write_order_combo_legs(FieldWriter& w, const Order& o) {
    w.write_int(static_cast<long long>(o.orderComboLegs.size()));
    for (const double price : o.orderComboLegs) w.write_double_max(price);
}

void read_order_combo_legs(FieldReader& r, Order& o) {
    const int n = read_count(r, 1);
    o.orderComboLegs.clear();
    // The reader's state is checked on every turn, so a frame that ends early stops the loop
    // instead of adding entries up to the announced count. The list was cleared beforehand, so
    // decoding into a used order does not append to old prices.
    for (int i = 0; i < n && r.ok(); ++i) o.orderComboLegs.push_back(r.read_double_max());
}

}  // namespace

// ---------------------------------------------------------------------------------------
// PLACE_ORDER

void encode_fields(FieldWriter& w, const PlaceOrder& m, int serverVersion) {
    // The message is a bare sequence of fields, so the position of each write is the format. Any
    // field added, removed or moved here needs the same change in the decode_fields for
    // PlaceOrder, at the same place and under the same condition. clientId, permId, basisPoints
    // and basisPointsType are not sent in this direction.
    const Contract& c = m.contract;
    const Order& o = m.order;
    // The message ID goes first, but decode_fields starts at orderId: whoever calls the decoder
    // must already have consumed the ID.
    w.write_int(m.ID).write_int(o.orderId);
    write_contract_r(w, c);
    w.text(c.secIdType)
        .text(c.secId)
        .text(o.action)
        .write_decimal(o.totalQuantity)
        .text(o.orderType)
        .write_double_max(o.lmtPrice)
        .write_double_max(o.auxPrice)
        .text(o.tif)
        .text(o.ocaGroup)
        .text(o.account)
        .text(o.openClose)
        .write_int(o.origin)
        .text(o.orderRef)
        .write_bool(o.transmit)
        .write_int(o.parentId)
        .write_bool(o.blockOrder)
        .write_bool(o.sweepToFill)
        .write_int(o.displaySize)
        .write_int(o.triggerMethod)
        .write_bool(o.outsideRth)
        .write_bool(o.hidden);
    // The combo block exists only for a BAG contract, with no marker on the wire when it is
    // absent. The contract was written above, so the reader has what it needs to make the same
    // choice. OPEN_ORDER differs: it sends these three lists for every contract.
    if (is_bag(c)) {
        write_combo_legs(w, c.comboLegs);
        write_order_combo_legs(w, o);
        write_tag_value_pairs(w, o.smartComboRoutingParams);
    }
    // Retired fields still take their place with a fixed value, since dropping one would shift
    // every later field. The decoder discards them unread.
    w.text({})  // deprecated shares allocation
        .write_double(o.discretionaryAmt)
        .text(o.goodAfterTime)
        .text(o.goodTillDate)
        .text(o.faGroup)
        .text(o.faMethod)
        .text(o.faPercentage);
    // Version 176 still gets this field, 177 does not. Encoder and decoder must therefore be given
    // the same serverVersion; with 176 on one side and 177 on the other, everything from modelCode
    // on would be off by one.
    if (serverVersion <= LAST_VERSION_WITH_FA_PROFILE) w.text(o.faProfile);
    w.text(o.modelCode)
        .write_int(o.shortSaleSlot)
        .text(o.designatedLocation)
        .write_int(o.exemptCode)
        .write_int(o.ocaType)
        .text(o.rule80A)
        .text(o.settlingFirm)
        .write_bool(o.allOrNone)
        .write_int_max(o.minQty)
        .write_double_max(o.percentOffset)
        .text("0")  // deprecated eTradeOnly
        .text("0")  // deprecated firmQuoteOnly
        .text({})   // deprecated nbboPriceCap
        .write_int(o.auctionStrategy)
        .write_double_max(o.startingPrice)
        .write_double_max(o.stockRefPrice)
        .write_double_max(o.delta)
        .write_double_max(o.stockRangeLower)
        .write_double_max(o.stockRangeUpper)
        .write_bool(o.overridePercentageConstraints)
        .write_double_max(o.volatility)
        .write_int_max(o.volatilityType)
        .text(o.deltaNeutralOrderType)
        .write_double_max(o.deltaNeutralAuxPrice);
    // The condition uses the type written two fields earlier, so the reader knows it by the time
    // it gets here.
    if (!o.deltaNeutralOrderType.empty()) write_delta_neutral_order_fields(w, o);
    w.write_bool(o.continuousUpdate)
        .write_int_max(o.referencePriceType)
        .write_double_max(o.trailStopPrice)
        .write_double_max(o.trailingPercent);
    write_scale_fields(w, o);
    w.text(o.scaleTable).text(o.activeStartTime).text(o.activeStopTime);
    write_hedge(w, o);
    w.write_bool(o.optOutSmartRouting)
        .text(o.clearingAccount)
        .text(o.clearingIntent)
        .write_bool(o.notHeld);
    write_delta_neutral_contract(w, c);
    write_algo(w, o);
    // orderMiscOptions fill exactly one field, whatever their number: the decoder takes them with
    // a single raw() and splits the text itself. They differ in this from algoParams and
    // smartComboRoutingParams, which go through write_tag_value_pairs.
    w.text(o.algoId)
        .write_bool(o.whatIf)
        .write_tag_values(o.orderMiscOptions)
        .write_bool(o.solicited)
        .write_bool(o.randomizeSize)
        .write_bool(o.randomizePrice);
    write_peg_bench(w, o);
    write_conditions(w, o);
    // The five prices from triggerPrice to adjustedTrailingAmount use write_double and not the
    // _max form used for most optional prices above, and the decoder reads them with plain
    // read_double. Writer and reader have to be changed together if the form changes.
    w.text(o.adjustedOrderType)
        .write_double(o.triggerPrice)
        .write_double(o.lmtPriceOffset)
        .write_double(o.adjustedStopPrice)
        .write_double(o.adjustedStopLimitPrice)
        .write_double(o.adjustedTrailingAmount)
        .write_int(o.adjustableTrailingUnit)
        .text(o.extOperator)
        .text(o.softDollarTier.name)
        .text(o.softDollarTier.val)
        .write_double_max(o.cashQty)
        .text(o.mifid2DecisionMaker)
        .text(o.mifid2DecisionAlgo)
        .text(o.mifid2ExecutionTrader)
        .text(o.mifid2ExecutionAlgo)
        .write_bool(o.dontUseAutoPriceForHedge)
        .write_bool(o.isOmsContainer)
        .write_bool(o.discretionaryUpToLimitPrice)
        .write_int_max(o.usePriceMgmtAlgo)
        .write_int_max(o.duration)
        .write_int_max(o.postToAts)
        .write_bool(o.autoCancelParent)
        .text(o.advancedErrorOverride)
        .text(o.manualOrderTime);
    // From here on the length depends on exchange and order type. A limit order on another
    // exchange adds nothing. A PEG MID order on IBKRATS adds three fields: minTradeQty and the two
    // mid offsets. A PEG BEST order there adds three with an offset of 0.02, and five with an
    // offset of +infinity. The order of these tests is the order on the wire.
    if (c.exchange == "IBKRATS") w.write_int_max(o.minTradeQty);
    if (is_peg_best(o)) {
        w.write_int_max(o.minCompeteSize).write_double_max(o.competeAgainstBestOffset);
    }
    // Only positive infinity stands for "up to mid"; isinf alone would accept negative infinity
    // too. The order type is tested as well, so a leftover infinity in an order of another type
    // does not add the two mid offsets.
    const bool upToMid =
        is_peg_best(o) && std::isinf(o.competeAgainstBestOffset) && o.competeAgainstBestOffset > 0;
    if (is_peg_mid(o) || upToMid) {
        w.write_double_max(o.midOffsetAtWhole).write_double_max(o.midOffsetAtHalf);
    }
}

// Reads the fields in the order the encoder writes them, starting after the message ID. Single
// reads are not checked, and the function returns nothing, so the caller learns of a failure from
// the reader's state. Members of skipped blocks are not reset: pass a fresh message if they are to
// show their defaults.
void decode_fields(FieldReader& r, PlaceOrder& m, int serverVersion) {
    Contract& c = m.contract;
    Order& o = m.order;
    o.orderId = r.read_int();
    read_contract_r(r, c);
    r.read_text(c.secIdType);
    r.read_text(c.secId);
    r.read_text(o.action);
    o.totalQuantity = r.read_decimal();
    r.read_text(o.orderType);
    o.lmtPrice = r.read_double_max();
    o.auxPrice = r.read_double_max();
    r.read_text(o.tif);
    r.read_text(o.ocaGroup);
    r.read_text(o.account);
    r.read_text(o.openClose);
    o.origin = r.read_int();
    r.read_text(o.orderRef);
    o.transmit = r.read_bool();
    o.parentId = r.read_int();
    o.blockOrder = r.read_bool();
    o.sweepToFill = r.read_bool();
    o.displaySize = r.read_int();
    o.triggerMethod = r.read_int();
    o.outsideRth = r.read_bool();
    o.hidden = r.read_bool();
    // Uses the contract decoded just above. A wrong answer here would make every later field be
    // read from the wrong position.
    if (is_bag(c)) {
        read_combo_legs(r, c.comboLegs);
        read_order_combo_legs(r, o);
        read_tag_value_pairs(r, o.smartComboRoutingParams);
    }
    // The result is dropped, but the call is needed to step over the field.
    r.raw();  // deprecated shares allocation
    o.discretionaryAmt = r.read_double();
    r.read_text(o.goodAfterTime);
    r.read_text(o.goodTillDate);
    r.read_text(o.faGroup);
    r.read_text(o.faMethod);
    r.read_text(o.faPercentage);
    if (serverVersion <= LAST_VERSION_WITH_FA_PROFILE) r.read_text(o.faProfile);
    r.read_text(o.modelCode);
    o.shortSaleSlot = r.read_int();
    r.read_text(o.designatedLocation);
    o.exemptCode = r.read_int();
    o.ocaType = r.read_int();
    r.read_text(o.rule80A);
    r.read_text(o.settlingFirm);
    o.allOrNone = r.read_bool();
    o.minQty = r.read_int_max();
    o.percentOffset = r.read_double_max();
    r.raw();  // deprecated eTradeOnly
    r.raw();  // deprecated firmQuoteOnly
    r.raw();  // deprecated nbboPriceCap
    o.auctionStrategy = r.read_int();
    o.startingPrice = r.read_double_max();
    o.stockRefPrice = r.read_double_max();
    o.delta = r.read_double_max();
    o.stockRangeLower = r.read_double_max();
    o.stockRangeUpper = r.read_double_max();
    o.overridePercentageConstraints = r.read_bool();
    o.volatility = r.read_double_max();
    o.volatilityType = r.read_int_max();
    r.read_text(o.deltaNeutralOrderType);
    o.deltaNeutralAuxPrice = r.read_double_max();
    if (!o.deltaNeutralOrderType.empty()) read_delta_neutral_order_fields(r, o);
    o.continuousUpdate = r.read_bool();
    o.referencePriceType = r.read_int_max();
    o.trailStopPrice = r.read_double_max();
    o.trailingPercent = r.read_double_max();
    read_scale_fields(r, o);
    r.read_text(o.scaleTable);
    r.read_text(o.activeStartTime);
    r.read_text(o.activeStopTime);
    read_hedge(r, o);
    o.optOutSmartRouting = r.read_bool();
    r.read_text(o.clearingAccount);
    r.read_text(o.clearingIntent);
    o.notHeld = r.read_bool();
    read_delta_neutral_contract(r, c);
    read_algo(r, o);
    r.read_text(o.algoId);
    o.whatIf = r.read_bool();
    // Takes the whole option list as one field of text and parses it apart from the reader.
    o.orderMiscOptions = parse_tag_values(r.raw());
    o.solicited = r.read_bool();
    o.randomizeSize = r.read_bool();
    o.randomizePrice = r.read_bool();
    read_peg_bench(r, o);
    read_conditions(r, o);
    r.read_text(o.adjustedOrderType);
    o.triggerPrice = r.read_double();
    o.lmtPriceOffset = r.read_double();
    o.adjustedStopPrice = r.read_double();
    o.adjustedStopLimitPrice = r.read_double();
    o.adjustedTrailingAmount = r.read_double();
    o.adjustableTrailingUnit = r.read_int();
    r.read_text(o.extOperator);
    r.read_text(o.softDollarTier.name);
    r.read_text(o.softDollarTier.val);
    o.cashQty = r.read_double_max();
    r.read_text(o.mifid2DecisionMaker);
    r.read_text(o.mifid2DecisionAlgo);
    r.read_text(o.mifid2ExecutionTrader);
    r.read_text(o.mifid2ExecutionAlgo);
    o.dontUseAutoPriceForHedge = r.read_bool();
    o.isOmsContainer = r.read_bool();
    o.discretionaryUpToLimitPrice = r.read_bool();
    o.usePriceMgmtAlgo = r.read_int_max();
    o.duration = r.read_int_max();
    o.postToAts = r.read_int_max();
    o.autoCancelParent = r.read_bool();
    r.read_text(o.advancedErrorOverride);
    r.read_text(o.manualOrderTime);
    // The tail has no flags of its own and is chosen from decoded values. If a read has failed,
    // those values cannot tell which fields follow, so decoding stops here.
    if (!r.ok()) return;
    if (c.exchange == "IBKRATS") o.minTradeQty = r.read_int_max();
    if (is_peg_best(o)) {
        o.minCompeteSize = r.read_int_max();
        o.competeAgainstBestOffset = r.read_double_max();
    }
    // Can be worked out only now, since it depends on the offset read just above. It has to match
    // the encoder's test exactly, or two fields would be missed or read in excess.
    const bool upToMid =
        is_peg_best(o) && std::isinf(o.competeAgainstBestOffset) && o.competeAgainstBestOffset > 0;
    if (is_peg_mid(o) || upToMid) {
        o.midOffsetAtWhole = r.read_double_max();
        o.midOffsetAtHalf = r.read_double_max();
    }
}

// ---------------------------------------------------------------------------------------
// OPEN_ORDER

void encode_fields(FieldWriter& w, const OpenOrder& m, int serverVersion) {
    // This layout differs from PLACE_ORDER in more than order of fields, so neither can serve as a
    // pattern for the other. It adds clientId, permId, basisPoints and the order state, and leaves
    // out scaleTable, the active times, algoId, orderMiscOptions, extOperator, the mifid2 texts
    // and others. An order that arrives this way shows the defaults for those.
    const Contract& c = m.contract;
    const Order& o = m.order;
    const OrderState& s = m.orderState;
    w.write_int(m.ID).write_int(o.orderId);
    write_contract_s(w, c);
    w.text(o.action)
        .write_decimal(o.totalQuantity)
        .text(o.orderType)
        .write_double_max(o.lmtPrice)
        .write_double_max(o.auxPrice)
        .text(o.tif)
        .text(o.ocaGroup)
        .text(o.account)
        .text(o.openClose)
        .write_int(o.origin)
        .text(o.orderRef)
        .write_int(o.clientId)
        .write_int(o.permId)
        .write_bool(o.outsideRth)
        .write_bool(o.hidden)
        .write_double(o.discretionaryAmt)
        .text(o.goodAfterTime)
        .text({})  // deprecated shares allocation
        .text(o.faGroup)
        .text(o.faMethod)
        .text(o.faPercentage);
    if (serverVersion <= LAST_VERSION_WITH_FA_PROFILE) w.text(o.faProfile);
    // Watch the number forms when editing: displaySize uses the _max form here but the plain one
    // in PLACE_ORDER, and volatilityType the reverse. goodTillDate also sits here, after the
    // advisor fields, and not beside goodAfterTime.
    w.text(o.modelCode)
        .text(o.goodTillDate)
        .text(o.rule80A)
        .write_double_max(o.percentOffset)
        .text(o.settlingFirm)
        .write_int(o.shortSaleSlot)
        .text(o.designatedLocation)
        .write_int(o.exemptCode)
        .write_int(o.auctionStrategy)
        .write_double_max(o.startingPrice)
        .write_double_max(o.stockRefPrice)
        .write_double_max(o.delta)
        .write_double_max(o.stockRangeLower)
        .write_double_max(o.stockRangeUpper)
        .write_int_max(o.displaySize)
        .write_bool(o.blockOrder)
        .write_bool(o.sweepToFill)
        .write_bool(o.allOrNone)
        .write_int_max(o.minQty)
        .write_int(o.ocaType)
        .write_bool(false)  // deprecated eTradeOnly
        .write_bool(false)  // deprecated firmQuoteOnly
        .text({})           // deprecated nbboPriceCap
        .write_int(o.parentId)
        .write_int(o.triggerMethod)
        .write_double_max(o.volatility)
        .write_int(o.volatilityType)
        .text(o.deltaNeutralOrderType)
        .write_double_max(o.deltaNeutralAuxPrice);
    if (!o.deltaNeutralOrderType.empty()) write_delta_neutral_order_fields(w, o);
    // Sent as an integer, and the decoder takes any value other than 0 as true. trailStopPrice
    // goes out here and again in the tail, both times from the same member.
    w.write_int(o.continuousUpdate ? 1 : 0)
        .write_int(o.referencePriceType)
        .write_double_max(o.trailStopPrice)
        .write_double_max(o.trailingPercent)
        .write_double_max(o.basisPoints)
        .write_int_max(o.basisPointsType)
        .text(c.comboLegsDescrip);
    // No BAG test here: the three lists are written for every contract, so an order without leg
    // prices still sends a count of 0. Adding the condition from PLACE_ORDER would break the match
    // with the decoder.
    write_combo_legs(w, c.comboLegs);
    write_order_combo_legs(w, o);
    write_tag_value_pairs(w, o.smartComboRoutingParams);
    write_scale_fields(w, o);
    write_hedge(w, o);
    w.write_bool(o.optOutSmartRouting)
        .text(o.clearingAccount)
        .text(o.clearingIntent)
        .write_bool(o.notHeld);
    write_delta_neutral_contract(w, c);
    write_algo(w, o);
    w.write_bool(o.solicited)
        .write_bool(o.whatIf)
        .text(s.status)
        .text(s.initMarginBefore)
        .text(s.maintMarginBefore)
        .text(s.equityWithLoanBefore)
        .text(s.initMarginChange)
        .text(s.maintMarginChange)
        .text(s.equityWithLoanChange)
        .text(s.initMarginAfter)
        .text(s.maintMarginAfter)
        .text(s.equityWithLoanAfter)
        .write_double_max(s.commission)
        .write_double_max(s.minCommission)
        .write_double_max(s.maxCommission)
        .text(s.commissionCurrency)
        .text(s.warningText)
        .write_bool(o.randomizeSize)
        .write_bool(o.randomizePrice);
    // As in PLACE_ORDER, only a benchmark order puts anything here; its type was sent near the
    // start.
    write_peg_bench(w, o);
    write_conditions(w, o);
    // The D* and I* fields below: readers disagree on an empty field, so unset travels as
    // the literal max value.
    w.text(o.adjustedOrderType)
        .write_double(o.triggerPrice)
        .write_double(o.trailStopPrice)
        .write_double(o.lmtPriceOffset)
        .write_double(o.adjustedStopPrice)
        .write_double(o.adjustedStopLimitPrice)
        .write_double(o.adjustedTrailingAmount)
        .write_int(o.adjustableTrailingUnit)
        .text(o.softDollarTier.name)
        .text(o.softDollarTier.val)
        .text(o.softDollarTier.displayName)
        .write_double_max(o.cashQty)
        .write_bool(o.dontUseAutoPriceForHedge)
        .write_bool(o.isOmsContainer)
        .write_bool(o.discretionaryUpToLimitPrice)
        // Read as a boolean by clients: unset must not turn into "use".
        .write_int(o.usePriceMgmtAlgo == 1 ? 1 : 0)
        .write_int(o.duration)
        .write_int(o.postToAts)
        .write_bool(o.autoCancelParent)
        .write_int(o.minTradeQty)
        .write_int(o.minCompeteSize)
        .write_double(o.competeAgainstBestOffset)
        .write_double(o.midOffsetAtWhole)
        .write_double(o.midOffsetAtHalf);
}

// Mirrors the encoder above, again from orderId on, with the message ID already consumed. The
// order state is filled along the way, because its fields stand between whatIf and randomizeSize
// and not at the end.
void decode_fields(FieldReader& r, OpenOrder& m, int serverVersion) {
    Contract& c = m.contract;
    Order& o = m.order;
    OrderState& s = m.orderState;
    o.orderId = r.read_int();
    read_contract_s(r, c);
    r.read_text(o.action);
    o.totalQuantity = r.read_decimal();
    r.read_text(o.orderType);
    o.lmtPrice = r.read_double_max();
    o.auxPrice = r.read_double_max();
    r.read_text(o.tif);
    r.read_text(o.ocaGroup);
    r.read_text(o.account);
    r.read_text(o.openClose);
    o.origin = r.read_int();
    r.read_text(o.orderRef);
    o.clientId = r.read_int();
    // Read as a long, since permId is a long long while orderId and clientId are plain ints.
    o.permId = r.read_long();
    o.outsideRth = r.read_bool();
    o.hidden = r.read_bool();
    o.discretionaryAmt = r.read_double();
    r.read_text(o.goodAfterTime);
    r.raw();  // deprecated shares allocation
    r.read_text(o.faGroup);
    r.read_text(o.faMethod);
    r.read_text(o.faPercentage);
    if (serverVersion <= LAST_VERSION_WITH_FA_PROFILE) r.read_text(o.faProfile);
    r.read_text(o.modelCode);
    r.read_text(o.goodTillDate);
    r.read_text(o.rule80A);
    o.percentOffset = r.read_double_max();
    r.read_text(o.settlingFirm);
    o.shortSaleSlot = r.read_int();
    r.read_text(o.designatedLocation);
    o.exemptCode = r.read_int();
    o.auctionStrategy = r.read_int();
    o.startingPrice = r.read_double_max();
    o.stockRefPrice = r.read_double_max();
    o.delta = r.read_double_max();
    o.stockRangeLower = r.read_double_max();
    o.stockRangeUpper = r.read_double_max();
    o.displaySize = r.read_int_max();
    o.blockOrder = r.read_bool();
    o.sweepToFill = r.read_bool();
    o.allOrNone = r.read_bool();
    o.minQty = r.read_int_max();
    o.ocaType = r.read_int();
    r.raw();  // deprecated eTradeOnly
    r.raw();  // deprecated firmQuoteOnly
    r.raw();  // deprecated nbboPriceCap
    o.parentId = r.read_int();
    o.triggerMethod = r.read_int();
    o.volatility = r.read_double_max();
    o.volatilityType = r.read_int();
    r.read_text(o.deltaNeutralOrderType);
    o.deltaNeutralAuxPrice = r.read_double_max();
    if (!o.deltaNeutralOrderType.empty()) read_delta_neutral_order_fields(r, o);
    o.continuousUpdate = r.read_int() != 0;
    o.referencePriceType = r.read_int();
    o.trailStopPrice = r.read_double_max();
    o.trailingPercent = r.read_double_max();
    o.basisPoints = r.read_double_max();
    o.basisPointsType = r.read_int_max();
    r.read_text(c.comboLegsDescrip);
    // Read without looking at the contract type, to match the unconditional writes.
    read_combo_legs(r, c.comboLegs);
    read_order_combo_legs(r, o);
    read_tag_value_pairs(r, o.smartComboRoutingParams);
    read_scale_fields(r, o);
    read_hedge(r, o);
    o.optOutSmartRouting = r.read_bool();
    r.read_text(o.clearingAccount);
    r.read_text(o.clearingIntent);
    o.notHeld = r.read_bool();
    read_delta_neutral_contract(r, c);
    read_algo(r, o);
    o.solicited = r.read_bool();
    o.whatIf = r.read_bool();
    r.read_text(s.status);
    r.read_text(s.initMarginBefore);
    r.read_text(s.maintMarginBefore);
    r.read_text(s.equityWithLoanBefore);
    r.read_text(s.initMarginChange);
    r.read_text(s.maintMarginChange);
    r.read_text(s.equityWithLoanChange);
    r.read_text(s.initMarginAfter);
    r.read_text(s.maintMarginAfter);
    r.read_text(s.equityWithLoanAfter);
    s.commission = r.read_double_max();
    s.minCommission = r.read_double_max();
    s.maxCommission = r.read_double_max();
    r.read_text(s.commissionCurrency);
    r.read_text(s.warningText);
    o.randomizeSize = r.read_bool();
    o.randomizePrice = r.read_bool();
    read_peg_bench(r, o);
    read_conditions(r, o);
    r.read_text(o.adjustedOrderType);
    // The _max readers are used here although the encoder writes these prices with plain
    // write_double. The forms differ, but the positions still match one for one.
    o.triggerPrice = r.read_double_max();
    o.trailStopPrice = r.read_double_max();  // replaces the earlier trailStopPrice
    o.lmtPriceOffset = r.read_double_max();
    o.adjustedStopPrice = r.read_double_max();
    o.adjustedStopLimitPrice = r.read_double_max();
    o.adjustedTrailingAmount = r.read_double_max();
    o.adjustableTrailingUnit = r.read_int();
    r.read_text(o.softDollarTier.name);
    r.read_text(o.softDollarTier.val);
    r.read_text(o.softDollarTier.displayName);
    o.cashQty = r.read_double_max();
    o.dontUseAutoPriceForHedge = r.read_bool();
    o.isOmsContainer = r.read_bool();
    o.discretionaryUpToLimitPrice = r.read_bool();
    // The encoder sends 1 only for a value of 1, so 0 and unset both come back as 0. After a round
    // trip through OPEN_ORDER an unset choice can no longer be told from an explicit 0.
    o.usePriceMgmtAlgo = r.read_int();
    o.duration = r.read_int_max();
    o.postToAts = r.read_int_max();
    o.autoCancelParent = r.read_bool();
    // Unlike the PLACE_ORDER tail, these five fields are present whatever the exchange and order
    // type, so no condition and no early return stand before them.
    o.minTradeQty = r.read_int_max();
    o.minCompeteSize = r.read_int_max();
    o.competeAgainstBestOffset = r.read_double_max();
    o.midOffsetAtWhole = r.read_double_max();
    o.midOffsetAtHalf = r.read_double_max();
}

}  // namespace tws
