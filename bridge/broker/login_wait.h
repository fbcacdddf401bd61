#pragma once
// What the connection attempts say about a gateway at its login or two-factor screen: IB
// Gateway then accepts the socket and never greets. One silent round could be a slow start;
// two in a row are the login screen, said once, and asked again at a slower pace until the
// gateway greets. Pure: the caller keeps the clock and the logging.

#include <optional>
#include <string>

namespace orvane {

class LoginWait {
  public:
    enum class Say {
        nothing,
        waiting,  // the gateway waits for its login: WARNING once
        greeted,  // it greeted after waiting: INFO once
    };

    // Whether a connection round is due now; always while the gateway is not known to wait.
    bool due(double now) const { return !awaiting_ || now >= nextRound_; }
    bool awaiting() const { return awaiting_; }

    // A round failed. `silent`: some port accepted the socket and never greeted.
    Say failed(bool silent, double now, double slowEvery) {
        if (!silent) {
            // Nothing holds the port any more (the gateway was closed): the ordinary warnings
            // take over, and a login screen later is counted afresh.
            silentRounds_ = 0;
            awaiting_ = false;
            return Say::nothing;
        }
        ++silentRounds_;
        if (silentRounds_ < 2) return Say::nothing;
        nextRound_ = now + slowEvery;
        if (awaiting_) return Say::nothing;
        awaiting_ = true;
        return Say::waiting;
    }

    // A round connected.
    Say connected() {
        const bool was = awaiting_;
        silentRounds_ = 0;
        awaiting_ = false;
        return was ? Say::greeted : Say::nothing;
    }

  private:
    int silentRounds_ = 0;
    bool awaiting_ = false;
    double nextRound_ = 0.0;
};

// The WARNING for a gateway that holds its port without greeting.
inline std::string login_wait_text(const std::string& where) {
    return "IB Gateway/TWS on " + where +
           " accepts connections but does not answer: it is waiting for its login or "
           "two-factor step. Log in there; the bridge keeps trying.";
}

}  // namespace orvane
