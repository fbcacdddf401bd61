/*
 * Opens the settings folder by one of three routes chosen at compile time, each reporting failure
 * as false. Exceptions from building the path are caught because show_settings_folder is noexcept,
 * and one that escaped would end the process. Only the GIO route goes through folder_uri, whose
 * empty result stops it before a launch.
 */
#include "app/open_folder.h"

#include "app/settings.h"

#if defined(__APPLE__)
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#elif defined(_WIN32)
#include <shellapi.h>
#include <windows.h>
#else
#include <gio/gio.h>
#endif

namespace orvane::app {

bool show_settings_folder() noexcept {
#if defined(__APPLE__)
    try {
        const std::string folder = config_dir().string();
        char open_cmd[] = "open";
        char* argv[] = {open_cmd, const_cast<char*>(folder.c_str()), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "open", nullptr, nullptr, argv, environ) == 0) {
            int status = 0;
            // Blocks until the command exits, which reaps the child and supplies the status the
            // result rests on.
            waitpid(pid, &status, 0);
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
    } catch (...) {
    }
    return false;
#elif defined(_WIN32)
    try {
        const std::wstring folder = config_dir().wstring();
        // ShellExecuteW reports success as a value above 32.
        return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr,
                                                       nullptr, SW_SHOWNORMAL)) > 32;
    } catch (...) {
    }
    return false;
#else
    try {
        const std::string uri = folder_uri(config_dir());
        if (uri.empty()) return false;
        GError* error = nullptr;
        // Launched on the calling thread: GIO hands the URI to the folder handler (a file
        // manager through D-Bus or its desktop entry), not to a shell.
        if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return true;
        if (error) g_error_free(error);
    } catch (...) {
    }
    return false;
#endif
}

#if !defined(__APPLE__) && !defined(_WIN32)
std::string folder_uri(const std::filesystem::path& folder) {
    if (!folder.is_absolute()) return {};
    gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
    if (!uri) return {};
    std::string out(uri);
    g_free(uri);
    return out;
}
#endif

}  // namespace orvane::app
