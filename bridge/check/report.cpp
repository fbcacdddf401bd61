/*
 * Turns check results into text lines and keeps them. The ok, warn and fail methods build a
 * finding and hand it to add, which formats it through format_line, prints it and stores it;
 * failed searches that stored list, so its answer covers what was added so far.
 */
#include "bridge/check/report.h"

#include <algorithm>

namespace orvane::check {

std::string format_line(const Finding& finding) {
    std::string line;
    switch (finding.verdict) {
        case Verdict::ok:
            line = "ok    ";
            break;
        case Verdict::warn:
            line = "warn  ";
            break;
        case Verdict::fail:
            line = "FAIL  ";
            break;
    }
    line += finding.subject + ": " + finding.detail;
    if (finding.verdict != Verdict::ok && !finding.remedy.empty()) line += " -> " + finding.remedy;
    return line;
}

void Report::add(Finding finding) {
    // Printing has to come before the move, which leaves the finding's strings unspecified.
    out_ << format_line(finding) << '\n' << std::flush;
    findings_.push_back(std::move(finding));
}

void Report::ok(std::string subject, std::string detail) {
    add({Verdict::ok, std::move(subject), std::move(detail), {}});
}

void Report::warn(std::string subject, std::string detail, std::string remedy) {
    add({Verdict::warn, std::move(subject), std::move(detail), std::move(remedy)});
}

void Report::fail(std::string subject, std::string detail, std::string remedy) {
    add({Verdict::fail, std::move(subject), std::move(detail), std::move(remedy)});
}

// Warnings do not count, and an empty report has not failed.
bool Report::failed() const {
    return std::any_of(findings_.begin(), findings_.end(),
                       [](const Finding& f) { return f.verdict == Verdict::fail; });
}

}  // namespace orvane::check
