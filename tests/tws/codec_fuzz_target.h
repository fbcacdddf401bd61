#pragma once
// The codec's fuzz entry: arbitrary bytes through the frame reader, both decoders, the
// handshake readers, the trace printer and the date-time parser. Shared by the libFuzzer
// binary and a GoogleTest that replays odd inputs, so the same checks run everywhere.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tws::test {

// Empty when every check held; otherwise what went wrong. Crashes are the other failure.
std::string fuzz_codec_input(const std::uint8_t* data, std::size_t size);

}  // namespace tws::test
