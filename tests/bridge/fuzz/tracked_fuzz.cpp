// Fuzz target: state-file text of any shape. Loading ends in records or in a refusal with a
// reason, never a crash; whatever loads must save and load again to the same records, since the
// next save writes them back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "bridge/reporting/tracked.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    orvane::TrackedStore store;
    try {
        store = orvane::parse_tracked_text(text);
    } catch (const std::runtime_error&) {
        return 0;
    }
    std::string saved;
    try {
        saved = orvane::tracked_file_text(store);
    } catch (const std::invalid_argument&) {
        // Text that is not UTF-8 in a role or symbol cannot be written as JSON.
        return 0;
    }
    const orvane::TrackedStore again = orvane::parse_tracked_text(saved);
    if (again.size() != store.size()) std::abort();
    auto a = store.begin();
    for (auto b = again.begin(); b != again.end(); ++a, ++b) {
        if (a->first != b->first || a->first != a->second.orderId) std::abort();
        if (!(a->second == b->second)) std::abort();
    }
    return 0;
}
