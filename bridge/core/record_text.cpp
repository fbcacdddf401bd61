/*
 * Writes the engine's records as JSON by appending keys and values straight to the caller's
 * string, without building a JSON value first. The order of the append calls is therefore the
 * order of the keys, and moving a call changes the text. Small writers for numbers, strings and
 * nulls serve the larger ones for contracts, chains and contexts. Each key is a fixed piece that
 * carries its own leading comma and space, except where it opens an object. Nothing here clears
 * the string, so a record can be written into the middle of a larger body.
 */
#include "bridge/core/record_text.h"

#include <algorithm>
#include <charconv>

#include "bridge/core/json_text.h"

namespace orvane {

// The longest 64-bit value, -9223372036854775808, takes 20 characters, so the buffer always
// suffices and the error code needs no check. `to_chars` writes no terminator; the length comes
// from the end pointer.
void append_json_int(std::string& out, std::int64_t value) {
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    out.append(buf, static_cast<std::size_t>(end - buf));
}

void append_json_bool(std::string& out, bool value) {
    out += value ? "true" : "false";
}

// Only absence gives null; a present 0 is written as a number.
void append_json_number(std::string& out, const std::optional<double>& value) {
    if (value) {
        append_json_double(out, *value);
    } else {
        append_raw(out, "null");
    }
}

// Kept apart from the double overload so that whole numbers beyond 2^53 lose no digits on the way.
void append_json_number(std::string& out, const std::optional<std::int64_t>& value) {
    if (value) {
        append_json_int(out, *value);
    } else {
        append_raw(out, "null");
    }
}

// A present but empty text is written as an empty string, which stays distinct from null.
void append_json_string_or_null(std::string& out, const std::optional<std::string>& text) {
    if (text) {
        append_json_string(out, *text);
    } else {
        append_raw(out, "null");
    }
}

namespace {

// Begins with a comma, so something must already stand in the object; `append_spec_text` writes
// `conId` first for that reason.
void append_names(std::string& out, const ContractSpec& spec) {
    append_raw(out, ", \"product\": ");
    append_json_string(out, spec.product);
    append_raw(out, ", \"symbol\": ");
    append_json_string(out, spec.symbol);
}

void append_market(std::string& out, const ContractSpec& spec) {
    append_raw(out, ", \"exchange\": ");
    append_json_string(out, spec.exchange);
    append_raw(out, ", \"currency\": ");
    append_json_string(out, spec.currency);
    append_raw(out, ", \"expiry\": ");
    append_json_string(out, spec.expiry);
}

// Both keys are written even when the values are absent, as null.
void append_size(std::string& out, const ContractSpec& spec) {
    append_raw(out, ", \"multiplier\": ");
    append_json_number(out, spec.multiplier);
    append_raw(out, ", \"tickSize\": ");
    append_json_number(out, spec.tickSize);
}

void append_row_text(std::string& out, const ChainRow& row) {
    append_raw(out, "{\"conId\": ");
    append_json_int(out, row.conId);
    append_raw(out, ", \"localSymbol\": ");
    append_json_string(out, row.localSymbol);
    append_raw(out, ", \"expiry\": ");
    append_json_string(out, row.expiry);
    append_raw(out, ", \"days\": ");
    // `long long` and `std::int64_t` are different types on some platforms, and there an optional
    // of the first would convert equally well to both overloads. Rebuilding the optional picks the
    // integer one and keeps an absent value null.
    append_json_number(out, row.days ? std::optional<std::int64_t>(*row.days) : std::nullopt);
    append_raw(out, ", \"strike\": ");
    append_json_double(out, row.strike);
    append_raw(out, ", \"right\": ");
    // An option without a right gets an empty string here, not null.
    append_json_string(out, right_text(row.right));
    append_raw(out, ", \"bid\": ");
    append_json_number(out, row.bid);
    append_raw(out, ", \"ask\": ");
    append_json_number(out, row.ask);
    append_raw(out, ", \"last\": ");
    append_json_number(out, row.last);
    append_raw(out, ", \"iv\": ");
    append_json_number(out, row.iv);
    append_raw(out, ", \"delta\": ");
    append_json_number(out, row.delta);
    append_raw(out, ", \"theta\": ");
    append_json_number(out, row.theta);
    append_raw(out, ", \"gamma\": ");
    append_json_number(out, row.gamma);
    append_raw(out, ", \"multiplier\": ");
    append_json_double(out, row.multiplier);
    out += '}';
}

void append_iv_text(std::string& out, const IvStats& iv) {
    append_raw(out, "{\"now\": ");
    append_json_double(out, iv.now);
    append_raw(out, ", \"low\": ");
    append_json_double(out, iv.low);
    append_raw(out, ", \"high\": ");
    append_json_double(out, iv.high);
    append_raw(out, ", \"rank\": ");
    append_json_int(out, iv.rank);
    append_raw(out, ", \"percentile\": ");
    append_json_int(out, iv.percentile);
    append_raw(out, ", \"days\": ");
    // The count is a `std::size_t`, so it is brought to the signed type the integer writer takes.
    append_json_int(out, static_cast<std::int64_t>(iv.days));
    out += '}';
}

}  // namespace

void append_spec_text(std::string& out, const ContractSpec& spec) {
    append_raw(out, "{\"conId\": ");
    append_json_int(out, spec.conId);
    // The place of `secType` differs by kind: before the names for an option, after them for a
    // stock, and not written at all for a future. There is no default case, so a new kind would
    // get only its `conId` until it has a case of its own.
    switch (spec.secType) {
        case SecType::Future:
            append_names(out, spec);
            append_market(out, spec);
            append_size(out, spec);
            break;
        case SecType::Option:
            append_raw(out, ", \"secType\": \"OPT\"");
            append_names(out, spec);
            append_market(out, spec);
            append_raw(out, ", \"strike\": ");
            append_json_double(out, spec.strike);
            append_raw(out, ", \"right\": ");
            append_json_string(out, right_text(spec.right));
            append_size(out, spec);
            break;
        // Market and size fields are skipped even if they were filled. A stock with conId 7 and
        // both names ABC reads `{"conId": 7, "product": "ABC", "symbol": "ABC", "secType":
        // "STK"}`.
        case SecType::Stock:
            append_names(out, spec);
            append_raw(out, ", \"secType\": \"STK\"");
            break;
    }
    out += '}';
}

// The cut touches only the rows; the expiries are written in full, and the text doesn't say that
// rows were left out.
void append_chain_text(std::string& out, const ChainRecord& chain, std::size_t maxRows) {
    append_raw(out, "{\"underlying\": {\"symbol\": ");
    append_json_string(out, chain.symbol);
    append_raw(out, ", \"conId\": ");
    append_json_int(out, chain.conId);
    append_raw(out, ", \"price\": ");
    append_json_double(out, chain.price);
    append_raw(out, "}, \"minDays\": ");
    append_json_int(out, chain.minDays);
    append_raw(out, ", \"maxDays\": ");
    append_json_int(out, chain.maxDays);
    append_raw(out, ", \"strikesEachSide\": ");
    append_json_int(out, chain.strikesEachSide);
    append_raw(out, ", \"expiries\": [");
    for (std::size_t i = 0; i < chain.expiries.size(); ++i) {
        // The separator goes before each element but the first, so an empty list gives `[]` and no
        // comma trails.
        if (i != 0) append_raw(out, ", ");
        append_raw(out, "{\"expiry\": ");
        append_json_string(out, chain.expiries[i].expiry);
        append_raw(out, ", \"days\": ");
        append_json_int(out, chain.expiries[i].days);
        out += '}';
    }
    append_raw(out, "], \"rows\": [");
    // Rows are kept from the front: with 5 rows and a cut of 3, the first 3 are written; a cut of
    // 0 gives an empty array. `ALL_ROWS` is the largest size there is, so the row count wins.
    const std::size_t rows = std::min(maxRows, chain.rows.size());
    for (std::size_t i = 0; i < rows; ++i) {
        if (i != 0) append_raw(out, ", ");
        append_row_text(out, chain.rows[i]);
    }
    append_raw(out, "], \"marketData\": ");
    append_json_string(out, market_data_text(chain.marketData));
    append_raw(out, ", \"at\": ");
    append_json_string(out, chain.at);
    out += '}';
}

void append_context_text(std::string& out, const ContextRecord& record) {
    append_raw(out, "{\"symbol\": ");
    append_json_string(out, record.symbol);
    append_raw(out, ", \"iv\": ");
    // The `iv` key is present either way, so its place in the text doesn't shift when there are no
    // figures.
    if (record.iv) {
        append_iv_text(out, *record.iv);
    } else {
        append_raw(out, "null");
    }
    append_raw(out, ", \"earnings\": {\"next\": ");
    append_json_string_or_null(out, record.earnings.next);
    append_raw(out, ", \"reason\": ");
    append_json_string_or_null(out, record.earnings.reason);
    append_raw(out, "}, \"at\": ");
    append_json_string(out, record.at);
    // Unlike the fields above, this key is left out entirely when absent, and it follows `at`.
    if (record.ivReason) {
        append_raw(out, ", \"ivReason\": ");
        append_json_string(out, *record.ivReason);
    }
    out += '}';
}

std::string spec_text(const ContractSpec& spec) {
    std::string out;
    append_spec_text(out, spec);
    return out;
}

// Starts from an empty string; a writer that already holds a body can append to it directly and
// spare the copy.
std::string chain_text(const ChainRecord& chain, std::size_t maxRows) {
    std::string out;
    append_chain_text(out, chain, maxRows);
    return out;
}

std::string context_text(const ContextRecord& record) {
    std::string out;
    append_context_text(out, record);
    return out;
}

}  // namespace orvane
