#pragma once
// A small signal: handlers added once stay attached until removed, across reconnections of
// the connection that owns the signal. Handlers run on the connection's event loop, in the
// order they were added; one that throws is logged and the others still run.

#include <cstdint>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "tws/client/log.h"

namespace tws {

template <class... Args>
class Signal {
  public:
    using Handler = std::function<void(Args...)>;
    using Handle = std::uint64_t;

    Handle add(Handler handler) {
        const Handle h = ++lastHandle_;
        handlers_.emplace_back(h, std::move(handler));
        return h;
    }

    bool remove(Handle handle) {
        for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
            if (it->first == handle) {
                handlers_.erase(it);
                return true;
            }
        }
        return false;
    }

    std::size_t size() const { return handlers_.size(); }

    // Handlers added or removed by a handler take effect from the next emit.
    void emit(const Args&... args) const {
        const auto handlers = handlers_;
        for (const auto& [handle, handler] : handlers) {
            try {
                handler(args...);
            } catch (const std::exception& e) {
                log()->error("event handler failed: {}", e.what());
            } catch (...) {
                log()->error("event handler failed");
            }
        }
    }

  private:
    std::vector<std::pair<Handle, Handler>> handlers_;
    Handle lastHandle_ = 0;
};

}  // namespace tws
