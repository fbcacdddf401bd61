#include "bridge/check/check.h"

namespace orvane::check {

int run(const std::filesystem::path& config_path, std::ostream& out) {
    Report report(out);
    const auto cfg = check_config(config_path, report);
    if (!cfg) return 1;  // without settings the bridge would not start: nothing more to learn
    const ServiceResult service = check_service(*cfg, config_path, report);
    check_gateway(*cfg, config_path, service, report);
    return report.failed() ? 1 : 0;
}

}  // namespace orvane::check
