#pragma once
// Pieces shared by the request, message and order codecs. Internal to tws/codec.

#include <string>
#include <string_view>

#include "tws/codec/contract.h"
#include "tws/codec/fields.h"
#include "tws/codec/order.h"

namespace tws::detail {

// Contract block R (12 fields, requests): conId, symbol, secType,
// lastTradeDateOrContractMonth, strike, right, multiplier, exchange, primaryExch, currency,
// localSymbol, tradingClass.
void write_contract_r(FieldWriter& w, const Contract& c);
void read_contract_r(FieldReader& r, Contract& c);

// Contract block S (11 fields, replies): as R without primaryExch.
void write_contract_s(FieldWriter& w, const Contract& c);
void read_contract_s(FieldReader& r, Contract& c);

// BAG legs of REQ_MKT_DATA / REQ_HISTORICAL_DATA: count, then conId, ratio, action,
// exchange per leg. Written and read only for secType BAG.
void write_short_combo_legs(FieldWriter& w, const Contract& c);
void read_short_combo_legs(FieldReader& r, Contract& c);

// Full combo legs (8 fields each) as PLACE_ORDER and OPEN_ORDER carry them, after a count.
void write_combo_legs(FieldWriter& w, const std::vector<ComboLeg>& legs);
void read_combo_legs(FieldReader& r, std::vector<ComboLeg>& legs);

// count, then (tag, value) per entry.
void write_tag_value_pairs(FieldWriter& w, const TagValueList& list);
void read_tag_value_pairs(FieldReader& r, TagValueList& list);

// count, then type + fields per condition, then conditionsIgnoreRth/CancelOrder when > 0.
void write_conditions(FieldWriter& w, const Order& o);
void read_conditions(FieldReader& r, Order& o);

// A count field, checked against the fields left (each item takes at least
// fieldsPerItem fields), so a bad count cannot make the decoder allocate or loop wildly.
int read_count(FieldReader& r, int fieldsPerItem);

// "tag=value;tag=value;" text into a list.
TagValueList parse_tag_values(std::string_view text);

bool is_bag(const Contract& c);

}  // namespace tws::detail
