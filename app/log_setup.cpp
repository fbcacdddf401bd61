#include "app/log_setup.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "bridge/core/log_sinks.h"
#include "bridge/core/logging.h"

namespace orvane::app {

void make_private_log_file(const std::filesystem::path& log_path) noexcept {
#if !defined(_WIN32)
    // The log names the account and its trades: readable by its owner only, whether it is new
    // or was left readable by an earlier version.
    const int fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)::fchmod(fd, S_IRUSR | S_IWUSR);
    ::close(fd);
#else
    (void)log_path;
#endif
}

bool setup_app_logging(const std::shared_ptr<RingHandler>& ring,
                       const std::filesystem::path& log_path) {
    std::vector<spdlog::sink_ptr> outputs{ring};
    bool file_attached = false;
    // Every file of the log is made private before the sink opens it: the first one, and each
    // new bridge.log after a rotation.
    spdlog::file_event_handlers private_files;
    private_files.before_open = [](const spdlog::filename_t& name) {
        make_private_log_file(std::filesystem::path(name));
    };
    try {
        auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            log_path.string(), LOG_FILE_MAX_BYTES, LOG_FILES_KEPT - 1,
            /*rotate_on_open=*/false, private_files);
        file->set_formatter(logging::line_formatter());
        outputs.push_back(std::move(file));
        file_attached = true;
    } catch (const spdlog::spdlog_ex&) {
        // The app runs on with the ring alone.
    }
    std::vector<spdlog::sink_ptr> sinks{std::make_shared<logging::BoundedSink>(std::move(outputs))};
    // Whatever logs the token, from any logger, shows it as "***".
    for (auto& sink : sinks) sink = logging::redacting(std::move(sink));
    // The process's default logger stands for the root of the log: anything logged without a
    // name of its own lands on the same sinks at the same threshold.
    auto root = std::make_shared<spdlog::logger>("", sinks.begin(), sinks.end());
    root->set_level(spdlog::level::info);
    root->flush_on(spdlog::level::info);
    spdlog::set_default_logger(std::move(root));
    logging::setup(std::move(sinks), spdlog::level::info);
    // Each line reaches the file as it is logged, so the file is current for anyone reading it
    // while the app runs, and nothing is lost when the process ends with a thread still busy.
    for (const char* name : {"bridge", "tws"}) {
        if (auto logger = spdlog::get(name)) logger->flush_on(spdlog::level::info);
    }
    return file_attached;
}

}  // namespace orvane::app
