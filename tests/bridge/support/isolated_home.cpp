// Every engine a test builds without a state folder of its own keeps its state file and its
// command log in the home directory: the developer's own, and one all test processes would
// share. Each test process gets a home of its own, made at start and removed at exit.

#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace {

struct IsolatedHome {
    std::filesystem::path dir;
    IsolatedHome() {
        char pattern[] = "/tmp/orvane-test-home-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) {
            dir = pattern;
            ::setenv("HOME", pattern, 1);
        }
    }
    ~IsolatedHome() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

const IsolatedHome isolated_home;

}  // namespace
