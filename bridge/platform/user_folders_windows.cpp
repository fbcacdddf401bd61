/*
 * Finds the user's folders from environment variables, with an empty one counting as unset, and
 * asks the system for the program's own file.
 */
#include <windows.h>

#include <cstdlib>
#include <string>

#include "bridge/platform/user_folders.h"

namespace orvane::platform {

std::filesystem::path home_directory() {
    if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile && *profile) return profile;
    std::error_code ec;
    return std::filesystem::current_path(ec);
}

std::filesystem::path settings_base() {
    if (const wchar_t* appdata = _wgetenv(L"APPDATA"); appdata && *appdata) return appdata;
    return home_directory();
}

std::filesystem::path program_path() {
    // Paths under Windows may be longer than MAX_PATH: grow until the name fits.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        // A truncated name fills the buffer and returns its full size, so only a smaller n proves
        // the name fits. The buffer otherwise doubles: 260, 520, 1040.
        if (n < buffer.size()) return std::filesystem::path(buffer.substr(0, n));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace orvane::platform
