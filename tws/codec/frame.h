#pragma once
// Framing: every message after the client greeting is a 4-byte big-endian length followed
// by that many bytes of NUL-terminated fields.
//
// Flow: feed() whatever the socket delivered, then call next() until it answers
// need_more. A frame's payload view stays valid until the next call to feed() or next().
// After an error the reader stays in error: the connection must be closed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tws {

inline constexpr std::size_t FRAME_HEADER_SIZE = 4;
inline constexpr std::uint32_t MAX_FRAME_LENGTH = 0xFFFFFF;

// The 4-byte big-endian length prefix.
void put_frame_length(char* out, std::uint32_t length);
std::uint32_t get_frame_length(const char* in);

// payload with its length prefix (payload must be 1..MAX_FRAME_LENGTH bytes).
std::string make_frame(std::string_view payload);

class FrameReader {
  public:
    enum class Status { need_more, frame, error };
    struct Result {
        Status status = Status::need_more;
        std::string_view payload;  // Status::frame: the bytes after the length prefix
        std::string error;         // Status::error: why
    };

    void feed(std::string_view bytes);
    Result next();

    // Bytes held but not yet returned as frames.
    std::size_t buffered() const { return buffer_.size() - start_; }
    bool failed() const { return failed_; }

  private:
    // Storage kept across frames once the buffer drains; beyond it, the storage is released.
    static constexpr std::size_t IDLE_BUFFER_BYTES = 64 * 1024;
    std::string buffer_;
    std::size_t start_ = 0;  // first byte not yet consumed
    bool failed_ = false;
    std::string error_;
};

}  // namespace tws
