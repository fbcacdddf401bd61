#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "standin/body.h"

namespace orvane::standin {

// The endpoint paths the service serves, below "/ib/bridge".
inline constexpr std::string_view kBasePath = "/ib/bridge";
bool is_endpoint(std::string_view endpoint);

// "Any endpoint" in a fault's `endpoint`.
inline constexpr std::string_view kAnyEndpoint = "*";

enum class FaultKind {
    status,  // a chosen status with a chosen body (an HTML error page, a JSON text...)
    empty,   // 204 with no body
    null,    // 200 with the JSON body null
    text,    // 200 (or a chosen status) with a body that is not JSON
    delay,   // the usual answer, late
};

std::string_view fault_kind_name(FaultKind kind);

// What the service answers instead of its usual answer. `remaining` counts the requests it
// still applies to; without a count it applies until cleared.
struct Fault {
    std::string endpoint;
    FaultKind kind = FaultKind::status;
    int status = 200;
    std::string body;
    std::string content_type;
    std::chrono::milliseconds delay{0};
    std::optional<int> remaining;
};

struct FaultError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// Reads one fault from its JSON form (see standin/README.md); throws FaultError naming the
// offending key. `endpoint` may be given with or without the "/ib/bridge" prefix.
Fault parse_fault(const Json& spec);
Json fault_to_json(const Fault& fault);

// Faults in the order they were added. Several faults for one endpoint apply one after the
// other: the first one's count runs out, then the next one applies.
class FaultTable {
  public:
    void add(Fault fault);

    // The fault that applies to a request to `endpoint` (its own faults first, then those for
    // any endpoint), with one use taken from its count; nothing when no fault applies.
    std::optional<Fault> take(std::string_view endpoint);

    // Removes the faults of one endpoint ("*" ones only for "*"), or all of them; gives how
    // many were removed.
    std::size_t clear(std::optional<std::string> endpoint = std::nullopt);

    std::size_t size() const { return faults_.size(); }
    Json to_json() const;

  private:
    std::vector<Fault> faults_;
};

// Turns "/ib/bridge/poll" or "/poll" into "/poll"; leaves "*" alone; throws FaultError for
// anything that is not an endpoint.
std::string normalize_endpoint(std::string_view endpoint);

}  // namespace orvane::standin
