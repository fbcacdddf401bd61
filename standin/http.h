#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace orvane::standin {

using NameValues = std::vector<std::pair<std::string, std::string>>;

// One request as the stand-in sees it, free of the HTTP library so the handling can be tested
// without a socket.
struct Incoming {
    std::string method;
    std::string path;    // without the query
    NameValues params;   // query parameters
    NameValues headers;  // as received, names in their original case
    std::string body;
};

// One answer. `delay` is waited before it is sent.
struct Reply {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::chrono::milliseconds delay{0};
};

}  // namespace orvane::standin
