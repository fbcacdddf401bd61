#include "bridge/check/check.h"

namespace orvane::check {

int run(const std::filesystem::path& config_path, std::ostream& out) {
    Report report(out);
    const auto cfg = check_config(config_path, report);
    if (!cfg) return 1;  // without settings the bridge would not start: nothing more to learn
    // Remedies name the file whole, so they can be followed from any folder.
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(config_path, ec);
    const auto& shown = ec ? config_path : absolute;
    const ServiceResult service = check_service(*cfg, shown, report);
    check_gateway(*cfg, shown, service, report);
    return report.failed() ? 1 : 0;
}

}  // namespace orvane::check
