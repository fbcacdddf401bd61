#pragma once
// The self-check's checklist: one line per finding, "ok", "warn" or "FAIL", what was looked at,
// and for anything not ok the one thing the trader should change, in the trader's words.

#include <ostream>
#include <string>
#include <vector>

namespace orvane::check {

enum class Verdict { ok, warn, fail };

struct Finding {
    Verdict verdict = Verdict::ok;
    std::string subject;  // "bridge.json", "service", "gateway", "orders", "market data ESZ6"
    std::string detail;   // what was found
    std::string remedy;   // empty for ok lines
};

// "ok    subject: detail", "FAIL  subject: detail -> remedy".
std::string format_line(const Finding& finding);

class Report {
  public:
    explicit Report(std::ostream& out) : out_(out) {}

    // Prints the line at once, so a trader watching a slow check sees how far it got.
    void add(Finding finding);
    void ok(std::string subject, std::string detail);
    void warn(std::string subject, std::string detail, std::string remedy);
    void fail(std::string subject, std::string detail, std::string remedy);

    bool failed() const;
    const std::vector<Finding>& findings() const { return findings_; }

  private:
    std::ostream& out_;
    std::vector<Finding> findings_;
};

}  // namespace orvane::check
