#pragma once
// The two things the app asks of an engine beyond running it: its status snapshot and closing
// its gateway connection. Kept in one place because they reach into the broker layer.

#include <nlohmann/json.hpp>

namespace orvane::app {

// The bridge's status snapshot; null until the engine can give one.
template <class B>
nlohmann::ordered_json snapshot_of(B& bridge) {
    if constexpr (requires { bridge.snapshot(); }) {
        return bridge.snapshot();
    } else {
        return nullptr;
    }
}

// Closes the bridge's gateway connection when it is up.
template <class B>
void close_gateway(B& bridge) {
    if (!bridge.ib.isConnected()) return;
    if constexpr (requires { bridge.ib.disconnect(); }) bridge.ib.disconnect();
}

}  // namespace orvane::app
