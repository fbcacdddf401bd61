/*
 * Words a fill, a close or a refused order as a TradeNote: a short title, a detail, and one text
 * line that joins the same facts. Fills and closes share deal() for the title, whose price comes
 * from execution_price, the rule the report bodies use as well. Commissions arrive in cents and
 * are written by money().
 */
#include "bridge/reporting/trade_words.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "bridge/core/json_text.h"
#include "bridge/core/text.h"
#include "bridge/reporting/report_bodies.h"

namespace orvane {
namespace {

// Numbers as the service's bodies write them, so the log and the reports agree digit for digit
// (a whole quantity without ".0").
std::string number(double value) {
    // The bound keeps the cast within long long and in the range where a double holds whole
    // numbers exactly: 100.0 gives "100", while 4512.25 goes through the JSON writer.
    if (std::isfinite(value) && value == std::floor(value) && std::abs(value) < 1e15) {
        return std::to_string(static_cast<long long>(value));
    }
    return to_json_text(nlohmann::ordered_json(value));
}

std::string money(std::int64_t cents) {
    // The sign is set apart because -5 / 100 is 0 and would lose it: -5 gives "-0.05", and 205
    // gives "2.05" with the padded zero.
    const std::int64_t whole = std::llabs(cents);
    std::string frac = std::to_string(whole % 100);
    if (frac.size() < 2) frac.insert(0, "0");
    return (cents < 0 ? "-" : "") + std::to_string(whole / 100) + "." + frac;
}

std::string deal(const tws::Execution& e, std::string_view symbol) {
    const bool bought = e.side == "BOT" || e.side == "BUY";
    // cumQty is the order's total so far, so a partial fill of 1 that completes 3 is worded as 3.
    const double quantity = std::isfinite(e.cumQty) && e.cumQty > 0 ? e.cumQty : e.shares;
    return std::string(bought ? "Bought " : "Sold ") + number(quantity) + " " +
           std::string(symbol) + " at " + number(execution_price(e));
}

std::string reason_words(std::string_view reason) {
    if (reason == "stop") return "stop hit";
    if (reason == "target") return "target reached";
    if (reason == "close") return "closed by command";
    if (reason == "flatten") return "flattened";
    return "closed by hand";
}

}  // namespace

TradeNote fill_note(const Tracked& parent, const tws::Execution& e, std::int64_t cents) {
    TradeNote note;
    note.kind = TradeNote::Kind::fill;
    note.title = deal(e, parent.symbol);
    note.detail = "Entry; commission " + money(cents);
    note.text = note.title + " (entry; commission " + money(cents) + ")";
    return note;
}

TradeNote close_note(const Tracked& record, const tws::Execution& e, std::string_view reason,
                     std::int64_t cents) {
    TradeNote note;
    note.kind = TradeNote::Kind::close;
    note.title = deal(e, record.symbol);
    note.detail = reason_words(reason) + "; commission " + money(cents);
    // reason_words is in lower case for the middle of the text line; the detail starts with it, so
    // its first letter is raised: "Stop hit".
    note.detail[0] = char(std::toupper(static_cast<unsigned char>(note.detail[0])));
    note.text = note.title + ": " + reason_words(reason) + " (commission " + money(cents) + ")";
    return note;
}

TradeNote refusal_note(int orderId, std::string_view symbol, int code, std::string_view text) {
    TradeNote note;
    note.kind = TradeNote::Kind::refusal;
    // Without a symbol the title reads "Order 12 refused by the gateway".
    note.title = "Order " + std::to_string(orderId) +
                 (symbol.empty() ? std::string() : " of " + std::string(symbol)) +
                 " refused by the gateway";
    note.detail = "IB error " + std::to_string(code) + ": " + cut_text(text, 300);
    note.text = note.title + " (IB error " + std::to_string(code) + "): " + cut_text(text, 300);
    return note;
}

}  // namespace orvane
