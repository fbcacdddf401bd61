// Turning the symbols of commands and of the watch list into qualified contracts and specs.
// A command's look-up ends every failure in one WARNING line and an absent result; nothing is
// cached for a symbol that failed, so it is asked for again next time. The watch list's
// look-ups keep their outcome instead (feeds/watch.cpp), and say it once.

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "bridge/broker/contract_rules.h"
#include "bridge/core/bridge.h"
#include "bridge/core/logging.h"
#include "bridge/core/text.h"
#include "tws/client/error.h"

namespace orvane {

namespace {

// The gateway's "No security definition has been found for the request": the contract does not
// exist, which is an answer (no details), not a failure of the request.
constexpr int NO_SECURITY_DEFINITION = 200;

// Lets callers tell two outcomes apart: an unknown contract is an empty vector, while a request
// that failed for another reason still throws. The contract is taken by value, so it stays alive
// in the coroutine frame while the answer is awaited.
asio::awaitable<std::vector<tws::ContractDetails>> details_or_none(tws::Client& ib,
                                                                   tws::Contract contract) {
    try {
        co_return co_await ib.reqContractDetails(std::move(contract));
    } catch (const tws::Error& e) {
        if (e.code() != NO_SECURITY_DEFINITION) throw;
    }
    co_return std::vector<tws::ContractDetails>{};
}

// What the broker is asked to look up: every contract the bridge trades is in US dollars.
tws::Contract lookup(std::string secType, std::string exchange) {
    // Only the fields common to all look-ups are set here. The caller must add localSymbol
    // (futures, options) or symbol (stocks) before sending, or the request names no particular
    // contract.
    tws::Contract c;
    c.secType = std::move(secType);
    c.exchange = std::move(exchange);
    c.currency = "USD";
    return c;
}

// How many different contracts an answer names.
std::size_t distinct_contracts(const std::vector<tws::ContractDetails>& details) {
    std::vector<int> ids;
    for (const auto& d : details) {
        if (std::find(ids.begin(), ids.end(), d.contract.conId) == ids.end()) {
            ids.push_back(d.contract.conId);
        }
    }
    return ids.size();
}

}  // namespace

asio::awaitable<std::optional<tws::Contract>> Bridge::_qualify(std::string localSymbol,
                                                               std::string secType) {
    ContractLookup found = co_await _look_up(std::move(localSymbol), std::move(secType));
    if (!found.contract) bridge_log()->warn("{}", found.failure);
    co_return std::move(found.contract);
}

asio::awaitable<std::optional<tws::Contract>> Bridge::_qualify_option(std::string localSymbol) {
    co_return co_await _qualify(std::move(localSymbol), "OPT");
}

asio::awaitable<std::optional<tws::Contract>> Bridge::_stock(std::string symbol) {
    ContractLookup found = co_await _look_up_stock(std::move(symbol));
    if (!found.contract) bridge_log()->warn("{}", found.failure);
    co_return std::move(found.contract);
}

asio::awaitable<ContractLookup> Bridge::_look_up(std::string localSymbol, std::string secType,
                                                 bool fresh) {
    const bool option = ascii_upper(secType) == "OPT" || is_occ_symbol(localSymbol);
    ContractLookup found;
    if (!fresh) {
        if (auto it = contracts.find(localSymbol); it != contracts.end()) {
            found.contract = it->second;
            found.answered = true;
            co_return found;
        }
    }
    const std::string exchange = option ? "SMART" : future_exchange(future_product(localSymbol));
    const std::string what = option ? "option" : "contract";
    try {
        tws::Contract request = lookup(option ? "OPT" : "FUT", exchange);
        request.localSymbol = localSymbol;
        auto details = co_await details_or_none(ib, std::move(request));
        found.answered = true;
        if (details.empty()) {
            found.failure = option ? "IBKR knows no option " + localSymbol
                                   : "IBKR knows no contract " + localSymbol + " on " + exchange;
            co_return found;
        }
        if (const auto many = distinct_contracts(details); many > 1) {
            // Trading the first of several would be a guess at what the service meant.
            found.failure =
                option ? fmt::format("{} matches {} options; none is taken", localSymbol, many)
                       : fmt::format("{} matches {} contracts on {}; none is taken", localSymbol,
                                     many, exchange);
            co_return found;
        }
        const tws::ContractDetails& first = details.front();
        contracts[localSymbol] = first.contract;
        if (option) {
            optSpecs[localSymbol] = option_spec(first, localSymbol);
        } else {
            specs[localSymbol] = future_spec(first, localSymbol, exchange);
        }
        _checkedContracts[localSymbol] = today();
        found.contract = first.contract;
    } catch (const std::exception& e) {
        found.answered = false;
        found.failure =
            fmt::format("qualify {}{} failed: {}", option ? "option " : "", localSymbol, e.what());
    }
    co_return found;
}

asio::awaitable<ContractLookup> Bridge::_look_up_stock(std::string symbol) {
    symbol = ascii_upper(symbol);
    ContractLookup found;
    if (auto it = stocks.find(symbol); it != stocks.end()) {
        found.contract = it->second;
        found.answered = true;
        co_return found;
    }
    try {
        tws::Contract request = lookup("STK", "SMART");
        request.symbol = symbol;
        auto details = co_await details_or_none(ib, std::move(request));
        found.answered = true;
        if (details.empty() || details.front().contract.conId == 0) {
            found.failure = "IBKR knows no stock " + symbol;
            co_return found;
        }
        stocks[symbol] = details.front().contract;
        found.contract = details.front().contract;
    } catch (const std::exception& e) {
        found.answered = false;
        found.failure = fmt::format("qualify stock {} failed: {}", symbol, e.what());
    }
    co_return found;
}

asio::awaitable<std::vector<tws::Contract>> Bridge::_qualify_all(
    std::vector<tws::Contract> wanted) {
    // All requests go out at once, as one batch: a chain asks for a dozen or more contracts and
    // the gateway answers them side by side.
    struct Batch {
        Batch(const asio::any_io_executor& ex, std::size_t n) : allDone(ex), found(n), pending(n) {
            // The timer is never meant to expire. It serves as a signal: the last look-up to
            // finish cancels it, and that wakes the waiting coroutine.
            allDone.expires_at(asio::steady_timer::time_point::max());
        }
        asio::steady_timer allDone;
        std::vector<tws::Contract> found;
        std::size_t pending;
        std::exception_ptr failure;
    };
    const auto ex = co_await asio::this_coro::executor;
    // Shared ownership keeps the batch alive for the completion handlers, whatever happens to the
    // coroutine that waits for them.
    auto batch = std::make_shared<Batch>(ex, wanted.size());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        // Each look-up carries its own index and a copy of its contract, so answers may arrive in
        // any order and still land in the slot of their request.
        auto lookup = [this, batch, i, contract = wanted[i]]() -> asio::awaitable<void> {
            auto details = co_await details_or_none(ib, contract);
            // A slot is filled only by exactly one match. With none or several it keeps a default
            // contract, so the result has the length and order of wanted and callers must check
            // each entry.
            if (details.size() == 1) {
                batch->found[i] = std::move(details.front().contract);
            } else if (details.size() > 1) {
                bridge_log()->warn("contract {} {} {} {} is ambiguous: {} matches", contract.symbol,
                                   contract.lastTradeDateOrContractMonth, contract.strike,
                                   contract.right, details.size());
            }
        };
        asio::co_spawn(ex, std::move(lookup), [batch](std::exception_ptr e) {
            // Only the first failure is kept, and the count goes down on failure as well;
            // otherwise one failed look-up would leave the waiter asleep for good.
            if (e && !batch->failure) batch->failure = e;
            if (--batch->pending == 0) batch->allDone.cancel();
        });
    }
    // An empty request starts no look-up, so nothing would ever cancel the timer. The cancellation
    // that ends the wait arrives as an error code, which is expected and dropped.
    if (batch->pending > 0) {
        std::error_code ignored;
        co_await batch->allDone.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    // Rethrown only after all look-ups have ended, so a single failure discards the contracts that
    // were found.
    if (batch->failure) std::rethrow_exception(batch->failure);
    co_return std::move(batch->found);
}

std::optional<ContractSpec> Bridge::_spec(const std::string& localSymbol) const {
    if (auto it = specs.find(localSymbol); it != specs.end()) return it->second;
    if (auto it = optSpecs.find(localSymbol); it != optSpecs.end()) return it->second;
    return std::nullopt;
}

}  // namespace orvane
