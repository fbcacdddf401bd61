/*
 * Writes and reads the parts that several messages share: contract blocks, combo legs, tag-value
 * lists and order conditions. Fields carry no names on the wire, so a reader must take them in
 * exactly the order its writer puts them, and a change on one side needs the same change on the
 * other. Lists start with a count, which the readers check through read_count before they loop.
 * Readers return no status: a fault stays in the FieldReader, and the caller has to ask its ok().
 * parse_tag_values stands apart, as it splits plain text instead of reading fields.
 */
#include "tws/codec/codec_detail.h"

#include <string>

namespace tws::detail {

void write_contract_r(FieldWriter& w, const Contract& c) {
    w.write_int(c.conId)
        .text(c.symbol)
        .text(c.secType)
        .text(c.lastTradeDateOrContractMonth)
        .write_double(c.strike)
        .text(c.right)
        .text(c.multiplier)
        .text(c.exchange)
        .text(c.primaryExchange)
        .text(c.currency)
        .text(c.localSymbol)
        .text(c.tradingClass);
}

void read_contract_r(FieldReader& r, Contract& c) {
    c.conId = r.read_int();
    r.read_text(c.symbol);
    r.read_text(c.secType);
    r.read_text(c.lastTradeDateOrContractMonth);
    c.strike = r.read_double();
    r.read_text(c.right);
    r.read_text(c.multiplier);
    r.read_text(c.exchange);
    r.read_text(c.primaryExchange);
    r.read_text(c.currency);
    r.read_text(c.localSymbol);
    r.read_text(c.tradingClass);
}

void write_contract_s(FieldWriter& w, const Contract& c) {
    w.write_int(c.conId)
        .text(c.symbol)
        .text(c.secType)
        .text(c.lastTradeDateOrContractMonth)
        .write_double(c.strike)
        .text(c.right)
        .text(c.multiplier)
        .text(c.exchange)
        .text(c.currency)
        .text(c.localSymbol)
        .text(c.tradingClass);
}

// Leaves c.primaryExchange as it was, since this block has no field for it.
void read_contract_s(FieldReader& r, Contract& c) {
    c.conId = r.read_int();
    r.read_text(c.symbol);
    r.read_text(c.secType);
    r.read_text(c.lastTradeDateOrContractMonth);
    c.strike = r.read_double();
    r.read_text(c.right);
    r.read_text(c.multiplier);
    r.read_text(c.exchange);
    r.read_text(c.currency);
    r.read_text(c.localSymbol);
    r.read_text(c.tradingClass);
}

// An exact match: "bag" or an empty secType does not count.
bool is_bag(const Contract& c) {
    return c.secType == "BAG";
}

void write_short_combo_legs(FieldWriter& w, const Contract& c) {
    // Not even a zero count is written for other types, so the two sides agree only if both know
    // the secType.
    if (!is_bag(c)) return;
    w.write_int(static_cast<long long>(c.comboLegs.size()));
    for (const auto& leg : c.comboLegs) {
        w.write_int(leg.conId).write_int(leg.ratio).text(leg.action).text(leg.exchange);
    }
}

void read_short_combo_legs(FieldReader& r, Contract& c) {
    // Depends on c.secType, so the contract block has to be read into `c` before this call.
    if (!is_bag(c)) return;
    // Four fields per leg: a count of 3 is accepted only if at least 12 fields are left.
    const int n = read_count(r, 4);
    c.comboLegs.clear();
    // A leg whose number fails to parse is still appended before the loop stops, so the legs are
    // usable only while r.ok() holds.
    for (int i = 0; i < n && r.ok(); ++i) {
        ComboLeg leg;
        leg.conId = r.read_int();
        leg.ratio = r.read_int();
        r.read_text(leg.action);
        r.read_text(leg.exchange);
        c.comboLegs.push_back(std::move(leg));
    }
}

// There is no BAG test here: an empty list still writes its count of 0. Two legs make 1 + 2 * 8 =
// 17 fields.
void write_combo_legs(FieldWriter& w, const std::vector<ComboLeg>& legs) {
    w.write_int(static_cast<long long>(legs.size()));
    for (const auto& leg : legs) {
        w.write_int(leg.conId)
            .write_int(leg.ratio)
            .text(leg.action)
            .text(leg.exchange)
            .write_int(leg.openClose)
            .write_int(leg.shortSaleSlot)
            .text(leg.designatedLocation)
            .write_int(leg.exemptCode);
    }
}

void read_combo_legs(FieldReader& r, std::vector<ComboLeg>& legs) {
    const int n = read_count(r, 8);
    legs.clear();
    for (int i = 0; i < n && r.ok(); ++i) {
        ComboLeg leg;
        leg.conId = r.read_int();
        leg.ratio = r.read_int();
        r.read_text(leg.action);
        r.read_text(leg.exchange);
        leg.openClose = r.read_int();
        leg.shortSaleSlot = r.read_int();
        r.read_text(leg.designatedLocation);
        leg.exemptCode = r.read_int();
        legs.push_back(std::move(leg));
    }
}

// Tag and value travel as separate fields, so either may contain '=' or ';'. Two pairs make five
// fields.
void write_tag_value_pairs(FieldWriter& w, const TagValueList& list) {
    w.write_int(static_cast<long long>(list.size()));
    for (const auto& tv : list) w.text(tv.tag).text(tv.value);
}

void read_tag_value_pairs(FieldReader& r, TagValueList& list) {
    const int n = read_count(r, 2);
    list.clear();
    for (int i = 0; i < n && r.ok(); ++i) {
        TagValue tv;
        r.read_text(tv.tag);
        r.read_text(tv.value);
        list.push_back(std::move(tv));
    }
}

void write_conditions(FieldWriter& w, const Order& o) {
    w.write_int(static_cast<long long>(o.conditions.size()));
    // With no conditions the count of 0 is the whole block; the two flags are left out, and
    // read_conditions stops at the same point.
    if (o.conditions.empty()) return;
    for (const auto& c : o.conditions) {
        w.write_int(c.type);
        // No field count is sent. The reader derives it from the type, so c.fields must hold
        // exactly order_condition_field_count(c.type) entries or everything after it shifts.
        for (const auto& f : c.fields) w.text(f);
    }
    w.write_bool(o.conditionsIgnoreRth).write_bool(o.conditionsCancelOrder);
}

void read_conditions(FieldReader& r, Order& o) {
    // Two is the least a condition can take: its type and one field.
    const int n = read_count(r, 2);
    o.conditions.clear();
    if (n == 0 || !r.ok()) return;
    for (int i = 0; i < n && r.ok(); ++i) {
        OrderCondition c;
        c.type = r.read_int();
        const int fields = order_condition_field_count(c.type);
        // Without a known length there is no way to tell where the next condition starts, so
        // reading ends here instead of guessing.
        if (r.ok() && fields == 0) {
            r.fail("unknown order condition type " + std::to_string(c.type));
            return;
        }
        for (int k = 0; k < fields && r.ok(); ++k) c.fields.push_back(r.text());
        o.conditions.push_back(std::move(c));
    }
    o.conditionsIgnoreRth = r.read_bool();
    o.conditionsCancelOrder = r.read_bool();
}

// Gives 0 after a negative or too large count, with the fault recorded in the reader, so the
// callers' loops simply do not run.
int read_count(FieldReader& r, int fieldsPerItem) {
    return r.read_count(fieldsPerItem);
}

// For example "a=1;b;;c=2=3" gives a with "1", b with an empty value and c with "2=3": empty items
// are skipped, and only the first '=' splits.
TagValueList parse_tag_values(std::string_view text) {
    TagValueList out;
    while (!text.empty()) {
        const std::size_t semi = text.find(';');
        // Without a ';' left, `semi` is npos and substr takes the rest, so the last item needs no
        // closing ';'.
        const std::string_view item = text.substr(0, semi);
        if (!item.empty()) {
            const std::size_t eq = item.find('=');
            TagValue tv;
            tv.tag = std::string(item.substr(0, eq));
            if (eq != std::string_view::npos) tv.value = std::string(item.substr(eq + 1));
            out.push_back(std::move(tv));
        }
        if (semi == std::string_view::npos) break;
        text.remove_prefix(semi + 1);
    }
    return out;
}

}  // namespace tws::detail
