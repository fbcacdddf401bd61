#pragma once
// The local calendar time of a moment, thread-safe on each system: localtime_r (POSIX),
// localtime_s (Windows, arguments the other way round). Inline, so the code that only reads
// dates (and its fuzz targets) needs no platform library.

#include <ctime>

namespace orvane::platform {

inline std::tm local_time(std::time_t moment) {
    std::tm local{};
#if defined(_WIN32)
    ::localtime_s(&local, &moment);
#else
    ::localtime_r(&moment, &local);
#endif
    return local;
}

}  // namespace orvane::platform
