/*
 * Turns symbols and broker contract details into the products, exchanges, dates and spec records
 * that contract look-ups use. A look-up first tests for an OCC symbol, otherwise derives the
 * product and from it the exchange to ask on. The broker's answer then passes through the spec
 * builders, which lean on the small fallback helpers for fields left empty or zero. Nothing here
 * keeps state, so calls may come in any order.
 */
#include "bridge/broker/contract_rules.h"

#include <cctype>
#include <regex>

#include "bridge/core/gateway_number.h"
#include "bridge/core/text.h"

namespace orvane {

std::string future_product(std::string_view localSymbol) {
    if (localSymbol.size() <= 2) return std::string(localSymbol);
    // Only trailing digits go, then one letter: M2KZ5 shrinks to M2KZ, then M2K, and the inner 2
    // survives.
    std::size_t end = localSymbol.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(localSymbol[end - 1]))) --end;
    // The month code sits before the year digits.
    if (end > 0) --end;
    return std::string(localSymbol.substr(0, end));
}

std::string future_exchange(std::string_view product) {
    return (product == "YM" || product == "ZB" || product == "ZN") ? "CBOT" : "CME";
}

std::string position_exchange(const tws::Contract& contract) {
    if (contract.secType == "OPT") return "SMART";
    // The contract's own symbol wins; the local symbol is cut down to a product only when that is
    // empty.
    return future_exchange(contract.symbol.empty() ? future_product(contract.localSymbol)
                                                   : contract.symbol);
}

bool is_occ_symbol(std::string_view localSymbol) {
    // Static, so the pattern is compiled once, on the first call.
    static const std::regex pattern("[A-Z]{1,6}\\s*[0-9]{6}[CP][0-9]{8}");
    return std::regex_match(localSymbol.begin(), localSymbol.end(), pattern);
}

std::string expiry_text(std::string_view date) {
    if (date.size() < 8) return std::string(date);
    std::string out;
    out.reserve(10);
    out.append(date.substr(0, 4))
        .append("-")
        .append(date.substr(4, 2))
        .append("-")
        .append(date.substr(6, 2));
    return out;
}

bool expiry_passed(std::string_view expiry, std::chrono::year_month_day today) {
    std::string digits;
    // Ten characters hold all eight digits of the dashed form. In "20251219 08:30" they yield a
    // ninth digit, which the fixed offsets below ignore.
    for (char c : expiry.substr(0, 10)) {
        if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    }
    // A bare month such as 202512 has six digits and so never counts as expired.
    if (digits.size() < 8) return false;
    const int year = std::stoi(digits.substr(0, 4));
    const unsigned month = static_cast<unsigned>(std::stoi(digits.substr(4, 2)));
    const unsigned day = static_cast<unsigned>(std::stoi(digits.substr(6, 2)));
    const std::chrono::year_month_day last{std::chrono::year{year}, std::chrono::month{month},
                                           std::chrono::day{day}};
    // Eight digits need not form a date: 20251332 has month 13 and ends here.
    if (!last.ok()) return false;
    // Strictly earlier, so a contract is still unexpired on its last day.
    return std::chrono::sys_days{last} < std::chrono::sys_days{today};
}

bool definition_current(std::string_view expiry, std::chrono::year_month_day confirmed,
                        std::chrono::year_month_day today) {
    // With expiry 2025-12-19 and today 2025-12-20, a confirmation on the 18th no longer holds, but
    // one made on the 20th does.
    return !expiry_passed(expiry, today) || expiry_passed(expiry, confirmed);
}

double multiplier_or(std::string_view multiplier, double fallback) {
    const auto value = parse_double(multiplier);
    // Unparsable text and an explicit zero both take the fallback.
    return (value && *value != 0.0) ? *value : fallback;
}

namespace {

double tick_or(double minTick, double fallback) {
    // The gateway sends 0 (or nothing) when it has no tick size for the contract.
    return (gateway_gave_number(minTick) && minTick > 0.0) ? minTick : fallback;
}

std::string text_or(const std::string& text, const char* fallback) {
    return text.empty() ? fallback : text;
}

}  // namespace

ContractSpec future_spec(const tws::ContractDetails& details, const std::string& localSymbol,
                         const std::string& requestExchange) {
    const tws::Contract& c = details.contract;
    ContractSpec spec;
    spec.secType = SecType::Future;
    spec.conId = c.conId;
    spec.product = future_product(localSymbol);
    spec.symbol = localSymbol;
    // The exchange the look-up asked on stands in when the answer names none.
    spec.exchange = c.exchange.empty() ? requestExchange : c.exchange;
    spec.currency = text_or(c.currency, "USD");
    spec.expiry = expiry_text(c.lastTradeDateOrContractMonth);
    spec.multiplier = multiplier_or(c.multiplier, 1.0);
    spec.tickSize = tick_or(details.minTick, 0.25);
    return spec;
}

ContractSpec option_spec(const tws::ContractDetails& details, const std::string& localSymbol) {
    const tws::Contract& c = details.contract;
    ContractSpec spec;
    spec.secType = SecType::Option;
    spec.conId = c.conId;
    spec.product = c.symbol;
    spec.symbol = localSymbol;
    spec.exchange = text_or(c.exchange, "SMART");
    spec.currency = text_or(c.currency, "USD");
    spec.expiry = expiry_text(c.lastTradeDateOrContractMonth);
    // A strike of 0.0 means the broker gave no usable one.
    spec.strike = (gateway_gave_number(c.strike) && c.strike > 0.0) ? c.strike : 0.0;
    spec.right = right_of(c.right);
    spec.multiplier = multiplier_or(c.multiplier, 100.0);
    spec.tickSize = tick_or(details.minTick, 0.01);
    return spec;
}

// The fields not set here keep the defaults of `ContractSpec`.
ContractSpec stock_spec(const tws::Contract& stock) {
    ContractSpec spec;
    spec.secType = SecType::Stock;
    spec.conId = stock.conId;
    spec.product = stock.symbol;
    spec.symbol = stock.symbol;
    return spec;
}

}  // namespace orvane
