#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "standin/body.h"
#include "standin/http.h"

namespace orvane::standin {

// How many lines the memory keeps; the record file keeps them all.
inline constexpr std::size_t kMaxKeptEntries = 10'000;

// "2024-05-01T12:34:56.789Z"
std::string iso_utc_ms(std::chrono::system_clock::time_point when);

// The record line of one request (without its index). Secret header values become the mark,
// and the token is scrubbed from every other recorded text, so the token can never reach the
// record, its file or anything that copies them.
struct Outcome {
    int status = 0;
    std::optional<std::string> fault;  // the fault kind applied, if any
};
Json make_entry(const Incoming& request, std::string_view token, const Outcome& outcome,
                std::chrono::system_clock::time_point when);

// True when `path` is the recorded path named by `filter`: the whole path, or the endpoint part
// below "/ib/bridge" ("/poll" names "/ib/bridge/poll").
bool path_matches(std::string_view path, std::string_view filter);

// Every recorded request, in arrival order, each with a running index that a clear does not
// reset. Thread-safe; readers may wait for new lines.
class Record {
  public:
    explicit Record(std::size_t max_kept = kMaxKeptEntries) : max_kept_(max_kept) {}
    ~Record();
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    // Appends every later line to `path` (created owner-only when new), flushed line by line.
    // Throws std::runtime_error when the file cannot be opened.
    void append_to_file(const std::string& path);

    // Gives the line its index, keeps it, writes it to the file; gives the index.
    std::size_t add(const Json& entry);

    struct Slice {
        std::vector<Json> entries;
        std::size_t next = 0;  // the index to ask for next time
        std::size_t held = 0;  // lines the memory holds
    };
    // Lines with an index of at least `since` (and the path filter, when given). When none
    // matches, waits up to `wait` for one.
    Slice read(std::size_t since, const std::optional<std::string>& path,
               std::chrono::milliseconds wait = std::chrono::milliseconds(0));

    // Forgets the lines held in memory (the file keeps them); gives how many.
    std::size_t clear();

    std::size_t next_index() const;

    // Ends every wait at once (server shutting down).
    void wake_all();

  private:
    std::vector<Json> matching(std::size_t since, const std::optional<std::string>& path) const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Json> entries_;
    std::size_t next_ = 0;
    std::size_t max_kept_;
    bool closing_ = false;
    int fd_ = -1;
};

}  // namespace orvane::standin
