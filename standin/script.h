#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "standin/body.h"
#include "standin/faults.h"

namespace orvane::standin {

// What the stand-in starts with: commands already queued, the watch answer, faults.
struct Script {
    std::vector<Json> commands;
    std::optional<Json> watch;
    std::vector<Fault> faults;
};

struct ScriptError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads a script from its JSON form:
//   {"commands": [...], "watch": {...}, "faults": [{...}, ...]}
// Every key is optional; an unknown key is an error, so a typo cannot go unnoticed.
Script parse_script(const Json& doc);

// Reads and parses a script file; the error names the file and what is wrong with it.
Script load_script(const std::string& path);

}  // namespace orvane::standin
