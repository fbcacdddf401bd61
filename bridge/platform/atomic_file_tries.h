#pragma once
// Shared by each system's atomic save.

namespace orvane::platform::detail {

// Enough for a name taken by chance or planted by someone to be a matter of retrying, without
// looping for ever on a folder that refuses every name.
inline constexpr int kTempNameTries = 64;

}  // namespace orvane::platform::detail
