#include "app/open_folder.h"

#include "app/settings.h"

#if defined(__APPLE__)
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#elif defined(_WIN32)
#include <shellapi.h>
#include <windows.h>
#endif

namespace orvane::app {

void show_settings_folder() noexcept {
#if defined(__APPLE__)
    try {
        const std::string folder = config_dir().string();
        char open_cmd[] = "open";
        char* argv[] = {open_cmd, const_cast<char*>(folder.c_str()), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "open", nullptr, nullptr, argv, environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
        }
    } catch (...) {
    }
#elif defined(_WIN32)
    try {
        const std::wstring folder = config_dir().wstring();
        ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    } catch (...) {
    }
#endif
}

}  // namespace orvane::app
