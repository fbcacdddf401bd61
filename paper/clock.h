#pragma once
// The gateway's sense of "now". Everything that depends on the date (which contracts are
// listed, bar times, execution times) asks a Clock, so tests can pin the day and move time.

#include <chrono>
#include <memory>
#include <mutex>

namespace paper {

using SysTime = std::chrono::system_clock::time_point;

class Clock {
  public:
    virtual ~Clock() = default;
    virtual SysTime now() const = 0;
};

class SystemClock final : public Clock {
  public:
    SysTime now() const override { return std::chrono::system_clock::now(); }
};

// Real time that started at a chosen instant: time flows as usual (timers, commission delays)
// but the calendar is the pinned one, and tests may jump ahead.
class ShiftedClock final : public Clock {
  public:
    explicit ShiftedClock(SysTime start)
        : start_(start), origin_(std::chrono::steady_clock::now()) {}

    SysTime now() const override {
        std::lock_guard lock(mutex_);
        const auto elapsed = std::chrono::steady_clock::now() - origin_;
        return start_ + std::chrono::duration_cast<SysTime::duration>(elapsed) + jump_;
    }

    void advance(std::chrono::seconds by) {
        std::lock_guard lock(mutex_);
        jump_ += by;
    }

  private:
    mutable std::mutex mutex_;
    SysTime start_;
    std::chrono::steady_clock::time_point origin_;
    SysTime::duration jump_{};
};

// Another clock, moved ahead by jumps: the gateway's control call skips a night or a weekend
// without touching the clock it was given. Never backwards: the market's history only grows.
class JumpingClock final : public Clock {
  public:
    explicit JumpingClock(std::shared_ptr<const Clock> base) : base_(std::move(base)) {}
    SysTime now() const override {
        std::lock_guard lock(mutex_);
        return base_->now() + ahead_;
    }
    // False, and no move, for a negative jump.
    bool advance(SysTime::duration by) {
        if (by < SysTime::duration::zero()) return false;
        std::lock_guard lock(mutex_);
        ahead_ += by;
        return true;
    }

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<const Clock> base_;
    SysTime::duration ahead_{};
};

// Time stands still until told to move: for deterministic unit tests.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(SysTime start) : now_(start) {}
    SysTime now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void set(SysTime t) {
        std::lock_guard lock(mutex_);
        now_ = t;
    }
    void advance(SysTime::duration by) {
        std::lock_guard lock(mutex_);
        now_ += by;
    }

  private:
    mutable std::mutex mutex_;
    SysTime now_;
};

}  // namespace paper
