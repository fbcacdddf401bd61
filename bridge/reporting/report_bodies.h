#pragma once
// What the service is told about executions: the bodies of POST "/fill" and "/close-report" and
// the small rules they are made of. Pure functions of their arguments.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/core/records.h"
#include "bridge/reporting/tracked.h"
#include "tws/state/trade.h"

namespace orvane {

// "stop", "target", "close" and "flatten" are their own reason; any other role is "manual".
std::string close_reason(std::string_view role);

// One commission report in whole cents, an exact half going to the even cent (0.625 -> 62).
// Absent or unusable amounts count 0.
std::int64_t commission_cents(double commission);

// The execution's average price, or its own price when the average is 0 or absent.
double execution_price(const tws::Execution& execution);

// The execution's time as the broker layer writes it ("20261201 15:04:05 UTC"); the gateway's
// own text when it could not be read; absent when there is none.
std::optional<std::string> execution_time_text(const tws::Fill& fill);

// Body of POST "/fill" for a parent's first execution. `spec` is the symbol's futures or option
// spec, absent when the bridge holds none.
nlohmann::ordered_json fill_report_body(const Tracked& parent, const tws::Execution& execution,
                                        std::optional<OrderId> stopOrderId,
                                        std::optional<OrderId> targetOrderId,
                                        const std::optional<ContractSpec>& spec);

// What a manual close report needs of another client's execution, to be sent again later.
ManualClose manual_close_of(const tws::Fill& fill);
// The execution a kept manual close stands for, as close_report_body reads it.
tws::Fill fill_of(const ManualClose& close);

// Body of POST "/close-report" for `record`, built from the execution that scheduled it.
nlohmann::ordered_json close_report_body(const Tracked& record, const tws::Fill& fill,
                                         std::optional<double> entryPrice, std::string_view reason);

}  // namespace orvane
