/*
 * Builds the log entry of a request and keeps a bounded, numbered record of such entries that
 * readers can poll or wait on. make_entry masks secrets first; Record::add then numbers the entry,
 * writes it to the optional file, stores it and wakes the readers blocked in Record::read. The
 * entries, the next number, the file descriptor and the closing flag are guarded by one mutex,
 * which waiting readers give up while they sleep. Numbers go on rising when lines are dropped or
 * cleared, so a reader's position stays valid.
 */
#include "standin/record.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <stdexcept>

#include "standin/faults.h"
#include "standin/token.h"

namespace orvane::standin {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// write may take just part of the text, for example when a disk fills up, so the loop goes on with
// the rest. EINTR means a signal came before anything was written, and the same piece is tried
// again.
void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::strerror(errno));
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

std::string iso_utc_ms(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    long millis = static_cast<long>(ms % 1000);
    // Division rounds toward zero, so times before 1970 leave a negative remainder. For -1 ms,
    // `secs` is 0 and `millis` -1; the correction makes them -1 and 999, which prints as
    // 1969-12-31T23:59:59.999Z.
    if (millis < 0) {
        millis += 1000;
        secs -= 1;
    }
    std::tm tm{};
    ::gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    return buf;
}

Json make_entry(const Incoming& request, std::string_view token, const Outcome& outcome,
                std::chrono::system_clock::time_point when) {
    Json entry;
    entry["time"] = iso_utc_ms(when);
    entry["method"] = request.method;
    entry["path"] = scrub(request.path, token);
    if (!request.params.empty()) {
        Json query = Json::object();
        for (const auto& [name, value] : request.params) {
            // A repeated parameter keeps its last value here, unlike repeated headers, which are
            // joined.
            query[scrub(name, token)] = scrub(value, token);
        }
        entry["query"] = std::move(query);
    }
    Json headers = Json::object();
    for (const auto& [name, value] : request.headers) {
        const std::string key = lower(name);
        const std::string shown =
            is_secret_header(key) ? std::string(kSecretMark) : scrub(value, token);
        // Names are lowered first, so "X-A: 1" and "x-a: 2" end up as one "x-a" with "1, 2". For a
        // secret header the mark takes the place of the whole value.
        if (headers.contains(key)) {
            headers[key] = headers[key].get<std::string>() + ", " + shown;
        } else {
            headers[key] = shown;
        }
    }
    entry["headers"] = std::move(headers);
    // The token is masked in the raw text before parsing, so the parsed value is built from masked
    // text, however deeply the token was nested.
    ParsedBody body = parse_body(scrub(request.body, token));
    entry["body"] = std::move(body.value);
    entry["bodyType"] = body_type_name(body.type);
    entry["status"] = outcome.status;
    entry["fault"] = outcome.fault ? Json(*outcome.fault) : Json(nullptr);
    return entry;
}

// The filter "/poll" finds both "/poll" and "/ib/bridge/poll", but the long form as a filter does
// not find a bare "/poll". The whole path must match: "/po" finds neither.
bool path_matches(std::string_view path, std::string_view filter) {
    if (path == filter) return true;
    return path.size() == kBasePath.size() + filter.size() && path.starts_with(kBasePath) &&
           path.substr(kBasePath.size()) == filter;
}

Record::~Record() {
    if (fd_ >= 0) ::close(fd_);
}

void Record::append_to_file(const std::string& path) {
    // Opened before the lock and the swap, so a failure leaves the current file in use. Existing
    // content is kept, and mode 0600 applies just when the file is created. Lines already in
    // memory are not written to it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot open record file " + path + ": " + std::strerror(errno));
    }
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

// `entry` needs a text under "path", as make_entry provides, because matching reads it without a
// check. `index` is set first, and since ordered_json keeps insertion order it leads each line.
// Writing under the lock keeps the file in index order.
std::size_t Record::add(const Json& entry) {
    Json line;
    std::lock_guard lock(mutex_);
    const std::size_t index = next_++;
    line["index"] = index;
    for (const auto& [key, value] : entry.items()) line[key] = value;
    if (fd_ >= 0) {
        try {
            write_all(fd_, dump_line(line) + "\n");
        } catch (const std::exception& e) {
            // The memory record goes on; a full disk must not take the service down.
            std::cerr << "orvane-standin: writing the record file failed: " << e.what() << "\n";
        }
    }
    // The oldest lines fall out of memory once max_kept_ is passed; the file keeps them.
    entries_.push_back(std::move(line));
    while (entries_.size() > max_kept_) entries_.pop_front();
    changed_.notify_all();
    return index;
}

std::vector<Json> Record::matching(std::size_t since,
                                   const std::optional<std::string>& path) const {
    std::vector<Json> out;
    for (const auto& line : entries_) {
        if (line["index"].get<std::size_t>() < since) continue;
        if (path && !path_matches(line["path"].get<std::string>(), *path)) continue;
        out.push_back(line);
    }
    return out;
}

Record::Slice Record::read(std::size_t since, const std::optional<std::string>& path,
                           std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    Slice slice;
    // `next` must name the first line this reader has not looked at: a line added while a timed
    // out waiter takes the lock back would otherwise be skipped by the reader's next call.
    std::size_t scanned = next_;
    slice.entries = matching(since, path);
    if (slice.entries.empty() && wait.count() > 0) {
        // A steady clock keeps the wait's length right if the system time is changed.
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (!closing_ && slice.entries.empty()) {
            const bool timed_out = changed_.wait_until(lock, deadline) == std::cv_status::timeout;
            // Unchanged next_ means a spurious wakeup or a plain timeout, and no new scan is
            // needed. The check comes before the timeout break so that a line added right at the
            // deadline is still returned.
            if (next_ != scanned) {
                scanned = next_;
                slice.entries = matching(since, path);
            }
            if (timed_out) break;
        }
    }
    // With `since` 5 and next_ 8, `next` is 8 even if the path filter matched nothing, so those
    // lines are not scanned again. A `since` of 20 stays 20 instead of being moved back.
    slice.next = std::max(scanned, since);
    slice.held = entries_.size();
    return slice;
}

// next_ is left alone: if it is 7 here, the next line added still gets 7, and a reader that
// continues from 7 misses nothing. The file is not truncated.
std::size_t Record::clear() {
    std::lock_guard lock(mutex_);
    const std::size_t n = entries_.size();
    entries_.clear();
    return n;
}

std::size_t Record::next_index() const {
    std::lock_guard lock(mutex_);
    return next_;
}

void Record::wake_all() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that a reader cannot test closing_, find it false and go to sleep
        // after the notification has passed. Nothing here sets it back, so later reads return
        // without waiting.
        closing_ = true;
    }
    changed_.notify_all();
}

}  // namespace orvane::standin
