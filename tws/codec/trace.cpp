/*
 * Renders one payload as a single readable line, without decoding it by message type. The id up to
 * the first NUL selects a name from the writer's id space, and the remaining fields are copied
 * with unsafe bytes escaped. Malformed input still gives a line, with "?" for a bad id and
 * "<unterminated>" for a missing NUL.
 */
#include "tws/codec/trace.h"

#include <charconv>
#include <cstdio>

#include "tws/codec/messages.h"

namespace tws {

std::string trace_frame(std::string_view payload, Writer writer) {
    std::string out;
    const std::size_t first = payload.find('\0');
    const std::string_view idText = payload.substr(0, first);
    int id = 0;
    auto [ptr, ec] = std::from_chars(idText.data(), idText.data() + idText.size(), id);
    const bool numeric =
        !idText.empty() && ec == std::errc{} && ptr == idText.data() + idText.size();
    const char* name = !numeric                   ? "?"
                       : writer == Writer::client ? request_name(id)
                                                  : message_name(id);
    out += name;
    out += '(';
    out += numeric ? std::to_string(id) : "?";
    out += ')';
    if (first == std::string_view::npos) {
        out += " <unterminated>";
        return out;
    }
    bool firstField = true;
    std::size_t pos = first + 1;  // the id is already in the name
    while (pos < payload.size()) {
        std::size_t end = payload.find('\0', pos);
        const bool terminated = end != std::string_view::npos;
        if (!terminated) end = payload.size();
        out += firstField ? ' ' : '|';
        firstField = false;
        for (std::size_t i = pos; i < end; ++i) {
            const auto c = static_cast<unsigned char>(payload[i]);
            // The bar and backslash are escaped too, so a bar inside a field cannot pass for a
            // separator: a|b shows as a\x7cb.
            if (c >= 0x20 && c < 0x7F && c != '\\' && c != '|') {
                out.push_back(static_cast<char>(c));
            } else {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
                out += buf;
            }
        }
        if (!terminated) out += "<unterminated>";
        // For an unterminated field end is payload.size(), so pos passes the end and the loop
        // stops.
        pos = end + 1;
    }
    return out;
}

}  // namespace tws
