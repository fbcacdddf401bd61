#include "tws/codec/frame.h"

#include <string>

namespace tws {

void put_frame_length(char* out, std::uint32_t length) {
    out[0] = static_cast<char>((length >> 24) & 0xFF);
    out[1] = static_cast<char>((length >> 16) & 0xFF);
    out[2] = static_cast<char>((length >> 8) & 0xFF);
    out[3] = static_cast<char>(length & 0xFF);
}

std::uint32_t get_frame_length(const char* in) {
    auto byte = [in](int i) {
        // Goes through unsigned char because a plain char may be signed: 0xFF would then widen to
        // 0xFFFFFFFF and swamp the other bytes.
        return static_cast<std::uint32_t>(static_cast<unsigned char>(in[i]));
    };
    return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
}

std::string make_frame(std::string_view payload) {
    std::string frame(FRAME_HEADER_SIZE, '\0');
    put_frame_length(frame.data(), static_cast<std::uint32_t>(payload.size()));
    frame.append(payload);
    return frame;
}

void FrameReader::feed(std::string_view bytes) {
    if (failed_) return;
    // Drop what earlier frames used before growing, so the buffer stays about one frame.
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    // A burst of large frames (a day of bars) leaves the buffer's storage large; once drained it
    // goes back to the allocator rather than sitting idle beside a stream of small frames.
    if (buffer_.empty() && buffer_.capacity() > IDLE_BUFFER_BYTES) std::string().swap(buffer_);
    buffer_.append(bytes);
}

FrameReader::Result FrameReader::next() {
    if (failed_) return {Status::error, {}, error_};
    const std::size_t available = buffer_.size() - start_;
    if (available < FRAME_HEADER_SIZE) return {};
    const std::uint32_t length = get_frame_length(buffer_.data() + start_);
    if (length == 0 || length > MAX_FRAME_LENGTH) {
        failed_ = true;
        error_ = "bad message length " + std::to_string(length);
        return {Status::error, {}, error_};
    }
    // start_ stays put here, so the same header is read again on the next call.
    if (available - FRAME_HEADER_SIZE < length) return {};
    std::string_view payload(buffer_.data() + start_ + FRAME_HEADER_SIZE, length);
    start_ += FRAME_HEADER_SIZE + length;
    return {Status::frame, payload, {}};
}

}  // namespace tws
