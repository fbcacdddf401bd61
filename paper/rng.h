#pragma once
// Counter-based randomness: the value for (seed, stream, index) is the same whenever it is
// asked for, so history can be generated in any order and again on the next request.

#include <cmath>
#include <cstdint>
#include <string_view>

namespace paper {

inline std::uint64_t splitmix64(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

inline std::uint64_t hash_name(std::string_view s) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

inline double uniform01(std::uint64_t seed, std::uint64_t stream, std::int64_t index) {
    const std::uint64_t h =
        splitmix64(seed ^ splitmix64(stream ^ splitmix64(static_cast<std::uint64_t>(index))));
    return (static_cast<double>(h >> 11) + 0.5) / 9007199254740992.0;  // (0, 1)
}

// Standard normal via Box-Muller over two counter draws.
inline double normal(std::uint64_t seed, std::uint64_t stream, std::int64_t index) {
    const double u1 = uniform01(seed, stream, 2 * index);
    const double u2 = uniform01(seed, stream, 2 * index + 1);
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
}

}  // namespace paper
