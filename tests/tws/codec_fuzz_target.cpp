/*
 * Turns arbitrary bytes into a run through the codec and returns a description of the first broken
 * rule, or an empty string. Two header bytes choose the server version and the chunk size, and the
 * rest is the stream. The stream goes whole to the handshake and date-time parsers, then in chunks
 * through a FrameReader. Each completed frame is traced and given to both decoders, and whatever
 * decodes must survive another encode and decode.
 */
#include "codec_fuzz_target.h"

#include <string_view>

#include "tws/codec/datetime.h"
#include "tws/codec/frame.h"
#include "tws/codec/handshake.h"
#include "tws/codec/text_codec.h"
#include "tws/codec/trace.h"

namespace tws::test {

namespace {

// Whatever decodes must encode again and decode once more: a struct the codec accepts is
// one it can send.
template <class Decoded, class Value, class DecodeFn>
std::string check_reencode(const Decoded& d, int version, DecodeFn decode) {
    // A result holding another alternative was not accepted as a Value, so there is nothing to
    // send again.
    const auto* value = std::get_if<Value>(&d);
    if (!value) return {};
    const Encoded e = encode(*value, version);
    if (!e.ok()) {
        // Requests refuse non-ASCII text, which a decoded request may hold.
        if (e.error.find("printable ASCII") != std::string::npos) return {};
        return "re-encode failed: " + e.error;
    }
    const auto again = decode(std::string_view(e.frame).substr(FRAME_HEADER_SIZE), version);
    if (!std::holds_alternative<Value>(again)) return "re-encoded frame does not decode";
    // Only the alternative and its id are compared, so a change in another field goes unnoticed
    // here.
    if (id_of(std::get<Value>(again)) != id_of(*value)) return "re-encoded frame changed id";
    return {};
}

}  // namespace

std::string fuzz_codec_input(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (size < 2) return {};
    // The remainder gives one of three consecutive versions, starting at the minimum.
    const int version = MIN_SERVER_VERSION + data[0] % 3;
    // Chunks are 1 to 64 bytes: a second byte of 63 gives 64, and 64 wraps round to 1. The added 1
    // keeps the feeding loop moving.
    const std::size_t chunk = 1 + data[1] % 64;
    const std::string_view stream = bytes.substr(2);

    (void)read_client_greeting(stream);
    (void)parse_version_offer(stream);
    (void)decode_server_hello(stream);
    (void)parse_datetime(stream);
    (void)parse_bar_time(stream);

    FrameReader reader;
    for (std::size_t pos = 0; pos < stream.size(); pos += chunk) {
        reader.feed(stream.substr(pos, chunk));
        for (;;) {
            const auto r = reader.next();
            // Both need_more and error end the inner loop; feeding goes on, so a failed reader is
            // also exercised with later chunks.
            if (r.status != FrameReader::Status::frame) break;
            (void)trace_frame(r.payload, Writer::gateway);
            (void)trace_frame(r.payload, Writer::client);
            // The same payload is tried as a gateway message and as a client request, since the
            // input does not say which side wrote it.
            std::string problem = check_reencode<DecodedMessage, Message>(
                decode_message(r.payload, version), version, &decode_message);
            if (!problem.empty()) return problem;
            problem = check_reencode<DecodedRequest, Request>(decode_request(r.payload, version),
                                                              version, &decode_request);
            if (!problem.empty()) return problem;
        }
    }
    return {};
}

}  // namespace tws::test
