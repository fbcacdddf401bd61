// Every engine a test builds without a state folder of its own keeps its state file and its
// command log in the home directory: the developer's own, and one all test processes would
// share. Each test process gets a home of its own, made at start and removed at exit.

#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace {

struct IsolatedHome {
    std::filesystem::path dir;
    IsolatedHome() {
        std::error_code ec;
        const auto base = std::filesystem::temp_directory_path(ec);
        if (ec) return;
        std::random_device random;
        for (int attempt = 0; attempt < 16 && dir.empty(); ++attempt) {
            const auto candidate = base / ("orvane-test-home-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate, ec)) dir = candidate;
        }
        if (dir.empty()) return;
#if defined(_WIN32)
        // Windows' home is the profile folder.
        ::_wputenv_s(L"USERPROFILE", dir.c_str());
#else
        ::setenv("HOME", dir.c_str(), 1);
#endif
    }
    ~IsolatedHome() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

const IsolatedHome isolated_home;

}  // namespace
