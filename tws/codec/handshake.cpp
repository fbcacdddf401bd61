/*
 * Builds and parses the opening exchange, in which the client offers a version range and the
 * gateway answers with one version and a time text. The client side sends its greeting, decodes
 * the reply and checks the version against its own offer. The gateway side reads the greeting from
 * a growing byte buffer, picks a version and encodes the reply. Failures come back as values
 * holding a text.
 */
#include "tws/codec/handshake.h"

#include <charconv>
#include <string>

#include "tws/codec/fields.h"
#include "tws/codec/frame.h"

namespace tws {

namespace {

// Serves both the wire form and the error texts: 176 and 178 give "v176..178", 176 twice gives
// "v176".
std::string range_text(int lo, int hi) {
    return lo == hi ? "v" + std::to_string(lo)
                    : "v" + std::to_string(lo) + ".." + std::to_string(hi);
}

// On success the digits are cut from the front of s, so the caller goes on with what follows them.
// from_chars accepts a minus sign, hence the test for out <= 0; on failure s is left as it was.
bool parse_version_number(std::string_view& s, int& out) {
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec != std::errc{} || ptr == s.data() || out <= 0) return false;
    s.remove_prefix(static_cast<std::size_t>(ptr - s.data()));
    return true;
}

}  // namespace

std::string encode_client_greeting(const VersionOffer& offer) {
    std::string text = range_text(offer.minVersion, offer.maxVersion);
    if (!offer.connectOptions.empty()) text += " " + offer.connectOptions;
    std::string out(API_PREFIX);
    out += make_frame(text);  // length-prefixed, no trailing NUL
    return out;
}

std::variant<ServerHello, HandshakeError> decode_server_hello(std::string_view payload) {
    FieldReader r(payload, Writer::gateway);
    ServerHello hello;
    hello.serverVersion = r.read_int();
    hello.connectionTime = r.text();
    if (!r.ok()) return HandshakeError{"bad handshake reply from the gateway: " + r.error()};
    // A negative version marks a redirect, and the second field then holds the target instead of a
    // time.
    if (hello.serverVersion < 0) {
        return HandshakeError{"the gateway redirects to " + hello.connectionTime +
                              "; redirection is not supported"};
    }
    return hello;
}

std::string check_server_version(int serverVersion, const VersionOffer& offer) {
    if (serverVersion >= offer.minVersion && serverVersion <= offer.maxVersion) return {};
    const std::string wanted = range_text(offer.minVersion, offer.maxVersion);
    if (serverVersion < offer.minVersion) {
        return "Unsupported version: the gateway speaks server version " +
               std::to_string(serverVersion) + ", this client needs " + wanted +
               "; update TWS or IB Gateway";
    }
    return "Unsupported version: the gateway chose server version " +
           std::to_string(serverVersion) + ", outside the offered " + wanted;
}

std::variant<VersionOffer, HandshakeError> parse_version_offer(std::string_view text) {
    VersionOffer offer;
    const std::size_t space = text.find(' ');
    if (space != std::string_view::npos) {
        offer.connectOptions = std::string(text.substr(space + 1));
        text = text.substr(0, space);
    }
    // Built before text is consumed, so the message shows the offer from its start, cut to 40
    // bytes.
    const std::string bad = "bad version offer '" + std::string(text.substr(0, 40)) + "'";
    if (text.empty() || text.front() != 'v') return HandshakeError{bad};
    text.remove_prefix(1);
    if (!parse_version_number(text, offer.minVersion)) return HandshakeError{bad};
    // A lone "v176" means exactly that version; a ".." part replaces the maximum below.
    offer.maxVersion = offer.minVersion;
    if (!text.empty()) {
        if (text.substr(0, 2) != "..") return HandshakeError{bad};
        text.remove_prefix(2);
        if (!text.empty() && text.front() == 'v') text.remove_prefix(1);  // "v100..v187"
        if (!parse_version_number(text, offer.maxVersion) || !text.empty()) {
            return HandshakeError{bad};
        }
    }
    if (offer.minVersion > offer.maxVersion) return HandshakeError{bad};
    return offer;
}

std::variant<GreetingNeedMore, Greeting, HandshakeError> read_client_greeting(
    std::string_view bytes) {
    // Compares as many bytes as have arrived, so a wrong peer is refused at its first differing
    // byte. With no bytes yet, two empty views match and more input is asked for.
    const std::size_t prefix = std::min(bytes.size(), API_PREFIX.size());
    if (bytes.substr(0, prefix) != API_PREFIX.substr(0, prefix)) {
        return HandshakeError{"the peer did not start with the API greeting"};
    }
    if (bytes.size() < API_PREFIX.size() + FRAME_HEADER_SIZE) return GreetingNeedMore{};
    const std::uint32_t length = get_frame_length(bytes.data() + API_PREFIX.size());
    if (length == 0 || length > MAX_FRAME_LENGTH) {
        return HandshakeError{"bad greeting length " + std::to_string(length)};
    }
    // For "v176..178" this is 4 + 4 + 9 = 17 bytes.
    const std::size_t total = API_PREFIX.size() + FRAME_HEADER_SIZE + length;
    if (bytes.size() < total) return GreetingNeedMore{};
    auto offer = parse_version_offer(bytes.substr(API_PREFIX.size() + FRAME_HEADER_SIZE, length));
    if (auto* e = std::get_if<HandshakeError>(&offer)) return *e;
    return Greeting{std::get<VersionOffer>(std::move(offer)), total};
}

std::variant<int, HandshakeError> choose_server_version(const VersionOffer& offer) {
    // Intersects the two ranges: if this side spoke 176..178, an offer of 100..177 would give hi
    // 177 and lo 176, and 177 is chosen.
    const int hi = std::min(offer.maxVersion, MAX_SERVER_VERSION);
    const int lo = std::max(offer.minVersion, MIN_SERVER_VERSION);
    if (hi < lo) {
        return HandshakeError{"Unsupported version: the client offers " +
                              range_text(offer.minVersion, offer.maxVersion) +
                              ", this gateway speaks " +
                              range_text(MIN_SERVER_VERSION, MAX_SERVER_VERSION)};
    }
    return hi;
}

std::string encode_server_hello(const ServerHello& hello) {
    FieldWriter w;
    w.write_int(hello.serverVersion).text(hello.connectionTime);
    return w.finish();
}

}  // namespace tws
