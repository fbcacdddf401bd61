/*
 * Finds the user's folders and the program's own file by trying sources in order, with an empty
 * variable counting as unset and a filesystem error giving an empty path, not an exception.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "bridge/platform/user_folders.h"

namespace orvane::platform {

std::filesystem::path home_directory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    std::error_code ec;
    return std::filesystem::current_path(ec);
}

std::filesystem::path settings_base() {
    return home_directory() / ".config";
}

std::filesystem::path program_path() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self;
}

}  // namespace orvane::platform
